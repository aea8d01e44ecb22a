#pragma once
// The one table every writer of a user or program file passes: what may lie at the name it saves
// to (a link to a file outside, a link to a missing file, a link to a folder, a FIFO) and a folder it
// may not write. A link is replaced by the saved file, its target untouched; a FIFO or a read-only
// folder refuses the save (with a message when the writer has one to give); no partial or temporary
// file is ever left.
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

struct SaveOutcome {
    bool saved = false;
    std::string message;   // why it was refused, as the caller reports it
};

struct PlantedTargetsOptions {
    // False for a writer whose failure nobody is told of (a cache is simply rebuilt).
    bool refusalHasMessage = true;
    // Checks the saved file's bytes; the default only wants a regular file at the name.
    std::function<void(const std::filesystem::path& saved)> checkSaved;
};

// Plants each case at target (whose folder exists), runs save, checks the outcome, and removes what
// was planted again. Works as root: the read-only folder holds for the save's thread and the threads
// it starts, as it would for a plain user.
void expectSavesNeverFollowPlantedTargets(const std::filesystem::path& target, const std::function<SaveOutcome()>& save,
                                          const PlantedTargetsOptions& options = {});

// For the span of its life, this thread (and any thread it starts meanwhile) obeys file modes as a
// plain user does, even when running as root.
class FileModesObeyed {
public:
    FileModesObeyed();
    ~FileModesObeyed();
    FileModesObeyed(const FileModesObeyed&) = delete;
    FileModesObeyed& operator=(const FileModesObeyed&) = delete;

private:
    unsigned m_effective[2] = {0, 0};
    bool m_changed = false;
};

} // namespace testsupport
