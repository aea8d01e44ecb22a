/*
 * Runs one TUUCoder job. Execute checks the file names, opens the input through Reader and passes
 * it to copy, encode or decode; each of these streams pieces from Reader into a Writer that
 * buffers output and writes it in chunks. codeOf maps the algorithm to the UU, XX or Base64
 * variant that UUEncoder and UUDecoder use. Progress is sent only when the whole percent changes.
 * m_lastPercent is reset at the start and end of each run, so the first report of a run always
 * fires.
 */
#include "usenet/TUUCoder.h"

#include "usenet/UUCodec.h"

#include "platform/fs/SafeName.h"
#include "platform/fs/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The largest read buffer, and the fill level at which Writer flushes: 1 MiB.
constexpr int64_t kChunk = 1 << 20;

} // namespace

class TUUCoder::Reader {
public:
    explicit Reader(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
    {
        struct stat st {};
        if (!m_fd || ::fstat(m_fd.get(), &st) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
        if (!S_ISREG(st.st_mode))   // a FIFO or device must not hang the run
            throw std::system_error(EINVAL, std::generic_category(), "not a regular file: " + path.string());
        // The size is taken once, at open. Buffer sizing and decode's progress total both rely on
        // it.
        m_size = st.st_size;
    }
    int64_t size() const { return m_size; }
    int64_t done() const { return m_done; }
    // Next piece of the file; empty at the end.
    std::string_view next()
    {
        // Small files, which are most, get a small buffer.
        if (m_buf.empty())
            m_buf.resize(static_cast<std::size_t>(std::clamp<int64_t>(m_size + 1, 1, kChunk)));
        // The buffer is m_size + 1, clamped to 1..kChunk. A 10-byte file gets an 11-byte buffer:
        // one read takes it whole and the next returns 0. A read of 0 yields an empty view, which
        // is the end mark every caller loops on.
        for (;;) {
            const ssize_t n = ::read(m_fd.get(), m_buf.data(), m_buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "read");
            // Bytes read so far; decode reports progress against the input with this.
            m_done += n;
            return {m_buf.data(), static_cast<std::size_t>(n)};
        }
    }

private:
    plat::UniqueFd m_fd;
    std::vector<char> m_buf;
    int64_t m_size = 0;
    int64_t m_done = 0;
};

class TUUCoder::Writer {
public:
    explicit Writer(plat::UniqueFd fd) : m_fd(std::move(fd)) {}
    void put(char c)
    {
        m_buf.push_back(c);
        // A flush happens only once the buffer reaches kChunk, so one write can exceed kChunk by
        // up to one piece.
        if (static_cast<int64_t>(m_buf.size()) >= kChunk)
            flush();
    }
    void put(std::string_view s)
    {
        m_buf.append(s);
        if (static_cast<int64_t>(m_buf.size()) >= kChunk)
            flush();
    }
    // Counts buffered bytes too, so encode's progress moves before the first flush.
    int64_t written() const { return m_written + static_cast<int64_t>(m_buf.size()); }
    void close()
    {
        flush();
        // release() hands the descriptor over so UniqueFd does not close it again. A failing
        // close() can report a deferred write error, so it is thrown rather than ignored.
        if (::close(m_fd.release()) != 0)
            throw std::system_error(errno, std::generic_category(), "close");
    }

private:
    void flush()
    {
        const char* p = m_buf.data();
        std::size_t n = m_buf.size();
        // Loops over partial writes and retries on EINTR.
        while (n > 0) {
            const ssize_t w = ::write(m_fd.get(), p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw std::system_error(errno, std::generic_category(), "write");
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        // Counted only after the whole buffer is out. On a throw the buffer is left as it was.
        m_written += static_cast<int64_t>(m_buf.size());
        m_buf.clear();
    }
    plat::UniqueFd m_fd;
    std::string m_buf;
    int64_t m_written = 0;
};

namespace {

// The caller's own output path: created or replaced, never written through a symlink, with no
// permission bits beyond `permissions`.
plat::UniqueFd openCallersOutput(const std::filesystem::path& path, mode_t permissions)
{
    // O_NOFOLLOW refuses a symlink as the last path component. O_TRUNC empties a file that is
    // already there.
    plat::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    // A file that was there keeps its old bits through O_CREAT: narrow them.
    if ((st.st_mode & 07777 & ~permissions) != 0 && ::fchmod(fd.get(), st.st_mode & permissions) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot restrict " + path.string());
    return fd;
}

UUCode codeOf(TAlgorithm a)
{
    // Any algorithm that is neither UU nor XX maps to Base64, alFileCopy included; copy never uses
    // the result.
    return a == alUUEncode || a == alUUDecode ? UUCode::UU
        : a == alXXEncode || a == alXXDecode  ? UUCode::XX
                                              : UUCode::Base64;
}

} // namespace

void TUUCoder::setActive(bool active)
{
    // A call made during a run, for example from OnProgress, returns at once. m_active is cleared
    // whether Execute returns or throws.
    if (!active || m_active)
        return;
    m_active = true;
    try {
        Execute();
    } catch (...) {
        m_active = false;
        throw;
    }
    m_active = false;
}

void TUUCoder::progress(int64_t done, int64_t total)
{
    if (!OnProgress)
        return;
    // Example: 512 KiB done of 2 MiB gives 25. A total of 0 counts as finished, 100.
    const int percent = total > 0 ? static_cast<int>(std::min<int64_t>(done * 100 / total, 100)) : 100;
    if (percent == m_lastPercent)
        return;   // per line would be millions of calls with the same value
    m_lastPercent = percent;
    OnProgress(static_cast<uint16_t>(percent));
}

void TUUCoder::Execute()
{
    if (m_inputFile.empty())
        throw EUUCode("InputFileName is empty");
    const bool decoding = m_algorithm == alUUDecode || m_algorithm == alXXDecode || m_algorithm == alBase64Decode;
    // Decoders may leave OutputFile empty here; decode checks it according to Headers.
    if (!decoding && m_outputFile.empty())
        throw EUUCode("OutputFileName is empty");
    m_lastPercent = -1;
    Reader in(m_inputFile);
    if (m_algorithm == alFileCopy)
        copy(in);
    else if (decoding)
        decode(in);
    else
        encode(in);
    m_lastPercent = -1;
    // Sent directly, past the repeat filter, so a run always ends with 100.
    if (OnProgress)
        OnProgress(100);
}

void TUUCoder::copy(Reader& in)
{
    Writer out(openCallersOutput(m_outputFile, m_outputPermissions));
    for (std::string_view piece = in.next(); !piece.empty(); piece = in.next())
        out.put(piece);
    out.close();
}

void TUUCoder::encode(Reader& in)
{
    UUEncoder encoder(codeOf(m_algorithm), m_unixCRLF == ucLF ? "\n" : "\r\n", m_headers, m_fileMode,
                      m_inputFile.filename().string());
    // The total is the predicted encoded size, because progress follows output bytes.
    const int64_t total = encoder.encodedSize(in.size());
    Writer out(openCallersOutput(m_outputFile, m_outputPermissions));
    progress(0, total);
    std::string text;
    for (std::string_view piece = in.next(); !piece.empty(); piece = in.next()) {
        encoder.feed(piece, text);
        out.put(text);
        // Cleared after each put, so text holds at most one piece's output.
        text.clear();
        progress(out.written(), total);
    }
    // finish emits what feed held back, such as the last partial line and the trailer.
    encoder.finish(text);
    out.put(text);
    progress(out.written(), total);
    out.close();
}

void TUUCoder::decode(Reader& in)
{
    UUDecoder decoder(codeOf(m_algorithm), m_headers);
    std::optional<Writer> out;
    // Without Headers the output is the caller's path, opened before any data arrives. With
    // Headers, opening waits until the data names the file.
    if (!m_headers) {
        if (m_outputFile.empty())
            throw EUUCode("OutputFileName is empty");
        out.emplace(openCallersOutput(m_outputFile, m_outputPermissions));
    }
    progress(0, in.size());
    std::string bytes;
    // Runs after each feed. It opens the output the first time decoder.name() has a value. Bytes
    // decoded while there is no output are dropped.
    const auto deliver = [&] {
        if (!out && decoder.name()) {
            // The name comes from the data: a new file in the output folder, or nothing.
            if (m_outputFile.empty() || decoder.name()->empty())
                throw EUUCode("OutputFileName is empty");
            const std::filesystem::path folder = m_outputFile.parent_path();
            // OutputFile is rewritten to the created file, so the caller can read it after the
            // run.
            m_outputFile = folder / *decoder.name();
            out.emplace(plat::createFileIn(folder, *decoder.name()));
        }
        if (out)
            out->put(bytes);
        bytes.clear();
    };
    // Reading stops at the end of input or once the decoder has ended, so data after the end line
    // is not read.
    for (std::string_view piece = in.next(); !piece.empty() && !decoder.ended(); piece = in.next()) {
        decoder.feed(piece, bytes);
        deliver();
        progress(in.done(), in.size());
    }
    decoder.finish(bytes);
    deliver();
    // This is reached only with Headers and no name ever found.
    if (!out)
        throw EUUCode("OutputFileName is empty");   // no "begin" line: nothing names the output
    out->close();
    // Framed data ends with its "end" line (Base64 also with "===="); without it the input was cut
    // short. What came is kept, but the run does not pass for a whole file.
    if (m_headers && !decoder.ended())
        throw EUUCode("Missing \"end\" line, the file is incomplete: " + m_outputFile.string());
}
