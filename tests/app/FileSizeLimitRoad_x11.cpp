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

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    // The keys, in turn: to the main window, or to the window of the program whose title starts with
    // the text before the first '|' ("Pivora - Batch Convert Files|Return"); "@" waits for the box;
    // "click:x,y" is a click into the main window (the thumbnails along its bottom: y < 0); "~keys"
    // go to whatever has the keyboard (an open menu); "wait:ms" lets the program work.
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
        {
            plat::Registry tips;
            ASSERT_TRUE(tips.openKey("Software\\Pivora\\Tips", true));
            tips.writeBool("ShowOnStartup", false);
        }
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
            if (step == "@") {   // until the box has been answered
                const bool answered = desk.waitFor([&] { return QString(readAll(log)).contains(place(c.shown)); }, 60000);
                if (!answered)
                    desk.saveScreenshot("file-size-limit-no-box");
                ASSERT_TRUE(answered) << p.output().constData();
                continue;
            }
            if (step.startsWith("wait:")) {
                desk.waitFor([] { return false; }, step.mid(5).toInt());
                continue;
            }
            if (step.startsWith("~")) {   // to the window that has the keyboard now (an open menu)
                QProcess xdotool;
                QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
                xenv.insert("DISPLAY", desk.display());
                xdotool.setProcessEnvironment(xenv);
                xdotool.start("xdotool", QStringList{"key", "--delay", "80"} + step.mid(1).split('|'));
                ASSERT_TRUE(xdotool.waitForFinished(10000) && xdotool.exitCode() == 0) << step.toStdString();
                continue;
            }
            if (step.startsWith("click:")) {   // at x, y of the window (y < 0: from its bottom)
                const QStringList at = step.mid(6).split(',');
                const int y = at.value(1).toInt();
                ASSERT_TRUE(desk.click(win, at.value(0).toInt(), y < 0 ? desk.geometry(win).height() + y : y));
                continue;
            }
            QStringList keys = step.split('|');
            WindowId to = win;
            if (keys.size() > 1 && keys.first().contains(' ')) {
                to = desk.waitForWindow(p, keys.takeFirst(), 20000);
                ASSERT_NE(to, 0u) << step.toStdString();
            }
            ASSERT_TRUE(desk.key(to, keys)) << step.toStdString();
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
