// The whole main window on a real X server, with small and large icons and with captions on and
// off. Each variant is written to build/screenshots/ for a person to look at, and checked here for a
// main toolbar that shows its artwork (not a blank strip).
#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "platform/registry/Registry.h"
#include "tests/support/Sandbox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

class MainShellScreens : public testsupport::SandboxTest {};

// Distinct colours and dark (glyph) pixels in an image: a blank toolbar has one or two colours.
struct Ink {
    int colours = 0;
    int dark = 0;
};
Ink inkOf(const QImage& img)
{
    QSet<QRgb> seen;
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            seen.insert(p);
            if (qGray(p) < 110)
                ++ink.dark;
        }
    ink.colours = int(seen.size());
    return ink;
}

TEST_F(MainShellScreens, WholeWindowWithEachIconSizeAndCaptionSetting)
{
    {
        // No tip window over the main window in these pictures.
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Tips", true));
        reg.writeBool("ShowOnStartup", false);
    }
    auto w = std::make_unique<TfrmMain>();
    TMainShell* shell = w->Shell();
    w->resize(1180, 760);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    SettingsLoaded = true;
    shell->Action("mnuTBScale")->setChecked(true);

    const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(dir);
    struct Variant {
        const char* file;
        bool large;
        bool captions;
    } variants[] = {
        {"main-16px-captions.png", false, true},
        {"main-16px-nocaptions.png", false, false},
        {"main-24px-captions.png", true, true},
        {"main-24px-nocaptions.png", true, false},
    };
    int widthWithCaptions16 = 0;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.file);
        shell->UseLargeIcons(v.large);
        if (v.captions)
            shell->ShowToolbarCaptions();
        else
            shell->HideToolbarCaptions();
        QTest::qWait(150);
        QApplication::processEvents();

        const QPixmap shot = w->grab();
        ASSERT_TRUE(shot.save(dir + '/' + v.file));
        QToolBar* tb = shell->Toolbar("tbarMain");
        const QRect r(tb->mapTo(w.get(), QPoint(0, 0)), tb->size());
        const Ink ink = inkOf(shot.toImage().copy(r));
        EXPECT_GT(ink.colours, 30);
        EXPECT_GT(ink.dark, 200);
        EXPECT_GE(tb->height(), v.large ? 24 : 16);
        if (!v.large && v.captions)
            widthWithCaptions16 = tb->sizeHint().height();
        if (!v.large && !v.captions)
            EXPECT_LT(tb->sizeHint().height(), widthWithCaptions16);   // captions take room below the icons
    }
    SettingsLoaded = false;
}

} // namespace
