#pragma once
// A blocking NNTP reader client for a worker thread: one TCP connection (optionally implicit TLS),
// status lines and multi-line replies read through its own line buffer, with a connect time-out, a
// read time-out on every wait and abort() that wakes any wait at once from any other thread.
//
// Errors: NntpSocketError for the network (refused, reset, closed, time-out, TLS failure, abort;
// NntpTlsRefused, one of those, when the TLS handshake itself fails) and
// NntpProtocolError for a reply the client did not expect (its code and text); NntpLoginRefused, one
// of those, when the server refuses the login. None ever carries the account's password, whatever
// the server sends back.
//
// Limits that keep a hostile server from growing memory without bound:
//   a status line longer than statusLineMax is a protocol error;
//   a line of a LIST or XOVER reply longer than dataLineMax is dropped and the reply read on;
//   article lines have no cap of their own, but one article may hold at most articleMax bytes.
//
// INntpClient is what the news jobs use; tests run the jobs against a scripted fake through it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class NntpSocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NntpProtocolError : public std::runtime_error {
public:
    NntpProtocolError(int code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    int code() const { return m_code; }   // 0 when the reply had no valid code

private:
    int m_code;
};

// The TLS handshake failed (a certificate not trusted, a server that does not speak TLS): trying
// again cannot help.
class NntpTlsRefused : public NntpSocketError {
public:
    using NntpSocketError::NntpSocketError;
};

// The server refused the account's login (481, 482, 502 to AUTHINFO): trying again cannot help.
class NntpLoginRefused : public NntpProtocolError {
public:
    using NntpProtocolError::NntpProtocolError;
};

struct NntpGroupInfo {
    int64_t count = 0;
    int64_t low = 0;
    int64_t high = 0;
};

// An article as header lines and body lines, both without line ends; body lines un-stuffed.
struct NntpMessage {
    std::vector<std::string> headers;
    std::vector<std::string> body;
    void clear()
    {
        headers.clear();
        body.clear();
    }
    // The first header of that name (ASCII case ignored), continuation lines joined; empty if none.
    std::string header(std::string_view name) const;
};

// One XOVER line split at its tabs. The views point into the line that was parsed.
struct NntpOverview {
    int64_t number = 0;
    std::string_view subject, from, date, messageId, references;
    int64_t bytes = 0;   // 0 when missing or not a number
    int64_t lines = 0;
    std::string_view rest;
};
// False when the line does not start with an article number.
bool parseOverviewLine(std::string_view line, NntpOverview& out);

struct NntpAccount {
    std::string host;
    int port = 119;
    std::string user;       // empty: the client never logs in
    std::string password;
    bool tls = false;   // implicit TLS (NNTPS), certificate checked against the trust store and host
};

struct NntpLimits {
    int connectTimeoutMs = 10000;
    int readTimeoutMs = 15000;
    std::size_t statusLineMax = 4 * 1024;
    std::size_t dataLineMax = 1024 * 1024;
    std::size_t articleMax = 64 * 1024 * 1024;
};

// The account's port that means implicit TLS.
constexpr int kNntpsPort = 563;

class INntpClient {
public:
    using WorkEvent = std::function<void(int64_t bytes)>;
    using Event = std::function<void()>;

    virtual ~INntpClient() = default;

    // Opens the connection and reads the greeting (502: "Connection explicitly refused by NNTP
    // server."), then sends MODE READER and accepts any answer. Nothing when already connected.
    virtual void connect() = 0;
    virtual bool connected() const = 0;
    // Sends QUIT when the connection still works and closes it. Never throws.
    virtual void disconnect() noexcept = 0;
    // Callable from any thread: every wait of the client, now and later, ends with NntpSocketError.
    virtual void abort() noexcept = 0;

    // Sends one command line and reads its status line; a 480 or 450 answer is met by one AUTHINFO
    // exchange and one repeat of the command (never for an account without a user name: no AUTHINFO
    // is sent then). Returns the code when it is one of accepted, else throws NntpProtocolError.
    virtual int command(const std::string& line, std::initializer_list<int> accepted) = 0;
    virtual const std::string& lastReply() const = 0;
    // The next line of a multi-line reply, un-stuffed; false at its closing ".". Lines longer than
    // the data-line limit are passed over. The view stays valid until the next call on the client.
    virtual bool readDataLine(std::string_view& line) = 0;
    // The rest of a multi-line reply to its closing ".": the lines exactly as readDataLine gives
    // them, each followed by CR LF, handed to sink as runs of whole lines, as many as have arrived.
    // A view stays valid only during its call. This default hands each line on by itself.
    virtual void readDataRuns(const std::function<void(std::string_view)>& sink);

    virtual NntpGroupInfo group(const std::string& name) = 0;
    // XOVER low-high; each overview line goes to sink as it arrives.
    virtual void xover(int64_t low, int64_t high, const std::function<void(std::string_view)>& sink) = 0;
    // On 220 msg is cleared and filled; on 423 (number) or 430 (id) it is left alone and the result
    // is false.
    virtual bool article(int64_t number, NntpMessage& msg) = 0;
    virtual bool article(const std::string& messageId, NntpMessage& msg) = 0;
    // POST (340), the message dot-stuffed, "." (240). A header that is empty or holds CR, LF or NUL,
    // or a body line holding one, is refused with NntpProtocolError before anything is sent.
    virtual void post(const NntpMessage& msg) = 0;

    // Work notices: between them every byte moved raises onWork with the count since beginWork.
    virtual void beginWork() = 0;
    virtual void endWork() = 0;

    Event onConnected;
    Event onDisconnected;
    WorkEvent onWork;
};

class NntpClient final : public INntpClient {
public:
    explicit NntpClient(NntpAccount account, NntpLimits limits = {});
    ~NntpClient() override;
    NntpClient(const NntpClient&) = delete;
    NntpClient& operator=(const NntpClient&) = delete;

    void connect() override;
    bool connected() const override { return m_fd >= 0 && !m_broken; }
    void disconnect() noexcept override;
    void abort() noexcept override;

    int command(const std::string& line, std::initializer_list<int> accepted) override;
    const std::string& lastReply() const override { return m_reply; }
    bool readDataLine(std::string_view& line) override;
    // The lines that need nothing changed (CR LF, no leading dot, within the data-line limit) go
    // straight from the receive buffer, many lines to a run.
    void readDataRuns(const std::function<void(std::string_view)>& sink) override;

    NntpGroupInfo group(const std::string& name) override;
    void xover(int64_t low, int64_t high, const std::function<void(std::string_view)>& sink) override;
    bool article(int64_t number, NntpMessage& msg) override;
    bool article(const std::string& messageId, NntpMessage& msg) override;
    void post(const NntpMessage& msg) override;

    void beginWork() override;
    void endWork() override;

    const NntpAccount& account() const { return m_account; }
    NntpLimits& limits() { return m_limits; }

private:
    enum class Overlong { Fail, Skip };
    struct Tls;

    void openSocket();
    void closeSocket() noexcept;
    void startTls();
    int readStatus();
    void authenticate();
    void writeLine(const std::string& line);
    void writeAll(std::string_view data);
    // A line without its line end; false for a line passed over by Overlong::Skip.
    bool readLine(std::string_view& line, std::size_t cap, Overlong overlong);
    void fill();
    void waitFor(short events, int timeoutMs, const char* what);
    bool readArticle(NntpMessage& msg);
    void countWork(std::size_t bytes);
    [[noreturn]] void socketError(const std::string& text);
    [[noreturn]] void tlsRefused(const std::string& text);
    [[noreturn]] void protocolError(int code, const std::string& text);
    [[noreturn]] void loginRefused(int code);
    std::string scrub(std::string text) const;   // the password out of a server's text
    std::string where() const;

    NntpAccount m_account;
    NntpLimits m_limits;
    int m_fd = -1;
    int m_wakeFd = -1;   // eventfd that abort() makes readable
    std::atomic<bool> m_aborted{false};
    bool m_broken = false;    // the connection failed; only closing is left
    bool m_session = false;   // the greeting was accepted (connected/disconnected events)
    std::unique_ptr<Tls> m_tls;
    std::vector<char> m_buf;
    std::size_t m_start = 0;   // first unread byte
    std::size_t m_scan = 0;    // where the search for a line end goes on
    std::size_t m_end = 0;     // end of the bytes read
    std::string m_reply;
    int m_workDepth = 0;
    int64_t m_workBytes = 0;
};

} // namespace plat
