#pragma once
// Reading picture files safely: only regular files are opened, and opening never blocks (a FIFO
// would otherwise wait for a writer forever, a device such as /dev/zero never ends).
#include "platform/imaging/Picture.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plat {

// A read-only descriptor of a regular file, closed when the object goes.
class RegularFile {
public:
    // Opens `path` for reading; on failure isOpen() is false and error() says why.
    explicit RegularFile(const QString& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const QString& error() const { return m_error; }
    int64_t size() const { return m_size; }
    // The modification time when it was opened, in nanoseconds since the epoch.
    int64_t modifiedNs() const { return m_modifiedNs; }
    // Reads up to `count` bytes from `offset`; fewer at the end of the file; -1 on a read error.
    int64_t readAt(int64_t offset, void* buffer, int64_t count) const;
    // Reads the first `count` bytes (or the whole file when count < 0) into `out`, at most
    // `maxBytes`; false with error() set when the file is larger or a read fails.
    bool readAll(QByteArray& out, int64_t maxBytes, int64_t count = -1);

private:
    int m_fd = -1;
    int64_t m_size = 0;
    int64_t m_modifiedNs = 0;
    QString m_error;
};

// Decodes the picture of a file already open (read from its start): a PNG is read as it is
// decoded, any other format is read whole first (within options.limits.maxFileBytes). `hint` is
// the format to use when content detection finds nothing. The same as decodePicture, without
// opening the file again.
Picture decodePictureFile(RegularFile& file, const DecodeOptions& options = {},
                          PictureFormat hint = PictureFormat::Unknown);

} // namespace plat
