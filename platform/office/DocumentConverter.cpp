/*
 * Runs document conversions one at a time. convert() queues a request and posts startNext(), which
 * checks each file in turn (readable, office signature, cache, soffice present) and answers at
 * once where it can; otherwise it copies the file into a fresh private run folder and starts
 * soffice with the shared profile. A non-null m_process marks the run in progress, and m_current,
 * m_currentKey and m_runDir describe it. finishRun() ends that run on exit, failed start or
 * time-out, checks for a PDF, moves the run folder into the cache on success, emits the answer and
 * posts startNext() again.
 */
#include "platform/office/DocumentConverter.h"

#include "platform/fs/FileName.h"
#include "platform/loader/ZipApi.h"
#include "platform/paths/Paths.h"
#include "platform/shell/ProgramSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace plat {

namespace {

// At most this many converted PDFs are kept; when full, finishRun() drops the oldest together with
// its folder.
constexpr size_t kCacheEntries = 32;
constexpr int kMessageChars = 400;

// The document's extension when it is a plain one, so LibreOffice's type detection gets its hint.
QString copyName(const QString& path)
{
    // Only a suffix of 1 to 8 ASCII letters or digits is kept, lowercased: "Report.DOCX" gives
    // "document.docx", while a file without a suffix, or with one such as "x y", gives
    // "document.bin".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString ext = QFileInfo(path).suffix();
    return QStringLiteral("document.") + (plain.match(ext).hasMatch() ? ext.toLower() : QStringLiteral("bin"));
}

struct ZipCloser {
    void operator()(zip_t* z) const { zipApi().zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zipApi().zip_fclose(f); }
};

bool officeZip(const QString& path)
{
    // When the zip library is unavailable, every zip counts as no office file, so such documents
    // fail as NotOffice.
    if (!zipApi().error.isEmpty())
        return false;   // not readable as a zip archive here
    int error = 0;
    const std::unique_ptr<zip_t, ZipCloser> z(zipApi().zip_open(plat::encodeFileName(path).constData(), ZIP_RDONLY, &error));
    if (!z)
        return false;
    if (zipApi().zip_name_locate(z.get(), "[Content_Types].xml", 0) >= 0)
        return true;   // Office Open XML
    const zip_int64_t mimetype = zipApi().zip_name_locate(z.get(), "mimetype", 0);
    if (mimetype < 0)
        return false;
    const std::unique_ptr<zip_file_t, ZipFileCloser> f(zipApi().zip_fopen_index(z.get(), zip_uint64_t(mimetype), 0));
    static constexpr char odf[] = "application/vnd.oasis.opendocument.";
    // The buffer holds the prefix without its terminating NUL. A shorter mimetype reads fewer
    // bytes and fails, while a longer one such as application/vnd.oasis.opendocument.text passes.
    char head[sizeof odf - 1] = {};
    return f && zipApi().zip_fread(f.get(), head, sizeof head) == zip_int64_t(sizeof head)
           && std::memcmp(head, odf, sizeof head) == 0;
}

} // namespace

bool DocumentConverter::hasOfficeSignature(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    file.close();
    if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return true;   // OLE2 compound document
    // The cheap local-header check comes first, so only files that start like a zip are opened as
    // archives.
    return head.startsWith(QByteArray("PK\x03\x04", 4)) && officeZip(path);
}

QString DocumentConverter::Key::text() const
{
    // Size and modification time are in the key, so an edited file gets a new key and is converted
    // again; path /d/x.doc, 1024 bytes and mtime 5000 give "/d/x.doc\n1024\n5000".
    return path + QLatin1Char('\n') + QString::number(size) + QLatin1Char('\n') + QString::number(mtimeMs);
}

DocumentConverter::DocumentConverter(QObject* parent) : QObject(parent) {}

DocumentConverter::~DocumentConverter()
{
    // soffice is gone before its profile is removed, so it cannot write the folder again.
    killRun();
    m_profile.reset();
}

QString DocumentConverter::missingMessage()
{
    return tr("LibreOffice is needed to show Word and Excel documents, but it is not installed "
              "(the program soffice was not found).");
}

QString DocumentConverter::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

quint64 DocumentConverter::convert(const QString& path)
{
    const quint64 id = m_nextId++;
    m_queue.push_back({id, QFileInfo(path).absoluteFilePath()});
    // Posted through the event loop, so no answer is emitted inside convert(); extra posts while a
    // run is going do nothing, because startNext() stops while m_process is set.
    QMetaObject::invokeMethod(this, &DocumentConverter::startNext, Qt::QueuedConnection);
    return id;
}

bool DocumentConverter::busy() const { return m_process != nullptr || !m_queue.empty(); }

bool DocumentConverter::keyFor(const QString& path, Key& key)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    key = {info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
    return true;
}

const DocumentConverter::Cached* DocumentConverter::cached(const Key& key) const
{
    const QString k = key.text();
    // A linear scan over at most kCacheEntries entries; an entry whose PDF has been deleted from
    // disk is passed over, so that document is converted anew.
    for (const auto& [text, entry] : m_cache)
        if (text == k && QFileInfo::exists(entry.pdf))
            return &entry;
    return nullptr;
}

void DocumentConverter::reportFailure(quint64 id, const QString& path, Failure failure, const QString& message)
{
    emit failed(id, path, failure, message);
}

void DocumentConverter::startNext()
{
    // Requests answered without soffice are handled one after another in this loop, which stops as
    // soon as a process has been started.
    while (!m_process && !m_queue.empty()) {
        const Request req = m_queue.front();
        m_queue.pop_front();
        Key key;
        if (!keyFor(req.path, key)) {
            reportFailure(req.id, req.path, Failure::Failed, tr("Cannot read %1").arg(req.path));
            continue;
        }
        if (!hasOfficeSignature(req.path)) {
            reportFailure(req.id, req.path, Failure::NotOffice,
                          tr("%1 is not a Word or Excel document.").arg(req.path));
            continue;
        }
        if (const Cached* hit = cached(key)) {
            emit finished(req.id, req.path, hit->pdf);
            continue;
        }
        const QString program = DocumentConverter::program();
        if (program.isEmpty()) {
            reportFailure(req.id, req.path, Failure::Missing, missingMessage());
            continue;
        }
        const QString base = privateTempDir();
        // An empty base means the private temp folder could not be made, and the check below then
        // fails the request.
        auto dir = base.isEmpty() ? nullptr : std::make_unique<QTemporaryDir>(base + QStringLiteral("/office-XXXXXX"));
        // A folder of this converter's own: another copy of the program may be converting with its
        // own profile in the same temp folder, and removing this one must not pull it from under it.
        if (!m_profile && !base.isEmpty()) {
            auto profile = std::make_unique<QTemporaryDir>(base + QStringLiteral("/office-profile-XXXXXX"));
            if (profile->isValid())
                m_profile = std::move(profile);
        }
        // soffice writes into the out subfolder; on this or any later continue, dir is destroyed
        // and the half-made run folder goes with it.
        if (!dir || !dir->isValid() || !m_profile || !QDir(dir->path()).mkdir(QStringLiteral("out"))) {
            reportFailure(req.id, req.path, Failure::Failed, tr("No private temporary folder for converting %1").arg(req.path));
            continue;
        }
        const QString copy = dir->filePath(copyName(req.path));
        if (!QFile::copy(req.path, copy)) {
            reportFailure(req.id, req.path, Failure::Failed, tr("Cannot read %1").arg(req.path));
            continue;
        }

        // Only now, with every check passed, does the run folder move into m_runDir, where it
        // holds the copy and the output until finishRun().
        m_runDir = std::move(dir);
        m_current = req;
        m_currentKey = key;
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(program);
        m_process->setArguments({
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(m_profile->path()).toString(QUrl::FullyEncoded),
            QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
            QStringLiteral("--convert-to"), QStringLiteral("pdf"),
            QStringLiteral("--outdir"), m_runDir->filePath(QStringLiteral("out")), copy,
        });
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setWorkingDirectory(m_runDir->path());
        // Its own process group, so a time-out ends soffice together with the programs it starts.
        m_process->setChildProcessModifier([] {
            ::setpgid(0, 0);
            plat::resetSignalsInChild();
        });
        // Normal and crashed exits both arrive as finished(). Of the errors only FailedToStart is
        // handled, because no finished() follows it; a hang is left to the timer.
        connect(m_process.get(), &QProcess::finished, this, [this] { finishRun(false); });
        connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                finishRun(false);
        });
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &QTimer::timeout, this, [this] { finishRun(true); });
        ++m_runs;
        m_process->start();
        m_timer->start(m_timeoutMs);
    }
}

void DocumentConverter::killRun()
{
    if (!m_process)
        return;
    // Disconnected first, so the exit that SIGKILL causes cannot call finishRun() again through
    // finished().
    m_process->disconnect(this);
    if (m_timer)
        m_timer->stop();
    const qint64 pid = m_process->processId();
    // setpgid(0, 0) in the child made soffice lead a group whose id is its pid, so killing -pid
    // also ends the programs it started; processId() is 0 when nothing runs.
    if (pid > 0) {
        ::kill(-pid_t(pid), SIGKILL);   // the group it leads
        ::kill(pid_t(pid), SIGKILL);
        m_process->waitForFinished(5000);
    }
}

void DocumentConverter::finishRun(bool timedOut)
{
    // A second signal for a run that has already ended finds m_process null and does nothing.
    if (!m_process)
        return;
    const Request req = m_current;
    const Key key = m_currentKey;
    if (timedOut)
        killRun();
    m_process->disconnect(this);
    m_timer->stop();
    // Output of 1000 characters keeps its last 400 after trimming.
    const QString output = QString::fromLocal8Bit(m_process->readAll()).trimmed().right(kMessageChars);
    const bool started = m_process->error() != QProcess::FailedToStart;
    // Deleted once its own signal has returned.
    m_process.release()->deleteLater();
    m_timer.release()->deleteLater();
    // On success dir moves into the cache; otherwise it is destroyed when this call returns,
    // removing the copy and any partial output.
    std::unique_ptr<QTemporaryDir> dir = std::move(m_runDir);

    const QString pdf = dir->filePath(QStringLiteral("out/document.pdf"));
    QFile file(pdf);
    // A timed-out run never counts, even if a file was written, and a result must begin with the
    // PDF magic "%PDF-".
    const bool made = !timedOut && file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-";
    file.close();
    if (made) {
        // Evicting the oldest entry destroys its folder, so a PDF path handed out earlier can stop
        // existing.
        if (m_cache.size() >= kCacheEntries)
            m_cache.pop_front();
        m_cache.push_back({key.text(), Cached{std::move(dir), pdf}});
        emit finished(req.id, req.path, pdf);
    } else if (timedOut) {
        reportFailure(req.id, req.path, Failure::TimedOut,
                      tr("LibreOffice took longer than %1 s to convert %2 and was stopped.")
                          .arg(m_timeoutMs / 1000.0).arg(req.path));
    } else {
        QString message = started ? tr("LibreOffice could not convert %1.").arg(req.path)
                                  : tr("LibreOffice could not be started to convert %1.").arg(req.path);
        if (!output.isEmpty())
            message += QLatin1Char('\n') + output;
        reportFailure(req.id, req.path, Failure::Failed, message);
    }
    // Posted rather than called, so the next run starts only after this signal handler has
    // returned.
    QMetaObject::invokeMethod(this, &DocumentConverter::startNext, Qt::QueuedConnection);
}

} // namespace plat
