// The whole program's window: the Edit page's hidden items through the shell, then its Close and
// Save buttons clicked; the Image menu's "Format properties..." and "Calculate Image colors"; the
// wallpaper from the Tools menu and from the viewer's popup (a GNOME session's settings).
#include "tests/app/MainRoad.h"
#include "mainwindow/PictureParamsDlg.h"
#include "mainwindow/PreviewsDialog.h"
#include "mainwindow/Walpaper.h"
#include "platform/imaging/Picture.h"

#include <QProcess>

using namespace testsupport;
using namespace mainroad;

namespace {

// Makes a shell action visible only for the moment it is triggered and hides it again afterwards,
// so the item stays out of the menus for the rest of the test; a name the shell does not know
// fails the test there and then, with the name in the message.
void trigger(TfrmMain* main, const char* item)
{
    QAction* a = main->Shell()->Action(item);
    ASSERT_NE(a, nullptr) << item;
    a->setVisible(true);   // the shell keeps these items out of every menu; a script reaches them
    a->trigger();
    a->setVisible(false);
}

TEST_F(MainRoad, TheEditPagesConversionsCloseAndSaveAndTheImageMenusItems)
{
    // quarters(40, 30) gives a picture in four flat-coloured quarters; the top-left pixel is the
    // red one, and the colour count checked later comes from these blocks.
    const QString a = picture("a.png", quarters(40, 30));
    start({a});
    QTabWidget* pages = main->Shell()->Pages();
    QWidget* edit = main->Shell()->Page("tabEdit");
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(edit)));

    // Every question box is recorded and answered Yes until answer() changes the reply; the Close
    // after the negative relies on that Yes.
    DialogRecorder boxes({plat::ModalResult::Yes});
    // Save dialogs are answered in this order: the first one gets negative.png and the second gets
    // saved.png.
    SaveDialogRecorder saves({pictures + "/negative.png", pictures + "/saved.png"});
    // Any of the conversions opens the hidden Edit page and makes it the current one.
    trigger(main, "mnuImageBW");
    EXPECT_EQ(pages->currentWidget(), edit);
    auto* close = edit->findChild<QPushButton*>("btnImageEditClose");
    auto* save = edit->findChild<QPushButton*>("btnImageEditSave");
    ASSERT_TRUE(close && save);
    QTest::mouseClick(close, Qt::LeftButton);
    // The black-and-white item alone leaves the picture unchanged, so Close hides the page without
    // asking and without a save dialog.
    EXPECT_EQ(boxes.count(), 0);   // nothing changed: Close does nothing

    trigger(main, "mnuImageNeg");
    saveShot(main->grab().toImage(), "edit-page-negative");
    QTest::mouseClick(close, Qt::LeftButton);
    // The question was answered Yes, which leads to exactly one save dialog; that dialog is
    // answered with negative.png.
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "Image has changed do you wish to save it?");
    ASSERT_EQ(saves.count(), 1);
    // The save dialog is first offered the picture's own path, not the path the recorder answers
    // with.
    EXPECT_EQ(saves.last().fileName, a);
    const plat::Picture negative = plat::decodePicture(pictures + "/negative.png");
    ASSERT_TRUE(negative.ok());
    EXPECT_EQ(negative.image.pixel(0, 0) & 0xFFFFFF, 0x00FFFFu);   // red turned cyan
    // Closing after the save hides the Edit page again and goes back to the display page.
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(edit)));
    EXPECT_EQ(pages->currentWidget()->objectName(), "tabDisplay");

    trigger(main, "mnuImageGrayScale");
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(saves.count(), 2);
    const plat::Picture grey = plat::decodePicture(pictures + "/saved.png");
    ASSERT_TRUE(grey.ok());
    // In a grey picture each pixel has equal channels, so red equals green at the top-left.
    EXPECT_EQ(qRed(grey.image.pixel(0, 0)), qGreen(grey.image.pixel(0, 0)));

    // The Image menu: the colour count, then the format page (closed with OK, the question No).
    // (Save took the focus from the list, which greys the file and picture commands: the user
    // clicks the list again first.)
    clickThumb(list()->SelectedRows().value(0));
    // Clearing the recorder keeps the checks below counting from zero.
    boxes.clear();
    trigger(main, "mnuImageCalcColors");
    ASSERT_EQ(boxes.count(), 1);
    // Four colours, one for each quarter of the picture.
    EXPECT_EQ(boxes.last().text, "The active images has 4 colors.");
    // Only the question raised after the format dialog is answered No.
    boxes.answer(plat::ModalResult::No);
    // The format dialog is modal, so this timer fires inside its event loop. It checks that the
    // PNG page was opened for a .png picture and closes the dialog with OK.
    QTimer::singleShot(200, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<PictureParamsDlg*>(w); d && d->isVisible()) {
                EXPECT_EQ(d->findChild<QTabWidget*>("pgcParams")->currentWidget()->objectName(), "tshPng");
                d->accept();
            }
    });
    // The trigger returns only after the modal dialog has closed, so the checks below see its
    // outcome.
    main->Shell()->Action("mnuImageFormat")->trigger();
    // OK on the format page asks whether to save; the answer No keeps the save count at two.
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_EQ(boxes.last().text, "Would you like to save your changes?");
    EXPECT_EQ(saves.count(), 2);

    // "Colors..." and "Effects...": the previews dialog with their pages, OK, the question, No.
    for (const char* item : {"mnuImageColors", "mnuImageEffects"}) {
        SCOPED_TRACE(item);
        boxes.answer(plat::ModalResult::No);
        QString firstPage;
        // The timer writes into firstPage by reference, and the comparison after the trigger reads
        // it once the modal dialog has returned.
        QTimer::singleShot(200, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TPreviewsDialog*>(w); d && d->isVisible()) {
                    firstPage = d->findChild<QTabWidget*>("pgcPages")->tabText(0);
                    saveShot(d->grab().toImage(), QStringLiteral("previews-%1").arg(item));
                    d->accept();
                }
        });
        // The box count before this item, so each round checks exactly one new question.
        const int before = boxes.count();
        main->Shell()->Action(item)->trigger();
        // Colors opens the previews dialog on its Contrast page, and Effects opens it on User
        // filter.
        EXPECT_EQ(firstPage, item == QString("mnuImageColors") ? "Contrast" : "User filter");
        ASSERT_EQ(boxes.count(), before + 1);
        EXPECT_EQ(boxes.last().text, "Would you like to save your changes?");
    }
    EXPECT_EQ(saves.count(), 2);
}

// Runs the gsettings tool for one key of the desktop background schema, waits up to ten seconds
// and returns its output trimmed. Strings come back in single quotes, for example 'stretched'. If
// the tool fails, the result is an empty string.
QString gsettingsGet(const char* key)
{
    QProcess p;
    p.start("gsettings", {"get", "org.gnome.desktop.background", key});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST_F(MainRoad, TheWallpaperFromTheToolsMenuAndThePopup)
{
    // These variables are set before start(), so the program takes a GNOME session with the
    // keyfile backend. The gsettings child process inherits the same variables and so reads the
    // same stored values.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    start({picture("a.png", quarters(40, 30))});
    DialogRecorder boxes;
    main->Shell()->Action("TBItem12")->trigger();   // Tools, Set Wallpaper, Stretch
    EXPECT_EQ(boxes.count(), 0) << (boxes.count() ? boxes.last().text.toStdString() : "");
    EXPECT_EQ(gsettingsGet("picture-options"), "'stretched'");
    // The space in the folder name is percent-escaped inside the URI.
    EXPECT_TRUE(gsettingsGet("picture-uri").contains("Pivora%20Wallpaper"));
    // The wallpaper bitmap keeps the picture's full 40 x 30 size.
    const plat::Picture bitmap = plat::decodePicture(TWallpaperCommands::BitmapPath());
    ASSERT_TRUE(bitmap.ok());
    EXPECT_EQ(bitmap.image.size(), QSize(40, 30));

    // The popup's Tile, as a user picks it.
    QMenu* popup = main->Shell()->Menu("popWallpaper");
    ASSERT_NE(popup, nullptr);
    // Triggers the popup's Tile entry by its object name, as the menu itself would.
    for (QAction* item : popup->actions())
        if (item->objectName() == "popTile")
            item->trigger();
    EXPECT_EQ(gsettingsGet("picture-options"), "'wallpaper'");
    plat::Registry reg;
    // Tile also writes TileWallpaper 1 and WallpaperStyle 0 under the wallpaper key.
    ASSERT_TRUE(reg.openKeyReadOnly(TWallPaper::Key()));
    EXPECT_EQ(reg.readString("TileWallpaper"), "1");
    EXPECT_EQ(reg.readString("WallpaperStyle"), "0");
    // The variables are removed so later tests in the same process do not start in a GNOME
    // session.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("GSETTINGS_BACKEND");
    qunsetenv("GSETTINGS_SCHEMA_DIR");
}

TEST_F(MainRoad, AWallpaperStyleThatIsNoNumberOnlyBreaksReadingTile)
{
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    start({picture("a.png", quarters(40, 30))});
    struct Case {
        const char* item;
        QString tile, style, options;    // afterwards; None leaves the style values as they were
    };
    // Stretch, Tile and Centre each overwrite both seeded values. The fourth item expects the
    // seeded "abc" and "7" unchanged, and no gsettings check is made for it.
    const Case cases[] = {
        {"TBItem12", "0", "2", "'stretched'"},
        {"TBItem13", "1", "0", "'wallpaper'"},
        {"TBItem14", "0", "0", "'centered'"},
        {"TBItem16", "abc", "7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        {
            // Before each item both values are seeded with a Tile value that is no number; the
            // block closes the Registry object before the item runs.
            plat::Registry reg;
            ASSERT_TRUE(reg.openKey(TWallPaper::Key(), true));
            reg.writeString("TileWallpaper", "abc");
            reg.writeString("WallpaperStyle", "7");
        }
        DialogRecorder boxes;
        main->Shell()->Action(c.item)->trigger();
        EXPECT_EQ(boxes.count(), 0) << (boxes.count() ? boxes.last().text.toStdString() : "");
        plat::Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly(TWallPaper::Key()));
        EXPECT_EQ(reg.readString("TileWallpaper"), c.tile);
        EXPECT_EQ(reg.readString("WallpaperStyle"), c.style);
        // An empty expected option marks the item that leaves the style alone; for it the
        // Wallpaper value is read and expected empty.
        if (!c.options.isEmpty())
            EXPECT_EQ(gsettingsGet("picture-options"), c.options);
        else
            EXPECT_EQ(reg.readString("Wallpaper"), "");
    }
    // Reading Tile itself still says the value is no number.
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey(TWallPaper::Key(), true));
    reg.writeString("TileWallpaper", "abc");
    // Reading Tile directly on "abc" throws std::runtime_error.
    EXPECT_THROW(TWallPaper().Tile(), std::runtime_error);
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("GSETTINGS_BACKEND");
    qunsetenv("GSETTINGS_SCHEMA_DIR");
}

TEST_F(MainRoad, EditImageKeepsItsMarkAfterAnEditorStarted)
{
    start({picture("a.jpg", quarters(40, 30))});
    // The editor is /bin/true, which exits at once, so each click starts a process and nothing
    // waits on it.
    PivoraOptions.UseBuiltin = 1;
    PivoraOptions.Editor = "/bin/true";
    QAction* edit = shell()->Action("btnEdit");
    QWidget* button = toolButton("tbarMain", "btnEdit");
    ASSERT_TRUE(edit && button && button->isVisible());
    ASSERT_TRUE(edit->isCheckable());
    EXPECT_FALSE(edit->isChecked());
    DialogRecorder boxes;
    // The button is clicked twice, so a second start is checked against the state left by the
    // first.
    for (int click = 1; click <= 2; ++click) {
        ASSERT_TRUE(userClick(button, button->rect().center()));
        // Waits 800 ms for a message box and expects none to appear.
        EXPECT_TRUE(waitUntil([&] { return boxes.count() > 0; }, 800) == false) << boxes.last().text.toStdString();
        // The action is checkable but must be unchecked after each click.
        EXPECT_FALSE(edit->isChecked()) << "after click " << click;
    }
    saveShot(main->grab().toImage(), "edit-image-after-start");
}

} // namespace
