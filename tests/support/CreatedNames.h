#pragma once
// The names of the files made in one folder, as the kernel reports them (inotify): every file that
// was created there, however briefly it lived, so a test can tell which ever existed.
#include <QSet>
#include <QString>

namespace testsupport {

class CreatedNames {
public:
    explicit CreatedNames(const QString& Folder);
    ~CreatedNames();
    CreatedNames(const CreatedNames&) = delete;
    CreatedNames& operator=(const CreatedNames&) = delete;

    bool ok() const { return FFd >= 0 && FWatch >= 0; }
    // The names made since the last call (or since the watch began), read without waiting.
    QSet<QString> take();

private:
    int FFd = -1;
    int FWatch = -1;
};

} // namespace testsupport
