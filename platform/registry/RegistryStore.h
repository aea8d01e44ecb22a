#pragma once
// The registry file behind every Registry accessor of a process.
//
// The file is $PIVORA_REGISTRY, else $XDG_CONFIG_HOME/pivora/registry.reg (looked up at each use, so
// a test that points PIVORA_REGISTRY elsewhere gets a fresh view). Reads see the file as it is on
// disk: a changed file (another process wrote it) is read again before the next access.
//
// Every write takes an exclusive flock on "<file>.lock", reads the file again under the lock,
// applies the pending changes to what is on disk now, writes a temporary file (0600) and renames it
// over the old one. So two processes writing different values never lose each other's values, a
// reader never sees half a file, and a failed write leaves the old file whole. A file the parser
// refuses is never written over: every operation then fails with a message naming the file.
//
// A Batch groups the writes of its lifetime into one such flush (when the outermost batch ends,
// also when it ends by an exception). A batch covers the whole store: while one is open, the
// writes of every thread of the process go out with it. Thread-safe; one mutex guards the state.
#include "platform/registry/Hive.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace plat {

class RegistryStore {
public:
    // The process-wide store on the environment's file.
    static RegistryStore& instance();
    // A store on one fixed file (tools, tests).
    explicit RegistryStore(const QString& fixedPath);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // $PIVORA_REGISTRY, else $XDG_CONFIG_HOME (or ~/.config) + "/pivora/registry.reg".
    static QString defaultPath();
    QString filePath() const;

    // One change to the tree; replayed on the file's current state when written.
    struct Change {
        enum class Kind { CreateKey, SetValue, DeleteValue, DeleteKey } kind;
        QStringList path;
        QString name;
        RegValue value;
        void applyTo(Hive& hive) const;
    };

    // Runs f on the current tree under the store's lock. Throws RegistryError when the file is damaged.
    void read(const std::function<void(const Hive&)>& f);
    // Applies a change now and writes it (at once, or when the outermost batch ends).
    // Throws RegistryError: the damaged-file error, or "Failed to set data for '<value name>'".
    void apply(const Change& change);
    // Writes pending changes now (a no-op without any).
    void flush();

    class Batch {
    public:
        explicit Batch(RegistryStore& store = RegistryStore::instance());
        // Flushes when the outermost batch ends. A failed flush throws, except while another
        // exception is already unwinding the stack (that one is the error the caller sees).
        ~Batch() noexcept(false);
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        RegistryStore& m_store;
        int m_uncaught;
    };

private:
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        int64_t mtimeNs = 0;
        int64_t ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct FileData {
        bool exists = false;
        Stamp stamp;
        QByteArray bytes;
    };

    explicit RegistryStore(std::optional<QString> fixedPath);
    static Stamp stampOf(const struct stat& st);
    void refreshLocked();
    void flushLocked();
    void throwIfDamagedLocked() const;
    QString currentPathLocked() const;
    FileData readFile(const QString& path) const;
    QString damagedMessage(const QString& reason) const;

    std::optional<QString> m_fixedPath;
    mutable std::mutex m_mutex;
    QString m_path;
    bool m_loaded = false;
    std::optional<Stamp> m_stamp;
    Hive m_hive;
    std::optional<QString> m_damage;
    std::vector<Change> m_pending;
    int m_batchDepth = 0;
};

} // namespace plat
