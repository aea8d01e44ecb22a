#include "platform/instance/CloseChannel.h"

#include "platform/paths/Paths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

// A listening socket at path, reachable by its owner only (the folder is private as well); -1 when
// it cannot be made. A stale socket of a dead copy is removed first.
int listeningSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    QLocalServer::removeServer(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 50) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

CloseChannel::CloseChannel(QObject* parent)
    : QObject(parent)
{
}

CloseChannel::~CloseChannel()
{
    if (m_listener.joinable())
        m_listener.join();
    // A socket made but never taken up (the program closed at once) is closed here.
    const int fd = m_pendingFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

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
    serve();
    return true;
}

void CloseChannel::listenInBackground(const QString& socketPath)
{
    if (m_listener.joinable())
        return;
    const QString path = socketPath.isEmpty() ? defaultSocketPath() : socketPath;
    if (path.isEmpty())
        return;
    // The thread only makes the socket; the channel takes it up on its own thread from the event
    // loop. The destructor waits for the thread, so the channel outlives every call made on it.
    m_listener = std::thread([this, path] {
        const int fd = listeningSocket(path);
        if (fd < 0)
            return;
        m_pendingFd.store(fd);
        QMetaObject::invokeMethod(this, [this] {
            const int taken = m_pendingFd.exchange(-1);
            if (taken < 0)
                return;
            delete m_server;
            m_server = new QLocalServer(this);
            if (!m_server->listen(qintptr(taken))) {
                ::close(taken);
                return;
            }
            serve();
        }, Qt::QueuedConnection);
    });
}

void CloseChannel::serve()
{
    connect(m_server, &QLocalServer::newConnection, this, &CloseChannel::onNewConnection);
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
