#pragma once
// yEnc decoder (format 1.x: =ybegin, =ypart and =yend keyword lines). Decodes one or more input files
// into files of an output folder, joining the parts of a multi-part file at their own offsets and
// checking sizes and CRC-32 values. Driven like the other coders: set the properties, then
// setActive(true) runs the whole decode on the calling thread and returns when it is done (a helper
// thread writes each full output block while the next one is decoded; every event and every check
// comes after the writes before it).
//
// Article data is hostile input. Output names go through plat::sanitizeFileName and files are created
// only inside OutputPath, new (an existing file is never opened or replaced) and never through a
// symlink. Offsets and sizes are 64-bit and checked before any file is made or written (a =ypart
// needs its =ybegin's size, begin >= 1, end >= begin, end <= size, size <= kMaxFileSize); a gap before a part is left as a sparse hole
// rather than written as zeros, and no write goes beyond the part's end or the file's size. Data that
// breaks these rules is dropped, no file is made for it, and the part is reported corrupt.
//
// Decoding runs from a valid =ybegin to its =yend; only a new =ybegin starts it again, so text after
// =yend is never taken for data. A part of a multi-part file is written only once its =ypart gives
// its place. A file is finished when it is reported through OnDoneDecode (single-part: at its =yend;
// multi-part: when its parts cover every byte, checked by part CRCs, byte counts and the whole-file
// crc32) and is never written again: a later =ybegin of the same name, or a second file of that name
// in one run, is written under a new name ("name (2).ext"); the events give the name written. A
// =ybegin without its =yend is reported corrupt ("Missing =yend"), and so is one whose name leaves
// nothing once made safe ("No usable file name, data dropped").
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/UniqueFd.h"

class EyDecoder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One keyword line. Numbers are absent when not given or not convertible.
struct TKeyword {
    enum Kind { Invalid = 0, YBegin = 1, YEnd = 2, YPart = 3 };
    int kind = Invalid;
    std::optional<int64_t> line, size, total, part, begin, end;
    std::optional<uint32_t> crc32, pcrc32;   // FFFFFFFF is a CRC like any other
    std::string name;                        // already reduced to a safe file name; empty when absent
};

class TyDecoder {
public:
    static constexpr std::size_t kBlockSize = 2097152;        // input buffer, each output buffer (up to 3)
    static constexpr int64_t kMaxFileSize = int64_t{64} << 30; // larger sizes or offsets are refused

    using TyDecProgressEvent = std::function<void(TyDecoder& sender, uint16_t percent, bool& abort)>;
    using TyDecNotice = std::function<void(TyDecoder& sender, const std::string& text)>;
    using TOnDebugMessage = std::function<void(const std::string& text)>;
    using TyDecDoneDecodeEvent = std::function<void(TyDecoder& sender, const std::string& fileName,
                                                    int64_t fileSize, bool corrupt, bool complete)>;
    using TyDecStartPartEvent = std::function<void(TyDecoder& sender, const std::string& fileName, int64_t partNo)>;
    using TyDecDonePartEvent = std::function<void(TyDecoder& sender, const std::string& fileName, int64_t partNo,
                                                  bool corrupt)>;

    // blockSize is the size of the input and output buffers; tests pass small ones to exercise
    // lines and escapes that straddle blocks.
    explicit TyDecoder(std::size_t blockSize = kBlockSize);
    ~TyDecoder();
    TyDecoder(const TyDecoder&) = delete;
    TyDecoder& operator=(const TyDecoder&) = delete;

    // Setting True runs DecodeFile and returns when it is done; reading gives True during a run.
    bool Active() const { return m_active; }
    void setActive(bool active);

    std::vector<std::filesystem::path>& InputFileList() { return m_inputFileList; }
    const std::filesystem::path& InputFileName() const { return m_inputFileName; }
    const std::filesystem::path& OutputPath() const { return m_outputPath; }
    void setOutputPath(const std::filesystem::path& path) { m_outputPath = path; }
    bool DecodeToInputFolder() const { return m_decodeToInputFolder; }
    void setDecodeToInputFolder(bool value) { m_decodeToInputFolder = value; }

    const std::filesystem::path& OutputFileName() const { return m_outputFileName; }
    // The verdict on the last part: both are reset at each =yend.
    bool FileCorrupt() const { return m_fileCorrupt; }
    const std::string& CorruptReason() const { return m_corruptReason; }
    // During OnDoneDecode: why that file is corrupt, the first reason any of its parts gave (a
    // file's own checks, such as its crc32, come after its parts'); empty for a sound file.
    const std::string& DoneReason() const { return m_doneReason; }
    const std::string& Filename() const { return m_filename; }
    int64_t TotalParts() const { return m_totalParts; }
    int64_t PartNo() const { return m_partNo; }
    std::optional<uint32_t> PartCRC32() const { return m_partCRC32; }
    uint32_t CalcPartCRC32() const { return m_calcPartCRC32; }
    int64_t PartSize() const { return m_partSize; }
    std::optional<uint32_t> FileCRC32() const { return m_fileCRC32; }
    uint32_t CalcFileCRC32() const { return m_calcFileCRC32; }
    int64_t FileSize() const { return m_fileSize; }
    bool MultiPart() const { return m_multiPart; }

    TyDecProgressEvent OnProgress;
    TyDecNotice OnNotice;
    TOnDebugMessage OnDebugMessage;
    TyDecDoneDecodeEvent OnDoneDecode;
    TyDecStartPartEvent OnStartPart;
    TyDecDonePartEvent OnDonePart;

    // Parses the text of one keyword line (after its '=', without the line end).
    TKeyword ParseKeywordLine(const std::string& line);

private:
    enum class Mode { Looking, Decoding, KeywordAtStart, SkippingLine };
    struct Run;
    struct TPartStats;

    void DecodeFile();
    void ResetState();
    bool DecodeOneInput(Run& run);
    void HandleKeyword(Run& run, TKeyword kw);
    void BeginPart(Run& run, const TKeyword& kw);
    void StartPart(Run& run, const TKeyword& kw);
    void ClosePart(Run& run, const std::string& missing);
    void OpenOutputFile(Run& run);
    void SeekOutput(Run& run, int64_t begin);
    void FlushOutputBuffer(Run& run, bool overlap = false);
    void NextOutBuffer(Run& run);
    void CheckKeywords(Run& run);
    bool FileCRCMatches(Run& run, const TPartStats& file);
    void CloseOutput(Run& run);
    void finishRun(Run& run);
    void setCorrupt(const std::string& reason);
    void doneDecode(const std::string& name, int64_t size, bool corrupt, bool complete, const std::string& reason);
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::size_t m_blockSize;
    bool m_active = false;
    std::vector<std::filesystem::path> m_inputFileList;
    std::filesystem::path m_inputFileName;
    std::filesystem::path m_outputPath;
    bool m_decodeToInputFolder = false;
    std::filesystem::path m_outputFileName;
    bool m_fileCorrupt = false;
    std::string m_corruptReason;
    std::string m_doneReason;
    std::string m_filename;
    int64_t m_totalParts = -1;
    int64_t m_partNo = -1;
    std::optional<uint32_t> m_partCRC32;
    uint32_t m_calcPartCRC32 = 0xFFFFFFFF;
    int64_t m_partSize = -1;
    std::optional<uint32_t> m_fileCRC32;
    uint32_t m_calcFileCRC32 = 0xFFFFFFFF;
    int64_t m_fileSize = -1;
    bool m_multiPart = false;
};
