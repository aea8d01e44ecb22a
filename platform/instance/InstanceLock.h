#pragma once
// "Only one copy runs": an exclusive flock on "<runtime dir>/Second Copy.lock", held for the life of the
// process. The kernel releases it when the holder dies, however it dies, so a crashed copy never blocks
// the next start; the descriptor is close-on-exec, so programs we start do not inherit the lock.
#include <QString>

namespace plat {

class InstanceLock {
public:
    enum class State {
        Acquired,      // we are the only copy
        HeldByOther,   // another copy holds the lock
        Unavailable,   // no usable runtime folder or lock file; the caller decides (start-up goes on)
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting. lockFile empty: the standard file in the runtime folder.
    State acquire(const QString& lockFile = {});
    bool held() const { return m_fd >= 0; }
    void release();

    static QString defaultLockFile();

private:
    int m_fd = -1;
};

} // namespace plat
