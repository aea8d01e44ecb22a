// The post job of TNNTPThread: every queued file is UU-encoded into "Bin.uue" in the parts folder,
// cut into parts of 5000 lines ("<name>.part.<k>.dat") and each part posted as one article whose
// subject ends with its marker, "(01/12)".
//
// The job streams: the encoded text is read from its work file one part at a time, and a part is
// written and read back only just before it is posted, so a file of any size needs the memory of one
// part. Work files are made 0600, never through a symlink, and each is removed as soon as it has
// been read (the encoded text at once when it is opened: only the job's descriptor holds it).
#include "usenet/NNTPThread.h"

#include "platform/fs/UniqueFd.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/TUUCoder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

constexpr int kLinesPerPart = 5000;
constexpr mode_t kWorkFilePermissions = 0600;
constexpr std::size_t kReadChunk = 1 << 20;

std::filesystem::path localPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

[[noreturn]] void fileError(const std::string& what, const std::filesystem::path& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// "01" for 1, "10" for 10, "100" for 100.
QString partNumber(int n)
{
    return n <= 9 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

// Reads a work file from its descriptor in pieces.
class WorkReader {
public:
    explicit WorkReader(int fd) : m_fd(fd), m_buf(kReadChunk) {}
    // The next piece; empty at the end.
    std::string_view next()
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buf.data(), m_buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "cannot read the encoded file");
            return {m_buf.data(), static_cast<std::size_t>(n)};
        }
    }

private:
    int m_fd;
    std::vector<char> m_buf;
};

void writeAll(int fd, std::string_view data, const std::filesystem::path& path)
{
    while (!data.empty()) {
        const ssize_t w = ::write(fd, data.data(), data.size());
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            fileError("cannot write", path);
        data.remove_prefix(static_cast<std::size_t>(w));
    }
}

// The encoded text, open and already removed from the folder: lines are taken from it in order.
class EncodedText {
public:
    explicit EncodedText(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY))
    {
        if (!m_fd)
            fileError("cannot open", path);
        ::unlink(path.c_str());
    }

    // The number of lines; a last line without its line end counts as one.
    int64_t countLines()
    {
        int64_t lines = 0;
        char last = '\n';
        WorkReader reader(m_fd.get());
        for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
            for (std::size_t at = piece.find('\n'); at != std::string_view::npos; at = piece.find('\n', at + 1))
                ++lines;
            last = piece.back();
        }
        if (last != '\n')
            ++lines;
        if (::lseek(m_fd.get(), 0, SEEK_SET) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot rewind the encoded file");
        return lines;
    }

    // Copies the next `lines` lines to fd.
    void copyLines(int64_t lines, int fd, const std::filesystem::path& path)
    {
        while (lines > 0) {
            if (m_pending.empty()) {
                m_pending.resize(kReadChunk);
                ssize_t n;
                do
                    n = ::read(m_fd.get(), m_pending.data(), m_pending.size());
                while (n < 0 && errno == EINTR);
                if (n < 0)
                    throw std::system_error(errno, std::generic_category(), "cannot read the encoded file");
                m_pending.resize(static_cast<std::size_t>(n));
                if (n == 0)
                    return;
            }
            std::size_t take = 0;
            while (lines > 0 && take < m_pending.size()) {
                const void* nl = std::memchr(m_pending.data() + take, '\n', m_pending.size() - take);
                if (!nl) {
                    take = m_pending.size();
                    break;
                }
                take = static_cast<std::size_t>(static_cast<const char*>(nl) - m_pending.data()) + 1;
                --lines;
            }
            writeAll(fd, std::string_view(m_pending).substr(0, take), path);
            m_pending.erase(0, take);
        }
    }

private:
    plat::UniqueFd m_fd;
    std::string m_pending;
};

// Writes part k of the encoded text to its work file, reads it back as lines and removes it.
std::vector<std::string> cutPart(EncodedText& text, const std::filesystem::path& path)
{
    // A file or link left under that name by an earlier run goes first: the part is always a new
    // file of our own.
    ::unlink(path.c_str());
    plat::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kWorkFilePermissions));
    if (!fd)
        fileError("cannot create", path);
    std::vector<std::string> body;
    try {
        text.copyLines(kLinesPerPart, fd.get(), path);
        if (::lseek(fd.get(), 0, SEEK_SET) != 0)
            fileError("cannot rewind", path);
        std::string line;
        WorkReader reader(fd.get());
        for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
            while (!piece.empty()) {
                const std::size_t nl = piece.find('\n');
                line.append(piece.substr(0, nl));
                if (nl == std::string_view::npos)
                    break;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                body.push_back(std::move(line));
                line.clear();
                piece.remove_prefix(nl + 1);
            }
        }
        if (!line.empty())
            body.push_back(std::move(line));
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    ::unlink(path.c_str());
    return body;
}

// Ends a run of work notices however the post leaves.
class WorkScope {
public:
    explicit WorkScope(plat::INntpClient& client) : m_client(client) { m_client.beginWork(); }
    ~WorkScope() { m_client.endWork(); }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

private:
    plat::INntpClient& m_client;
};

} // namespace

std::string TNNTPThread::HeaderValue(const QString& AText)
{
    std::string value = AText.toStdString();
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return value;
}

void TNNTPThread::PostFiles()
{
    QString failure;
    const auto finish = [&] {
        FNNTP->disconnect();
        Aborted = true;
        if (failure.isEmpty())
            Report(NT_POSTDONE, 0);
        else
            ReportText(NT_POSTDONE, failure);
        Stop();
    };
    try {
        for (const TPostEntry& entry : FUploadQueue) {
            if (Aborted)
                break;
            if (entry.State != 2) {
                Report(NT_ALREADYPOSTED, 0);
                continue;
            }
            if (!PostFile(entry))
                break;
        }
    } catch (const plat::NntpLoginRefused& E) {
        // Every later part would be refused alike: the job ends at the first, and says why.
        failure = LoginRefusedText(E);
    } catch (const plat::NntpTlsRefused& E) {
        failure = QStringLiteral("Unable to connect to: ") + FHost + QStringLiteral(" - ") + QString::fromUtf8(E.what());
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool TNNTPThread::PostFile(const TPostEntry& AEntry)
{
    // A file that cannot be read or encoded, or a part that cannot be cut, ends the job; the window
    // is told why before the job reports its end.
    try {
        if (FPartsFolder.isEmpty())
            throw std::runtime_error("no parts folder is set");
        if (!QDir(FPartsFolder).mkpath(QStringLiteral(".")))
            throw std::runtime_error("cannot make the parts folder " + FPartsFolder.toStdString());
        const std::filesystem::path folder = localPath(FPartsFolder);
        const std::filesystem::path source = localPath(AEntry.FilePath);
        const std::filesystem::path encoded = folder / "Bin.uue";
        ::unlink(encoded.c_str());   // never through a link left under that name
        {
            TUUCoder coder;
            coder.setInputFile(source);
            coder.setOutputFile(encoded);
            coder.setAlgorithm(alUUEncode);
            coder.setHeaders(true);
            coder.setFileMode(664);
            coder.setUnixCRLF(ucCRLF);
            coder.setOutputPermissions(kWorkFilePermissions);
            try {
                coder.setActive(true);
            } catch (...) {
                ::unlink(encoded.c_str());
                throw;
            }
        }
        EncodedText text(encoded);
        const int64_t lines = text.countLines();
        const int64_t parts64 = (lines + kLinesPerPart - 1) / kLinesPerPart;
        if (parts64 > std::numeric_limits<int>::max())
            throw std::runtime_error("too many parts");
        const int parts = static_cast<int>(parts64);
        ReportWide(NT_UPLOADSTATUS, AEntry.FilePath + QStringLiteral(";1 of ") + QString::number(parts));
        const std::string name = source.filename().string();
        for (int k = 1; k <= parts; ++k) {
            if (Aborted)
                return false;
            PostPart(AEntry, k, parts, cutPart(text, folder / (name + ".part." + std::to_string(k) + ".dat")));
        }
        return true;
    } catch (const plat::NntpLoginRefused&) {
        throw;   // ends the whole job
    } catch (const plat::NntpTlsRefused&) {
        throw;
    } catch (const std::exception& E) {
        ReportText(NT_POSTERROR, "Cannot post " + AEntry.FilePath.toStdString() + ": " + E.what());
        return false;
    }
}

void TNNTPThread::PostPart(const TPostEntry& AEntry, int APart, int AParts, std::vector<std::string>&& ABody)
{
    plat::NntpMessage message = FMessage;
    message.headers.push_back("Subject: " + HeaderValue(AEntry.Subject + QStringLiteral(" (") + partNumber(APart) +
                                                        QLatin1Char('/') + partNumber(AParts) + QLatin1Char(')')));
    message.body = std::move(ABody);
    if (!FNNTP->connected()) {
        try {
            FNNTP->connect();
        } catch (const plat::NntpTlsRefused&) {
            throw;   // every later part would fail alike: the job ends
        } catch (const std::runtime_error& E) {   // no connection, or the server refused it
            ReportText(NT_CONNECTFAILED, std::string(E.what()));
            return;
        }
    }
    try {
        Report(NT_TRANSFERBEGIN, 0);
        {
            WorkScope work(*FNNTP);
            FNNTP->post(message);
        }
        ReportWide(NT_FILESENT, AEntry.FilePath);
        Report(NT_TRANSFEREND, 0);
        ReportWide(NT_UPLOADSTATUS, AEntry.FilePath + QLatin1Char(';') + QString::number(APart) + QStringLiteral(" of ") +
                                        QString::number(AParts));
    } catch (const plat::NntpSocketError& E) {
        ReportText(NT_POSTERROR, std::string(E.what()));
    } catch (const plat::NntpLoginRefused&) {
        throw;
    } catch (const plat::NntpProtocolError& E) {
        ReportText(NT_POSTERROR, std::string(E.what()));
    }
}
