#pragma once
// A private INN news server for tests: innd runs on 127.0.0.1 on a free port from a temporary
// folder of its own (INNCONF points at its inn.conf; /etc/news is only copied), as the news user.
// Extra readers (nnrpd on further free ports) can require AUTHINFO or speak implicit TLS with a
// certificate made at test time. Every process is a child of the test, stopped by its process id:
// innd with "ctlinnd shutdown" and, after a deadline, SIGKILL; the readers with SIGTERM/SIGKILL.
//
// Needs root (to run the server as "news") and the inn2 package; available() says why not, and a
// test then reports itself skipped.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class InnServer {
public:
    struct Article {
        std::string group;
        std::string subject;
        std::string from = "Tester <tester@pivora.test>";
        std::string messageId;   // empty: one is made up
        std::vector<std::string> body;
        std::vector<std::string> extraHeaders;
    };
    struct Reader {
        int port = 0;
        pid_t pid = -1;
    };

    // Empty when a server can run here, else the reason it cannot.
    static std::string unavailableReason();
    // A started server with these groups, or null with Reason set to why there is none.
    static std::unique_ptr<InnServer> startOrExplain(const std::vector<std::string>& groups, std::string& Reason);

    InnServer() = default;
    ~InnServer() { stop(); }
    InnServer(const InnServer&) = delete;
    InnServer& operator=(const InnServer&) = delete;

    // Creates the folder, the groups and starts innd. A group is "name" (status "y") or "name status"
    // ("n": no posting). Throws std::runtime_error.
    void start(const std::vector<std::string>& groups);
    void stop();

    int port() const { return m_port; }
    const std::filesystem::path& root() const { return m_root; }

    // Posts through innd's own feed port (streaming, no waiting per article); returns the
    // message-ids in order. Throws when the server rejects one.
    std::vector<std::string> post(const std::vector<Article>& articles);

    // A reader on a new free port. With user and password it requires AUTHINFO for everything;
    // with a certificate and key (PEM files) it speaks implicit TLS.
    // With clientTimeoutSeconds the reader drops a connection that stays idle that long.
    Reader startReader(const std::string& user = {}, const std::string& password = {},
                       const std::filesystem::path& certFile = {}, const std::filesystem::path& keyFile = {},
                       int clientTimeoutSeconds = 0);
    void stopReader(Reader& r);

    static int freePort();

private:
    void writeInnConf(const std::filesystem::path& certFile, const std::filesystem::path& keyFile);
    int runAsNews(const std::string& command);

    std::filesystem::path bin() const { return m_root / "inn/bin"; }
    std::filesystem::path m_root;
    int m_port = 0;
    pid_t m_pid = -1;
    std::vector<Reader> m_readers;
    int m_serial = 0;
};

// A test CA and a server certificate it signed (made with openssl at test time).
struct TestCertificates {
    std::filesystem::path caFile, certFile, keyFile;
    // Makes them in folder; the server certificate names hostOrIp (an IP address or a DNS name).
    static TestCertificates make(const std::filesystem::path& folder, const std::string& name, const std::string& hostOrIp);
};

} // namespace testsupport
