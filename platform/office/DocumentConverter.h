#pragma once
// Word and Excel documents shown as PDF: LibreOffice converts them in the background
// (soffice --headless --convert-to pdf). One conversion runs at a time; further requests wait in line.
//
// Safety: soffice gets an argument list (no shell) and a private copy of the document under a fixed
// name, so no file name can read as an option and no lock file lands beside the user's document. It
// runs with its own throw-away profile (the user's macro and trust settings never apply), writes into a
// private folder below our temp folder, and is killed, with everything it started, when it overruns
// the time limit. Only files with an office document's signature are converted. Results are cached
// by path, size and modification time for the converter's life. The profile, made on the first
// conversion, belongs to this converter and goes with it (so at the program's end), as do the cached
// PDFs.
#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

class QProcess;
class QTemporaryDir;
class QTimer;

namespace plat {

class DocumentConverter : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        Missing,    // soffice is not on PATH
        Failed,     // it ran but made no PDF (or could not be started, or the file is unreadable)
        TimedOut,   // it overran the time limit and was killed
        NotOffice,  // the file is no Word, Excel or OpenDocument file: it was never handed to soffice
    };
    Q_ENUM(Failure)

    static constexpr int kDefaultTimeoutMs = 60000;

    explicit DocumentConverter(QObject* parent = nullptr);
    ~DocumentConverter() override;   // kills a running conversion, removes the profile and the PDFs

    void setTimeout(int ms) { m_timeoutMs = ms; }
    // Asks for the PDF of the document at path. The answer always comes later, as finished() or
    // failed() with the returned request number (also for a cached result). Callers that show only the
    // latest document compare the number.
    quint64 convert(const QString& path);
    bool busy() const;
    // How many times soffice was started (tests check the cache with it).
    int runs() const { return m_runs; }

    // The text shown when LibreOffice is not installed.
    static QString missingMessage();
    // The converter program (LibreOffice's soffice) found on PATH; empty when it is not installed.
    static QString program();

    // Whether the file carries an office document's signature: an OLE2 compound document (Word and
    // Excel 97-2003), or a zip holding Office Open XML ("[Content_Types].xml") or OpenDocument (a
    // "mimetype" of application/vnd.oasis.opendocument.*) parts. Only such files reach soffice,
    // whatever their name: anything else would meet a large converter that makes pages of it.
    static bool hasOfficeSignature(const QString& path);

signals:
    void finished(quint64 request, const QString& path, const QString& pdfPath);
    void failed(quint64 request, const QString& path, plat::DocumentConverter::Failure failure, const QString& message);

private:
    struct Request {
        quint64 id;
        QString path;
    };
    struct Key {
        QString path;
        qint64 size = 0;
        qint64 mtimeMs = 0;
        QString text() const;
    };
    struct Cached {
        std::unique_ptr<QTemporaryDir> dir;   // holds the PDF
        QString pdf;
    };

    void startNext();
    void finishRun(bool timedOut);
    void reportFailure(quint64 id, const QString& path, Failure failure, const QString& message);
    void killRun();
    static bool keyFor(const QString& path, Key& key);
    const Cached* cached(const Key& key) const;

    std::deque<Request> m_queue;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<QTemporaryDir> m_runDir;
    std::unique_ptr<QTemporaryDir> m_profile;   // LibreOffice's user profile for all our runs
    Request m_current{0, {}};
    Key m_currentKey;
    std::deque<std::pair<QString, Cached>> m_cache;   // by Key::text(), oldest first
    quint64 m_nextId = 1;
    int m_timeoutMs = kDefaultTimeoutMs;
    int m_runs = 0;
};

} // namespace plat
