/*
 * Exercises the desktop-shell layer: DesktopEntry parses .desktop files and turns an Exec line
 * plus targets into an argument list, MimeApps maps extensions to MIME types and types to a
 * default entry from the XDG caches and mimeapps.list files, and the launcher functions pick a
 * program and start it with that argument list. Each test builds its applications and association
 * files inside a Sandbox, and XdgFixture narrows XDG_DATA_DIRS to it so only those files count.
 * FakeLauncher records each argument list passed to it, and tests read them back from starts() in
 * call order. Results above 32 count as a start; other results are compared with the kLaunch
 * codes.
 */
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/Launcher.h"
#include "platform/shell/MimeApps.h"
#include "tests/support/FakeLauncher.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QThread>

using namespace plat;
using testsupport::FakeLauncher;
using testsupport::Sandbox;

namespace {

// A minimal Application entry named Viewer with icon viewer; extra is appended after the Exec line
// for keys such as Hidden, Terminal or TryExec.
QByteArray desktopFile(const QByteArray& exec, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=Viewer\nIcon=viewer\nExec=" + exec + "\n" + extra;
}

// A sandbox whose XDG data dirs hold a fixture folder and the system's MIME database (for the
// extension to type mapping), but none of the system's applications.
struct XdgFixture {
    Sandbox box;
    // The empty XDG_CURRENT_DESKTOP keeps desktop-specific mimeapps lists out until a test sets a
    // desktop name.
    XdgFixture()
    {
        qputenv("XDG_DATA_DIRS", (box.root() + "/usr-share:" + box.root() + "/opt-share").toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "");
    }
    // Writes a desktop file below the sandbox; dir is relative to it.
    void app(const QString& dir, const QString& id, const QByteArray& text) { box.writeFile(dir + "/" + id, text); }
};

} // namespace

TEST(DesktopEntry, ExecLineQuotingAndFieldCodes)
{
    // An empty argv means commandFor refused the line: a file code inside quotes, an unterminated
    // quote or an empty Exec. In the quoted-program case %i becomes --icon and the icon, %c the
    // name, %% a literal percent, %d disappears, and with no file code left the target /x goes
    // last.
    const struct {
        const char* exec;
        QStringList targets;
        QStringList argv;
    } cases[] = {
        {"viewer %f", {"/p/a b.pdf"}, {"viewer", "/p/a b.pdf"}},
        {"viewer --new %U", {"/a", "/b"}, {"viewer", "--new", "/a", "/b"}},
        {"viewer --file=%u", {"/a"}, {"viewer", "--file=/a"}},
        {"viewer", {"/a"}, {"viewer", "/a"}},                       // no code: the target goes last
        {"viewer %f", {}, {"viewer"}},                              // no target: the code drops out
        {"\"/opt/my app/run\" %i %c %%d %d", {"/x"}, {"/opt/my app/run", "--icon", "viewer", "Viewer", "%d", "/x"}},
        {"run \"a\\\"b\\\\c\\$d\"", {}, {"run", "a\"b\\c$d"}},
        {"viewer %k", {}, {"viewer", "/apps/viewer.desktop"}},
        {"  viewer   %F  ", {"-x"}, {"viewer", "-x"}},
        {"sh -c \"cat %f\"", {"/a;rm -rf ~"}, {}},                  // file code inside quotes: refused
        {"viewer \"unterminated", {"/a"}, {}},
        {"", {"/a"}, {}},
    };
    // Only name, icon, path and exec are set, so %c, %i and %k expand to these fixed values.
    for (const auto& c : cases) {
        DesktopEntry e;
        e.name = "Viewer";
        e.icon = "viewer";
        e.path = "/apps/viewer.desktop";
        e.exec = QString::fromUtf8(c.exec);
        EXPECT_EQ(e.commandFor(c.targets), c.argv) << c.exec;
    }
}

TEST(DesktopEntry, LoadsOnlyUsableApplicationEntries)
{
    Sandbox box;
    // Only the [Desktop Entry] group is read: the action group's Exec and the localized Name[de]
    // are ignored, \s in Exec becomes a space, and the id is the file name.
    const auto ok = DesktopEntry::load(box.writeFile("a.desktop",
        "# comment\n[Desktop Entry]\nType=Application\nName=A\nName[de]=B\nExec=a\\sb %f\nTerminal=true\n"
        "[Desktop Action new]\nExec=other\n"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->exec, "a b %f");
    EXPECT_EQ(ok->name, "A");
    EXPECT_TRUE(ok->terminal);
    EXPECT_EQ(ok->id, "a.desktop");
    // Hidden entries, types other than Application, an entry with neither Name nor Exec, a TryExec
    // program that does not exist and a missing file all give no entry.
    EXPECT_FALSE(DesktopEntry::load(box.writeFile("h.desktop", desktopFile("a", "Hidden=true\n"))));
    EXPECT_FALSE(DesktopEntry::load(box.writeFile("l.desktop", "[Desktop Entry]\nType=Link\nExec=a\nURL=x\n")));
    EXPECT_FALSE(DesktopEntry::load(box.writeFile("n.desktop", "[Desktop Entry]\nType=Application\n")));
    EXPECT_FALSE(DesktopEntry::load(box.writeFile("t.desktop", desktopFile("a", "TryExec=/no/such/program\n"))));
    // A bare TryExec name such as sh is accepted when that program exists.
    EXPECT_TRUE(DesktopEntry::load(box.writeFile("s.desktop", desktopFile("a", "TryExec=sh\n"))));
    EXPECT_FALSE(DesktopEntry::load(box.path("missing.desktop")));
}

TEST(MimeApps, DefaultApplicationFollowsTheXdgOrder)
{
    XdgFixture x;
    const QString data = "data/applications";
    const QString sys = "usr-share/applications";
    const QString opt = "opt-share/applications";
    x.app(sys, "sysview.desktop", desktopFile("sysview %f"));
    x.app(opt, "optview.desktop", desktopFile("optview %f"));
    x.app(data, "userview.desktop", desktopFile("userview %U"));
    x.app(sys, "kde/okular.desktop", desktopFile("okular %u"));          // id kde-okular.desktop
    x.app(data, "hidden.desktop", desktopFile("hidden", "Hidden=true\n"));
    // hidden.desktop is listed first for image/png but is Hidden, so the next id, sysview.desktop,
    // is used.
    x.box.writeFile("usr-share/applications/mimeinfo.cache",
                    "[MIME Cache]\napplication/pdf=sysview.desktop;\nimage/png=hidden.desktop;sysview.desktop;\n"
                    "text/plain=sysview.desktop;\n");
    x.box.writeFile("opt-share/applications/mimeinfo.cache", "[MIME Cache]\nimage/tiff=optview.desktop;\n");

    // Only the caches: the first installed entry wins.
    EXPECT_EQ(defaultApplicationFor("application/pdf")->id, "sysview.desktop");
    EXPECT_EQ(defaultApplicationFor("image/png")->id, "sysview.desktop");
    EXPECT_EQ(defaultApplicationFor("image/tiff")->id, "optview.desktop");
    // image/gif is in no cache and no list yet, so there is no default.
    EXPECT_FALSE(defaultApplicationFor("image/gif"));
    // text/x-csrc has no entry of its own and falls back to its parent text/plain.
    EXPECT_EQ(defaultApplicationFor("text/x-csrc")->id, "sysview.desktop");

    // A system-wide default in XDG_CONFIG_DIRS, then the user's own, which wins; a missing id is skipped.
    x.box.writeFile("etc-xdg/mimeapps.list", "[Default Applications]\napplication/pdf=kde-okular.desktop\n");
    // A mimeapps.list default overrides what the caches offer.
    EXPECT_EQ(defaultApplicationFor("application/pdf")->id, "kde-okular.desktop");
    // okular %u with one local path yields just okular and the path.
    EXPECT_EQ(defaultApplicationFor("application/pdf")->commandFor({"/f.pdf"}), QStringList({"okular", "/f.pdf"}));
    x.box.writeFile("config/mimeapps.list",
                    "[Default Applications]\napplication/pdf=gone.desktop;userview.desktop\n"
                    "[Removed Associations]\nimage/png=sysview.desktop\n");
    // gone.desktop is not installed and is skipped for the next id on the same line; the user's
    // list wins over the system-wide one.
    EXPECT_EQ(defaultApplicationFor("application/pdf")->id, "userview.desktop");
    // The user removed the only usable association for PNG.
    EXPECT_FALSE(defaultApplicationFor("image/png"));

    // Desktop-specific lists come before the plain one in the same folder.
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    // The lower-case XFCE prefix selects xfce-mimeapps.list, read before mimeapps.list in the same
    // config folder, so optview beats userview.
    x.box.writeFile("config/xfce-mimeapps.list", "[Default Applications]\napplication/pdf=optview.desktop\n");
    EXPECT_EQ(defaultApplicationFor("application/pdf")->id, "optview.desktop");
    qunsetenv("XDG_CURRENT_DESKTOP");

    // Added associations apply when there is no default.
    x.box.writeFile("data/applications/mimeapps.list", "[Added Associations]\nimage/gif=userview.desktop;\n");
    // image/gif still has no default anywhere, so this Added Associations entry supplies the
    // program.
    EXPECT_EQ(defaultApplicationFor("image/gif")->id, "userview.desktop");
}

TEST(MimeApps, ExtensionsMapToTypes)
{
    XdgFixture x;
    // Case and a leading dot do not matter; unknown or empty extensions give an empty string.
    EXPECT_EQ(mimeTypeForExtension(".pdf"), "application/pdf");
    EXPECT_EQ(mimeTypeForExtension(".PDF"), "application/pdf");
    EXPECT_EQ(mimeTypeForExtension("jpg"), "image/jpeg");
    EXPECT_EQ(mimeTypeForExtension(".no-such-extension"), "");
    EXPECT_EQ(mimeTypeForExtension(""), "");
    // An id reaching outside the applications folders finds nothing, and neither does a bare x.
    EXPECT_FALSE(findDesktopEntry("../x.desktop"));
    EXPECT_FALSE(findDesktopEntry("x"));
}

TEST(Launcher, OpenGoesThroughTheDefaultProgramWithOneArgumentPerFile)
{
    XdgFixture x;
    FakeLauncher launcher;
    x.app("usr-share/applications", "viewer.desktop", desktopFile("viewer --open %f"));
    x.app("usr-share/applications", "browser.desktop", desktopFile("browser %u"));
    x.box.writeFile("config/mimeapps.list",
                    "[Default Applications]\nimage/png=viewer.desktop\ninode/directory=viewer.desktop\n"
                    "x-scheme-handler/https=browser.desktop\nx-scheme-handler/mailto=browser.desktop\n");

    // Quotes, $( ) and a semicolon in the file name must reach the viewer as one untouched
    // argument.
    const QString png = x.box.writeFile("pics/it's a \"$(rm -rf ~)\"; x.png", "\x89PNG\r\n\x1a\n");
    EXPECT_GT(openPath(png), 32);
    // A folder maps to inode/directory and so opens with the same viewer.
    EXPECT_GT(openPath(x.box.path("pics")), 32);
    // The space in the URL reaches the browser percent-encoded as %20, and %u passes the URL as a
    // single argument.
    EXPECT_GT(openUrl("https://example.org/a?b=c d"), 32);
    EXPECT_GT(openUrl("mailto:someone@example.org"), 32);
    // Four opens give four recorded starts; the mailto one is counted but its arguments are not
    // checked.
    ASSERT_EQ(launcher.starts().size(), 4u);
    EXPECT_EQ(launcher.starts()[0], QStringList({"viewer", "--open", png}));
    EXPECT_EQ(launcher.starts()[1], QStringList({"viewer", "--open", x.box.root() + "/pics"}));
    EXPECT_EQ(launcher.starts()[2], QStringList({"browser", "https://example.org/a?b=c%20d"}));

    // Failures as codes.
    EXPECT_EQ(openPath(x.box.path("pics/missing.png")), kLaunchFileNotFound);
    EXPECT_EQ(openPath(x.box.root() + "/no/dir/missing.png"), 3);
    EXPECT_EQ(openPath(x.box.writeFile("a.unknownext", "zz")), kLaunchNoAssociation);
    // file: and javascript: URLs are refused even though no association exists for them, while ftp
    // simply has no handler.
    EXPECT_EQ(openUrl("file:///etc/passwd"), kLaunchAccessDenied);
    EXPECT_EQ(openUrl("javascript:alert(1)"), kLaunchAccessDenied);
    EXPECT_EQ(openUrl("ftp://example.org/"), kLaunchNoAssociation);
    // With the fake reporting pid 0 the start is still recorded, raising the count to five, but
    // the open reports kLaunchBadAssociation.
    launcher.setPid(0);
    EXPECT_EQ(openPath(png), kLaunchBadAssociation);   // the registered program did not start
    EXPECT_EQ(launcher.starts().size(), 5u);
}

TEST(Launcher, OpenRefusesFilesThatWouldRun)
{
    XdgFixture x;
    FakeLauncher launcher;
    x.app("usr-share/applications", "any.desktop", desktopFile("any %f"));
    x.box.writeFile("config/mimeapps.list",
                    "[Default Applications]\napplication/x-shellscript=any.desktop\napplication/x-desktop=any.desktop\n"
                    "text/plain=any.desktop\napplication/x-executable=any.desktop\n");
    const QString script = x.box.writeFile("run.sh", "#!/bin/sh\necho hi\n");
    // A .jpg name with script contents must still count as runnable, so the check looks at the
    // bytes and not only the extension.
    const QString disguised = x.box.writeFile("photo.jpg", "#!/bin/sh\necho hi\n");
    const QString entry = x.box.writeFile("evil.desktop", desktopFile("sh -c 'echo hi'"));
    // An ELF header padded with zeros; the explicit length 7 keeps the literal from ending at its
    // first NUL.
    const QString elf = x.box.writeFile("prog.bin", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0'));
    const QString text = x.box.writeFile("notes.txt", "hello\n");
    const QString executableText = x.box.writeFile("notes2.txt", "hello\n");
    // Only the owner execute bit differs from notes.txt, and it alone makes this text file
    // runnable.
    QFile::setPermissions(executableText, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString& f : {script, disguised, entry, elf, executableText}) {
        EXPECT_TRUE(isRunnableFile(f)) << f.toStdString();
        EXPECT_EQ(openPath(f), kLaunchAccessDenied) << f.toStdString();
    }
    EXPECT_FALSE(isRunnableFile(text));
    EXPECT_GT(openPath(text), 32);
    // Every runnable file was refused before starting anything, so the only recorded start is the
    // plain text file.
    EXPECT_EQ(launcher.starts().size(), 1u);
}

TEST(Launcher, ProgramsAndCommandLinesStartWithoutAShell)
{
    Sandbox box;
    FakeLauncher launcher;
    const QString doc = box.writeFile("a b.txt", "x");
    // sh is resolved to a full path, a missing program gives kLaunchFileNotFound and a
    // non-executable file kLaunchAccessDenied.
    EXPECT_GT(openWithProgram(doc, "sh"), 32);
    EXPECT_EQ(openWithProgram(doc, "/no/such/editor"), kLaunchFileNotFound);
    EXPECT_EQ(openWithProgram(doc, doc), kLaunchAccessDenied);   // not executable
    EXPECT_EQ(runCommandLine("viewer \"/tmp/a b.pdf\" $(id)"), 4242);
    // An empty command line starts nothing and returns 0.
    EXPECT_EQ(runCommandLine(""), 0);
    // A document named like an option goes by its absolute path.
    box.writeFile("-rf", "x");
    const QString before = QDir::currentPath();
    // The relative name -rf is made absolute from the current folder, so sh never sees it as an
    // option; the old folder is restored at once.
    QDir::setCurrent(box.root());
    EXPECT_GT(openWithProgram("-rf", "sh"), 32);
    QDir::setCurrent(before);
    // Three starts: sh with the document, the split command line and sh with -rf; the failing
    // programs and the empty line started nothing.
    ASSERT_EQ(launcher.starts().size(), 3u);
    EXPECT_EQ(launcher.starts()[2].mid(1), QStringList({box.root() + "/-rf"}));
    EXPECT_EQ(launcher.starts()[0].mid(1), QStringList({doc}));
    EXPECT_TRUE(launcher.starts()[0][0].endsWith("/sh"));
    // Quotes grouped the path into one argument and $(id) stayed literal text, since no shell
    // parses the line.
    EXPECT_EQ(launcher.starts()[1], QStringList({"viewer", "/tmp/a b.pdf", "$(id)"}));
}

TEST(Launcher, RealLauncherStartsAProcessAndReportsItsId)
{
    Sandbox box;
    const QString marker = box.path("started");
    // Uses the real launcher; inside sh -c, $0 is the first argument after the script, the marker
    // path, so the path is never parsed as shell text.
    const qint64 pid = processLauncher().startDetached("/bin/sh", {"-c", "echo ok > \"$0\"", marker});
    EXPECT_GT(pid, 0);
    // The detached child runs on its own, so the test polls for up to about two seconds (200 times
    // 10 ms).
    for (int i = 0; i < 200 && !QFile::exists(marker); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(marker));
    // A program that cannot be started yields 0 rather than a process id.
    EXPECT_EQ(processLauncher().startDetached("/no/such/program", {}), 0);
}

TEST(Launcher, AProgramThatNeedsATerminalRunsInTheDesktopsTerminalOrNotAtAll)
{
    XdgFixture x;
    FakeLauncher launcher;
    x.app("usr-share/applications", "vim.desktop", desktopFile("vim %F", "Terminal=true\n"));
    x.box.writeFile("config/mimeapps.list", "[Default Applications]\ntext/plain=vim.desktop\n");
    const QString text = x.box.writeFile("notes.txt", "hello\n");
    // An executable x-terminal-emulator in the sandbox's bin folder is what openPath must find
    // through PATH for a Terminal=true entry.
    const QString terminal = x.box.writeFile("bin/x-terminal-emulator", "#!/bin/sh\n");
    QFile::setPermissions(terminal, QFile::ReadOwner | QFile::ExeOwner);
    {
        testsupport::ScopedEnv path("PATH", (x.box.root() + "/bin").toStdString());
        EXPECT_GT(openPath(text), 32);
    }
    {
        testsupport::ScopedEnv path("PATH", (x.box.root() + "/none").toStdString());
        // With PATH on a folder holding no terminal, the entry cannot run and nothing starts.
        EXPECT_EQ(openPath(text), kLaunchBadAssociation);
    }
    // The single recorded start runs the terminal with -e followed by the entry's command and the
    // file.
    EXPECT_EQ(launcher.starts(), (std::vector<QStringList>{{terminal, "-e", "vim", text}}));
}

TEST(MimeApps, TheDefaultProgramIsFoundUnderTheTypesAliases)
{
    XdgFixture x;
    // The programs name the types by older names only, as the system's MIME cache lists them.
    x.app("usr-share/applications", "reader.desktop", desktopFile("reader %f"));
    x.app("usr-share/applications", "paint.desktop", desktopFile("paint %f"));
    x.box.writeFile("usr-share/applications/mimeinfo.cache",
                    "[MIME Cache]\napplication/x-pdf=reader.desktop;\nimage/x-pcx=paint.desktop;\n");
    // Both the current name and the older alias find the entry cached only under
    // application/x-pdf, so the lookup has to go through the type's aliases.
    for (const char* type : {"application/pdf", "application/x-pdf"}) {
        const auto app = defaultApplicationFor(type);
        ASSERT_TRUE(app) << type;
        EXPECT_EQ(app->id, "reader.desktop") << type;
    }
    // Whatever name the MIME database gives PCX, the default must still be found under the cached
    // older name.
    const QString pcx = mimeTypeForExtension(".pcx");
    ASSERT_FALSE(pcx.isEmpty());
    const auto paint = defaultApplicationFor(pcx);
    ASSERT_TRUE(paint) << pcx.toStdString();
    EXPECT_EQ(paint->id, "paint.desktop");
    // No cache line or mimeapps.list in this test mentions text/plain, so there is no default.
    EXPECT_FALSE(defaultApplicationFor("text/plain"));
}
