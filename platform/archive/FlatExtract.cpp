#include "platform/archive/FlatExtract.h"

#include "platform/fs/FileName.h"
#include "platform/fs/SafeName.h"
#include "platform/fs/UniqueFd.h"
#include "platform/loader/ZipApi.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <iterator>
#include <vector>

namespace plat {
namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zipApi().zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zipApi().zip_fclose(f); }
};

ZipPtr openZip(const QByteArray& data, QString* error)
{
    if (!zipApi().error.isEmpty()) {
        *error = zipApi().error;
        return nullptr;
    }
    zip_error_t err;
    zipApi().zip_error_init(&err);
    zip_source_t* src = zipApi().zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &err);
    if (!src) {
        *error = QString::fromUtf8(zipApi().zip_error_strerror(&err));
        zipApi().zip_error_fini(&err);
        return nullptr;
    }
    zip_t* z = zipApi().zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) {
        *error = QStringLiteral("not a readable zip archive (%1)").arg(QString::fromUtf8(zipApi().zip_error_strerror(&err)));
        zipApi().zip_source_free(src);
    }
    zipApi().zip_error_fini(&err);
    return ZipPtr(z);
}

uint16_t le16(const QByteArray& b, qint64 at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t le32(const QByteArray& b, qint64 at) { return le16(b, at) | uint32_t(le16(b, at + 2)) << 16; }
uint64_t le64(const QByteArray& b, qint64 at) { return le32(b, at) | uint64_t(le32(b, at + 4)) << 32; }

// The names one central directory records, as their raw bytes, and whether each is flagged as
// UTF-8; false when the directory at the end record `end` cannot be walked or does not hold
// `count` entries.
bool centralNames(const QByteArray& zip, qint64 end, uint64_t count, std::vector<QByteArray>& names,
                  std::vector<bool>& utf8)
{
    const uint64_t size = uint64_t(zip.size());
    uint64_t entries = le16(zip, end + 10);
    uint64_t offset = le32(zip, end + 16);
    if (entries == 0xFFFF || offset == 0xFFFFFFFFu) {
        // Zip64: the locator before the end record points at the zip64 end record.
        if (end < 20 || le32(zip, end - 20) != 0x07064b50)
            return false;
        const uint64_t at = le64(zip, end - 20 + 8);
        if (size < 56 || at > size - 56 || le32(zip, qint64(at)) != 0x06064b50)
            return false;
        entries = le64(zip, qint64(at) + 32);
        offset = le64(zip, qint64(at) + 48);
    }
    if (entries != count)
        return false;   // not the directory libzip read
    names.clear();
    utf8.clear();
    for (uint64_t i = 0; i < entries; ++i) {
        if (offset > size || size - offset < 46 || le32(zip, qint64(offset)) != 0x02014b50)
            return false;
        const uint16_t length = le16(zip, qint64(offset) + 28);
        if (size - offset - 46 < length)
            return false;
        names.push_back(zip.mid(qint64(offset) + 46, length));
        utf8.push_back((le16(zip, qint64(offset) + 8) & 0x0800) != 0);   // general purpose bit 11
        offset += 46ull + length + le16(zip, qint64(offset) + 30) + le16(zip, qint64(offset) + 32);
    }
    return true;
}

// libzip hands names out as C strings, so a name holding a NUL byte reads as its part before the
// NUL. This walks every central directory an end record near the archive's end points at (libzip
// picks one of them) and compares the names it records, at their recorded length, with the ones
// libzip gives. Empty when they agree and none holds a NUL, else the reason.
//
// A name flagged as UTF-8 must be valid UTF-8: libzip passes an overlong sequence (C0 AF for "/")
// or a stray byte through, and it would land as U+FFFD or worse. Unflagged names keep libzip's
// code-page rule.
QString checkRawNames(const QByteArray& zip, zip_t* z, zip_int64_t count)
{
    std::vector<QByteArray> given;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zipApi().zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        given.push_back(QByteArray(name ? name : ""));
    }
    bool agreed = false;
    const qint64 size = zip.size();
    for (qint64 end = size - 22; end >= 0 && end >= size - 22 - 0xFFFF - 20; --end) {
        if (zip.at(end) != 'P' || le32(zip, end) != 0x06054b50)
            continue;
        std::vector<QByteArray> names;
        std::vector<bool> utf8;
        if (!centralNames(zip, end, uint64_t(count), names, utf8))
            continue;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].contains('\0'))
                return QStringLiteral("entry %1 has a NUL byte in its name").arg(i + 1);
            // Qt turns every invalid, overlong or cut sequence into U+FFFD, so only a valid name
            // comes back as the same bytes.
            if (utf8[i] && QString::fromUtf8(names[i]).toUtf8() != names[i])
                return QStringLiteral("entry %1 has a name that is not valid UTF-8").arg(i + 1);
        }
        agreed = agreed || names == given;
    }
    return agreed ? QString() : QStringLiteral("the archive's directory cannot be read");
}

// The file name an entry lands on, or empty (with a reason) when the entry must not be unpacked.
// Folder entries give an empty name and no reason.
QString flatName(const QByteArray& raw, QString* why)
{
    if (raw.isEmpty() || raw.contains('\0')) {
        *why = QStringLiteral("an entry has no name");
        return {};
    }
    const QString name = QString::fromUtf8(raw);
    if (name.startsWith('/') || name.startsWith('\\') || (name.size() >= 2 && name[1] == ':')) {
        *why = QStringLiteral("entry \"%1\" has an absolute name").arg(name);
        return {};
    }
    QString normal = name;
    normal.replace('\\', '/');
    const QStringList parts = normal.split('/');
    for (const QString& p : parts) {
        if (p == QLatin1String("..")) {
            *why = QStringLiteral("entry \"%1\" points outside the folder").arg(name);
            return {};
        }
    }
    if (normal.endsWith('/'))
        return {};   // a stored folder: dropped
    const QString base = parts.last();
    const QByteArray utf8 = base.toUtf8();
    if (!isSafeFileName(std::string_view(utf8.constData(), size_t(utf8.size())))) {
        *why = QStringLiteral("entry \"%1\" is not a plain file name").arg(name);
        return {};
    }
    return base;
}

struct Planned {
    zip_uint64_t index;
    QString storedName;
    QString name;
    qint64 size;
    mode_t mode;
};

void removeStaging(const QString& staging, const std::vector<Planned>& planned)
{
    for (const Planned& p : planned)
        ::unlink(plat::encodeFileName(staging + "/" + p.name).constData());
    ::rmdir(plat::encodeFileName(staging).constData());
}

bool writeEntry(zip_t* z, const Planned& p, const QString& path, QString* error)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zipApi().zip_fopen_index(z, p.index, 0));
    if (!in) {
        *error = QStringLiteral("entry \"%1\" cannot be unpacked (%2)").arg(p.name, QString::fromUtf8(zipApi().zip_strerror(z)));
        return false;
    }
    const int fd = ::open(plat::encodeFileName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, p.mode);
    if (fd < 0) {
        *error = QStringLiteral("cannot create \"%1\": %2").arg(p.name, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    std::vector<char> buf(64 * 1024);
    qint64 total = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zipApi().zip_fread(in.get(), buf.data(), buf.size());
        if (n < 0) {
            *error = QStringLiteral("entry \"%1\" is damaged (%2)").arg(p.name, QString::fromUtf8(zipApi().zip_file_strerror(in.get())));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        total += n;
        // The stated size was checked against the limits; an entry that inflates beyond it is a lie.
        if (total > p.size) {
            *error = QStringLiteral("entry \"%1\" is larger than it says").arg(p.name);
            ok = false;
            break;
        }
        if (const int err = plat::writeAll(fd, buf.data(), size_t(n))) {
            *error = QStringLiteral("cannot write \"%1\": %2").arg(p.name, QString::fromLocal8Bit(strerror(err)));
            ok = false;
        }
        if (!ok)
            break;
    }
    if (ok && total != p.size) {
        *error = QStringLiteral("entry \"%1\" is shorter than it says").arg(p.name);
        ok = false;
    }
    // umask must not strip the execute bit of a program.
    if (ok && (::fchmod(fd, p.mode) != 0 || ::fsync(fd) != 0)) {
        *error = QStringLiteral("cannot write \"%1\": %2").arg(p.name, QString::fromLocal8Bit(strerror(errno)));
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *error = QStringLiteral("cannot write \"%1\"").arg(p.name);
        ok = false;
    }
    return ok;
}

} // namespace

qint64 zipEntryCount(const QByteArray& zip)
{
    QString error;
    ZipPtr z = openZip(zip, &error);
    return z ? qint64(zipApi().zip_get_num_entries(z.get(), 0)) : -1;
}

namespace {

// The first pass: decides about every entry before anything touches the disk. False (and the
// reason) when the archive must be refused.
bool planEntries(const QByteArray& zip, zip_t* z, const ExtractLimits& limits, std::vector<Planned>& planned,
                 QString* error)
{
    const zip_int64_t count = zipApi().zip_get_num_entries(z, 0);
    if (count > limits.maxEntries) {
        *error = QStringLiteral("the archive has too many entries");
        return false;
    }
    *error = checkRawNames(zip, z, count);
    if (!error->isEmpty())
        return false;
    QSet<QString> seen;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zipApi().zip_stat_init(&st);
        if (zipApi().zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            *error = QStringLiteral("entry %1 cannot be read").arg(i + 1);
            return false;
        }
        // The raw bytes are checked as well as the name libzip decodes (CP437 names map control
        // bytes to printable symbols), so neither form can smuggle a separator or control byte.
        QString why;
        const char* rawName = zipApi().zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        flatName(QByteArray(rawName ? rawName : ""), &why);
        const QString name = why.isEmpty() ? flatName(QByteArray(st.name), &why) : QString();
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zipApi().zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &opsys, &attributes);
        mode_t unixMode = opsys == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        const mode_t type = unixMode & S_IFMT;
        if (name.isEmpty() || type == S_IFDIR)
            continue;   // stored folders are dropped
        if (type != 0 && type != S_IFREG) {
            *error = QStringLiteral("entry \"%1\" is not a regular file").arg(QString::fromUtf8(st.name));
            return false;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            *error = QStringLiteral("entry \"%1\" is encrypted").arg(name);
            return false;
        }
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(limits.maxEntrySize)) {
            *error = QStringLiteral("entry \"%1\" is too large").arg(name);
            return false;
        }
        total += qint64(st.size);
        if (total > limits.maxTotalSize) {
            *error = QStringLiteral("the archive is too large to unpack");
            return false;
        }
        if (seen.contains(name)) {
            *error = QStringLiteral("two entries are named \"%1\"").arg(name);
            return false;
        }
        seen.insert(name);
        const mode_t mode = (unixMode & 0111) ? 0755 : 0644;
        planned.push_back({zip_uint64_t(i), QString::fromUtf8(st.name), name, qint64(st.size), mode});
    }
    return true;
}

bool selected(const Planned& p, FlatSelection selection)
{
    const QLatin1String updater(kUpdaterFileName);
    switch (selection) {
    case FlatSelection::All: return true;
    case FlatSelection::Updater: return p.storedName.compare(updater, Qt::CaseInsensitive) == 0;
    case FlatSelection::AllButUpdater: return p.name.compare(updater, Qt::CaseInsensitive) != 0;
    }
    return false;
}

} // namespace

FlatPlan inspectFlat(const QByteArray& zip, const ExtractLimits& limits)
{
    FlatPlan plan;
    ZipPtr z = openZip(zip, &plan.error);
    if (!z)
        return plan;
    std::vector<Planned> planned;
    if (!planEntries(zip, z.get(), limits, planned, &plan.error))
        return plan;
    for (const Planned& p : planned)
        plan.entries.push_back({p.storedName, p.name, (p.mode & 0111) != 0});
    plan.ok = true;
    return plan;
}

ExtractResult extractFlat(const QByteArray& zip, const QString& destDir, const ExtractLimits& limits,
                          FlatSelection selection)
{
    ExtractResult r;
    ZipPtr z = openZip(zip, &r.error);
    if (!z)
        return r;
    std::vector<Planned> all;
    if (!planEntries(zip, z.get(), limits, all, &r.error))
        return r;
    std::vector<Planned> planned;
    std::copy_if(all.begin(), all.end(), std::back_inserter(planned), [&](const Planned& p) { return selected(p, selection); });
    if (selection == FlatSelection::Updater)
        for (Planned& p : planned)
            p.name = QLatin1String(kUpdaterFileName);   // "UPDATE" lands as the program's own name

    const QString dest = QDir(destDir).absolutePath();
    for (const Planned& p : planned) {
        struct stat target;
        if (::lstat(plat::encodeFileName(dest + "/" + p.name).constData(), &target) == 0 && S_ISDIR(target.st_mode)) {
            r.error = QStringLiteral("\"%1\" is a folder in the destination").arg(p.name);
            return r;
        }
    }

    // Second pass: unpack into a private staging folder inside the destination (same file system,
    // so the final renames are atomic).
    QByteArray tmpl = plat::encodeFileName(dest + "/.pivora-unpack-XXXXXX");
    if (!::mkdtemp(tmpl.data())) {
        r.error = QStringLiteral("cannot write into %1: %2").arg(dest, QString::fromLocal8Bit(strerror(errno)));
        return r;
    }
    const QString staging = plat::decodeFileName(tmpl);
    std::vector<Planned> written;
    for (const Planned& p : planned) {
        if (!writeEntry(z.get(), p, staging + "/" + p.name, &r.error)) {
            written.push_back(p);
            removeStaging(staging, written);
            return r;
        }
        written.push_back(p);
    }
    for (const Planned& p : planned) {
        const QByteArray from = plat::encodeFileName(staging + "/" + p.name);
        const QByteArray to = plat::encodeFileName(dest + "/" + p.name);
        if (::rename(from.constData(), to.constData()) != 0) {
            r.error = QStringLiteral("cannot replace \"%1\": %2").arg(p.name, QString::fromLocal8Bit(strerror(errno)));
            removeStaging(staging, planned);
            return r;
        }
        r.files << p.name;
    }
    ::rmdir(plat::encodeFileName(staging).constData());
    r.ok = true;
    return r;
}

} // namespace plat
