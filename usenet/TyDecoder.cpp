#include "usenet/TyDecoder.h"

#include "platform/fs/SafeName.h"
#include "usenet/BlockWriter.h"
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
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <system_error>

namespace {

constexpr int64_t kProgressStep = 150000;   // input bytes decoded between progress calls
constexpr int kMaxRenames = 1000;           // "name (2)" to "name (1001)", then the run gives up
constexpr std::size_t kWriteDepth = 2;      // out blocks being written while the next is decoded

// Why a part's data was dropped.
const char* const kNoUsableName = "No usable file name, data dropped";
const char* const kMissingYpart = "Missing =ypart";
const char* const kMissingYend = "Missing =yend";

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

} // namespace

// One output file of a run.
struct TyDecoder::TPartStats {
    std::string PostName;        // the name the keyword lines give
    std::string Name;            // the name it is written under; empty until the file is made
    std::filesystem::path Folder;
    dev_t Dev = 0;
    ino_t Ino = 0;
    bool MultiPart = false;
    int64_t FileSize = -1;       // "size" of its =ybegin
    int64_t Total = 0;           // highest part number seen
    int64_t Processed = 0;       // =ypart lines placed in it
    int64_t Refused = 0;         // parts of it whose data had no sound place
    bool LastProcessed = false;  // a part ended at the file's size
    bool Reported = false;       // OnDoneDecode has fired: finished, never written again
    // Parts that reached their =yend, by first byte: last byte and whether the part is corrupt.
    // A part given again replaces the verdict on what it covers.
    std::map<int64_t, std::pair<int64_t, bool>> Parts;
    std::optional<uint32_t> FileCRC32;   // "crc32" the parts give
    bool CRCConflict = false;            // they give different ones
    std::string Reason;                  // the first reason one of its parts was found corrupt

    int64_t Corrupt() const
    {
        return Refused + std::count_if(Parts.begin(), Parts.end(), [](const auto& p) { return p.second.second; });
    }
    // Every byte of the file lies in a part that reached its =yend.
    bool Covered() const
    {
        if (FileSize < 0)
            return false;
        int64_t reach = 0;
        for (const auto& [begin, part] : Parts) {
            if (begin > reach + 1)
                return false;
            reach = std::max(reach, part.first);
        }
        return reach >= FileSize;
    }
};

// Everything that lives only while a run goes on.
struct TyDecoder::Run {
    std::unique_ptr<uint8_t[]> in, out;
    std::size_t outLen = 0;
    std::deque<std::unique_ptr<uint8_t[]>> handed;  // out buffers given to the writer, oldest first

    std::array<std::optional<TKeyword>, 4> slots;   // the last line of each kind in this part
    bool anyKeyword = false;
    bool sawYbegin = false;                         // in the current input
    std::vector<TPartStats> files;                  // every file of the run, in the order named

    // The part being decoded, from a valid =ybegin to its =yend.
    bool inPart = false;
    bool multi = false;                             // its =ybegin gives a part number
    std::string postName;
    int64_t size = -1;                              // its =ybegin's size, -1 when not given
    std::string beginReason;                        // set: its =ybegin gives its data no sound place
    std::string dropReason;                         // set: its data is dropped, and why
    int current = -1;                               // its file; -1 while it has none
    bool placed = false;                            // its data has a file and a position
    int64_t partBegin = -1, partEnd = -1;           // the range its =ypart gives
    int64_t partBytes = 0;                          // data bytes placed since its =ybegin or =ypart
    std::optional<int64_t> lastEnd;

    plat::UniqueFd output;
    int outputFile = -1;                            // the file output belongs to
    int64_t outPos = 0;
    int64_t limit = TyDecoder::kMaxFileSize;        // no byte goes at or beyond this offset
    bool overflow = false;                          // data ran beyond the part's end or file's size

    int64_t inputSize = 0;
    int64_t blocksRead = 0;
    int64_t sinceProgress = 0;

    // Writes full out blocks while the next is decoded. Last, so that it is done before the files
    // and buffers above go. Anything that touches the output file, or reports on it, waits for it.
    BlockWriter writer{kWriteDepth};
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
                    mode = run.inPart ? Mode::Decoding : Mode::Looking;   // as after any other line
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
                        FlushOutputBuffer(run, true);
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
            HandleKeyword(run, std::move(kw));
            escape = false;
            // Inside a part the data goes on after any keyword line; outside one (before the first
            // =ybegin, after an =yend) only a =ybegin starts decoding.
            mode = run.inPart ? Mode::Decoding : Mode::Looking;
            pos = after;
        }
        filePos = nextPos;
    }
    FlushOutputBuffer(run);
    if (run.inPart)   // the input ended inside a part: it was cut short
        ClosePart(run, kMissingYend);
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
    switch (kw.kind) {
    case TKeyword::YBegin:
        BeginPart(run, kw);
        break;
    case TKeyword::YPart:
        debug("ypart - Begin: %lld / End: %lld", ll(kw.begin.value_or(-1)), ll(kw.end.value_or(-1)));
        if (run.inPart)
            StartPart(run, kw);
        break;
    case TKeyword::YEnd:
        debug("yend - Size: %lld / Part: %lld / PCRC: %.8x / CRC: %.8x", ll(kw.size.value_or(-1)),
              ll(kw.part.value_or(-1)), crcOrAbsent(kw.pcrc32), crcOrAbsent(kw.crc32));
        if (run.inPart) {
            run.slots[TKeyword::YEnd] = kw;
            ClosePart(run, "");
        }
        break;
    default:
        // An unknown or invalid line neither opens a file nor moves the data: it is passed over.
        break;
    }
}

void TyDecoder::BeginPart(Run& run, const TKeyword& kw)
{
    if (run.inPart)
        ClosePart(run, kMissingYend);
    run.slots = {};
    run.slots[TKeyword::YBegin] = kw;
    run.anyKeyword = true;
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
    debug("ybegin - Size: %lld / Part: %lld / Total: %lld / Line: %lld / File: %s", ll(m_fileSize),
          ll(m_partNo), ll(m_totalParts), ll(kw.line.value_or(-1)), m_filename.c_str());

    run.inPart = true;
    run.multi = kw.part.has_value();
    run.postName = kw.name;
    run.size = kw.size.value_or(-1);
    run.current = -1;
    run.placed = false;
    run.partBegin = run.partEnd = -1;
    run.partBytes = 0;
    run.lastEnd.reset();
    run.overflow = false;
    run.outPos = 0;
    run.limit = kMaxFileSize;
    run.beginReason.clear();
    if (kw.size && (*kw.size < 0 || *kw.size > kMaxFileSize))
        run.beginReason = "Invalid file size";
    else if (kw.name.empty())
        run.beginReason = kNoUsableName;
    run.dropReason = run.beginReason;
    if (!run.dropReason.empty())
        return;
    if (run.multi) {
        run.dropReason = kMissingYpart;   // a part's data has a place only once its =ypart gives it
        return;
    }
    // A single-part file is always a file of its own; it is made when its data comes.
    TPartStats file;
    file.PostName = run.postName;
    file.FileSize = run.size;
    file.Folder = m_outputPath.empty() ? std::filesystem::path(".") : m_outputPath;
    run.files.push_back(std::move(file));
    run.current = static_cast<int>(run.files.size() - 1);
    run.placed = true;
    if (kw.size)
        run.limit = *kw.size;
}

void TyDecoder::StartPart(Run& run, const TKeyword& kw)
{
    run.slots[TKeyword::YPart] = kw;
    m_calcPartCRC32 = 0;
    run.partBytes = 0;
    run.overflow = false;
    run.placed = false;
    run.dropReason = run.beginReason;
    // The range is checked before any file is made, grown or written.
    if (run.dropReason.empty()) {
        // An offset has a sound place only inside a stated size: without one, a few hundred bytes
        // of article could make a file of gigabytes.
        if (run.size < 0)
            run.dropReason = "Invalid file size";
        else if (!kw.begin || !kw.end)
            run.dropReason = "Invalid part length";
        else if (*kw.begin > kMaxFileSize || *kw.end > kMaxFileSize)
            run.dropReason = "Invalid file size";
        else if (*kw.begin < 1 || *kw.end < *kw.begin || (run.size >= 0 && *kw.end > run.size))
            run.dropReason = "Invalid part length";
    }
    if (run.dropReason.empty()) {
        run.partBegin = *kw.begin;
        run.partEnd = *kw.end;
        if (run.multi) {
            // The parts of one file share its name and size; a finished file is never written again.
            const auto it = std::find_if(run.files.begin(), run.files.end(), [&](const TPartStats& f) {
                return f.MultiPart && !f.Reported && f.PostName == run.postName && f.FileSize == run.size;
            });
            if (it != run.files.end()) {
                run.current = static_cast<int>(it - run.files.begin());
            } else {
                TPartStats file;
                file.PostName = run.postName;
                file.FileSize = run.size;
                file.MultiPart = true;
                file.Folder = m_outputPath.empty() ? std::filesystem::path(".") : m_outputPath;
                run.files.push_back(std::move(file));
                run.current = static_cast<int>(run.files.size() - 1);
            }
            OpenOutputFile(run);
        }
        TPartStats& file = run.files[static_cast<std::size_t>(run.current)];
        file.Total = std::max(file.Total, m_partNo);
        ++file.Processed;
        SeekOutput(run, run.partBegin);
        run.limit = run.partEnd;
        run.placed = true;
    } else if (run.multi) {
        run.current = -1;
    }
    if (run.current >= 0 && !run.files[static_cast<std::size_t>(run.current)].Name.empty())
        m_filename = run.files[static_cast<std::size_t>(run.current)].Name;
    if (m_partNo >= 0 && OnStartPart)
        OnStartPart(*this, m_filename, m_partNo);
}

// Ends the part being decoded, at its =yend or, when missing is set, without one.
void TyDecoder::ClosePart(Run& run, const std::string& missing)
{
    FlushOutputBuffer(run);
    CheckKeywords(run);
    if (missing.empty() && run.placed && !run.overflow) {
        // The bytes themselves must make up the part or the file.
        if (run.multi && run.partBytes != run.partEnd - run.partBegin + 1)
            setCorrupt("Invalid part length");
        else if (!run.multi && run.size >= 0 && run.partBytes != run.size)
            setCorrupt("Invalid file size");
    }
    if (!missing.empty())
        setCorrupt(missing);
    if (!run.dropReason.empty())
        setCorrupt(run.dropReason);
    else if (run.overflow)
        setCorrupt(run.multi ? "Invalid part length" : "Invalid file size");
    const bool corrupt = m_fileCorrupt;
    run.inPart = false;
    run.placed = false;
    const int current = std::exchange(run.current, -1);

    if (current < 0) {
        // Nothing of it was written. A refused part still counts against the file it belongs to.
        m_filename = run.postName;
        if (run.multi) {
            const auto it = std::find_if(run.files.begin(), run.files.end(), [&](const TPartStats& f) {
                return f.MultiPart && !f.Reported && f.PostName == run.postName && f.FileSize == run.size;
            });
            if (it != run.files.end()) {
                ++it->Refused;
                m_filename = it->Name;
                if (it->Reason.empty())
                    it->Reason = m_corruptReason;
            }
            if (m_partNo >= 0 && OnDonePart)
                OnDonePart(*this, m_filename, m_partNo, true);
        } else {
            doneDecode(m_filename, run.size, true, false, m_corruptReason);
        }
        return;
    }

    TPartStats& file = run.files[static_cast<std::size_t>(current)];
    if (!file.MultiPart) {
        const bool whole = missing.empty() && run.dropReason.empty();
        if (whole && file.Name.empty()) {
            run.current = current;   // no data: an empty file is still a file
            OpenOutputFile(run);
            run.current = -1;
        }
        file.Reported = true;
        m_filename = file.Name.empty() ? file.PostName : file.Name;
        doneDecode(m_filename, file.FileSize, corrupt, whole, corrupt ? m_corruptReason : std::string());
        return;
    }

    m_filename = file.Name;
    if (corrupt && file.Reason.empty())
        file.Reason = m_corruptReason;
    if (missing.empty()) {
        file.Parts[run.partBegin] = {run.partEnd, corrupt};
        if (m_fileCRC32) {
            if (file.FileCRC32 && *file.FileCRC32 != *m_fileCRC32)
                file.CRCConflict = true;
            file.FileCRC32 = m_fileCRC32;
        }
    } else if (const auto it = file.Parts.find(run.partBegin); it != file.Parts.end() && it->second.first == run.partEnd) {
        it->second.second = true;   // a cut copy has been written over the part
    }
    if (run.lastEnd && *run.lastEnd == file.FileSize) {
        debug("this part end (%lld) = total file size (%lld)", ll(*run.lastEnd), ll(file.FileSize));
        file.LastProcessed = true;
    }
    if (OnDonePart)
        OnDonePart(*this, m_filename, m_partNo, corrupt);
    debug("FILE: %s Part#%lld Total: %lld Processed: %lld Corrupt: %lld LastProcessed: %s  PartEnd: %lld FileSize: %lld",
          m_filename.c_str(), ll(m_partNo), ll(file.Total), ll(file.Processed), ll(file.Corrupt()),
          yesNo(file.LastProcessed), ll(run.lastEnd.value_or(-1)), ll(file.FileSize));
    debug("%s", "");
    if (file.Reported || !file.Covered())
        return;
    debug("processed %lld parts, assuming done", ll(file.Processed));
    // Every byte is there: the whole file must give the crc32 of the parts.
    bool bad = file.Corrupt() > 0;
    if (file.CRCConflict) {
        setCorrupt("Inconsistent file CRC");
        bad = true;
    } else if (file.FileCRC32 && !FileCRCMatches(run, file)) {
        setCorrupt("Bad CRC");
        bad = true;
    }
    if (bad && file.Reason.empty())
        file.Reason = m_corruptReason;
    file.Reported = true;
    doneDecode(m_filename, file.FileSize, bad, true, bad ? file.Reason : std::string());
}

void TyDecoder::doneDecode(const std::string& name, int64_t size, bool corrupt, bool complete, const std::string& reason)
{
    if (!OnDoneDecode)
        return;
    m_doneReason = reason;
    OnDoneDecode(*this, name, size, corrupt, complete);
    m_doneReason.clear();
}

namespace {

// Opens again a file that this run made, only if the name still leads to that very file.
plat::UniqueFd reopenMade(const std::filesystem::path& folder, const std::string& name, dev_t dev, ino_t ino, int flags)
{
    plat::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    plat::UniqueFd fd;
    if (dir)
        fd.reset(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_dev != dev || st.st_ino != ino)
        throw std::system_error(EEXIST, std::generic_category());
    return fd;
}

} // namespace

// Makes the current part's file ready for writing: made on first use, opened again when another
// file was written in between.
void TyDecoder::OpenOutputFile(Run& run)
{
    if (run.output && run.outputFile == run.current)
        return;
    if (run.output) {
        debug("OpenOutputFile: preclosing %s", m_outputFileName.c_str());
        CloseOutput(run);
    }
    run.writer.wait();
    TPartStats& file = run.files[static_cast<std::size_t>(run.current)];
    const auto used = [&](const std::string& name) {
        return std::any_of(run.files.begin(), run.files.end(),
                           [&](const TPartStats& f) { return f.Name == name && f.Folder == file.Folder; });
    };
    plat::UniqueFd fd;
    std::string name = file.Name;
    try {
        if (!name.empty()) {
            m_outputFileName = file.Folder / name;
            fd = reopenMade(file.Folder, name, file.Dev, file.Ino, O_WRONLY);
        } else if (!used(file.PostName)) {
            name = file.PostName;
            m_outputFileName = file.Folder / name;
            fd = plat::createFileIn(file.Folder, name);
        } else {
            // The name is taken by another file of this run: the first suffix free here.
            for (int n = 2; !fd; ++n) {
                name = plat::numberedFileName(file.PostName, n);
                m_outputFileName = file.Folder / name;
                if (used(name))
                    continue;
                try {
                    fd = plat::createFileIn(file.Folder, name);
                } catch (const std::system_error& e) {
                    if (e.code() != std::errc::file_exists || n > kMaxRenames)
                        throw;
                }
            }
        }
        if (file.Name.empty()) {
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0)
                throw std::system_error(errno, std::generic_category());
            file.Name = name;
            file.Dev = st.st_dev;
            file.Ino = st.st_ino;
        }
    } catch (const std::system_error&) {
        throw EyDecoder("Could not create output file: " + m_outputFileName.string());
    }
    debug("OpenOutputFile(%s)", m_outputFileName.c_str());
    run.output = std::move(fd);
    run.outputFile = run.current;
}

void TyDecoder::SeekOutput(Run& run, int64_t begin)
{
    debug("SeekOutput(%lld)", ll(begin));
    run.writer.wait();   // the size seen must include what is being written
    const int64_t pos = begin - 1;
    if (run.output && run.outputFile == run.current) {
        struct stat st {};
        if (::fstat(run.output.get(), &st) != 0)
            throw std::system_error(errno, std::generic_category(), "stat output");
        if (st.st_size < pos) {
            // Extend without writing: the gap stays a hole that reads as zeros, so a large offset
            // costs no disk space and no time.
            debug("pad %lld : %lld (%lld bytes)", ll(st.st_size), ll(pos), ll(pos - st.st_size));
            if (::ftruncate(run.output.get(), pos) != 0)
                throw std::system_error(errno, std::generic_category(), "extend output");
        }
    }
    debug("seek: %lld", ll(pos));
    run.outPos = pos;
}

// Writes what run.out holds. With overlap, the block is handed to the writer and decoding goes on
// into another buffer; without, every write is done when this returns (an error of any of them is
// thrown here).
void TyDecoder::FlushOutputBuffer(Run& run, bool overlap)
{
    if (!overlap)
        run.writer.wait();
    if (run.outLen == 0)
        return;
    debug("FlushOutputBuffer() before write: fp@%lld", ll(run.outPos));
    if (run.placed) {
        OpenOutputFile(run);
        const uint8_t* data = run.out.get();
        // One pass over the bytes serves both running CRCs.
        const uint32_t crc = CRC32Buf(0, data, run.outLen);
        m_calcPartCRC32 = CRC32Combine(m_calcPartCRC32, crc, static_cast<int64_t>(run.outLen));
        m_calcFileCRC32 = CRC32Combine(m_calcFileCRC32, crc, static_cast<int64_t>(run.outLen));
        run.partBytes += static_cast<int64_t>(run.outLen);
        const int64_t room = std::max<int64_t>(0, run.limit - run.outPos);
        const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(room, static_cast<int64_t>(run.outLen)));
        if (n < run.outLen)
            run.overflow = true;
        if (overlap && n > 0) {
            run.writer.write(run.output.get(), data, n, run.outPos);
            NextOutBuffer(run);
        } else {
            BlockWriter::writeAt(run.output.get(), data, n, run.outPos);
        }
        run.outPos += static_cast<int64_t>(run.outLen);
        debug("FlushOutputBuffer() wrote %zu bytes: fp@%lld", n, ll(run.outPos));
    }
    run.outLen = 0;
}

// After run.out went to the writer: the oldest buffer it is done with, or a new one.
void TyDecoder::NextOutBuffer(Run& run)
{
    run.handed.push_back(std::move(run.out));
    // At most depth blocks are in hand, and they are written in order.
    if (run.handed.size() <= run.writer.depth()) {
        try {
            run.out = std::make_unique_for_overwrite<uint8_t[]>(m_blockSize);
            return;
        } catch (const std::bad_alloc&) {
            run.writer.wait();   // no room for another: wait until the first is free
        }
    }
    run.out = std::move(run.handed.front());
    run.handed.pop_front();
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

    // A single-part file is one whose =ybegin gives no part number, whatever else it gives.
    const bool single = !run.multi;
    for (const auto& slot : run.slots) {
        if (!slot)
            continue;
        const TKeyword& k = *slot;
        if (k.pcrc32 && *k.pcrc32 != m_calcPartCRC32)
            setCorrupt("Inconsistent CRC in part " + std::to_string(m_partNo));
        if (single && k.crc32 && k.crc32 != m_fileCRC32)
            setCorrupt("Inconsistent file CRC");
        if (k.begin && k.end && *k.begin >= 0 && *k.end >= 0 && *k.end - *k.begin + 1 != m_partSize)
            setCorrupt("Invalid part length");
        if (m_partNo < 0 && k.size && *k.size >= 0 && *k.size != m_fileSize)
            setCorrupt("Invalid file size");
    }
    debug("orig PCRC32: (%.8x) / calc PCRC32=(%.8x)  partsize=%lld", crcOrAbsent(m_partCRC32),
          m_calcPartCRC32, ll(m_partSize));
    // A CRC that the data does not give is not checked: its absence is no sign of damage.
    if (single && m_fileCRC32 && *m_fileCRC32 != m_calcFileCRC32)
        setCorrupt("Bad CRC");
    if (m_partNo >= 0 && m_partCRC32 && *m_partCRC32 != m_calcPartCRC32)
        setCorrupt("Bad CRC in part " + std::to_string(m_partNo));
}

// The CRC-32 of the file as written, against the crc32 its parts give. Reads it back: the parts
// may have come in any order, twice, or overlapping.
bool TyDecoder::FileCRCMatches(Run& run, const TPartStats& file)
{
    plat::UniqueFd fd;
    try {
        fd = reopenMade(file.Folder, file.Name, file.Dev, file.Ino, O_RDONLY);
    } catch (const std::system_error&) {
        return false;   // not the file that was written any more
    }
    uint8_t* const buf = run.out.get();
    uint32_t crc = 0;
    int64_t pos = 0;
    for (;;) {
        const ssize_t got = ::pread(fd.get(), buf, m_blockSize, pos);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::system_error(errno, std::generic_category(), "read " + file.Name);
        if (got == 0)
            break;
        crc = CRC32Buf(crc, buf, static_cast<std::size_t>(got));
        pos += got;
    }
    return pos == file.FileSize && crc == *file.FileCRC32;
}

void TyDecoder::CloseOutput(Run& run)
{
    debug("close output file");
    run.writer.wait();
    run.output.reset();
    run.outputFile = -1;
}

void TyDecoder::finishRun(Run& run)
{
    if (run.inPart)
        ClosePart(run, kMissingYend);
    CloseOutput(run);
    run.in.reset();
    run.out.reset();
    run.handed.clear();
    // Files still waiting for parts: reported incomplete.
    for (auto it = run.files.rbegin(); it != run.files.rend(); ++it) {
        if (it->Reported)
            continue;
        const bool corrupt = it->Corrupt() > 0 || it->CRCConflict;
        doneDecode(it->Name.empty() ? it->PostName : it->Name, it->FileSize, corrupt, false,
                   corrupt ? (it->Reason.empty() ? std::string("Inconsistent file CRC") : it->Reason) : std::string());
    }
    run.files.clear();
}
