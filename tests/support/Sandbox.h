#pragma once
// A fresh private home for one test: HOME, the XDG folders, TMPDIR and the registry file all point
// into a temporary tree that is removed afterwards, so no test sees or touches the user's own files.
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace testsupport {

class Sandbox {
public:
    // TestDefaults: not a first start, no update question, an update server on a closed loopback
    // port. None: only "Path", for tests of the preferences' own first run.
    enum class Preferences { TestDefaults, None };
    explicit Sandbox(Preferences preferences = Preferences::TestDefaults);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    QString root() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + "/home"; }
    QString installDir() const { return m_dir.path() + "/install/"; }   // ends in "/"
    QString registryFile() const { return m_dir.path() + "/config/pivora/registry.reg"; }
    // A path below the sandbox root; parent folders are created.
    QString path(const QString& relative) const;
    // Writes a file below the sandbox root and returns its path.
    QString writeFile(const QString& relative, const QByteArray& data) const;
    // The built program `name` copied into the installation folder, runnable, as the installer puts
    // it there; its path, empty when it could not be copied.
    QString installProgram(const QString& name) const;
    // The start's tips switched off, as a user who unticked them has it; false when the settings
    // could not be written.
    bool hideStartTips() const;

private:
    void setEnv(const char* name, const QString& value);
    QTemporaryDir m_dir;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Fixture form: every TEST_F of a SandboxTest runs in its own sandbox.
class SandboxTest : public ::testing::Test {
protected:
    Sandbox sandbox;
};

// The whole of a file; empty when it cannot be read.
QByteArray readAll(const QString& path);

} // namespace testsupport
