#include "usenet/TyDecoder.h"

#include "platform/fs/SafeName.h"
#include "usenet/CRC32.h"
#include "usenet/YencKernel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <system_error>

namespace {

constexpr int64_t kProgressStep = 150000;   // input bytes decoded between progress calls

const char* yesNo(bool b) { return b ? "Yes" : "No"; }

long long ll(int64_t v) { return static_cast<long long>(v); }
unsigned crcOrAbsent(const std::optional<uint32_t>& crc) { return crc.value_or(0xFFFFFFFFu); }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

std::optional<int64_t> parseDecimal(std::string_view v)
{
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, 10);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size())
        return std::nullopt;
    return n;
}

std::optional<uint32_t> parseHex(std::string_view v)
{
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, 16);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<uint32_t>(n);
}

void writeAll(int fd, const uint8_t* p, std::size_t n, int64_t offset)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, offset);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
}

} // namespace

// Everything that lives only while a run goes on.
struct TyDecoder::Run {
    std::unique_ptr<uint8_t[]> in, out;
    std::size_t outLen = 0;

    std::array<std::optional<TKeyword>, 4> slots;   // the last line of each kind
    bool anyKeyword = false;
    bool sawYbegin = false;                         // in the current input
    std::vector<std::pair<std::string, TPartStats>> stats;
    int current = -1;                               // index of the current part entry
    std::optional<int64_t> lastEnd;

    plat::UniqueFd output;
    std::string outputName;                         // empty when no output is open
    std::map<std::string, std::pair<dev_t, ino_t>> created;   // files this run made
    int64_t outPos = 0;
    int64_t limit = TyDecoder::kMaxFileSize;        // no byte goes at or beyond this offset
    std::string invalidReason;                      // set: this part's data has no sound place
    bool overflow = false;                          // data ran beyond the part's end or file's size

    int64_t inputSize = 0;
    int64_t blocksRead = 0;
    int64_t sinceProgress = 0;
};

TyDecoder::TyDecoder(std::size_t blockSize) : m_blockSize(std::max<std::size_t>(blockSize, 16)) {}

TyDecoder::~TyDecoder() = default;

void TyDecoder::debug(const char* format, ...)
{
    if (!OnDebugMessage)
        return;
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    OnDebugMessage(buf);
}

void TyDecoder::setActive(bool active)
{
    if (!active || m_active)
        return;
    m_active = true;
    debug("activated");
    try {
        DecodeFile();
    } catch (...) {
        m_active = false;
        throw;
    }
    m_active = false;
    debug("done");
}

void TyDecoder::ResetState()
{
    m_multiPart = false;
    m_fileCorrupt = false;
    m_corruptReason.clear();
    m_filename.clear();
    m_partNo = m_totalParts = m_partSize = m_fileSize = -1;
    m_partCRC32.reset();
    m_fileCRC32.reset();
    m_calcPartCRC32 = m_calcFileCRC32 = 0xFFFFFFFF;
}

void TyDecoder::DecodeFile()
{
    debug("DecodeFile() init");
    ResetState();
    Run run;
    try {
        run.in = std::make_unique_for_overwrite<uint8_t[]>(m_blockSize);
        run.out = std::make_unique_for_overwrite<uint8_t[]>(m_blockSize);
    } catch (const std::bad_alloc&) {
        throw EyDecoder("Insufficient memory to allocate buffers");
    }
    debug("ibs=(%zu) obs=(%zu)", m_blockSize, m_blockSize);

    for (const std::filesystem::path& input : m_inputFileList) {
        m_inputFileName = input;
        if (!DecodeOneInput(run)) {
            debug("user abort");
            return;   // run's destructor closes the files; no further event
        }
    }
    finishRun(run);
    debug("end decode");
}

bool TyDecoder::DecodeOneInput(Run& run)
{
    const std::string inputName = m_inputFileName.string();
    // Non-blocking, and only regular files: a FIFO or device named here must not hang the run.
    plat::UniqueFd input(::open(m_inputFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!input || ::fstat(input.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        throw EyDecoder("Input file not found: " + inputName);
    run.inputSize = st.st_size;
    run.blocksRead = 0;
    run.sinceProgress = 0;
    run.sawYbegin = false;
    debug("if=(%s)", inputName.c_str());
    debug("ifs=(%lld)", ll(run.inputSize));

    if (m_decodeToInputFolder)
        m_outputPath = m_inputFileName.parent_path();
    if (OnProgress) {
        bool abort = false;
        OnProgress(*this, 0, abort);
        if (abort)
            return false;
    }

    bool escape = false;
    bool equalsAtBlockEnd = false;   // looking for a keyword, and the last block ended in '='
    Mode mode = Mode::Looking;
    int64_t filePos = 0;
    uint8_t* const in = run.in.get();
    debug("enter decode loop");
    for (;;) {
        ssize_t got;
        do
            got = ::pread(input.get(), in, m_blockSize, filePos);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw std::system_error(errno, std::generic_category(), "read " + inputName);
        debug("read %lld bytes, fp@%lld", ll(got), ll(filePos));
        if (got == 0) {
            debug("eof detected, bailing");
            break;
        }
        ++run.blocksRead;
        const std::size_t n = static_cast<std::size_t>(got);
        const bool fullBlock = n == m_blockSize;
        int64_t nextPos = filePos + got;
        std::size_t pos = 0;
        while (pos < n) {
            std::size_t kwAt = 0;   // index of the 'y' that begins a keyword line
            if (mode == Mode::SkippingLine) {
                const void* lf = std::memchr(in + pos, '\n', n - pos);
                pos = lf ? static_cast<const uint8_t*>(lf) - in + 1 : n;
                if (lf)
                    mode = Mode::Looking;
                continue;
            }
            if (mode == Mode::KeywordAtStart) {
                kwAt = pos;
            } else if (mode == Mode::Looking) {
                bool found = false;
                if (equalsAtBlockEnd) {
                    equalsAtBlockEnd = false;
                    found = in[pos] == 'y';
                    kwAt = pos;
                }
                for (std::size_t p = pos; !found;) {
                    const void* eq = std::memchr(in + p, '=', n - p);
                    if (!eq)
                        break;
                    p = static_cast<const uint8_t*>(eq) - in;
                    if (p + 1 == n) {
                        equalsAtBlockEnd = true;
                        break;
                    }
                    if (in[p + 1] == 'y') {
                        found = true;
                        kwAt = p + 1;
                    }
                    ++p;
                }
                if (!found) {
                    debug("no kwd this buf, next");
                    pos = n;
                    continue;
                }
                debug("FindNextKeyword ret 1");
            } else {
                debug("decodeBuffer(%zu,%zu)", pos, n);
                bool keyword = false;
                while (pos < n) {
                    if (run.outLen == m_blockSize)
                        FlushOutputBuffer(run);
                    const std::size_t len = std::min(n - pos, m_blockSize - run.outLen);
                    const YencDecodeResult r = YencDecode(in + pos, len, run.out.get() + run.outLen, escape);
                    run.outLen += r.produced;
                    pos += r.consumed;
                    run.sinceProgress += static_cast<int64_t>(r.consumed);
                    if (OnProgress && run.sinceProgress >= kProgressStep) {
                        run.sinceProgress %= kProgressStep;
                        const int64_t done = std::min(run.blocksRead * static_cast<int64_t>(m_blockSize), run.inputSize);
                        bool abort = false;
                        OnProgress(*this, static_cast<uint16_t>(done * 100 / run.inputSize), abort);
                        if (abort)
                            return false;
                    }
                    if (r.keyword) {
                        keyword = true;
                        break;
                    }
                }
                if (!keyword)
                    continue;
                kwAt = pos;
                FlushOutputBuffer(run);
            }

            // A keyword line from in[kwAt] (its 'y') to the line end.
            const void* lf = std::memchr(in + kwAt, '\n', n - kwAt);
            std::size_t lineEnd = n, after = n;
            if (lf) {
                lineEnd = static_cast<const uint8_t*>(lf) - in;
                after = lineEnd + 1;
            } else if (fullBlock) {
                if (kwAt == 0) {
                    // Longer than a whole block: no sound keyword line. Skip it rather than read the
                    // same block again and again.
                    mode = Mode::SkippingLine;
                    pos = n;
                    continue;
                }
                debug("buf ends mid-keyword");
                nextPos = filePos + static_cast<int64_t>(kwAt);
                debug("reposition to fp@%lld", ll(nextPos));
                mode = Mode::KeywordAtStart;
                break;
            }
            std::size_t textEnd = lineEnd;
            while (textEnd > kwAt && in[textEnd - 1] == '\r')
                --textEnd;
            TKeyword kw = ParseKeywordLine(std::string(reinterpret_cast<const char*>(in + kwAt), textEnd - kwAt));
            const bool isEnd = kw.kind == TKeyword::YEnd;
            HandleKeyword(run, std::move(kw));
            escape = false;
            mode = isEnd ? Mode::Looking : Mode::Decoding;
            pos = after;
        }
        filePos = nextPos;
    }
    FlushOutputBuffer(run);
    debug("close input file");
    input.reset();
    if (!run.sawYbegin && OnNotice)
        OnNotice(*this, "No yEncoded data found in input file: " + inputName);
    return true;
}

TKeyword TyDecoder::ParseKeywordLine(const std::string& line)
{
    TKeyword kw;
    std::string_view s(line);
    if (const std::size_t np = s.find("name="); np != std::string_view::npos) {
        kw.name = plat::sanitizeFileName(s.substr(np + 5));
        s = s.substr(0, np);
    }
    s = trim(s);
    // The keyword is followed by a blank, or stands alone when "name=" was all the line held.
    const auto keywordIs = [&](std::string_view k) {
        return s.starts_with(k) && (s.size() == k.size() || s[k.size()] == ' ');
    };
    if (keywordIs("ybegin")) {
        kw.kind = TKeyword::YBegin;
        s.remove_prefix(6);
    } else if (keywordIs("yend")) {
        kw.kind = TKeyword::YEnd;
        s.remove_prefix(4);
    } else if (keywordIs("ypart")) {
        kw.kind = TKeyword::YPart;
        s.remove_prefix(5);
    } else {
        debug("Unknown keyword line: %s", line.c_str());
        return kw;
    }
    s = trim(s);
    while (!s.empty()) {
        const std::size_t blank = s.find(' ');
        const std::string_view token = s.substr(0, blank);
        s = blank == std::string_view::npos ? std::string_view() : trim(s.substr(blank));
        std::string_view key = token, value;
        if (const std::size_t eq = token.find('='); eq != std::string_view::npos && eq > 0) {
            key = token.substr(0, eq);
            value = token.substr(eq + 1);
        }
        // Decimal numbers, and the two CRCs in hexadecimal.
        static constexpr std::pair<std::string_view, std::optional<int64_t> TKeyword::*> kNumbers[] = {
            {"begin", &TKeyword::begin}, {"end", &TKeyword::end},   {"line", &TKeyword::line},
            {"size", &TKeyword::size},   {"part", &TKeyword::part}, {"total", &TKeyword::total}};
        static constexpr std::pair<std::string_view, std::optional<uint32_t> TKeyword::*> kCrcs[] = {
            {"crc32", &TKeyword::crc32}, {"pcrc32", &TKeyword::pcrc32}};
        const auto number = std::find_if(std::begin(kNumbers), std::end(kNumbers), [&](auto& k) { return k.first == key; });
        const auto crc = std::find_if(std::begin(kCrcs), std::end(kCrcs), [&](auto& k) { return k.first == key; });
        if (number != std::end(kNumbers))
            kw.*(number->second) = parseDecimal(value);
        else if (crc != std::end(kCrcs))
            kw.*(crc->second) = parseHex(value);
        else
            debug("Unknown keyword: %s=%s", std::string(key).c_str(), std::string(value).c_str());
    }
    if (kw.kind == TKeyword::YBegin && !kw.line && !kw.size && kw.name.empty()) {
        debug("Invalid ybegin line: %s", line.c_str());
        kw.kind = TKeyword::Invalid;
    }
    return kw;
}

void TyDecoder::HandleKeyword(Run& run, TKeyword kw)
{
    if (kw.kind == TKeyword::YBegin)
        run.slots = {};
    run.slots[kw.kind] = kw;
    run.anyKeyword = true;

    switch (kw.kind) {
    case TKeyword::YBegin:
        run.sawYbegin = true;
        m_filename = kw.name;
        m_partNo = kw.part.value_or(-1);
        m_totalParts = kw.total.value_or(-1);
        m_fileSize = kw.size.value_or(-1);
        m_calcFileCRC32 = 0;
        // A new file or part begins: what the previous one gave must not be checked against it.
        m_multiPart = false;
        m_partCRC32.reset();
        m_fileCRC32.reset();
        m_partSize = -1;
        run.lastEnd.reset();
        run.current = -1;
        run.overflow = false;
        run.invalidReason.clear();
        run.limit = kMaxFileSize;
        if (kw.size && (*kw.size < 0 || *kw.size > kMaxFileSize))
            run.invalidReason = "Invalid file size";
        else if (kw.size)
            run.limit = *kw.size;
        debug("ybegin - Size: %lld / Part: %lld / Total: %lld / Line: %lld / File: %s", ll(m_fileSize),
              ll(m_partNo), ll(m_totalParts), ll(kw.line.value_or(-1)), m_filename.c_str());
        break;
    case TKeyword::YPart: {
        auto it = std::find_if(run.stats.begin(), run.stats.end(),
                               [&](const auto& e) { return e.first == m_filename; });
        if (it == run.stats.end())
            it = run.stats.insert(run.stats.end(), {m_filename, TPartStats{}});
        TPartStats& st = it->second;
        st.Total = std::max(st.Total, m_partNo);
        ++st.Processed;
        st.FileSize = m_fileSize;
        m_calcPartCRC32 = 0;
        run.current = static_cast<int>(it - run.stats.begin());
        debug("ypart - Begin: %lld / End: %lld", ll(kw.begin.value_or(-1)), ll(kw.end.value_or(-1)));
        // Checked before the output is positioned, so a hostile offset never grows a file.
        if (kw.begin || kw.end) {
            const bool bad = (kw.begin && *kw.begin < 1) || (kw.end && kw.begin && *kw.end < *kw.begin)
                || (kw.end && *kw.end < 1) || (kw.end && m_fileSize >= 0 && *kw.end > m_fileSize);
            const bool tooBig = (kw.begin && *kw.begin > kMaxFileSize) || (kw.end && *kw.end > kMaxFileSize);
            if (tooBig)
                run.invalidReason = "Invalid file size";
            else if (bad)
                run.invalidReason = "Invalid part length";
            else if (kw.end)
                run.limit = *kw.end;
        }
        if (m_partNo >= 0 && OnStartPart)
            OnStartPart(*this, m_filename, m_partNo);
        break;
    }
    case TKeyword::YEnd:
        debug("yend - Size: %lld / Part: %lld / PCRC: %.8x / CRC: %.8x", ll(kw.size.value_or(-1)),
              ll(kw.part.value_or(-1)), crcOrAbsent(kw.pcrc32), crcOrAbsent(kw.crc32));
        break;
    default:
        break;
    }

    if (kw.kind != TKeyword::YEnd) {
        OpenOutputFile(run, kw);
        return;
    }

    CheckKeywords(run);
    if (run.current >= 0) {
        TPartStats& st = run.stats[static_cast<std::size_t>(run.current)].second;
        if (m_fileCorrupt)
            ++st.Corrupt;
        if (run.lastEnd && *run.lastEnd == m_fileSize) {
            debug("this part end (%lld) = total file size (%lld)", ll(*run.lastEnd), ll(m_fileSize));
            st.LastProcessed = true;
        }
        if (OnDonePart)
            OnDonePart(*this, m_filename, m_partNo, m_fileCorrupt);
        debug("FILE: %s Part#%lld Total: %lld Processed: %lld Corrupt: %lld LastProcessed: %s  PartEnd: %lld FileSize: %lld",
              m_filename.c_str(), ll(m_partNo), ll(st.Total), ll(st.Processed), ll(st.Corrupt),
              yesNo(st.LastProcessed), ll(run.lastEnd.value_or(-1)), ll(m_fileSize));
        debug("%s", "");
        if (st.LastProcessed && st.Processed == st.Total && !st.Reported) {
            debug("processed %lld parts, assuming done", ll(st.Processed));
            st.Reported = true;
            if (OnDoneDecode)
                OnDoneDecode(*this, m_filename, st.FileSize, m_fileCorrupt || st.Corrupt > 0, true);
        }
    } else if (OnDoneDecode) {
        OnDoneDecode(*this, m_filename, m_fileSize, m_fileCorrupt, true);
    }
}

void TyDecoder::OpenOutputFile(Run& run, const TKeyword& kw)
{
    if (!kw.name.empty() && kw.name != run.outputName) {
        if (run.output) {
            debug("OpenOutputFile: preclosing %s", m_outputFileName.c_str());
            CloseOutput(run);
        }
        const std::filesystem::path folder = m_outputPath.empty() ? std::filesystem::path(".") : m_outputPath;
        m_outputFileName = folder / kw.name;
        debug("OpenOutputFile(%s)", m_outputFileName.c_str());
        try {
            plat::UniqueFd fd;
            if (const auto it = run.created.find(kw.name); it != run.created.end()) {
                // A file this run made, named again (parts of two files interleaved): reopen it,
                // and only if it is still the very file that was made.
                plat::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (dir)
                    fd.reset(::openat(dir.get(), kw.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
                struct stat st {};
                if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_dev != it->second.first
                    || st.st_ino != it->second.second)
                    throw std::system_error(EEXIST, std::generic_category());
            } else {
                fd = plat::createFileIn(folder, kw.name);
                struct stat st {};
                if (::fstat(fd.get(), &st) == 0)
                    run.created[kw.name] = {st.st_dev, st.st_ino};
            }
            run.output = std::move(fd);
        } catch (const std::system_error&) {
            throw EyDecoder("Could not create output file: " + m_outputFileName.string());
        }
        run.outputName = kw.name;
        run.outPos = 0;
    } else {
        debug("OpenOutputFile(): no action");
    }
    if (kw.begin && *kw.begin >= 1 && run.invalidReason.empty())
        SeekOutput(run, *kw.begin);
}

void TyDecoder::SeekOutput(Run& run, int64_t begin)
{
    debug("SeekOutput(%lld)", ll(begin));
    const int64_t pos = begin - 1;
    if (run.output) {
        struct stat st {};
        if (::fstat(run.output.get(), &st) != 0)
            throw std::system_error(errno, std::generic_category(), "stat output");
        if (st.st_size < pos) {
            // Extend without writing: the gap stays a hole that reads as zeros, so a hostile offset
            // costs no disk space and no time.
            debug("pad %lld : %lld (%lld bytes)", ll(st.st_size), ll(pos), ll(pos - st.st_size));
            if (::ftruncate(run.output.get(), pos) != 0)
                throw std::system_error(errno, std::generic_category(), "extend output");
        }
    }
    debug("seek: %lld", ll(pos));
    run.outPos = pos;
}

void TyDecoder::FlushOutputBuffer(Run& run)
{
    if (run.outLen == 0)
        return;
    debug("FlushOutputBuffer() before write: fp@%lld", ll(run.outPos));
    if (run.output && run.invalidReason.empty()) {
        const uint8_t* data = run.out.get();
        // One pass over the bytes serves both running CRCs.
        const uint32_t crc = CRC32Buf(0, data, run.outLen);
        m_calcPartCRC32 = CRC32Combine(m_calcPartCRC32, crc, static_cast<int64_t>(run.outLen));
        m_calcFileCRC32 = CRC32Combine(m_calcFileCRC32, crc, static_cast<int64_t>(run.outLen));
        const int64_t room = std::max<int64_t>(0, run.limit - run.outPos);
        const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(room, static_cast<int64_t>(run.outLen)));
        if (n < run.outLen)
            run.overflow = true;
        writeAll(run.output.get(), data, n, run.outPos);
        run.outPos += static_cast<int64_t>(run.outLen);
        debug("FlushOutputBuffer() wrote %zu bytes: fp@%lld", n, ll(run.outPos));
    }
    run.outLen = 0;
}

void TyDecoder::setCorrupt(const std::string& reason)
{
    m_fileCorrupt = true;
    m_corruptReason = reason;
    debug("CheckKeywords(): setting corrupt (%s)", reason.c_str());
}

void TyDecoder::CheckKeywords(Run& run)
{
    m_fileCorrupt = false;
    m_corruptReason.clear();
    debug("CheckKeywords(): FCalcPartCRC32=(%.8x)", m_calcPartCRC32);
    if (!run.anyKeyword)
        return;

    for (const auto& slot : run.slots) {
        if (!slot)
            continue;
        const TKeyword& k = *slot;
        if (!k.name.empty())
            m_filename = k.name;
        if (k.part && *k.part >= 0) {
            m_multiPart = true;
            m_partNo = *k.part;
        }
        if (k.total && *k.total >= 0) {
            m_multiPart = true;
            m_totalParts = *k.total;
        }
        if (k.pcrc32)
            m_partCRC32 = k.pcrc32;
        if (k.crc32)
            m_fileCRC32 = k.crc32;
        if (k.begin && k.end && *k.begin >= 0 && *k.end >= 0)
            m_partSize = *k.end - *k.begin + 1;
        if (k.kind == TKeyword::YBegin && k.size && *k.size >= 0)
            m_fileSize = *k.size;
        if (k.end)
            run.lastEnd = k.end;
    }
    debug("orig PCRC32: (%.8x) / calc PCRC32=(%.8x)", crcOrAbsent(m_partCRC32), m_calcPartCRC32);

    for (const auto& slot : run.slots) {
        if (!slot)
            continue;
        const TKeyword& k = *slot;
        if (k.pcrc32 && *k.pcrc32 != m_calcPartCRC32)
            setCorrupt("Inconsistent CRC in part " + std::to_string(m_partNo));
        if (!m_multiPart && k.crc32 && k.crc32 != m_fileCRC32)
            setCorrupt("Inconsistent file CRC");
        if (k.begin && k.end && *k.begin >= 0 && *k.end >= 0 && *k.end - *k.begin + 1 != m_partSize)
            setCorrupt("Invalid part length");
        if (m_partNo < 0 && k.size && *k.size >= 0 && *k.size != m_fileSize)
            setCorrupt("Invalid file size");
    }
    debug("orig PCRC32: (%.8x) / calc PCRC32=(%.8x)  partsize=%lld", crcOrAbsent(m_partCRC32),
          m_calcPartCRC32, ll(m_partSize));
    // A CRC that the data does not give is not checked: its absence is no sign of damage.
    if (!m_multiPart && m_fileCRC32 && *m_fileCRC32 != m_calcFileCRC32)
        setCorrupt("Bad CRC");
    if (m_partNo >= 0 && m_partCRC32 && *m_partCRC32 != m_calcPartCRC32)
        setCorrupt("Bad CRC in part " + std::to_string(m_partNo));
    if (!run.invalidReason.empty())
        setCorrupt(run.invalidReason);
    else if (run.overflow)
        setCorrupt(run.current >= 0 ? "Invalid part length" : "Invalid file size");
}

void TyDecoder::CloseOutput(Run& run)
{
    debug("close output file");
    run.output.reset();
    run.outputName.clear();
}

void TyDecoder::finishRun(Run& run)
{
    CloseOutput(run);
    run.in.reset();
    run.out.reset();
    for (auto it = run.stats.rbegin(); it != run.stats.rend(); ++it) {
        const TPartStats& st = it->second;
        if (!st.Reported && OnDoneDecode)
            OnDoneDecode(*this, it->first, st.FileSize, st.Corrupt > 0,
                         st.LastProcessed && st.Processed == st.Total);
    }
    run.stats.clear();
}
