#include "tests/support/Sandbox.h"

#include "tests/support/ProgramRunner.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace testsupport {

Sandbox::Sandbox(Preferences preferences)
{
    EXPECT_TRUE(m_dir.isValid());
    const QString r = m_dir.path();
    for (const char* sub : {"home", "config/pivora", "data", "cache", "runtime", "tmp", "install"})
        QDir().mkpath(r + "/" + sub);
    QFile::setPermissions(r + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The system's MIME database stays visible (Qt's QMimeDatabase finds it through XDG_DATA_DIRS),
    // and so do its sound fonts (the MIDI synthesizer looks for them there), but none of the
    // system's applications or associations do.
    QDir().mkpath(r + "/usr-share");
    QFile::link(QStringLiteral("/usr/share/mime"), r + "/usr-share/mime");
    QFile::link(QStringLiteral("/usr/share/sounds"), r + "/usr-share/sounds");
    setEnv("HOME", r + "/home");
    setEnv("XDG_CONFIG_HOME", r + "/config");
    setEnv("XDG_DATA_HOME", r + "/data");
    setEnv("XDG_CACHE_HOME", r + "/cache");
    setEnv("XDG_RUNTIME_DIR", r + "/runtime");
    setEnv("XDG_CONFIG_DIRS", r + "/etc-xdg");
    setEnv("XDG_DATA_DIRS", r + "/usr-share");
    setEnv("TMPDIR", r + "/tmp");
    setEnv("PIVORA_REGISTRY", registryFile());

    // Installed, as far as the programs can tell: "Path" names the installation folder.
    plat::Registry reg;
    EXPECT_TRUE(reg.openKey("\\Software\\Pivora", true));
    reg.writeString("Path", installDir());
    if (preferences == Preferences::None)
        return;
    // Not a first start, and no update question after it, so a test's program starts straight to
    // its window as designed; an update check asks a closed loopback port, never the real server.
    EXPECT_TRUE(reg.openKey("\\Software\\Pivora\\Preferences\\General", true));
    reg.writeBool("FirstStart", false);
    reg.writeBool("AskDownload", true);
    reg.writeString("ThumbPos", "BOTTOM");   // the side the window is designed with
    EXPECT_TRUE(reg.openKey("\\Software\\Pivora\\Links", true));
    reg.writeString("UpdateHost", "127.0.0.1:1");
}

Sandbox::~Sandbox()
{
    for (auto& [name, value] : m_saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void Sandbox::setEnv(const char* name, const QString& value)
{
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name);
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name, value.toLocal8Bit().constData(), 1);
}

QString Sandbox::path(const QString& relative) const
{
    const QString p = m_dir.path() + "/" + relative;
    QDir().mkpath(QFileInfo(p).path());
    return p;
}

QString Sandbox::writeFile(const QString& relative, const QByteArray& data) const
{
    const QString p = path(relative);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p.toStdString();
    f.write(data);
    return p;
}

bool Sandbox::hideStartTips() const
{
    plat::Registry reg;
    if (!reg.openKey("Software\\Pivora\\Tips", true))
        return false;
    reg.writeBool("ShowOnStartup", false);
    return true;
}

QString Sandbox::installProgram(const QString& name) const
{
    const QString target = installDir() + name;
    QDir().mkpath(installDir());
    if (!QFile::copy(programPath(name), target))
        return {};
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    return target;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport
