#pragma once
// The whole program in its own start-up, for tests that drive it as a user does: the windows created
// and linked as pivora's main() does it, on the test's X server, with clicks and keys on the real
// widgets. Screenshots go to build/screenshots/ for a person to look at.
#include "app/startup/PivoraStartup.h"
#include "core/PictureService.h"
#include "core/widgets/NewsAccountsPage.h"
#include "core/widgets/Options.h"
#include "core/PivoraOptions.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/FavoritesBox.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/TBXNewDefaultTheme.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/registry/Registry.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/OfficeFixtures.h"
#include "tests/support/OwnWindowManager.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>

#include <memory>

namespace mainroad {

using namespace testsupport;

inline QString sourceDir()
{
    return qEnvironmentVariable("PIVORA_SOURCE_DIR");
}

inline void saveShot(const QImage& shot, const QString& name)
{
    const QString dir = qEnvironmentVariable("PIVORA_BUILD_DIR", "build") + "/screenshots";
    QDir().mkpath(dir);
    shot.save(dir + "/" + name + ".png");
}

// Distinct colours in a picture, sampled: a blank viewer has one.
inline int coloursIn(const QImage& img)
{
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            seen.insert(img.pixel(x, y));
    return int(seen.size());
}

// A picture of four coloured quarters, so that a turn or a zoom shows in the pixels.
inline QImage quarters(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return img;
}

// Input as a user gives it: real events through xdotool on the test's X server, at a point of the
// screen (a move to where the pointer is already would wait for a motion that never comes).
inline bool xdo(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}
inline bool userClick(QPoint global, int count = 1)
{
    return (QCursor::pos() == global ||
            xdo({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())})) &&
           xdo({"click", "--repeat", QString::number(count), "--delay", "80", "1"});
}
inline bool userClick(const QWidget* w, QPoint local, int count = 1)
{
    return userClick(w->mapToGlobal(local), count);
}
// Keys (xdotool's names: "ctrl+a", "Return") to the focused window.
inline bool userKeys(const QStringList& keys)
{
    return xdo(QStringList{"key", "--delay", "40"} + keys);
}

inline void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& e : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (e.isDir())
            copyTree(e.filePath(), to + "/" + e.fileName());
        else
            QFile::copy(e.filePath(), to + "/" + e.fileName());
    }
}

class MainRoad : public SandboxTest {
protected:
    void SetUp() override
    {
        // What the installer puts into the installation folder.
        copyTree(sourceDir() + "/data", sandbox.installDir());
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Tips", true));
        reg.writeBool("ShowOnStartup", false);
        pictures = sandbox.path("pictures");
        QDir().mkpath(pictures);
        // The desktop's icon themes stay visible in the sandbox, as its MIME database does.
        QFile::link(QStringLiteral("/usr/share/icons"), sandbox.path("usr-share/icons"));
    }
    void TearDown() override { stop(); }

    QString write(const QString& folder, const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(folder);
        QFile f(folder + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QString picture(const QString& name, const QImage& img)
    {
        return write(pictures, name, name.endsWith(".png") ? makePng(img) : makeJpeg(img));
    }

    // The program's start: module start, the windows in their order, the main window shown; then
    // waits until the folder has been listed and its file shown (or "No Files.jpg").
    void start(const QStringList& args = {})
    {
        launch(args);
        ASSERT_NE(main, nullptr);
        // The keys a user types go to the active window.
        main->activateWindow();
        QApplication::setActiveWindow(main);
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        ASSERT_TRUE(waitUntil([&] {
            // The folder listed too: a picture named on the command line shows before it is.
            return SettingsLoaded && !dst()->image().isNull() && !list()->Model()->Folder().isEmpty()
                   && !list()->Model()->Filling() && !main->PictureDecoding();
        }, 20000)) << "nothing shown";
    }
    // The start up to the main window on screen, without waiting for what it shows.
    void launch(const QStringList& args = {})
    {
        PivoraOptions = TPivoraOptions();
        SettingsLoaded = false;
        FillVersInfoFileTypes();
        // As main() does before any window (registration happens once per process).
        static const bool themes = [] {
            InitTBXThemes();
            RegisterPivoraThemes();
            return true;
        }();
        (void)themes;
        // Every start begins in the engine's own theme, as the program's does.
        SelectTBXTheme(QStringLiteral("Default"));
        forms = std::make_unique<TFormList>();
        CreatePivoraForms(*forms, QStringList{"pivora"} + args);
        main = frmMain;
        ASSERT_NE(main, nullptr);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    }
    // Closing the main window, as the program's end does it.
    void stop()
    {
        if (!forms)
            return;
        if (main)
            main->close();
        forms->DestroyForms();
        forms.reset();
        main = nullptr;
    }

    plat::ImageView* dst() const { return main->Dst(); }
    TThumbList* list() const { return main->lvThumbs(); }
    TMainShell* shell() const { return main->Shell(); }
    QString panel(int i) const { return main->StatusBar()->Panel(i)->Caption(); }
    QWidget* toolButton(const QString& toolbar, const QString& item) const
    {
        return shell()->Toolbar(toolbar)->widgetForAction(shell()->Action(item));
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // The main window's own menu, shown where a user opens it, and a click on one of its items.
    // False when the item is not there or not enabled (the click then does nothing, as on screen).
    bool choose(const QString& Menu, const QString& Item)
    {
        QMenu* menu = shell()->Menu(Menu);
        QAction* action = shell()->Action(Item);
        if (!menu || !action || !menu->actions().contains(action))
            return false;
        menu->popup(main->mapToGlobal(QPoint(80, 60)));
        if (!QTest::qWaitForWindowExposed(menu))
            return false;
        const bool enabled = action->isEnabled();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        menu->hide();
        QCoreApplication::processEvents();
        return enabled;
    }
    // A click on a thumbnail, with the given keys held.
    void clickThumb(int row, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QAbstractItemView* v = list()->ActiveView();
        const QRect r = v->visualRect(list()->Model()->index(row, 0));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, keys, r.center());
    }
    int selectedRow() const
    {
        const QList<int> rows = list()->SelectedRows();
        return rows.size() == 1 ? rows.first() : -1;
    }
    // What the viewer shows on screen.
    // (Once the picture asked for last is shown: its decode runs on a worker.)
    QImage viewerShot() const
    {
        settled();
        QCoreApplication::processEvents();
        return dst()->viewport()->grab().toImage();
    }
    // Waits until the picture asked for last has been decoded and shown.
    void settled() const { EXPECT_TRUE(waitUntil([&] { return !main->PictureDecoding(); }, 20000)); }
    QString version() const { return main->Version(); }

    // Runs Open, which is to show the preferences modally; Act then works in the dialog, whose page is
    // returned (-1 when it never came up). Act closes it, else Cancel does.
    int inPreferences(const std::function<void()>& Open, const std::function<void()>& Act = {})
    {
        int page = -1;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!frmOptions->isVisible())
                return;
            poll.stop();
            page = frmOptions->ActivePage();
            if (Act)
                Act();
            if (frmOptions->isVisible())
                click(frmOptions->findChild<QPushButton*>("Button2"));
        });
        poll.start();
        Open();
        return page;
    }
    QVariant stored(const QString& key, const QString& value) const
    {
        plat::Registry reg;
        if (!reg.openKeyReadOnly(key))
            return {};
        if (auto d = reg.dwordValue(value))
            return *d;
        if (auto t = reg.stringValue(value))
            return *t;
        return {};
    }

    QString pictures;
    std::unique_ptr<TFormList> forms;
    TfrmMain* main = nullptr;
};

// A road with openbox on the test's own X server, for the roads that meet other programs' windows
// or the window manager's frames.
template <class Road>
class WithWindowManager : public Road {
protected:
    // Started before the sandbox changes the environment (openbox does not run inside it).
    static void SetUpTestSuite() { wm = std::make_unique<testsupport::OwnWindowManager>(); }
    static void TearDownTestSuite() { wm.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(wm->ready());
        Road::SetUp();
    }

    // Real input through xdotool, as the X server gets it from a user.
    static bool xdotool(const QStringList& args) { return xdo(args); }
    // The pointer to a point of the screen (a move to where it is already would wait for a motion
    // that never comes).
    static bool pointTo(QPoint global)
    {
        return QCursor::pos() == global
               || xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    }
    // Clicks (two make a double click) of the left button at a point of the screen.
    static bool clickAt(QPoint global, int clicks = 1)
    {
        return pointTo(global) && xdotool({"click", "--repeat", QString::number(clicks), "--delay", "60", "1"});
    }
    static bool clickOn(QWidget* w, int clicks = 1) { return clickAt(w->mapToGlobal(w->rect().center()), clicks); }
    // A drag with the left button from one point of the screen to another, in steps a hand makes.
    static bool dragOnScreen(QPoint from, QPoint to)
    {
        if (!pointTo(from) || !xdotool({"mousedown", "1"}))
            return false;
        bool ok = true;
        for (int i = 1; i <= 4 && ok; ++i) {
            const QPoint at = from + (to - from) * i / 4;
            ok = xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        }
        return xdotool({"mouseup", "1"}) && ok;
    }

    inline static std::unique_ptr<testsupport::OwnWindowManager> wm;
};
using ManagedRoad = WithWindowManager<MainRoad>;

} // namespace mainroad
