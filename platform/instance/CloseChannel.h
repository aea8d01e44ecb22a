#pragma once
// A local socket by which another program of the same user (the updater) asks the running copy to
// close, as if the user had closed its main window. Peers of another uid are refused by the socket's
// mode and again by their kernel credentials. Protocol: the client writes "close\n", the server
// answers "ok\n" and then emits closeRequested().
#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

class QLocalServer;

namespace plat {

class CloseChannel : public QObject {
    Q_OBJECT
public:
    explicit CloseChannel(QObject* parent = nullptr);
    ~CloseChannel() override;

    // Call only while holding the instance lock: a stale socket left by a dead copy is removed.
    bool listen(const QString& socketPath = {});
    // The same, with the socket made and bound on a thread of its own and taken up here from the
    // event loop: making its file is a write to the file system, which on a busy disk can wait for
    // the file system's journal, and the caller (the program's start) does not wait with it.
    void listenInBackground(const QString& socketPath = {});
    QString socketPath() const;

    static QString defaultSocketPath();
    // Client side: true when a running copy accepted the request within timeoutMs.
    static bool requestClose(int timeoutMs = 3000, const QString& socketPath = {});

signals:
    void closeRequested();

private:
    void onNewConnection();
    void serve();
    QLocalServer* m_server = nullptr;
    std::thread m_listener;
    std::atomic<int> m_pendingFd {-1};
};

} // namespace plat
