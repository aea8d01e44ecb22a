#pragma once
// Builds zip archives in memory for tests, including the hostile kinds (symlinks, "../" names,
// absolute names) that a real tool would refuse to make.
#include <QByteArray>
#include <QString>

#include <vector>

namespace testsupport {

struct ZipEntry {
    QByteArray name;   // may hold NUL bytes: they are written into the archive's name fields as they stand
    QByteArray data;
    unsigned unixMode = 0100644;   // file type and permission bits, stored as Unix external attributes
};

QByteArray makeZip(const std::vector<ZipEntry>& entries);

} // namespace testsupport
