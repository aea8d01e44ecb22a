/*
 * Packs a list of files into a zip archive through libzip functions reached via zipApi(), and
 * builds 8.3 names. writeZip first stats every input to fail early and sum sizes, then opens the
 * archive with ZIP_TRUNCATE and registers one FileSource per input. libzip drives each source
 * through its callback, but the reading happens only inside zip_close. The sources share a Batch
 * holding the progress callback and the first input that failed, so an error raised during
 * zip_close can name that file instead of the archive. dosName and its helpers turn path
 * components into upper-case 8.3 names, adding ~n tails for changed or repeated names.
 */
#include "platform/archive/ZipWriter.h"

#include "platform/fs/FileName.h"
#include "platform/loader/ZipApi.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Progress updates are batched into steps of 256 KiB (262144 bytes) of read data.
constexpr qint64 kReportEvery = qint64(256) << 10;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// What the packing shares between the sources and the caller: the file that failed, and the
// progress that is still to be reported.
struct Batch {
    // Points at the caller's options, which stay alive for the whole writeZip call.
    const ZipOptions* options = nullptr;
    // Set by the first failing source only; later failures leave it as it is.
    QString failedFile;
    QString failedReason;
    void report(ZipProgress::Kind kind, const QString& file, qint64 value) const
    {
        if (options->progress)
            options->progress({kind, file, value});
    }
};

// One input file, opened only when libzip reads it (so a thousand files hold one descriptor at a
// time); a folder, FIFO or device in its place is refused instead of read.
struct FileSource {
    Batch* batch;
    QString path;
    // The path in the file system's encoding, reused by each stat and open.
    QByteArray native;
    int fd = -1;
    qint64 size = 0;
    time_t mtime = 0;
    // Bytes read but not yet sent in an Update report.
    qint64 unreported = 0;
    zip_error_t error{};

    // Records the error for libzip to fetch via ZIP_SOURCE_ERROR and returns -1; a sysCode of 0
    // leaves the reason empty.
    zip_int64_t fail(int zipCode, int sysCode)
    {
        zipApi().zip_error_set(&error, zipCode, sysCode);
        if (batch->failedFile.isEmpty()) {
            batch->failedFile = path;
            batch->failedReason = sysCode ? systemError(sysCode) : QString();
        }
        return -1;
    }
    zip_int64_t statFile()
    {
        // Used for ZIP_SOURCE_STAT before the file is open; a non-regular file is refused with
        // EINVAL.
        struct stat st {};
        if (::stat(native.constData(), &st) != 0)
            return fail(ZIP_ER_READ, errno);
        if (!S_ISREG(st.st_mode))
            return fail(ZIP_ER_READ, EINVAL);
        size = st.st_size;
        mtime = st.st_mtime;
        return 0;
    }
    zip_int64_t open()
    {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat below then
        // refuses anything but a regular file, and blocking reads are restored afterwards.
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return fail(ZIP_ER_OPEN, errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            fd = -1;
            return fail(ZIP_ER_OPEN, EINVAL);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The size comes from the open descriptor, so a file changed since the first stat reports
        // its current size in NewFile.
        size = st.st_size;
        unreported = 0;
        batch->report(ZipProgress::NewFile, path, size);
        return 0;
    }
    zip_int64_t read(void* data, zip_uint64_t len)
    {
        ssize_t n;
        // Interrupted reads are retried.
        do
            n = ::read(fd, data, len);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return fail(ZIP_ER_READ, errno);
        unreported += n;
        // Reports once 256 KiB has gathered and flushes the remainder at end of file: a 600 KiB
        // file read in 64 KiB chunks reports 256, 256 and then 88 KiB.
        if (unreported >= kReportEvery || (n == 0 && unreported > 0)) {
            batch->report(ZipProgress::Update, QString(), unreported);
            unreported = 0;
        }
        return n;
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        auto* s = static_cast<FileSource*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN: return s->open();
        case ZIP_SOURCE_READ: return s->read(data, len);
        case ZIP_SOURCE_CLOSE: s->close(); return 0;
        case ZIP_SOURCE_STAT: {
            // ZIP_SOURCE_GET_ARGS, with libzip's function called through the table.
            if (len < sizeof(zip_stat_t)) {
                zipApi().zip_error_set(&s->error, ZIP_ER_INVAL, 0);
                return -1;
            }
            auto* st = static_cast<zip_stat_t*>(data);
            // Before open the path is stat'ed; once open, the size taken from fstat is kept. The
            // mtime only ever comes from statFile.
            if (s->fd < 0 && s->statFile() < 0)
                return -1;
            zipApi().zip_stat_init(st);
            st->size = zip_uint64_t(s->size);
            st->mtime = s->mtime;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            // libzip takes the returned byte count as the size of the filled stat structure.
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR: return zipApi().zip_error_to_data(&s->error, data, len);
        // FREE ends the source's life: it closes any descriptor and deletes the state, which the
        // source owns once zip_source_function succeeds.
        case ZIP_SOURCE_FREE:
            s->close();
            zipApi().zip_error_fini(&s->error);
            delete s;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Lists exactly the commands handled above; -1 ends the list.
            return zipApi().zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                           ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zipApi().zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

QString extensionOf(const QByteArray& path)
{
    // Only the last path component counts, and only its text after the last dot, lower-cased:
    // "a/b.tar.GZ" gives "gz", and ".profile" gives "profile" because a leading dot counts here.
    const QByteArray base = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = base.lastIndexOf('.');
    return dot < 0 ? QString() : QString::fromLatin1(base.mid(dot + 1)).toLower();
}

bool dosChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// The 8.3 form of one component; Lossy when it had to be shortened or changed beyond its case.
void dosParts(const QByteArray& component, QByteArray& base, QByteArray& ext, bool& lossy)
{
    const qsizetype dot = component.lastIndexOf('.');
    // A dot at position 0 does not start an extension, so ".profile" becomes the base "PROFILE"
    // with no extension.
    const QByteArray b = dot > 0 ? component.left(dot) : component;
    const QByteArray e = dot > 0 ? component.mid(dot + 1) : QByteArray();
    lossy = false;
    auto clean = [&](const QByteArray& in) {
        QByteArray out;
        for (char c : in) {
            // Spaces and dots are dropped and count as a change; lower case is turned to upper
            // case and does not count.
            if (c == ' ' || c == '.') {
                lossy = true;
                continue;
            }
            const char u = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            if (!dosChar(u))
                lossy = true;
            out += dosChar(u) ? u : '_';
        }
        return out;
    };
    base = clean(b);
    ext = clean(e);
    if (base.isEmpty()) {
        base = "_";
        lossy = true;
    }
    // The base keeps its full length here; tilded shortens it, and the lossy flag makes sure
    // tilded is used.
    if (base.size() > 8 || ext.size() > 3)
        lossy = true;
    ext.truncate(3);
}

QByteArray joinDos(const QByteArray& base, const QByteArray& ext)
{
    return ext.isEmpty() ? base : base + '.' + ext;
}

QByteArray tilded(const QByteArray& base, const QByteArray& ext, int n)
{
    // The base is cut to leave room for the tail: n=1 keeps 6 characters ("HOLIDA~1"), n=10 keeps
    // 5, and never fewer than 1 remain.
    const QByteArray tail = '~' + QByteArray::number(n);
    return joinDos(base.left(std::max<qsizetype>(1, 8 - tail.size())) + tail, ext);
}

} // namespace

const QStringList& mailStoredExtensions()
{
    static const QStringList extensions{"gif", "png", "z",   "zip", "zoo", "arc", "lzh", "arj", "taz",
                                        "tgz", "lha", "rar", "ace", "cab", "gz",  "gzip", "jar"};
    return extensions;
}

QByteArray dosName(const QByteArray& name, std::vector<QByteArray>& taken)
{
    const QList<QByteArray> parts = name.split('/');
    QByteArray folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        QByteArray base, ext;
        bool lossy = false;
        dosParts(parts[i], base, ext, lossy);
        // Folders always get ~1 when changed and are not checked against Taken.
        folder += (lossy ? tilded(base, ext, 1) : joinDos(base, ext)) + '/';
    }
    QByteArray base, ext;
    bool lossy = false;
    dosParts(parts.last(), base, ext, lossy);
    auto isTaken = [&](const QByteArray& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
    QByteArray result = folder + joinDos(base, ext);
    // A lossy name starts at ~1. Otherwise the plain name is tried first, and ~1, ~2 and so on
    // follow only while the result, folder included, is already taken. Example: "readme.txt" twice
    // gives "README.TXT" and then "README~1.TXT".
    for (int n = 1; lossy || isTaken(result); ++n) {
        result = folder + tilded(base, ext, n);
        lossy = false;
    }
    taken.push_back(result);
    return result;
}

ZipResult writeZip(const QString& archive, const std::vector<ZipInput>& inputs, const ZipOptions& options)
{
    ZipResult result;
    Batch batch;
    batch.options = &options;
    const QByteArray nativeArchive = plat::encodeFileName(archive);

    qint64 total = 0;
    time_t newest = 0;
    for (const ZipInput& in : inputs) {
        struct stat st {};
        // Every input is stat'ed before anything is created, so a missing or non-regular file
        // fails without touching the archive.
        const int failure = ::stat(plat::encodeFileName(in.path).constData(), &st) != 0 ? errno
                            : !S_ISREG(st.st_mode)                                    ? EINVAL
                                                                                      : 0;
        if (failure) {
            result.error = systemError(failure);
            result.file = in.path;
            return result;
        }
        total += st.st_size;
        // The newest modification time is kept for dateByNewestEntry.
        newest = std::max(newest, st.st_mtime);
    }
    // Totals are reported before any NewFile.
    batch.report(ZipProgress::TotalFiles, QString(), qint64(inputs.size()));
    batch.report(ZipProgress::TotalSize, QString(), total);

    // A non-empty zipApi().error is returned as the error for the archive before anything is
    // opened.
    if (!zipApi().error.isEmpty()) {
        result.error = zipApi().error;
        result.file = archive;
        return result;
    }
    // ZIP_TRUNCATE: whatever is at the name now is not read; libzip writes a temporary in the same
    // folder and renames it over the name at the end (a link there is replaced, not followed).
    int code = 0;
    zip_t* za = zipApi().zip_open(nativeArchive.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        zip_error_t error;
        zipApi().zip_error_init_with_code(&error, code);
        result.error = QString::fromLocal8Bit(zipApi().zip_error_strerror(&error));
        zipApi().zip_error_fini(&error);
        result.file = archive;
        return result;
    }
    // Discards the unfinished archive so that nothing is renamed over the name.
    auto failWith = [&](const QString& file) {
        result.error = QString::fromLocal8Bit(zipApi().zip_strerror(za));
        result.file = file;
        zipApi().zip_discard(za);
        return result;
    };
    for (const ZipInput& in : inputs) {
        // Field order: batch, path, native path, no descriptor, then zero size, mtime and
        // unreported, then an empty error.
        auto* state = new FileSource{&batch, in.path, plat::encodeFileName(in.path), -1, 0, 0, 0, {}};
        zipApi().zip_error_init(&state->error);
        zip_source_t* src = zipApi().zip_source_function(za, &FileSource::callback, state);
        // Until zip_source_function succeeds the state is freed here; after that the source's FREE
        // command deletes it, as zip_source_free does below.
        if (!src) {
            zipApi().zip_error_fini(&state->error);
            delete state;
            return failWith(in.path);
        }
        const zip_int64_t index = zipApi().zip_file_add(za, in.name.constData(), src, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zipApi().zip_source_free(src);
            return failWith(in.path);
        }
        // Stored when either the entry name's or the input path's extension is listed; otherwise
        // deflated with Level clamped to 1..9, so 0 gives 1 and 12 gives 9.
        const bool stored = options.storedExtensions.contains(extensionOf(in.name)) ||
                            options.storedExtensions.contains(extensionOf(plat::encodeFileName(in.path)));
        zipApi().zip_set_file_compression(za, zip_uint64_t(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 stored ? 0 : zip_uint32_t(std::clamp(options.level, 1, 9)));
    }
    // The files are opened and read here, so an input's failure shows up at this point;
    // batch.failedFile then names it, and otherwise the archive is named.
    if (zipApi().zip_close(za) != 0) {
        QString error = QString::fromLocal8Bit(zipApi().zip_strerror(za));
        const QString file = batch.failedFile.isEmpty() ? archive : batch.failedFile;
        zipApi().zip_discard(za);
        result.error = error;
        result.file = file;
        return result;
    }
    if (options.dateByNewestEntry) {
        // Only the modification time is set, to the newest input's as seen in the first pass; the
        // access time is left alone.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {newest, 0}};
        ::utimensat(AT_FDCWD, nativeArchive.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    // EndOfBatch is reported only after a successful close.
    batch.report(ZipProgress::EndOfBatch, QString(), 0);
    result.ok = true;
    return result;
}

} // namespace plat
