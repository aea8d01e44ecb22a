#include "core/VuxIvUtils.h"

#include <QFile>

#include <nettle/sha1.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

// Guarded by logMutex().
LogClock& logClock()
{
    static LogClock clock;
    return clock;
}

QByteArray logLine(const QString& tag, int level, const QString& msg, const QDateTime& now)
{
    if (level == 0)
        return QByteArrayLiteral("\r\n");
    const char* kind = level == 1 ? "info: " : level == 2 ? "warn: " : "crit: ";
    // Linux has no user setting for the date and time separators; "/" and ":" are the C locale's.
    QByteArray line = now.toString(QStringLiteral("MM/dd/yyyy [hh:mm:ss]")).toUtf8();
    line += ' ';
    line += tag.isEmpty() ? QByteArray(" ") : tag.toUtf8();
    line += ':';
    line += kind;
    line += msg.toUtf8();
    line += "\r\n";
    return line;
}

} // namespace

void SetLogClock(LogClock clock)
{
    std::lock_guard lock(logMutex());
    logClock() = std::move(clock);
}

void WriteLog(const QString& Tag, int Level, const QString& Msg, const QString& FileName)
{
    try {
        std::lock_guard lock(logMutex());
        const int fd = ::open(QFile::encodeName(FileName).constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0)
            return;
        if (Level >= 0 && Level <= 3) {
            const QDateTime now = logClock() ? logClock()() : QDateTime::currentDateTime();
            const QByteArray line = logLine(Tag, Level, Msg, now);
            // One write() for the whole line: with O_APPEND the kernel places it atomically at the
            // end, so another process appending to the same file cannot split it.
            ssize_t n;
            do {
                n = ::write(fd, line.constData(), size_t(line.size()));
            } while (n < 0 && errno == EINTR);
        }
        ::close(fd);
    } catch (...) {
        // Logging must never disturb the caller (allocation failure, a throwing clock).
    }
}

QString Sha1Hex(const QByteArray& S)
{
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, size_t(S.size()), reinterpret_cast<const uint8_t*>(S.constData()));
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), SHA1_DIGEST_SIZE).toHex().toUpper());
}

QString Sha1Hex(const QString& S)
{
    return Sha1Hex(S.toUtf8());
}
