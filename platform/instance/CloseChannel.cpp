#include "platform/instance/CloseChannel.h"

#include "platform/paths/Paths.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace plat {
namespace {

constexpr int kMaxRequest = 64;

bool peerIsSameUser(QLocalSocket* socket)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

CloseChannel::CloseChannel(QObject* parent)
    : QObject(parent)
{
}

CloseChannel::~CloseChannel() = default;

QString CloseChannel::defaultSocketPath()
{
    const QString dir = runtimeDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/close.sock");
}

bool CloseChannel::listen(const QString& socketPath)
{
    const QString path = socketPath.isEmpty() ? defaultSocketPath() : socketPath;
    if (path.isEmpty())
        return false;
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!m_server->listen(path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &CloseChannel::onNewConnection);
    return true;
}

QString CloseChannel::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void CloseChannel::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that never finishes its line is dropped after a while.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequest)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxRequest).trimmed();
            if (line != "close") {
                socket->abort();
                return;
            }
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            // Queued: the close runs from the event loop, as a user's close would.
            QMetaObject::invokeMethod(this, &CloseChannel::closeRequested, Qt::QueuedConnection);
        });
    }
}

bool CloseChannel::requestClose(int timeoutMs, const QString& socketPath)
{
    const QString path = socketPath.isEmpty() ? defaultSocketPath() : socketPath;
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write("close\n");
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(kMaxRequest).trimmed() == "ok";
}

} // namespace plat
