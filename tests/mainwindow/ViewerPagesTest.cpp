// The viewer's extra pages in the real main window (offscreen): the TIFF page strip, the
// animation page's play and speeds, the frame list of "Animated Info", the icon list and its
// saves, the full view and Home, and the spot magnifier (its pixels, panel and window width).
#include "core/PivoraOptions.h"
#include "core/widgets/G32_ProgressBar.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/AnimatedGifTabs.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/FullView.h"
#include "mainwindow/IconsTab.h"
#include "mainwindow/Magnifier.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/PageStrip.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/imaging/Picture.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace testsupport;

// Returns an empty array when the file cannot be opened, so a size check on a missing file fails
// instead of throwing.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture whose every pixel differs from its neighbours, so a shift or a turn shows.
QImage pattern(int w, int h)
{
    // The channels are masked to 0–255, so the pattern repeats only for widths above 36 or heights
    // above 51, far more than the sizes used here.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x * y) & 255));
    return img;
}

// Each test gets a fresh main window, 900 × 700, shown and exposed offscreen, with scaling off and
// the dialog recorder emptied.
class ViewerPagesTest : public SandboxTest {
protected:
    void SetUp() override
    {
        // Cleared before the window is built, and again in TearDown, so no test inherits loaded
        // settings.
        SettingsLoaded = false;
        // Scaling is off, so sizes and pixel positions in the checks below are the picture's own.
        PivoraOptions.Scale = false;
        w = std::make_unique<TfrmMain>();
        w->resize(900, 700);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // A short wait lets the first layout finish before any size is checked.
        QTest::qWait(50);
        // Messages from start-up are dropped, so every count below belongs to the test.
        boxes.clear();
    }
    void TearDown() override
    {
        w.reset();
        SettingsLoaded = false;
    }
    QTabWidget* pages() const { return w->Shell()->Pages(); }
    // Looks the page up by widget, so the answer holds whatever its tab index is.
    bool tabShown(const char* name) const { return pages()->isTabVisible(pages()->indexOf(w->Shell()->Page(name))); }
    QString currentPage() const { return pages()->currentWidget()->objectName(); }
    // Files go into a "files" folder of the sandbox, so the listed folder holds only what each
    // test wrote.
    QString file(const QString& name, const QByteArray& data) const { return sandbox.writeFile("files/" + name, data); }
    void displayFile(const QString& path)
    {
        w->DisplayFile(path);
        settle();
    }
    // Waits up to 10 s for decoding to end; on timeout the test goes on but is marked failed.
    void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !w->PictureDecoding(); }, 10000)); }
    // The folder of path listed, path focused and selected (which displays it).
    void listAndChoose(const QString& path)
    {
        TThumbList* list = w->lvThumbs();
        list->SetFolder(QFileInfo(path).path());
        // Selecting is only possible once filling has ended and the path has a row; until then
        // FindThumbNode may give -1.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Model()->Filling() && list->Model()->FindThumbNode(path) >= 0; }, 10000));
        // Selecting the row is what displays the picture, so settle() follows.
        list->SelectOnly(list->Model()->FindThumbNode(path));
        settle();
    }
    TPageStrip* strip() const { return w->PageStrip(); }
    bool stripDone() const { return !strip()->Loading(); }

    DialogRecorder boxes;
    std::unique_ptr<TfrmMain> w;
};

} // namespace

// ---- TIFF pages ----------------------------------------------------------------------------

TEST_F(ViewerPagesTest, AMultipageTiffListsItsPagesAndShowsTheOneChosen)
{
    QList<QImage> pages5;
    for (int i = 0; i < 5; ++i)
        pages5 << pattern(40 + 10 * i, 30 + 5 * i).mirrored(i % 2, false);
    const QString five = file("five.tif", makeTiff(pages5));
    displayFile(five);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stripDone(); }, 10000));
    EXPECT_TRUE(strip()->TifMView()->isVisible());
    // The strip is expected at a height of 65 pixels.
    EXPECT_EQ(strip()->TifMView()->height(), 65);
    EXPECT_EQ(strip()->Count(), 5);
    EXPECT_EQ(strip()->TifMView()->currentRow(), 0);
    EXPECT_FALSE(strip()->TiffProgress()->isVisible());
    // Once loading has ended the progress bar is hidden and stands at 100.
    EXPECT_EQ(strip()->TiffProgress()->Position(), 100);
    // The first page is displayed when the file opens; a row index into the strip is compared with
    // the same index in pages5.
    EXPECT_EQ(w->Dst()->image().convertToFormat(QImage::Format_RGB32), pages5[0]);
    EXPECT_EQ(boxes.count(), 0);

    // A click on page 3 shows its pixels and size.
    QListWidget* view = strip()->TifMView();
    // A real click in the middle of item 3 is used, so the test goes through the list's selection
    // handling and not only through a direct call.
    const QRect cell = view->visualItemRect(view->item(3));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    settle();
    EXPECT_EQ(w->ImageSizeText(), "70 x 45");
    EXPECT_EQ(w->Dst()->image().convertToFormat(QImage::Format_RGB32), pages5[3]);
    EXPECT_EQ(view->currentRow(), 3);
    // Changing page keeps the displayed file as the TIFF itself.
    EXPECT_EQ(w->DisplayedFile(), five);

    // A TIFF of one page, and a JPEG after the five pages, show no strip.
    displayFile(file("one.tif", makeTiff({pattern(20, 20)})));
    EXPECT_FALSE(strip()->TifMView()->isVisible());
    // The five pages are shown again and the strip waited for, so the JPEG below has to clear a
    // full strip, not an empty one.
    displayFile(five);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stripDone() && strip()->Count() == 5; }, 10000));
    displayFile(file("after.jpg", makeJpeg(pattern(20, 20))));
    EXPECT_FALSE(strip()->TifMView()->isVisible());
    // Leaving the file empties the strip as well as hiding it.
    EXPECT_EQ(strip()->Count(), 0);
}

TEST_F(ViewerPagesTest, ADamagedPageIsReportedOnceAndTheFirstPageStays)
{
    // The fixture builds pages from pattern, the first being 40 × 30, and spoils the third.
    const QByteArray tiff = makeTiffWithDamagedThirdPage(pattern);
    ASSERT_FALSE(tiff.isEmpty());
    const QString path = file("damaged.tif", tiff);
    displayFile(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stripDone(); }, 10000));
    // A short extra wait gives a second message the chance to appear, so the count of one means
    // once.
    QTest::qWait(50);
    // Only the two readable pages before the damaged one are listed.
    EXPECT_EQ(strip()->Count(), 2);
    ASSERT_EQ(boxes.count(), 1) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(boxes.last().text, "Failed to load " + path);
    // The damaged page does not replace the first page in the view.
    EXPECT_EQ(w->Dst()->image().convertToFormat(QImage::Format_RGB32), pattern(40, 30));
}

TEST_F(ViewerPagesTest, TwoThousandPagesFillTheStripAsTheyComeAndANewerPictureStopsIt)
{
    QList<QImage> many;
    for (int i = 0; i < 2000; ++i)
        many << pattern(8, 8);
    displayFile(file("many.tif", makeTiff(many)));
    // The first page is already displayed while the strip still fills.
    EXPECT_EQ(w->Dst()->image().size(), QSize(8, 8));
    // Waiting for 20 entries rather than 2000 shows that pages appear as they are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip()->Count() >= 20; }, 30000));
    // Strip icons are scaled to at most 50 pixels wide.
    EXPECT_LE(strip()->TifMView()->item(10)->icon().availableSizes().value(0).width(), 50);
    // A newer picture must end the loading at once and hide the strip.
    displayFile(file("next.png", makePng(pattern(10, 10))));
    EXPECT_FALSE(strip()->TifMView()->isVisible());
    EXPECT_FALSE(strip()->Loading());
    // Waits so that a page still in flight would have arrived; none may be added after the stop.
    QTest::qWait(200);
    EXPECT_EQ(strip()->Count(), 0);
    EXPECT_EQ(boxes.count(), 0);
}

// ---- animation ---------------------------------------------------------------------------

TEST_F(ViewerPagesTest, TheAnimationPlaysWhileItsPageShowsAndItsSpeedsFollowTheTable)
{
    // Two 30 × 20 frames of a single colour each, red and blue, so every frame change is visible.
    QImage a(30, 20, QImage::Format_Indexed8);
    a.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    a.fill(0);
    QImage b = a;
    b.fill(1);
    // Frame delays are 2 and 0 in the fixture's units; the recorder below sees them as 20 and 0
    // ms.
    const QByteArray gif = makeGif(30, 20, {{a, QPoint(0, 0), 2}, {b, QPoint(0, 0), 0}});
    TAnimatedGifTabs* anim = w->AnimatedGif();
    QList<int> order;
    QList<int> delays;
    // The hook records the order of frames shown and the delay each was given.
    anim->FrameShown = [&](int Index, const QImage&, int DelayMs) {
        order << Index;
        delays << DelayMs;
    };
    displayFile(file("moving.gif", gif));
    EXPECT_EQ(currentPage(), "tabAnimatedGif");
    // The animation panel takes the GIF's height of 20.
    EXPECT_EQ(anim->Panel3()->height(), 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() >= 5; }, 5000));
    // Two frames played in a loop give 0, 1, 0, 1, 0.
    EXPECT_EQ(order.mid(0, 5), QList<int>({0, 1, 0, 1, 0}));
    EXPECT_EQ(delays.mid(0, 2), QList<int>({20, 0}));
    // The picture sits in the middle of the white panel.
    const QLabel* image = anim->ImageAnimate();
    // Only the horizontal centre is compared with the panel's.
    EXPECT_EQ(image->geometry().center().x(), anim->Panel3()->rect().center().x());
    EXPECT_EQ(image->size(), QSize(30, 20));

    // A frame of delay 0 still stays 10 ms; each speed scales the stored delays.
    EXPECT_EQ(anim->FrameInterval(0), 10);
    // The stored 0 is passed on as such, and FrameInterval raises it to 10 ms; 100 stays 100 at
    // normal speed.
    EXPECT_EQ(anim->FrameInterval(100), 100);
    struct Click {
        const char* item;
        int speed;
        bool checked;
    };
    // Each row is a click and the speed and check state expected after it: a second click on a
    // checked item returns to 100 and unchecks it, a click on another item switches directly (400
    // to 200), and MenuItem13 stays checked at 100 however often it is clicked.
    const Click table[] = {
        {"MenuItem12", 50, true},  {"MenuItem12", 100, false}, {"MenuItem14", 200, true},
        {"MenuItem14", 100, false}, {"MenuItem15", 400, true}, {"MenuItem14", 200, true},
        {"MenuItem13", 100, true},  {"MenuItem13", 100, false},
    };
    // At start MenuItem13 and MenuItem11 are checked.
    EXPECT_TRUE(anim->Item("MenuItem13")->isChecked());
    EXPECT_TRUE(anim->Item("MenuItem11")->isChecked());
    for (const Click& c : table) {
        SCOPED_TRACE(c.item);
        anim->Item(c.item)->trigger();
        EXPECT_EQ(anim->Speed(), c.speed);
        EXPECT_EQ(anim->Item(c.item)->isChecked(), c.checked);
    }
    // After the table the 400 item was replaced by later choices and is no longer checked.
    EXPECT_FALSE(anim->Item("MenuItem15")->isChecked());
    EXPECT_EQ(anim->FrameInterval(100), 100);
    // SetSpeed caps the value at 1000.
    anim->SetSpeed(5000);
    EXPECT_EQ(anim->Speed(), 1000);
    anim->SetSpeed(100);
    // After the speed changes the animation is still playing, because its page is still current.
    EXPECT_TRUE(anim->Playing());

    // Another page stops the play; another picture hides the pages.
    pages()->setCurrentWidget(w->Shell()->Page("tabDisplay"));
    EXPECT_FALSE(anim->Playing());
    displayFile(file("still.png", makePng(pattern(10, 10))));
    EXPECT_FALSE(tabShown("tabAnimatedGif"));
    EXPECT_FALSE(anim->Playing());
}

TEST_F(ViewerPagesTest, AnimatedInfoListsTheFramesOnceWhenOpened)
{
    // Three frames, the middle one 6 × 4 at offset (2, 2), so the list shows each frame's own
    // size.
    QImage a(16, 12, QImage::Format_Indexed8);
    a.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    a.fill(0);
    QImage small(6, 4, QImage::Format_Indexed8);
    small.setColorTable(a.colorTable());
    small.fill(1);
    const QString path = file("frames.gif", makeGif(16, 12, {{a, QPoint(0, 0), 5}, {small, QPoint(2, 2), 5}, {a, QPoint(0, 0), 5}}));
    // The GIF is chosen through the thumbnail list, so the frames are not listed until their page
    // is opened.
    listAndChoose(path);
    QListWidget* info = w->AnimatedGif()->mvAnimatedInfo();
    EXPECT_EQ(info->count(), 0);
    pages()->setCurrentWidget(w->Shell()->Page("tabAnimatedInfo"));
    // Opening the page fills the list; items are "Frame n", size and file name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->count() == 3; }, 10000));
    EXPECT_EQ(info->item(0)->text(), "Frame 0\n16 x 12\nframes.gif");
    EXPECT_EQ(info->item(1)->text(), "Frame 1\n6 x 4\nframes.gif");
    // Only the third item's background is checked, against this fixed colour.
    EXPECT_EQ(info->item(2)->background().color(), QColor(0xFA, 0xF8, 0xF3));
    // The first item is kept so a rebuild would show as a different pointer.
    QListWidgetItem* first = info->item(0);
    pages()->setCurrentWidget(w->Shell()->Page("tabAnimatedGif"));
    pages()->setCurrentWidget(w->Shell()->Page("tabAnimatedInfo"));
    // Leaving and reopening the page must not refill the list; the wait would let a refill happen.
    QTest::qWait(100);
    EXPECT_EQ(info->count(), 3);
    EXPECT_EQ(info->item(0), first);   // not made again
    // Another GIF empties it.
    displayFile(file("other.gif", makeGif(16, 12, {{a, QPoint(0, 0), 5}, {small, QPoint(0, 0), 5}})));
    // Displaying another GIF clears the list until its page is opened again.
    EXPECT_EQ(info->count(), 0);
}

// ---- icons -------------------------------------------------------------------------------

TEST_F(ViewerPagesTest, TheIconListShowsEachImageAndSavesTheChosenOnesAsFilesOfTheirOwn)
{
    // A 32 × 32 image of 16 colours, stored at 4 bits per pixel, next to two images stored at 32
    // bits.
    QImage sixteen = makeIndexedImage(32, 32, 16);
    const QByteArray ico = makeIco({{sixteen, 4}, {makeTestImage(48, 48, true), 32}, {makeTestImage(16, 16), 32}});
    const QString path = file("three.ico", ico);
    displayFile(path);
    // An ICO file opens on the icons page.
    EXPECT_EQ(currentPage(), "tabIcons");
    EXPECT_TRUE(tabShown("tabIcons"));
    QListWidget* list = w->IconsTab()->lbIcons();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "32x32, 16-color");
    // Images of 32 bits are described as "256-color" here.
    EXPECT_EQ(list->item(1)->text(), "48x48, 256-color");
    EXPECT_EQ(list->item(2)->text(), "16x16, 256-color");
    // Each item is its image height plus 24: 32 → 56, 48 → 72, 16 → 40.
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 56);
    EXPECT_EQ(list->visualItemRect(list->item(1)).height(), 72);
    EXPECT_EQ(list->visualItemRect(list->item(2)).height(), 40);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The 32 x 32 image is drawn at its size at (2, 2) in its item: its pixels are there.
    const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The corner is the item's top left moved by (2, 2), where the image is drawn at its own size.
    const QPoint corner = list->visualItemRect(list->item(0)).topLeft() + QPoint(2, 2);
    const QImage drawn = shot.copy(QRect(corner, QSize(32, 32)));
    // Handles[0] is the decoded first image; the grab must equal it pixel for pixel.
    EXPECT_EQ(drawn, w->IconsTab()->IconFile().Handles[0].convertToFormat(QImage::Format_RGB32));

    // Nothing chosen: no dialog.
    QStringList asked;
    // The dialog hook records the folder it was offered and returns the next target, or an empty
    // string when none are left.
    QStringList targets;
    w->IconsTab()->SaveIconDlg = [&](const QString& Folder) {
        asked << Folder;
        return targets.isEmpty() ? QString() : targets.takeFirst();
    };
    list->clearSelection();
    // Without a selection the command opens no dialog.
    w->Shell()->Action("popSaveIcons")->trigger();
    EXPECT_TRUE(asked.isEmpty());

    // Two chosen: two dialogs, two files of 22 + S bytes equal to the source's bytes.
    const QString out = sandbox.path("out");
    // The output folder must exist before the hook returns paths in it.
    QDir().mkpath(out);
    targets = {out + "/a.ico", out + "/b.ico"};
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    w->Shell()->Action("popSaveIcons")->trigger();
    ASSERT_EQ(asked.size(), 2);
    // The dialog is offered the folder shown in the folder browser's panel.
    EXPECT_EQ(asked[0], w->FolderBrowser()->Panel2Caption());
    const TIconObj& source = w->IconsTab()->IconFile();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QByteArray saved = readFile(out + (i ? "/b.ico" : "/a.ico"));
        const TIconDirEntry& e = source.Entries[i];
        // 22 is the 6-byte ICO header plus one 16-byte directory entry, then the image bytes.
        ASSERT_EQ(saved.size(), 22 + qsizetype(e.BytesInRes));
        EXPECT_EQ(saved.left(6), QByteArray::fromHex("000001000100"));
        // The first 12 bytes of the entry equal the source's entry i, which starts at 6 + 16 · i
        // in the source file.
        EXPECT_EQ(saved.mid(6, 12), ico.mid(6 + 16 * i, 12));
        // The entry's last four bytes give the image's new offset, 22, little-endian, just after
        // the header.
        EXPECT_EQ(saved.mid(18, 4), QByteArray::fromHex("16000000"));
        // The image bytes are copied unchanged from the source's offset and length.
        EXPECT_EQ(saved.mid(22), ico.mid(qsizetype(e.ImageOffset), qsizetype(e.BytesInRes)));
        // Ours and ImageMagick read it as the image it was.
        const plat::Picture ours = plat::decodePictureData(saved);
        // The program's own decoder must read the saved copy at the entry's size.
        ASSERT_TRUE(ours.ok());
        EXPECT_EQ(ours.image.size(), QSize(e.Width, e.Height));
        const QImage magick = decodeWithImageMagick(saved, "ICO");
        // A null result means ImageMagick could not read it here, so that check is skipped.
        if (!magick.isNull())
            EXPECT_EQ(magick.size(), QSize(e.Width, e.Height));
    }
    EXPECT_EQ(boxes.count(), 0);

    // The first target cannot be written: the second is, and one message names the first.
    asked.clear();
    // The second target is written although the first fails; both dialogs are still shown.
    targets = {out + "/a.ico/c.ico", out + "/d.ico"};   // a.ico is a file, not a folder
    w->Shell()->Action("popSaveIcons")->trigger();
    EXPECT_EQ(asked.size(), 2);
    // d.ico holds the second selected image, entry 1.
    EXPECT_EQ(readFile(out + "/d.ico").size(), 22 + qsizetype(source.Entries[1].BytesInRes));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.contains("c.ico")) << boxes.last().text.toStdString();
    // The one message names only the target that failed.
    EXPECT_FALSE(boxes.last().text.contains("d.ico"));
}

TEST(IconsTab, ACursorsCopyKeepsItsTypeAndABlockNotReadIsNotWritten)
{
    // ResType 2 marks the file as a cursor and must stay 2 in the copy.
    TIconObj cursor;
    cursor.Reserved = 0;
    cursor.ResType = 2;
    cursor.Count = 2;
    TIconDirEntry e;
    e.Width = 8;
    e.Height = 8;
    e.Planes = 3;      // the hotspot
    e.BitCount = 5;
    // Only four image bytes, so the copy is 22 + 4 = 26 bytes.
    e.BytesInRes = 4;
    e.ImageOffset = 38;
    cursor.Entries = {e, e};
    // The second entry's block is empty, as for an image that was not read.
    cursor.Images = {QByteArray("abcd"), QByteArray()};
    const QByteArray copy = TIconsTab::SingleIconFile(cursor, 0);
    ASSERT_EQ(copy.size(), 26);
    EXPECT_EQ(copy.left(6), QByteArray::fromHex("000002000100"));
    // Bytes 10 to 13 are the entry's Planes and BitCount, copied as they were (3 and 5).
    EXPECT_EQ(copy.mid(10, 4), QByteArray::fromHex("03000500"));
    EXPECT_EQ(copy.mid(22), "abcd");
    // An empty block gives an empty result rather than a file with no image.
    EXPECT_TRUE(TIconsTab::SingleIconFile(cursor, 1).isEmpty());
    // An index beyond the entries also gives an empty result.
    EXPECT_TRUE(TIconsTab::SingleIconFile(cursor, 2).isEmpty());
}

TEST_F(ViewerPagesTest, AnIconFileWith65535EntriesInAFewBytesIsListedWithoutHanging)
{
    // The header claims 65535 entries while the data holds only four entries of 16 bytes.
    QByteArray ico = QByteArray::fromHex("00000100ffff");
    ico += QByteArray::fromHex("20201000010004002801000016000000").repeated(4);
    displayFile(file("many.ico", ico));
    QListWidget* list = w->IconsTab()->lbIcons();
    // The test asks only that listing ends and that the count does not exceed the claim.
    EXPECT_LE(list->count(), 65535);
    // A short wait lets any queued work run before the window is destroyed.
    QTest::qWait(50);
}

// ---- full view ---------------------------------------------------------------------------

TEST_F(ViewerPagesTest, ADoubleClickGivesTheFullViewAndHomeRestoresTheLayout)
{
    // A non-picture file next to the photo, so the list also holds a media entry.
    const QString photo = file("photo.png", makePng(pattern(200, 150)));
    file("song.mp3", QByteArray(100, 'x'));
    listAndChoose(photo);
    TThumbList* list = w->lvThumbs();
    QSplitter* splitter = w->findChild<QSplitter*>("splMain");
    // The handle width and the thumbnail bar height are saved to check that Home restores them.
    const int handle = splitter->handleWidth();
    const int barHeight = w->ThumbBar()->height();
    QAbstractItemView* view = list->ActiveView();

    // Media: played, the layout as it was.
    int played = 0;
    // The hook replaces playback and counts its calls.
    w->FullViewer()->PlayMedia = [&] { ++played; };
    const int song = list->Model()->FindThumbNode(QFileInfo(photo).path() + "/song.mp3");
    ASSERT_GE(song, 0);
    list->SelectOnly(song);
    // A single click before the double click selects the row as a user would.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list->Model()->index(song, 0)).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list->Model()->index(song, 0)).center());
    EXPECT_EQ(played, 1);
    // A media file is played once, and the layout does not change to full view.
    EXPECT_FALSE(w->FullView());
    EXPECT_TRUE(pages()->tabBar()->isVisible());
    EXPECT_TRUE(w->ThumbBar()->isVisible());

    const int row = list->Model()->FindThumbNode(photo);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list->Model()->index(row, 0)).center());
    // The photo is displayed by the click, so decoding is waited for before the double click.
    settle();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list->Model()->index(row, 0)).center());
    settle();
    EXPECT_TRUE(w->FullView());
    EXPECT_TRUE(w->FullViewer()->FullViewActive());
    EXPECT_TRUE(w->Shell()->ItemVisible("btnHome"));
    EXPECT_FALSE(pages()->tabBar()->isVisible());
    EXPECT_FALSE(w->ThumbBar()->isVisible());
    // In full view the splitter handle is narrowed to 0.
    EXPECT_EQ(splitter->handleWidth(), 0);
    // The bar height from before is kept so Home can give it back.
    EXPECT_EQ(w->FullViewer()->SavedDockHeight(), barHeight);
    EXPECT_EQ(currentPage(), "tabDisplay");
    EXPECT_EQ(w->DisplayedFile(), photo);
    // The list's selected path stays the photo.
    EXPECT_EQ(list->FSelectedPath, photo);

    // Home leaves full view and restores tab bar, thumbnail bar and handle width.
    w->Shell()->Action("btnHome")->trigger();
    QTest::qWait(50);
    EXPECT_FALSE(w->FullView());
    EXPECT_FALSE(w->FullViewer()->FullViewActive());
    EXPECT_FALSE(w->Shell()->ItemVisible("btnHome"));
    EXPECT_TRUE(pages()->tabBar()->isVisible());
    EXPECT_TRUE(w->ThumbBar()->isVisible());
    EXPECT_EQ(splitter->handleWidth(), handle);
    // The bar height may differ by up to 2 pixels and is given up to 2 s to settle.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(w->ThumbBar()->height() - barHeight) <= 2; }, 2000))
        << w->ThumbBar()->height() << " against " << barHeight;
}

// ---- magnifier ---------------------------------------------------------------------------

TEST(Magnifier, TheSquareShowsTheViewAroundItsFixedPointMagnifiedAndTurned)
{
    // The view is 264 × 264: the 64 × 64 square grown by 100 on every side.
    const QImage view = pattern(64 + 200, 64 + 200);   // the view of R grown by 100
    const QSize r(64, 64);
    // Factor 1, no turn: exactly what lies under the square.
    EXPECT_DOUBLE_EQ(TMagnifier::Factor(0), 1.0);
    // The three values fit 10^(n / 50): 1, about 1.585, and 10.
    EXPECT_NEAR(TMagnifier::Factor(10), 1.5849, 1e-4);
    EXPECT_DOUBLE_EQ(TMagnifier::Factor(50), 10.0);
    EXPECT_EQ(TMagnifier::MagnifiedSquare(view, r, 0, 0, false), view.copy(100, 100, 64, 64));
    // At factor 1 without a turn, interpolation changes nothing.
    EXPECT_EQ(TMagnifier::MagnifiedSquare(view, r, 0, 0, true), view.copy(100, 100, 64, 64));
    // Factor 10: pixel q shows the view at R.topLeft + 100 + (q - 100) / 10.
    const QImage ten = TMagnifier::MagnifiedSquare(view, r, 50, 0, false);
    // For example q = (0, 0): (0.5 − 100) / 10 = −9.95, so view pixel (190, 190); q = (63, 63)
    // gives (196, 196).
    for (const QPoint q : {QPoint(0, 0), QPoint(63, 0), QPoint(37, 52), QPoint(63, 63)}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(q.x()).arg(q.y()).toStdString());
        const QPointF at = QPointF(200, 200) + (QPointF(q) + QPointF(0.5, 0.5) - QPointF(100, 100)) / 10.0;
        EXPECT_EQ(ten.pixel(q), view.pixel(int(std::floor(at.x())), int(std::floor(at.y()))));
    }
    // Rotation 90: pixel q shows the view turned a quarter about the fixed point.
    const QImage turned = TMagnifier::MagnifiedSquare(view, r, 0, 90, false);
    // For q = (10, 50), d = (−89.5, −49.5), so the source is (249.5, 110.5), pixel (249, 110).
    for (const QPoint q : {QPoint(10, 50), QPoint(50, 60)}) {
        const QPointF d = QPointF(q) + QPointF(0.5, 0.5) - QPointF(100, 100);
        // The square turns its content by -90 degrees (Qt's y-down sense): back by +90.
        const QPointF s = QPointF(200, 200) + QPointF(-d.y(), d.x());
        EXPECT_EQ(turned.pixel(q), view.pixel(int(std::floor(s.x())), int(std::floor(s.y()))));
    }
    // What turns in from beyond the grown square is left opaque black.
    EXPECT_EQ(turned.pixel(10, 20), qRgb(0, 0, 0));
    // RingContrast gives 35 at 0 and 3 at 4.
    EXPECT_EQ(TMagnifier::RingContrast(0), 35);
    EXPECT_EQ(TMagnifier::RingContrast(4), 3);
}

TEST_F(ViewerPagesTest, SpotMagnifyShowsThePanelPaintsTheSquareAndGivesTheWidthBack)
{
    const QImage picture = pattern(400, 300);
    displayFile(file("big.png", makePng(picture)));
    plat::ImageView* dst = w->Dst();
    // Scale 1 and nearest sampling, so viewport pixels map one to one onto picture pixels.
    dst->setScale(1.0);
    dst->setResampler(plat::Resampler::Nearest);
    TMagnifier* magnifier = w->Magnifier();
    // Without this call the magnifier button is not enabled for a file displayed directly.
    w->EnableImageCommands(true);   // as a listed picture has them
    QAction* button = w->Shell()->Action("btnMagnifier");
    ASSERT_TRUE(button->isCheckable());
    // The width before the magnifier opens, for the checks at the end.
    const int width = w->width();

    button->trigger();
    EXPECT_TRUE(magnifier->Active());
    EXPECT_TRUE(magnifier->Magnifier1()->isChecked());
    EXPECT_TRUE(magnifier->pnlMagnify()->isVisible());
    // The panel is 129 pixels wide, and the window is widened by exactly that.
    EXPECT_EQ(magnifier->pnlMagnify()->width(), 129);
    EXPECT_EQ(w->width(), width + 129);
    ASSERT_NE(magnifier->Layer(), nullptr);
    // The square is the current selection as well as the layer, which lets the drag below move it.
    EXPECT_EQ(magnifier->Selection(), magnifier->Layer());
    EXPECT_EQ(magnifier->Layer()->Location, QRectF(0, 0, 64, 64));
    EXPECT_EQ(magnifier->MagnOpacity()->value(), 255);
    // The controls open at opacity 255, magnification 10, rotation 0 and interpolation on.
    EXPECT_EQ(magnifier->MagnMagnification()->value(), 10);
    EXPECT_EQ(magnifier->MagnRotation()->value(), 0);
    EXPECT_TRUE(magnifier->MagnInterpolate()->isChecked());

    // Factor 1: inside its frame the square shows what lies under it.
    magnifier->MagnMagnification()->setValue(0);
    // Factor 1 without interpolation, so the square must match the picture under it pixel for
    // pixel.
    magnifier->MagnInterpolate()->setChecked(false);
    QCoreApplication::processEvents();
    QRect r = magnifier->Layer()->ViewportRect(*dst);
    // The picture's top left in viewport coordinates; subtracting it turns a viewport point into a
    // picture point.
    const QPoint origin = dst->frameToViewport().map(QPoint(0, 0));
    QImage shot = dst->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const QPoint p : {QPoint(10, 10), QPoint(40, 30), QPoint(58, 58)})
        EXPECT_EQ(shot.pixel(r.topLeft() + p), picture.pixel(r.topLeft() + p - origin));

    // Opacity 128: half the square over the view (here the same picture, so the same), half
    // through: with a turn the square differs from the view, and the blend lies between.
    magnifier->MagnRotation()->setValue(90);
    magnifier->MagnOpacity()->setValue(128);
    QCoreApplication::processEvents();
    shot = dst->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The expected square is rendered from the same area, grown by 100, that the static test used.
    const QImage square = TMagnifier::MagnifiedSquare(dst->renderArea(r.adjusted(-100, -100, 100, 100)), r.size(), 0, 90, false);
    const QPoint p(30, 20);
    const QRgb under = picture.pixel(r.topLeft() + p - origin);
    const QRgb over = square.pixel(p);
    const QRgb blended = shot.pixel(r.topLeft() + p);
    // The viewport pixel must be the square at 128/255 over the picture at 127/255, within 2 per
    // channel.
    EXPECT_NEAR(qRed(blended), (qRed(over) * 128 + qRed(under) * 127) / 255, 2);
    EXPECT_NEAR(qGreen(blended), (qGreen(over) * 128 + qGreen(under) * 127) / 255, 2);

    // A drag through the rubber band moves the square and repaints it there.
    magnifier->MagnRotation()->setValue(0);
    // Back to factor 1, no turn and full opacity, so after the move the square again equals what
    // lies under it.
    magnifier->MagnOpacity()->setValue(255);
    const QPoint grip = r.center();
    QTest::mousePress(dst->viewport(), Qt::LeftButton, {}, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(50, 40)), dst->viewport()->mapToGlobal(QPointF(grip + QPoint(50, 40))),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The move is sent by hand so that it carries the held left button.
    QCoreApplication::sendEvent(dst->viewport(), &move);
    QTest::mouseRelease(dst->viewport(), Qt::LeftButton, {}, grip + QPoint(50, 40));
    QCoreApplication::processEvents();
    // At scale 1 a drag of (50, 40) moves the square to (50, 40) in picture coordinates.
    EXPECT_EQ(magnifier->Layer()->Location.topLeft(), QPointF(50, 40));
    r = magnifier->Layer()->ViewportRect(*dst);
    shot = dst->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The repaint at the new place is again what lies under the square.
    EXPECT_EQ(shot.pixel(r.topLeft() + QPoint(20, 20)), picture.pixel(r.topLeft() + QPoint(20, 20) - origin));

    // Close: off, the width as before.
    magnifier->SpeedButton1Click();
    // Closing from the panel also unchecks the toolbar button and the menu item.
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(magnifier->Magnifier1()->isChecked());
    EXPECT_FALSE(magnifier->pnlMagnify()->isVisible());
    EXPECT_EQ(magnifier->Layer(), nullptr);
    EXPECT_EQ(w->width(), width);

    // A widening the window manager or the screen's edge cut short is all that is given back.
    button->trigger();
    // Opened at width + 129 and cut back to width + 50, so closing gives back only the 50 pixels
    // gained.
    w->resize(width + 50, w->height());
    button->trigger();
    EXPECT_EQ(w->width(), width);

    // With the window sized by the user it keeps the widening.
    w->SetUserSizedWindow(true);
    button->trigger();
    button->trigger();
    EXPECT_EQ(w->width(), width + 129);
}
