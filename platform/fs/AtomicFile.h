#pragma once
// Saving a file under its name without ever writing through what is there now.
//
// The bytes go to a new file in the target's folder that has no name while it is written (O_TMPFILE),
// so that no other user can open it and a program killed part-way leaves nothing behind. At commit it
// gets its final mode, is flushed to the disk, linked under a temporary name and renamed over the
// name. Where the file system refuses O_TMPFILE the file is made under the temporary name at once
// (O_CREAT | O_EXCL | O_NOFOLLOW), mode 0600 until commit. A symbolic link at the name is replaced,
// never followed; a name held by anything but a regular file or a link (a folder, a FIFO, a device)
// is refused. A failed save leaves the old file whole and no temporary behind.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

namespace plat {

class AtomicFile {
public:
    // NewMode is the mode of a file made fresh (the process's umask applies); a regular file
    // already at the name keeps its own mode. Until commit the file is readable by its owner only.
    explicit AtomicFile(QString path, mode_t newMode = 0666);
    ~AtomicFile();    // a save not committed is discarded
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file. Throws FileError with the system's reason.
    void open();
    bool isOpen() const { return m_fd >= 0; }
    // The temporary's descriptor, for writers that want one (dup it before handing it to fdopen).
    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }
    // Off: commit renames without flushing to the disk first (for files that can be fetched again,
    // where many small saves would wait on the disk). The rename stays atomic for the program; only
    // a crash of the whole system may then leave the file empty.
    void setFlush(bool flush) { m_flush = flush; }

    // Appends bytes. Throws FileError.
    void write(QByteArrayView bytes);
    // Gives the file its final mode, flushes it and renames it over the name. Throws FileError; the
    // temporary is removed then and the old file stays as it was.
    void commit();
    // For files that must keep their owner-only mode: commit gives them NewMode (the umask still
    // applies) also when an existing file at the name has other bits.
    void setForceMode(bool force) { m_forceMode = force; }
    // Drops the temporary. Safe to call at any time.
    void discard();

private:
    QString m_path;
    QByteArray m_native;
    QByteArray m_tempName;
    mode_t m_newMode;
    int m_fd = -1;
    bool m_unnamed = false;   // made with O_TMPFILE: linked under m_tempName only at commit
    bool m_flush = true;
    bool m_forceMode = false;
};

// The whole save in one call: throws FileError naming the file and the reason.
void saveFileAtomically(const QString& path, QByteArrayView bytes, mode_t newMode = 0666);

} // namespace plat
