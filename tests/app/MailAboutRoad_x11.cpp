// Mailing the selected files and the About box as a user reaches them: the real xdg-email hands the
// message to the sandbox's mail program (a desktop entry of a script that records what it gets), the
// archive is read back with unzip, and the About box's links reach the sandbox's web and mail handlers.
#include "tests/app/MainRoad.h"
#include "mainwindow/MailCommands.h"
#include "mainwindow/VuxIvAbout.h"
#include "mainwindow/VuxIvZipInfo.h"
#include "platform/shell/Mail.h"
#include "tests/support/ZipBuilder.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>

#include <cctype>
#include <cstring>
#include <map>
#include <optional>

using namespace testsupport;
using namespace mainroad;

namespace {

class MailAboutRoad : public MainRoad {
protected:
    void SetUp() override
    {
        MainRoad::SetUp();
        // xdg-email's generic path: no desktop of its own to ask, no browser to fall back on.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "MAILER", "BROWSER",
                                 "DBUS_SESSION_BUS_ADDRESS"})
            saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "MAILER"})
            qunsetenv(name);
        qputenv("BROWSER", QFile::encodeName(sandbox.path("no-browser")));
        // No session bus: xdg-email's question for a desktop session fails at once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(sandbox.path("no-bus")));
        TfrmAbout::PlayTransition() = false;
    }
    void TearDown() override
    {
        // A hand-over still running would answer into the next test.
        EXPECT_TRUE(waitUntil([] { return plat::mailsInFlight() == 0; }, 60000));
        MainRoad::TearDown();
        TfrmAbout::PlayTransition() = true;
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }
    // The sandbox's default program for the schemes: a script that writes its argument to a line of
    // the record.
    void handle(const QStringList& schemes)
    {
        const QString script = sandbox.writeFile("bin/record.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" +
                                                                      QFile::encodeName(record()) + "\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        sandbox.writeFile("data/applications/record.desktop",
                          "[Desktop Entry]\nType=Application\nName=Record\nExec=" + QFile::encodeName(script) + " %u\n");
        QByteArray list = "[Default Applications]\n";
        for (const QString& s : schemes)
            list += "x-scheme-handler/" + s.toUtf8() + "=record.desktop\n";
        sandbox.writeFile("config/mimeapps.list", list);
    }
    // A path as xdg-email writes it into the link.
    static std::string encoded(const QString& path)
    {
        std::string out;
        for (const char c : QFile::encodeName(path).toStdString()) {
            if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("@.-\\/", c))
                out += c;
            else
                out += QString::asprintf("%%%02X", static_cast<unsigned char>(c)).toStdString();
        }
        return out;
    }
    QString record() const { return sandbox.root() + "/record.txt"; }
    QStringList recorded() const
    {
        QFile f(record());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString archive() const { return sandbox.installDir() + archiveName; }
    // Name -> method ("defX", "stor") of each entry, as zipinfo lists them.
    std::map<QString, QString> methods() const
    {
        QProcess p;
        p.start("unzip", {"-Z", archive()});
        p.waitForFinished(10000);
        std::map<QString, QString> out;
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
            const QStringList f = line.simplified().split(' ');
            if (f.size() >= 9 && (f[0].startsWith('-') || f[0].startsWith('?')))
                out[f.mid(8).join(' ')] = f[5];
        }
        return out;
    }
    QByteArray unpacked(const QString& name) const
    {
        QProcess p;
        p.start("unzip", {"-p", archive(), name});
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    void email()
    {
        list()->ActiveView()->setFocus();
        click(toolButton("tbarMain", "btnEmail"));
    }
    std::map<std::string, std::optional<QByteArray>> saved;
    QString archiveName = "Pivora_Zip_Files.zip";
};

} // namespace

TEST_F(MailAboutRoad, EmailPacksTheSelectedFilesFreshAndHandsTheArchiveToTheMailProgram)
{
    handle({"mailto"});
    const QString a = picture("a.jpg", quarters(120, 90));
    const QString b = picture("b.png", quarters(60, 40));
    const QString c = picture("c.jpg", quarters(80, 60));
    // Only the preference's file name counts: the archive stays in the installation folder.
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\Zip", true));
        reg.writeString("Filename", "../mailed.zip");
    }
    archiveName = "mailed.zip";
    // An archive of an earlier mailing: none of it may be mailed again.
    sandbox.writeFile("install/mailed.zip", makeZip({{"junk.txt", "old"}}));
    start({pictures});
    DialogRecorder dialogs;

    clickThumb(list()->Model()->FindThumbNode(a));
    clickThumb(list()->Model()->FindThumbNode(b), Qt::ControlModifier);
    email();
    ASSERT_TRUE(waitUntil([&] { return !recorded().isEmpty(); }, 60000)) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(recorded().first().toStdString(),
              "mailto:?subject=%5BInsert%20your%20subject%20here%5D&body=These%20are%20files%20from%20Pivora%20Mailer"
              "&attach=" + encoded(archive()));
    EXPECT_EQ(dialogs.count(), 0) << dialogs.texts().join('|').toStdString();
    EXPECT_FALSE(QFile::exists(sandbox.root() + "/mailed.zip"));
    const auto m = methods();
    EXPECT_EQ(m.size(), 2u);
    EXPECT_TRUE(m.count("a.jpg") && m.at("a.jpg").startsWith("def")) << (m.count("a.jpg") ? m.at("a.jpg").toStdString() : "");
    EXPECT_EQ(m.count("b.png") ? m.at("b.png") : QString(), "stor");
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(unpacked("a.jpg"), fa.readAll());
    EXPECT_EQ(unpacked("b.png"), fb.readAll());
    ASSERT_NE(frmZipInfo, nullptr);
    EXPECT_FALSE(frmZipInfo->isVisible());
    EXPECT_EQ(frmZipInfo->lblTotalFiles->text(), "2 files");
    EXPECT_EQ(frmZipInfo->lblTotalSize->text(), "Total size: " + QString::number((fa.size() + fb.size()) / 1024) + " Kb");

    // "Include Directory Names" from the preferences' Zip page: the entry is the path without its "/";
    // the self-extracting archive cannot be made, so its box cannot be ticked.
    EXPECT_EQ(inPreferences([&] { shell()->Action("TBItem55")->trigger(); }, [&] {
                  EXPECT_TRUE(QTest::qWaitForWindowExposed(frmOptions));
                  EXPECT_FALSE(frmOptions->findChild<QCheckBox*>("cbxSFX")->isEnabled());
                  // On its tick mark: the box is wider than its caption.
                  QCheckBox* dirs = frmOptions->findChild<QCheckBox*>("cbxZipDir");
                  QTest::mouseClick(dirs, Qt::LeftButton, {}, QPoint(6, dirs->height() / 2));
                  EXPECT_TRUE(PivoraOptions.ZipDirs);
                  click(frmOptions->findChild<QPushButton*>("Button1"));
              }),
              TfrmOptions::tabZip);
    // Back in the main window once the preferences have gone.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    clickThumb(list()->Model()->FindThumbNode(c));
    clickThumb(list()->Model()->FindThumbNode(a));
    ASSERT_EQ(list()->SelectedRows().size(), 1);
    email();
    ASSERT_TRUE(waitUntil([&] { return recorded().size() == 2; }, 60000)) << dialogs.texts().join('|').toStdString();
    const auto named = methods();
    ASSERT_EQ(named.size(), 1u) << named.begin()->first.toStdString();
    EXPECT_EQ(named.begin()->first, a.mid(1));
    fa.seek(0);
    EXPECT_EQ(unpacked(a.mid(1)), fa.readAll());

    // With the viewer focused, from the Tools menu: the files must be chosen first.
    dst()->setFocus();
    ASSERT_TRUE(choose("mnuSendMenu", "mnuSendEmail"));
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().text, "You must select one or more files first");
    EXPECT_EQ(recorded().size(), 2);
}

TEST_F(MailAboutRoad, NoMailProgramOrAPackingErrorIsShownAndNothingIsMailed)
{
    // The hand-over alone: nothing takes a mailto: link and there is no browser.
    std::optional<int> result;
    plat::sendMail({"S", "B", "", ""}, [&](int r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
    EXPECT_EQ(*result, 3);

    picture("a.jpg", quarters(80, 60));
    const QString b = picture("b.jpg", quarters(80, 60));
    start({pictures});
    DialogRecorder dialogs;
    clickThumb(0);
    email();
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }, 60000));
    EXPECT_EQ(dialogs.last().text, "No MAPI email client found");

    // A file gone before it is packed: named, and nothing goes to the mail program.
    handle({"mailto"});
    clickThumb(1);
    QFile::remove(b);
    email();
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 2; }, 60000));
    EXPECT_TRUE(dialogs.last().text.endsWith("\n" + b)) << dialogs.last().text.toStdString();
    // An installation folder that cannot take the archive: a file is in its way.
    sandbox.writeFile("blocked", "x");
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey("\\Software\\Pivora", true));
    reg.writeString("Path", sandbox.path("blocked") + "/");
    clickThumb(0);
    email();
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 3; }, 60000));
    EXPECT_TRUE(dialogs.last().text.endsWith("\n" + sandbox.path("blocked") + "/Pivora_Zip_Files.zip"))
        << dialogs.last().text.toStdString();
    EXPECT_TRUE(recorded().isEmpty());
}

// The libraries the top-level CMakeLists.txt finds (find_package, pkg_check_modules), without the
// build's own tools, and the names the About box credits them by.
const QHash<QString, QString> kCredits = {
    {"Qt6", "Qt 6"}, {"JPEG", "libjpeg-turbo"}, {"PNG", "libpng"}, {"ZLIB", "zlib"}, {"TIFF", "LibTIFF"},
    {"GIF", "GIFLIB"}, {"OpenSSL", "OpenSSL"}, {"OPENJP2", "OpenJPEG"}, {"LIBCURL", "libcurl"},
    {"LIBZIP", "libzip"}, {"NETTLE", "Nettle"}, {"FFTW3", "FFTW"}, {"PCRE2", "PCRE2"}, {"XCB", "XCB"},
    {"MAGICKCORE", "ImageMagick"}, {"ISAL", "ISA-L"}, {"GSTREAMER", "GStreamer"}, {"LIBDEFLATE", "libdeflate"},
    {"LIBEXIF", "libexif"}, {"EXIV2", "Exiv2"}, {"GIO", "GIO"},
};

QStringList foundLibraries()
{
    QFile f(sourceDir() + "/CMakeLists.txt");
    if (!f.open(QIODevice::ReadOnly))
        return {"CMakeLists.txt unreadable"};
    QStringList names;
    static const QRegularExpression found(R"(^\s*(?:find_package|pkg_check_modules)\((\w+))",
                                          QRegularExpression::MultilineOption);
    for (auto it = found.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (name != "Threads" && name != "PkgConfig" && name != "GTest" && !names.contains(name))
            names << name;
    }
    return names;
}

TEST_F(MailAboutRoad, AboutShowsTheVersionAndItsLinksReachTheWebAndMailPrograms)
{
    handle({"https", "mailto"});
    TfrmAbout::PlayTransition() = true;
    start();
    DialogRecorder dialogs;
    ASSERT_NE(frmAbout, nullptr);

    bool checked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!frmAbout->isVisible())
            return;
        poll.stop();
        EXPECT_TRUE(frmAbout->TransitionRunning());
        EXPECT_TRUE(waitUntil([&] { return !frmAbout->TransitionRunning(); }, 10000));
        EXPECT_EQ(frmAbout->windowTitle(), "About ");
        EXPECT_EQ(frmAbout->lblVersion->text(), "Pivora Version " + main->FullVersion());
        EXPECT_FALSE(main->FullVersion().isEmpty());
        // Every library the build finds is credited.
        for (const QString& library : foundLibraries()) {
            const QString credit = kCredits.value(library);
            EXPECT_FALSE(credit.isEmpty()) << "no credit known for " << library.toStdString();
            EXPECT_TRUE(frmAbout->Label1->text().contains(credit)) << credit.toStdString();
        }
        QStringList expected;
        for (QLabel* link : {frmAbout->Label2, frmAbout->Label5, frmAbout->Label7, frmAbout->Label9}) {
            EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
            expected << link->text();
            click(link);
            EXPECT_TRUE(waitUntil([&] { return recorded().size() == expected.size(); }, 30000)) << link->objectName().toStdString();
        }
        EXPECT_EQ(recorded(), expected);
        EXPECT_EQ(frmAbout->lblVersion->cursor().shape(), Qt::ArrowCursor);
        click(frmAbout->Label11);
        EXPECT_TRUE(waitUntil([&] { return recorded().size() == 5; }, 60000));
        EXPECT_EQ(recorded().value(4), "mailto:" + frmAbout->Label11->text() + "?subject=%5BInsert%20your%20subject%20here%5D&body=Greetings");
        saveShot(frmAbout->grab().toImage(), "about");
        checked = true;
        click(frmAbout->btnClose);
    });
    poll.start();
    ASSERT_TRUE(choose("Help1", "mnuAbout"));
    EXPECT_TRUE(checked);
    EXPECT_EQ(frmAbout->result(), QDialog::Accepted);
    EXPECT_EQ(dialogs.count(), 0) << dialogs.texts().join('|').toStdString();
}
