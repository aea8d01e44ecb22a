/*
 * Holds thumbnails of one folder's pictures in memory, keyed by file name and valid only while a
 * file's size and time match, and stores them as one binary file. Load reads that file through
 * Parse, which replaces the entries only when the whole file is well formed; Put adds a PNG entry
 * and marks the cache modified; Save writes Serialize's output atomically when modified or forced.
 * The file sits in the folder itself or in a central folder whose list maps folder paths to file
 * names. One mutex guards the entries and the modified flag.
 */
#include "core/ThumbnailDiskCache.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/fs/FileName.h"
#include "platform/fs/SafeName.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureFile.h"
#include "platform/paths/Paths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[4] = {'P', 'V', 'T', 'C'};
constexpr uint32_t kVersion = 1;
// Bounds the parser checks before trusting a count or length read from the file, so a damaged
// header cannot make it allocate or loop without limit.
constexpr uint32_t kMaxEntries = 200000;
constexpr uint32_t kMaxPngBytes = 1 << 20;
constexpr int kMaxThumbnailSide = 1024;
constexpr int64_t kMaxCacheFileBytes = int64_t(512) << 20;
constexpr int64_t kMaxCacheListBytes = int64_t(8) << 20;

class Reader {
public:
    explicit Reader(QByteArrayView data) : d(data) {}
    bool bytes(void* out, qsizetype n)
    {
        // Comparing the remaining length with n, rather than pos + n with the size, cannot
        // overflow for a huge n.
        if (n < 0 || d.size() - pos < n)
            return false;
        std::memcpy(out, d.data() + pos, size_t(n));
        pos += n;
        return true;
    }
    template <typename T> bool value(T& v)
    {
        unsigned char b[sizeof(T)];
        if (!bytes(b, sizeof b))
            return false;
        // Little-endian: byte i fills bits 8i to 8i+7, so bytes 01 02 00 00 give 513; building in
        // the unsigned type and converting back keeps negative int32 values.
        std::make_unsigned_t<T> u = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            u |= std::make_unsigned_t<T>(b[i]) << (8 * i);
        v = T(u);
        return true;
    }
    // A block is a 32-bit length and then that many bytes; a length above maxBytes or past the end
    // of the data is refused before anything is copied.
    bool block(QByteArray& out, uint32_t maxBytes)
    {
        uint32_t n = 0;
        if (!value(n) || n > maxBytes || d.size() - pos < qsizetype(n))
            return false;
        out = QByteArray(d.data() + pos, qsizetype(n));
        pos += n;
        return true;
    }
    bool atEnd() const { return pos == d.size(); }

private:
    QByteArrayView d;
    qsizetype pos = 0;
};

template <typename T> void put(QByteArray& out, T v)
{
    auto u = std::make_unsigned_t<T>(v);
    for (size_t i = 0; i < sizeof(T); ++i)
        out.append(char((u >> (8 * i)) & 0xff));
}

void putBlock(QByteArray& out, QByteArrayView block)
{
    put(out, uint32_t(block.size()));
    out.append(block);
}

// A link planted at the name is replaced, never written through. The thumbnails are of pictures that
// may be private: the files are for their owner only, also a cache written before with other bits.
bool writeAtomically(const QString& path, const QByteArray& data)
{
    try {
        plat::AtomicFile file(path, 0600);
        file.setForceMode(true);
        file.write(data);
        file.commit();
        return true;
    } catch (const plat::FileError&) {
        return false;
    }
}

// Compression 0 to 100 is inverted into Qt's PNG quality, so 30 becomes 70; an empty array means
// the encode failed.
QByteArray encodePng(const QImage& image, int compression)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG writer's "quality" runs the other way: 100 stores, 0 packs hardest (zlib level 9).
    if (!image.save(&buffer, "PNG", 100 - std::clamp(compression, 0, 100)))
        return {};
    return png;
}

} // namespace

QString TThumbnailDiskCache::FolderCacheFile(const QString& Folder)
{
    return QDir(Folder).filePath(QString::fromLatin1(kFolderCacheName));
}

// Empty when there is no writable cache location or ensurePrivateDir fails; callers then have no
// central folder.
QString TThumbnailDiskCache::DefaultCentralFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty() || !QDir().mkpath(base))
        return {};
    const QString folder = base + QStringLiteral("/pivora");
    return plat::ensurePrivateDir(folder) ? folder : QString();
}

// The central list holds lines "folder=name"; a listed folder gets its file, and otherwise, with
// Create, a new name is appended and the list rewritten.
QString TThumbnailDiskCache::CentralCacheFile(const QString& CentralFolder, const QString& Folder, bool Create)
{
    // A folder name with a line break cannot be one line of the list.
    if (CentralFolder.isEmpty() || Folder.isEmpty() || Folder.contains(u'\n') || Folder.contains(u'\r'))
        return {};
    const QDir central(CentralFolder);
    const QString listPath = central.filePath(QString::fromLatin1(kCacheListName));
    QByteArray list;
    {
        plat::RegularFile file(listPath);
        // A list that does not exist yet reads as empty, so the first folder added creates it.
        if (file.isOpen() && !file.readAll(list, kMaxCacheListBytes))
            return {};   // an oversized or unreadable list is left alone, and no cache is used
    }
    QStringList lines = QString::fromUtf8(list).split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.begin(); it != lines.end();) {
        QString line = *it;
        if (line.endsWith(u'\r'))
            line.chop(1);
        // The cache file names we write hold no '=', a folder path may: split at the last one.
        const qsizetype eq = line.lastIndexOf(u'=');
        if (eq > 0 && line.left(eq) == Folder) {
            const QString name = line.mid(eq + 1);
            if (plat::isSafeFileName(name.toStdString()))
                return central.filePath(name);
            it = lines.erase(it);   // a planted name: drop the line and give the folder a new file
            continue;
        }
        ++it;
    }
    if (!Create)
        return {};
    // The first 24 hex digits of the SHA-1 of the folder's UTF-8 path plus ".pvtc", so a folder
    // gets the same name each time it is added.
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(Folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(24)) + QStringLiteral(".pvtc");
    lines.append(Folder + u'=' + name);
    // The rewritten list also drops any planted lines erased above; if the write fails, no cache
    // file is handed out.
    if (!writeAtomically(listPath, (lines.join(u'\n') + u'\n').toUtf8()))
        return {};
    return central.filePath(name);
}

void TThumbnailDiskCache::ClearCentral(const QString& CentralFolder)
{
    if (CentralFolder.isEmpty())
        return;
    const QString listPath = QDir(CentralFolder).filePath(QString::fromLatin1(kCacheListName));
    QByteArray list;
    {
        plat::RegularFile file(listPath);
        if (!file.isOpen() || !file.readAll(list, kMaxCacheListBytes))
            return;
    }
    // Trailing blank lines are removed before the loop, which walks from the last line back.
    QStringList lines = QString::fromUtf8(list).split(u'\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // Paths are built from the encoded bytes and given straight to lstat and unlink, so each name
    // is used as raw file-system bytes.
    const QByteArray folder = plat::encodeFileName(CentralFolder);
    while (!lines.isEmpty()) {
        QString line = lines.takeLast();
        if (line.endsWith(u'\r'))
            line.chop(1);
        // The folder path may itself hold "=": the name is what follows the last one.
        const QByteArray rawName = plat::encodeFileName(line.mid(line.lastIndexOf(u'=') + 1));
        if (!plat::isSafeFileName(std::string_view(rawName.constData(), std::size_t(rawName.size()))))
            continue;
        const QByteArray path = folder + '/' + rawName;
        struct stat st {};
        // lstat does not follow links, and only regular files are unlinked, so a link or folder
        // under a listed name is left in place.
        if (::lstat(path.constData(), &st) != 0)
            continue;   // already gone
        // The list file is not rewritten on this early return, so every line stays for a later
        // attempt.
        if (S_ISREG(st.st_mode) && ::unlink(path.constData()) != 0)
            return;
    }
    writeAtomically(listPath, QByteArray());
}

bool TThumbnailDiskCache::Load(const QString& CacheFile)
{
    QByteArray data;
    plat::RegularFile file(CacheFile);
    // No file, a read over the size cap or a failed Parse all leave the cache empty.
    const bool ok = file.isOpen() && file.readAll(data, kMaxCacheFileBytes) && Parse(data);
    if (!ok) {
        std::lock_guard lock(FLock);
        FEntries.clear();
        FModified = file.isOpen();   // a damaged file is replaced at the next save
    }
    return ok;
}

bool TThumbnailDiskCache::Save(const QString& CacheFile, bool Force)
{
    QByteArray data;
    {
        std::lock_guard lock(FLock);
        // The lock is released before Serialize, which takes it itself; a failed write leaves
        // FModified set, so a later Save tries again.
        if (!FModified && !Force)
            return true;
    }
    data = Serialize();
    if (!writeAtomically(CacheFile, data))
        return false;
    std::lock_guard lock(FLock);
    FModified = false;
    return true;
}

std::optional<TThumbnailRecord> TThumbnailDiskCache::Find(const QString& Name, int64_t FileSize, int64_t FileTime) const
{
    QByteArray png;
    TThumbnailRecord record;
    {
        std::lock_guard lock(FLock);
        auto it = FEntries.constFind(Name);
        // Both size and time must equal the file's current ones, so a changed file misses instead
        // of showing an old thumbnail.
        if (it == FEntries.constEnd() || it->size != FileSize || it->time != FileTime)
            return std::nullopt;
        // The PNG is copied out so the decode below runs without holding the lock.
        png = it->png;
        record.FileSize = it->size;
        record.FileTime = it->time;
        record.PictureWidth = it->pictureWidth;
        record.PictureHeight = it->pictureHeight;
    }
    // The stored thumbnail goes through our own hardened PNG reader, with limits for its size.
    plat::DecodeOptions options;
    options.byExtension = false;
    options.limits.maxPixels = int64_t(kMaxThumbnailSide) * kMaxThumbnailSide;
    options.limits.maxSourcePixels = options.limits.maxPixels;
    options.limits.maxBytes = int64_t(16) << 20;
    plat::Picture p = plat::decodePictureData(png, options, plat::PictureFormat::Png);
    if (!p.ok() || p.partial || p.info.format != plat::PictureFormat::Png)
        return std::nullopt;
    record.Image = p.image.convertToFormat(QImage::Format_RGB32);
    return record;
}

void TThumbnailDiskCache::Put(const QString& Name, const TThumbnailRecord& Record, int Compression)
{
    // A name whose bytes are not UTF-8 is not kept: the cache file stores names as UTF-8 text.
    if (!plat::isSafeFileName(plat::encodeFileName(Name).toStdString()) || Record.Image.isNull()
        || Record.Image.width() > kMaxThumbnailSide || Record.Image.height() > kMaxThumbnailSide)
        return;
    // Sides above 1024 are refused above, the same limit Find decodes with, so every stored
    // thumbnail can be read back.
    Entry e{Record.FileSize, Record.FileTime, Record.PictureWidth, Record.PictureHeight, encodePng(Record.Image, Compression)};
    if (e.png.isEmpty())
        return;
    std::lock_guard lock(FLock);
    FEntries.insert(Name, std::move(e));
    FModified = true;
}

int TThumbnailDiskCache::Count() const
{
    std::lock_guard lock(FLock);
    return int(FEntries.size());
}

bool TThumbnailDiskCache::Modified() const
{
    std::lock_guard lock(FLock);
    return FModified;
}

// Layout: magic "PVTC", version, count, then for each entry a name block, size, time, width and
// height as int32, and a PNG block, all low byte first; Parse reads the same order.
QByteArray TThumbnailDiskCache::Serialize() const
{
    std::lock_guard lock(FLock);
    QByteArray out;
    out.append(kMagic, sizeof kMagic);
    put(out, kVersion);
    put(out, uint32_t(FEntries.size()));
    for (auto it = FEntries.constBegin(); it != FEntries.constEnd(); ++it) {
        putBlock(out, it.key().toUtf8());
        put(out, it->size);
        put(out, it->time);
        put(out, int32_t(it->pictureWidth));
        put(out, int32_t(it->pictureHeight));
        putBlock(out, it->png);
    }
    return out;
}

bool TThumbnailDiskCache::Parse(QByteArrayView Data)
{
    Reader r(Data);
    char magic[4];
    uint32_t version = 0, count = 0;
    if (!r.bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !r.value(version) || version != kVersion
        || !r.value(count) || count > kMaxEntries)
        return false;
    // Entries go into a local hash that replaces FEntries only at the end, so a damaged file never
    // leaves half its entries loaded.
    QHash<QString, Entry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        QByteArray name;
        Entry e;
        int32_t w = 0, h = 0;
        if (!r.block(name, plat::kMaxFileNameBytes) || !r.value(e.size) || !r.value(e.time) || !r.value(w)
            || !r.value(h) || !r.block(e.png, kMaxPngBytes))
            return false;
        // One unsafe name or a negative size, width or height rejects the whole file.
        if (!plat::isSafeFileName(std::string_view(name.constData(), size_t(name.size()))) || e.size < 0 || w < 0 || h < 0)
            return false;
        e.pictureWidth = w;
        e.pictureHeight = h;
        entries.insert(QString::fromUtf8(name), std::move(e));
    }
    // Bytes left after the counted entries mean the file does not match its header, so it is
    // rejected.
    if (!r.atEnd())
        return false;
    std::lock_guard lock(FLock);
    FEntries = std::move(entries);
    FModified = false;
    return true;
}
