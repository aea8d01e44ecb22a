/*
 * Runs a private INN news server for tests as the news user. start builds a temporary folder with
 * copies of the package's configuration and programs, rewrites its inn.conf so every path and the
 * port point into that folder, and writes the active file from the requested groups. It then
 * builds the history database and spawns innd, polling until innd greets on its port. post feeds
 * articles over innd's own port in streaming mode, and startReader launches nnrpd processes on
 * further free ports, each recorded so stop can end it. stop stops the readers, then innd, then
 * deletes the folder; TestCertificates makes a throwaway CA and server certificate with openssl.
 */
#include "tests/support/InnServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Where INN's package was unpacked (scripts/unpack.sh, run by the test and bench scripts), else an
// installed inn2. Its programs are copied into each server's own folder, which the news user can read
// wherever the build tree lies.
fs::path packageRoot()
{
    // The environment variable wins, and an empty value counts as unset. The compile-time root is
    // used only when innd exists beneath it. Otherwise "/" is used, so the installed package's
    // /usr/lib/news and /etc/news are the sources.
    if (const char* e = std::getenv("PIVORA_INN_ROOT"); e && *e)
        return e;
#ifdef PIVORA_INN_ROOT
    if (fs::exists(fs::path(PIVORA_INN_ROOT) / "usr/lib/news/bin/innd"))
        return PIVORA_INN_ROOT;
#endif
    return "/";
}

std::string slurp(const fs::path& p)
{
    // A missing or unreadable file yields an empty string rather than an exception, so the error
    // messages built from log files never throw here.
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& text)
{
    // The existing file is truncated. A failed open or write leaves the stream failed and throws,
    // for example when the folder does not exist.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
}

// A blocking line connection to a local port, for the fixture's own talk with the server.
class Wire {
public:
    explicit Wire(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Wire()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
    // error return instead of a SIGPIPE that would kill the test.
    void send(const std::string& s)
    {
        std::size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::send(m_fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("news server closed the feed connection");
            done += static_cast<std::size_t>(n);
        }
    }
    // Returns one line without its LF and any trailing CR. Bytes after that line stay in m_buf for
    // the next call, so a batch of replies that arrives in one read is split correctly. timeoutMs
    // applies to each wait for data, not to the whole line.
    std::string line(int timeoutMs = 10000)
    {
        for (;;) {
            const auto nl = m_buf.find('\n');
            if (nl != std::string::npos) {
                std::string l = m_buf.substr(0, nl);
                m_buf.erase(0, nl + 1);
                if (!l.empty() && l.back() == '\r')
                    l.pop_back();
                return l;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                throw std::runtime_error("news server did not answer");
            char buf[65536];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                throw std::runtime_error("news server closed the connection");
            m_buf.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd = -1;
    std::string m_buf;
};

// Ready means the connection succeeds and the first line, read within 2 seconds, starts with "20",
// as a 200 or 201 greeting does. Any exception counts as not ready.
bool accepts(int port)
{
    Wire w(port);
    if (!w.ok())
        return false;
    try {
        return w.line(2000).rfind("20", 0) == 0;
    } catch (...) {
        return false;
    }
}

// Polls every 20 ms until the deadline. A failing waitpid also returns true, as when the process
// was already reaped, so callers treat both cases as gone.
bool waitExit(pid_t pid, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits graceMs for the process to exit on its own or after a signal the caller already sent. It
// then sends SIGKILL and waits up to 5 seconds more to reap it. A non-positive pid means no
// process and is ignored.
void killAndReap(pid_t pid, int graceMs)
{
    if (pid <= 0)
        return;
    if (waitExit(pid, graceMs))
        return;
    ::kill(pid, SIGKILL);
    waitExit(pid, 5000);
}

// Starts argv as the news user in a session of its own, with INNCONF set; output to logFile.
pid_t spawnAsNews(const std::vector<std::string>& argv, const fs::path& innconf, const fs::path& logFile)
{
    // setpriv switches the real and effective user and group to news with news's supplementary
    // groups, then execs argv. The argv pointers are built before fork, so the child only execs
    // prepared memory.
    std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid", "news", "--regid", "news", "--init-groups"};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (auto& a : full)
        args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        // The log is opened in append mode and receives both stdout and stderr. stdin comes from
        // /dev/null.
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (in >= 0)
            ::dup2(in, 0);
        ::setenv("INNCONF", innconf.c_str(), 1);
        ::setenv("LD_LIBRARY_PATH", (innconf.parent_path().parent_path() / "inn").c_str(), 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0)
        throw std::runtime_error("fork failed");
    return pid;
}

std::string rfcDate()
{
    char buf[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    // UTC in the Date header layout: weekday, day, month name, year, time, +0000.
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

} // namespace

std::string InnServer::unavailableReason()
{
    // Checks run in order, and the first failure is the reason returned.
    if (::geteuid() != 0)
        return "the private news server needs root (it runs as the news user)";
    const fs::path pkg = packageRoot();
    if (!fs::exists(pkg / "usr/lib/news/bin/innd") || !fs::exists(pkg / "usr/lib/news/bin/nnrpd")
        || !fs::exists(pkg / "etc/news/inn.conf"))
        return "INN's programs are missing (scripts/test.sh unpacks the inn2 package into the build folder)";
    if (!::getpwnam("news"))
        return "there is no news user";
    if (!fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/openssl"))
        return "setpriv or openssl is missing";
    return {};
}

int InnServer::freePort()
{
    // Binding to port 0 lets the kernel choose a free loopback port. The socket is closed before
    // the port is returned, so the port is only known free at that moment, and the server binds it
    // later.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int InnServer::runAsNews(const std::string& command)
{
    // Gives the command the same INNCONF and library path that spawned processes get, and appends
    // its output to log/fixture.log. The command sits inside single quotes. The raw std::system
    // status is returned, so only 0 means success.
    const std::string line = "su news -s /bin/sh -c 'INNCONF=" + (m_root / "etc/inn.conf").string()
                             + " LD_LIBRARY_PATH=" + (m_root / "inn").string() + " " + command
                             + "' >>" + (m_root / "log/fixture.log").string() + " 2>&1";
    return std::system(line.c_str());
}

void InnServer::writeInnConf(const fs::path& certFile, const fs::path& keyFile)
{
    // kPaths and kSubdirs are parallel arrays: entry i of one names the folder under m_root for
    // entry i of the other, for example patharticles and spool/articles. They must keep the same
    // length.
    static const char* const kPaths[] = {"pathdb", "pathetc", "pathrun", "pathlog", "pathspool", "patharticles",
                                         "pathoverview", "pathincoming", "pathtmp", "pathoutgoing", "patharchive",
                                         "pathhttp"};
    static const char* const kSubdirs[] = {"db", "etc", "run", "log", "spool", "spool/articles", "spool/overview",
                                           "spool/incoming", "tmp", "spool/outgoing", "spool/archive", "http"};
    std::istringstream in(slurp(m_root / "etc/inn.conf"));
    std::string out, l;
    const std::vector<std::string> ours = {"port", "bindaddress", "domain", "pathhost", "tlscertfile", "tlskeyfile",
                                           "tlscafile", "nnrpdauthsender", "server", "nnrpdloadlimit",
                                           "pathnews", "pathbin", "pathcontrol", "pathfilter"};
    // Every copied line whose key is one written below, matched as "key:" at the start of the
    // line, is dropped. The fresh values are then appended, so each of these keys appears once.
    while (std::getline(in, l)) {
        bool drop = false;
        for (const char* k : kPaths)
            drop = drop || l.rfind(std::string(k) + ":", 0) == 0;
        for (const auto& k : ours)
            drop = drop || l.rfind(k + ":", 0) == 0;
        if (!drop)
            out += l + "\n";
    }
    for (std::size_t i = 0; i < std::size(kPaths); ++i)
        out += std::string(kPaths[i]) + ": " + (m_root / kSubdirs[i]).string() + "\n";
    out += "pathnews: " + (m_root / "inn").string() + "\npathbin: " + bin().string() + "\npathcontrol: "
           + (bin() / "control").string() + "\npathfilter: " + (m_root / "etc/filter").string() + "\n";
    // Uses m_port, so freePort must run before this call, as start does.
    out += "port: " + std::to_string(m_port) + "\nbindaddress: 127.0.0.1\nserver: 127.0.0.1\n";
    out += "domain: pivora.test\npathhost: news.pivora.test\n";
    out += "nnrpdloadlimit: 0\n";   // a busy test machine must not make the reader refuse us
    // With an empty certificate the copied TLS lines have already been dropped and none are
    // written back.
    if (!certFile.empty())
        out += "tlscertfile: " + certFile.string() + "\ntlskeyfile: " + keyFile.string() + "\n";
    spit(m_root / "etc/inn.conf", out);
}

// Never lets a std::exception from start escape, and Reason is empty only on success. On failure
// the unique_ptr is destroyed on return, so ~InnServer runs stop and removes whatever start
// created.
std::unique_ptr<InnServer> InnServer::startOrExplain(const std::vector<std::string>& groups, std::string& Reason)
{
    Reason = unavailableReason();
    if (!Reason.empty())
        return nullptr;
    auto server = std::make_unique<InnServer>();
    try {
        server->start(groups);
    } catch (const std::exception& e) {
        Reason = e.what();
        return nullptr;
    }
    return server;
}

void InnServer::start(const std::vector<std::string>& groups)
{
    if (const std::string why = unavailableReason(); !why.empty())
        throw std::runtime_error(why);
    // mkdtemp replaces the XXXXXX in tmpl itself, so tmpl then holds the created path.
    char tmpl[] = "/tmp/pivora-inn-XXXXXX";
    if (!::mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    m_root = tmpl;
    // Grants read and search to group and others on top of mkdtemp's owner-only mode.
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                | fs::perms::others_read | fs::perms::others_exec);
    // etc and inn are absent here because fs::copy creates them below.
    for (const char* d : {"db", "run", "log", "spool/articles", "spool/overview", "spool/incoming", "tmp",
                          "spool/outgoing", "spool/archive", "http"})
        fs::create_directories(m_root / d);
    const fs::path pkg = packageRoot();
    fs::copy(pkg / "etc/news", m_root / "etc", fs::copy_options::recursive);
    // copy_symlinks copies links as links instead of copying their targets.
    fs::copy(pkg / "usr/lib/news", m_root / "inn", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    m_port = freePort();
    writeInnConf({}, {});

    // Each active line is "name high low status". A high of 0 with a low of 1 means an empty
    // group. For example, "misc.test n" gives g "misc.test" and status "n", while a line without a
    // space gives status "y" because find returns npos and substr takes the whole line.
    std::string active = "control 0000000000 0000000001 n\ncontrol.cancel 0000000000 0000000001 n\n"
                         "junk 0000000000 0000000001 n\n";
    std::string descriptions;
    for (const auto& line : groups) {
        const std::string g = line.substr(0, line.find(' '));
        const std::string status = line.size() > g.size() ? line.substr(g.size() + 1) : "y";
        active += g + " 0000000000 0000000001 " + status + "\n";
        descriptions += g + "\tPivora test group\n";
    }
    spit(m_root / "db/active", active);
    spit(m_root / "db/newsgroups", descriptions);
    spit(m_root / "db/active.times", "");
    spit(m_root / "db/history", "");
    // Everything copied or written by root is handed to news, since makedbz and innd run as news.
    if (std::system(("chown -R news:news " + m_root.string()).c_str()) != 0)
        throw std::runtime_error("chown failed");
    // makedbz runs on the empty history file before innd starts. Its output goes to fixture.log.
    if (runAsNews((bin() / "makedbz").string() + " -i -o -f " + (m_root / "db/history").string()) != 0)
        throw std::runtime_error("makedbz failed; see " + (m_root / "log/fixture.log").string());

    m_pid = spawnAsNews({(bin() / "innd").string(), "-f"}, m_root / "etc/inn.conf", m_root / "log/innd.out");
    // Polls every 50 ms for up to 15 seconds. innd.out is read before stop deletes m_root, so the
    // message keeps innd's own output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!accepts(m_port)) {
        if (std::chrono::steady_clock::now() > deadline || waitExit(m_pid, 0)) {
            const std::string log = slurp(m_root / "log/innd.out");
            stop();
            throw std::runtime_error("innd did not start: " + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void InnServer::stop()
{
    // Readers go first, then innd, then the folder. Each part checks and resets its state, so a
    // second call, such as the destructor after an explicit stop, does nothing more.
    for (auto& r : m_readers)
        stopReader(r);
    m_readers.clear();
    if (m_pid > 0) {
        runAsNews((bin() / "ctlinnd").string() + " shutdown tests-done");
        // ctlinnd asks innd to shut down, and innd gets 10 seconds before SIGKILL.
        killAndReap(m_pid, 10000);
        m_pid = -1;
    }
    if (!m_root.empty()) {
        std::error_code ec;
        fs::remove_all(m_root, ec);
        m_root.clear();
    }
}

std::vector<std::string> InnServer::post(const std::vector<Article>& articles)
{
    Wire w(m_port);
    // Connects to innd's own port, expects a 200 greeting, and switches to streaming, where 203
    // confirms the mode.
    if (!w.ok() || w.line().rfind("200", 0) != 0)
        throw std::runtime_error("cannot reach innd's feed port");
    w.send("MODE STREAM\r\n");
    if (w.line().rfind("203", 0) != 0)
        throw std::runtime_error("innd does not stream");
    std::vector<std::string> ids;
    const std::string date = rfcDate();
    // Articles are sent as TAKETHIS commands in batches of 500 without waiting in between. One
    // reply per article is then read, in order. For example, 1200 articles go as 0–499, 500–999
    // and 1000–1199. Every article shares one Date.
    const std::size_t batch = 500;
    for (std::size_t first = 0; first < articles.size(); first += batch) {
        std::string out;
        const std::size_t last = std::min(articles.size(), first + batch);
        for (std::size_t i = first; i < last; ++i) {
            const Article& a = articles[i];
            // The made-up id joins the process id to m_serial, which keeps increasing across
            // calls, so ids stay unique within this server.
            std::string id = a.messageId.empty()
                ? "<fixture." + std::to_string(::getpid()) + "." + std::to_string(++m_serial) + "@pivora.test>"
                : a.messageId;
            ids.push_back(id);
            out += "TAKETHIS " + id + "\r\n";
            out += "Path: news.pivora.test!not-for-mail\r\nFrom: " + a.from + "\r\nNewsgroups: " + a.group
                   + "\r\nSubject: " + a.subject + "\r\nMessage-ID: " + id + "\r\nDate: " + date + "\r\n";
            for (const auto& h : a.extraHeaders)
                out += h + "\r\n";
            out += "\r\n";
            for (const auto& b : a.body)
                out += (!b.empty() && b[0] == '.' ? "." : "") + b + "\r\n";
            out += ".\r\n";
        }
        w.send(out);
        for (std::size_t i = first; i < last; ++i) {
            const std::string reply = w.line(30000);
            // Each reply must start with 239, which is the acceptance of a TAKETHIS. The first
            // rejection throws, so ids are returned only when every article was taken.
            if (reply.rfind("239", 0) != 0)
                throw std::runtime_error("innd rejected " + ids[i] + ": " + reply);
        }
    }
    w.send("QUIT\r\n");
    return ids;
}

InnServer::Reader InnServer::startReader(const std::string& user, const std::string& password, const fs::path& certFile,
                                         const fs::path& keyFile, int clientTimeoutSeconds)
{
    Reader r;
    r.port = freePort();
    std::vector<std::string> argv = {(bin() / "nnrpd").string(), "-D", "-f", "-b", "127.0.0.1", "-p", std::to_string(r.port)};
    fs::path conf = m_root / "etc/inn.conf";
    // Without a certificate or time-out the reader shares the server's inn.conf. Otherwise it gets
    // a copy named after its port, so several readers do not collide.
    if (!certFile.empty() || clientTimeoutSeconds > 0) {
        // nnrpd takes its certificate and idle time-out from inn.conf: a copy of it for this reader.
        std::string text;
        std::istringstream in(slurp(conf));
        // An existing clienttimeout line is dropped only when a new one will be appended.
        for (std::string l; std::getline(in, l);)
            if (clientTimeoutSeconds <= 0 || l.rfind("clienttimeout:", 0) != 0)
                text += l + "\n";
        if (!certFile.empty())
            text += "tlscertfile: " + certFile.string() + "\ntlskeyfile: " + keyFile.string() + "\n";
        if (clientTimeoutSeconds > 0)
            text += "clienttimeout: " + std::to_string(clientTimeoutSeconds) + "\n";
        conf = m_root / ("etc/inn-" + std::to_string(r.port) + ".conf");
        spit(conf, text);
        if (!certFile.empty())
            argv.push_back("-S");
    }
    if (!user.empty()) {
        const fs::path passwd = m_root / ("etc/passwd-" + std::to_string(r.port));
        // The password goes to openssl on stdin through a here-document. Only the first output
        // line, the hash, is kept.
        FILE* p = ::popen(("openssl passwd -6 -stdin <<'EOF'\n" + password + "\nEOF").c_str(), "r");
        char hash[512] = {};
        if (!p || !std::fgets(hash, sizeof hash, p))
            throw std::runtime_error("openssl passwd failed");
        ::pclose(p);
        std::string h = hash;
        while (!h.empty() && (h.back() == '\n' || h.back() == '\r'))
            h.pop_back();
        spit(passwd, user + ":" + h + "\n");
        const fs::path readers = m_root / ("etc/readers-" + std::to_string(r.port) + ".conf");
        // The auth block checks the user against this reader's own password file with ckpasswd for
        // local hosts only. The access block gives that user every group.
        spit(readers, "auth \"local-auth\" {\n  hosts: \"localhost, 127.0.0.1, ::1\"\n  auth: \"ckpasswd -f " + passwd.string()
                          + "\"\n}\naccess \"tester\" {\n  users: \"" + user + "\"\n  newsgroups: \"*\"\n  access: RPA\n}\n");
        argv.push_back("-c");
        argv.push_back(readers.string());
    }
    // Hands the files just written as root back to news.
    std::system(("chown -R news:news " + (m_root / "etc").string()).c_str());
    r.pid = spawnAsNews(argv, conf, m_root / ("log/nnrpd-" + std::to_string(r.port) + ".out"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Readiness is a successful TCP connect, not a greeting, since a TLS reader's greeting would
    // not arrive as plain text.
    for (;;) {
        Wire w(r.port);
        if (w.ok())
            break;
        if (std::chrono::steady_clock::now() > deadline || waitExit(r.pid, 0)) {
            const std::string log = slurp(m_root / ("log/nnrpd-" + std::to_string(r.port) + ".out"));
            stopReader(r);
            throw std::runtime_error("nnrpd did not start: " + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Recorded so that stop ends the reader too.
    m_readers.push_back(r);
    return r;
}

void InnServer::stopReader(Reader& r)
{
    // SIGTERM first, then up to 3 seconds before SIGKILL. Only the given Reader's pid is reset to
    // -1.
    if (r.pid > 0) {
        ::kill(r.pid, SIGTERM);
        killAndReap(r.pid, 3000);
        r.pid = -1;
    }
}

TestCertificates TestCertificates::make(const fs::path& folder, const std::string& name, const std::string& hostOrIp)
{
    TestCertificates c;
    c.caFile = folder / (name + "-ca.pem");
    c.certFile = folder / (name + "-cert.pem");
    c.keyFile = folder / (name + "-key.pem");
    const fs::path caKey = folder / (name + "-ca-key.pem"), csr = folder / (name + ".csr"), ext = folder / (name + ".ext");
    const bool ip = hostOrIp.find_first_not_of("0123456789.") == std::string::npos;
    spit(ext, "subjectAltName=" + std::string(ip ? "IP:" : "DNS:") + hostOrIp + "\n");
    const std::string q = " 2>>" + (folder / "openssl.log").string();
    // The steps run in order: a self-signed CA valid 2 days, then a key and request with CN
    // hostOrIp, then the CA signs that request with the extension file. Errors go to openssl.log,
    // and the first failing command throws with its text.
    const std::string cmds[] = {
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Pivora-Test-CA-" + name + " -keyout " + caKey.string()
            + " -out " + c.caFile.string() + q,
        "openssl req -newkey rsa:2048 -nodes -subj /CN=" + hostOrIp + " -keyout " + c.keyFile.string() + " -out " + csr.string() + q,
        "openssl x509 -req -in " + csr.string() + " -CA " + c.caFile.string() + " -CAkey " + caKey.string()
            + " -CAcreateserial -days 2 -extfile " + ext.string() + " -out " + c.certFile.string() + q,
    };
    for (const auto& cmd : cmds)
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("openssl failed: " + cmd);
    return c;
}

} // namespace testsupport
