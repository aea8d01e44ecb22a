// The real program under a file-size limit (prlimit --fsize), started with SIGXFSZ at its default
// action as a user's session gives it: a write past the limit fails with its error, the program
// stays up, the old file stays byte for byte and no temporary is left in the folder.
#include "platform/registry/Registry.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

constexpr qint64 kLimit = 256 * 1024;

// A picture that packs badly: every format writes it far beyond the limit.
QImage noise(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, random.generate() | 0xff000000u);
    return img;
}

// One user action that writes past the limit.
struct Case {
    const char* what;
    // Puts the files in place; returns the program's arguments.
    std::function<QStringList(Sandbox&, const QString& pictures)> prepare;
    // The user's steps, in turn, to the main window or to the program's window whose title starts
    // with the text before the first '|' (holding a blank): keys ("Pivora - Batch Convert Files|Return"),
    // "click:x,y[:button]" (y < 0 from the bottom), "~keys" to whatever has the keyboard (an open
    // menu), "wait:ms" for the program to work, "@" until the box was shown.
    QStringList steps;
    QString answers;     // the boxes' script; %1 is the pictures folder
    QString shown;       // what the box says, in the dialog log; %1 the pictures folder, %2 the installation
                         // folder, %3 the sandbox
    QString kept;        // the old file that must stay as it was; the same placeholders
    QString leftovers;   // temporaries that must not stay beside it
};

TEST(FileSizeLimitRoadX11, AWritePastTheLimitIsReportedAndLeavesTheOldFileAndNoTemporary)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    const QString source = qEnvironmentVariable("PIVORA_SOURCE_DIR");
    const Case cases[] = {
        {"Save As over an existing file",
         [](Sandbox& s, const QString&) {
             s.writeFile("pictures/old.png", makePng(makeTestImage(16, 16)));
             return QStringList{s.writeFile("pictures/a.png", makePng(noise(640, 480)))};
         },
         {"F12"}, "%1/old.png\nYes\n", "\"%1/old.png\". File too large", "%1/old.png", ".pivora-save-*"},
        {"a batch conversion",
         [](Sandbox& s, const QString&) {
             s.writeFile("pictures/big.jpg", "yesterday's conversion");
             return QStringList{s.writeFile("pictures/big.png", makePng(noise(800, 600)))};
         },
         {"alt+i|Down|Down|Down|Down|Return", "Pivora - Batch Convert Files|shift+Tab|Return", "@", "Pivora - Batch Convert Files|Escape"},
         "Yes\nNo\n", "Unable to create file: %1/big.jpg", "%1/big.jpg", ".pivora-save-*"},
        {"the IPTC save of the properties",
         [&source](Sandbox& s, const QString&) {
             // The IPTC writer is a module beside the program.
             QFile::copy(programPath("libpivora_exiv2.so"), s.installDir() + "libpivora_exiv2.so");
             QFile::copy(source + "/data/country codes.txt", s.installDir() + "country codes.txt");
             return QStringList{s.writeFile("pictures/photo.jpg", makeJpeg(noise(1000, 800)))};
         },
         // The viewer's popup, its last item "Properties"; the IPTC page.
         {"click:400,-250:3", "~Up|Return", "Image Properties |ctrl+Tab|ctrl+Tab", "Image Properties |click:356,318",
          "Image Properties |P|a|r|i|s|Return", "@"},
         "Yes\nOK\n", "Unable to save image: Cannot copy file \"%1/photo.jpg\". File too large", "%1/photo.jpg", ".pivora-save-*"},
        {"the mail archive",
         [](Sandbox& s, const QString& pictures) {
             s.writeFile("install/Pivora_Zip_Files.zip", "last week's archive");
             s.writeFile("pictures/b.png", makePng(noise(400, 300)));
             s.writeFile("pictures/c.png", makePng(noise(400, 300)));
             return QStringList{pictures};
         },
         {"click:130,-110", "ctrl+a|alt+f|Left|Left|Down|Right|Return"}, "OK\n",
         "File too large\\n%2Pivora_Zip_Files.zip", "%2Pivora_Zip_Files.zip", "Pivora_Zip_Files.zip.*"},
        {"a desktop capture, its sound and its Save As",
         [&source](Sandbox& s, const QString&) {
             QFile::copy(source + "/data/camera.wav", s.installDir() + "camera.wav");
             s.writeFile("shots/Snap0.bmp", "yesterday's capture");
             return QStringList{};
         },
         // Tools > Screen Capture > Desktop; the capture page's Save > Save As...
         {"alt+f|Left|Left|Right|Return", "wait:3000", "click:28,136", "~Down|Down|Return"},
         "%3/shots/Snap0.bmp\nYes\n", "\"%3/shots/Snap0.bmp\". File too large", "%3/shots/Snap0.bmp",
         ".pivora-save-*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        const QString program = sandbox.installProgram("pivora");
        ASSERT_FALSE(program.isEmpty());
        ASSERT_TRUE(sandbox.hideStartTips());
        const QString pictures = sandbox.path("pictures");
        QDir().mkpath(pictures);
        const QStringList args = c.prepare(sandbox, pictures);
        const auto place = [&](const QString& text) {
            return QString(text).replace("%1", pictures).replace("%2", sandbox.installDir()).replace("%3", sandbox.root());
        };
        const QString kept = place(c.kept);
        const QByteArray before = kept.isEmpty() ? QByteArray() : readAll(kept);
        const QString log = sandbox.path("dialogs.log");
        const QString answers = sandbox.writeFile("answers.txt", place(c.answers).toUtf8());
        auto env = desk.environment();
        env.insert(env.end(), {{"PIVORA_DIALOG_LOG", log}, {"PIVORA_DIALOG_ANSWERS", answers}});

        RunningProgram p("prlimit", QStringList{QStringLiteral("--fsize=%1").arg(kLimit), "--", program} + args, env);
        ASSERT_TRUE(p.started());
        const WindowId win = desk.waitForWindow(p, "", 30000);
        ASSERT_NE(win, 0u) << p.output().constData();
        ASSERT_TRUE(desk.waitFor([&] { return !desk.title(win).isEmpty(); }, 20000));
        desk.waitFor([] { return false; }, 1500);   // the folder listed
        for (const QString& step : c.steps) {
            // "<title>|...": to the program's window whose title starts so, else to the main window.
            WindowId to = win;
            QString what = step;
            if (const qsizetype bar = step.indexOf('|'); bar > 0 && step.left(bar).contains(' ')) {
                to = desk.waitForWindow(p, step.left(bar), 20000);
                ASSERT_NE(to, 0u) << step.toStdString();
                what = step.mid(bar + 1);
            }
            if (what == "@") {   // until the box has been answered
                const bool answered = desk.waitFor([&] { return QString(readAll(log)).contains(place(c.shown)); }, 60000);
                if (!answered)
                    desk.saveScreenshot("file-size-limit-no-box");
                ASSERT_TRUE(answered) << readAll(log).constData() << p.output().constData();
            } else if (what.startsWith("wait:")) {
                desk.waitFor([] { return false; }, what.mid(5).toInt());
            } else if (what.startsWith("~")) {   // to what has the keyboard now (an open menu)
                QProcess xdotool;
                QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
                xenv.insert("DISPLAY", desk.display());
                xdotool.setProcessEnvironment(xenv);
                xdotool.start("xdotool", QStringList{"key", "--delay", "80"} + what.mid(1).split('|'));
                ASSERT_TRUE(xdotool.waitForFinished(10000) && xdotool.exitCode() == 0) << step.toStdString();
            } else if (what.startsWith("click:")) {   // x,y[:button] (y < 0: from the window's bottom)
                const QStringList at = what.mid(6).split(',');
                const QStringList yb = at.value(1).split(':');
                const int y = yb.value(0).toInt();
                ASSERT_TRUE(desk.click(to, at.value(0).toInt(), y < 0 ? desk.geometry(to).height() + y : y,
                                       yb.size() > 1 ? yb.value(1).toInt() : 1));
            } else {
                ASSERT_TRUE(desk.key(to, what.split('|'))) << step.toStdString();
            }
        }
        const QString shown = place(c.shown);
        if (!shown.isEmpty()) {
            EXPECT_TRUE(desk.waitFor([&] { return QString(readAll(log)).contains(shown); }, 60000))
                << readAll(log).constData() << p.output().constData();
        } else {
            // Nothing to say: the program got through (the sound played under the limit, too).
            desk.waitFor([] { return false; }, 5000);
        }
        desk.saveScreenshot(QStringLiteral("file-size-limit-%1").arg(&c - cases), win);
        EXPECT_TRUE(p.running()) << "the program ended: " << p.output().constData();
        if (!kept.isEmpty()) {
            EXPECT_EQ(readAll(kept), before);
            EXPECT_EQ(QDir(QFileInfo(kept).path()).entryList({place(c.leftovers)}, QDir::Files | QDir::Hidden), QStringList{});
        }
        ASSERT_TRUE(desk.closeWindow(win));
        EXPECT_TRUE(p.waitForExit(30000)) << p.output().constData();
        EXPECT_FALSE(p.crashed());
    }
}

} // namespace
