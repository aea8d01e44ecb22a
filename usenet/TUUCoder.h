#pragma once
// Turns one whole file into another: a plain copy, or UU, XX or Base64 encoding or decoding, with the
// "begin" line and trailer framing of news attachments. Driven like the other coders: set the
// properties, then setActive(true) runs Execute on the calling thread.
//
// Files are streamed, never held whole in memory. Decoders with Headers take the output name from
// the data's "begin" line, so it is hostile input: the name goes through plat::sanitizeFileName and
// the file is created new in OutputFile's folder (an existing file is never replaced, no symlink is
// followed). Every other output is the caller's own path: it is created or replaced, but never
// written through a symlink.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include <sys/types.h>

enum TAlgorithm {
    alFileCopy = 0,
    alUUEncode = 1,
    alUUDecode = 2,
    alXXEncode = 3,
    alXXDecode = 4,
    alBase64Encode = 5,
    alBase64Decode = 6,
};

enum TUnixCRLF { ucCRLF = 0, ucLF = 1 };

class EUUCode : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TUUCoder {
public:
    using TProgressEvent = std::function<void(uint16_t percent)>;

    TUUCoder() = default;

    // Setting True runs Execute once, unless a run is already under way; setting False does nothing.
    bool Active() const { return m_active; }
    void setActive(bool active);

    TAlgorithm Algorithm() const { return m_algorithm; }
    void setAlgorithm(TAlgorithm algorithm) { m_algorithm = algorithm; }
    // Written into the "begin" line in decimal, at least four digits (664 gives "0664").
    uint16_t FileMode() const { return m_fileMode; }
    void setFileMode(uint16_t mode) { m_fileMode = mode; }
    bool Headers() const { return m_headers; }
    void setHeaders(bool headers) { m_headers = headers; }
    const std::filesystem::path& InputFile() const { return m_inputFile; }
    void setInputFile(const std::filesystem::path& file) { m_inputFile = file; }
    // For decoders with Headers only the folder counts; after the run it names the file written.
    const std::filesystem::path& OutputFile() const { return m_outputFile; }
    void setOutputFile(const std::filesystem::path& file) { m_outputFile = file; }
    TUnixCRLF UnixCRLF() const { return m_unixCRLF; }
    void setUnixCRLF(TUnixCRLF lineEnd) { m_unixCRLF = lineEnd; }
    // The permission bits the caller's output file gets at most (0644 unless set; the umask still
    // narrows a new file). A file already there is narrowed to them too, so work files made with
    // 0600 stay private even where an older copy was readable by others.
    mode_t OutputPermissions() const { return m_outputPermissions; }
    void setOutputPermissions(mode_t permissions) { m_outputPermissions = permissions & 07777; }

    TProgressEvent OnProgress;

    // Runs Algorithm once. Throws EUUCode for a missing file name or, after writing what came, for
    // framed input that ends without its "end" line (or Base64's "===="); std::system_error for
    // input and output errors.
    void Execute();

private:
    class Reader;
    class Writer;

    void copy(Reader& in);
    void encode(Reader& in);
    void decode(Reader& in);
    void progress(int64_t done, int64_t total);

    bool m_active = false;
    TAlgorithm m_algorithm = alFileCopy;
    uint16_t m_fileMode = 644;
    bool m_headers = true;
    std::filesystem::path m_inputFile;
    std::filesystem::path m_outputFile;
    TUnixCRLF m_unixCRLF = ucCRLF;
    mode_t m_outputPermissions = 0644;
    int m_lastPercent = -1;
};
