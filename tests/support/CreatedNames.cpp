/*
 * Collects the names of files created in one folder through a non-blocking inotify watch on
 * IN_CREATE.
 */
#include "tests/support/CreatedNames.h"

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

CreatedNames::CreatedNames(const QString& Folder)
{
    FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd >= 0)
        FWatch = ::inotify_add_watch(FFd, Folder.toLocal8Bit().constData(), IN_CREATE);
}

CreatedNames::~CreatedNames()
{
    if (FFd >= 0)
        ::close(FFd);
}

QSet<QString> CreatedNames::take()
{
    QSet<QString> names;
    if (!ok())
        return names;
    // The buffer is aligned so each inotify_event can be read in place. Each record is the header
    // plus e->len name bytes padded with NULs.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(FFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0)
                names.insert(QString::fromLocal8Bit(e->name));
            at += ssize_t(sizeof(inotify_event)) + e->len;
        }
    }
    return names;
}

} // namespace testsupport
