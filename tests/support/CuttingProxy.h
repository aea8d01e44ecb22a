#pragma once
// A TCP proxy on 127.0.0.1 in front of a loopback server, for a connection that goes away in the
// middle of a transfer as a real network drops it: a connection is closed (both ways, at once)
// once `cutAfterBytes` bytes of the server's answers have passed on it, until `cuts` connections
// have been closed so; a connection that carries less is never cut, and after the last cut every
// connection passes whole. One thread serves every connection with poll; at most maxConnections are
// accepted, each wait is bounded, and the proxy stops when destroyed.
#include <atomic>
#include <thread>

namespace testsupport {

class CuttingProxy {
public:
    CuttingProxy(int targetPort, long long cutAfterBytes, int cuts, int maxConnections = 16);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    int port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    int cutsMade() const { return m_cutsMade.load(); }

private:
    void run();

    int m_targetPort;
    long long m_cutAfter;
    int m_cuts;
    int m_maxConnections;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_cutsMade{0};
    std::thread m_thread;
};

} // namespace testsupport
