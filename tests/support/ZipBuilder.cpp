#include "tests/support/ZipBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zip.h>

namespace testsupport {

QByteArray makeZip(const std::vector<ZipEntry>& entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("t.zip"));
    int err = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    if (!z)
        return {};
    // libzip takes names as C strings: a NUL is written as \x01 and put back in the finished bytes.
    std::vector<std::pair<QByteArray, QByteArray>> withNul;
    for (const ZipEntry& e : entries) {
        QByteArray name = e.name;
        if (name.contains('\0'))
            withNul.emplace_back(name.replace('\0', '\x01'), e.name);
        // libzip copies the data when the archive is closed; keep the buffers alive until then.
        zip_source_t* src = zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t idx = zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW);
        EXPECT_GE(idx, 0) << e.name.constData();
        if (idx >= 0)
            zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, zip_uint32_t(e.unixMode) << 16);
    }
    if (entries.empty()) {
        // libzip writes no file for an archive without entries; an empty archive is just the end record.
        zip_discard(z);
        return QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    }
    EXPECT_EQ(zip_close(z), 0);
    QFile f(QFile::decodeName(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    for (const auto& [written, wanted] : withNul)
        bytes.replace(written, wanted);   // the local header and the central directory
    return bytes;
}

} // namespace testsupport
