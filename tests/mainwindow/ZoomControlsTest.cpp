// The zoom and scale toolbars on the real main window: the zoom gauge's scale and status text, the
// scale box's choices and pasted texts, the filters, the rotation gauge's turn as the viewer paints
// it (on real pictures, also one pixel wide or high), Reload, the thumbnail list's reset, the
// background colour and its saving, and the extreme zooms.
#include "core/widgets/Options.h"
#include "core/PivoraOptions.h"
#include "core/PreferencesSchema.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ZoomControls.h"
#include "platform/graphics/Colour.h"
#include "platform/registry/Registry.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QAbstractSlider>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using plat::Resampler;

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    // The second field of /proc/self/statm is the resident page count, counted here as pages of
    // 4096 bytes. An unreadable file gives 0.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Compares red, green and blue each within the tolerance and ignores alpha. With the default of
// 40, qRgb(0, 0, 230) counts as blue.
bool near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Checks all nine entries, including the perspective ones.
bool finite(const QTransform& t)
{
    for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
        if (!std::isfinite(v))
            return false;
    return true;
}

QImage solid(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

class ZoomControlsTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        // These globals outlive each window, so they are reset before building one and again in
        // TearDown.
        SettingsLoaded = false;
        PivoraOptions.Scale = false;
        w = std::make_unique<TfrmMain>();
        shell = w->Shell();
        z = w->ZoomControls();
        ASSERT_NE(z, nullptr);
        // Counts each redisplay asked for by the controls. It then shows the file through the
        // window and waits for the decode, so each check sees the final scale and text.
        z->DisplayFile = [this](const QString& path) {
            ++displays;
            w->DisplayFile(path);
            settle();
        };
        combo = z->ScaleCombo();
        edit = combo->lineEdit();
    }
    void TearDown() override
    {
        w.reset();
        SettingsLoaded = false;
        PivoraOptions.Scale = false;
    }
    plat::ImageView* view() const { return w->Dst(); }
    // Shows a PNG of the picture through the window, as a chosen file is shown.
    QString display(const QImage& picture, const QString& name = QStringLiteral("shown.png"))
    {
        // Writes the picture as a PNG into the sandbox and shows it the way a chosen file is
        // shown. This goes through the window directly, so it does not count in displays.
        const QString path = sandbox.writeFile(name, testsupport::makePng(picture));
        w->DisplayFile(path);
        settle();
        return path;
    }
    // The picture's decode runs on a worker; its display ends when the decode arrives.
    void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !w->PictureDecoding(); }, 10000)); }
    // The caption of status panel 2, where the zoom and scale texts appear.
    QString panel2() const { return w->StatusBar()->Panel(2)->Caption(); }
    // The user picks an item of the scale box.
    void choose(const QString& item)
    {
        // Needs the item's exact text, including its leading spaces.
        const int index = combo->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        combo->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, so the user's choice is completed by
        // hand. The ScaleBox test shows that setting the index alone changes nothing.
        emit combo->activated(index);
    }
    // The edit field's paste command over the whole text.
    void paste(const QString& text)
    {
        // Goes through the clipboard and the edit field's paste over a full selection, so the text
        // changes without any item being activated.
        QGuiApplication::clipboard()->setText(text);
        edit->selectAll();
        edit->paste();
    }
    void trigger(const char* item) { shell->Action(QString::fromLatin1(item))->trigger(); }
    // The viewer as painted over a rectangle in picture (frame) coordinates.
    QImage render(const QRectF& frameRect) const
    {
        // Maps the frame rectangle to viewport pixels and rounds it outward before painting that
        // area.
        const QRect r = view()->frameToViewport().mapRect(frameRect).toAlignedRect();
        return view()->renderArea(r).convertToFormat(QImage::Format_RGB32);
    }

    testsupport::DialogRecorder boxes;
    std::unique_ptr<TfrmMain> w;
    TMainShell* shell = nullptr;
    TZoomControls* z = nullptr;
    QComboBox* combo = nullptr;
    QLineEdit* edit = nullptr;
    // Redisplays asked for by the controls; see the hook in SetUp.
    int displays = 0;
};

} // namespace

TEST_F(ZoomControlsTest, ControlsAsBuilt)
{
    QAbstractSlider* zoom = z->Zoombar();
    // Zoom positions run from -200 to 200, with a page step of 20.
    EXPECT_EQ(zoom->minimum(), -200);
    EXPECT_EQ(zoom->maximum(), 200);
    EXPECT_EQ(zoom->pageStep(), 20);
    EXPECT_EQ(zoom->value(), 0);
    EXPECT_EQ(zoom->toolTip(), "Zoom Image");
    QAbstractSlider* rotate = z->RotateBar();
    EXPECT_EQ(rotate->minimum(), -360);
    EXPECT_EQ(rotate->maximum(), 360);
    EXPECT_EQ(rotate->value(), 0);
    EXPECT_EQ(rotate->toolTip(), "Rotate Image");
    EXPECT_EQ(combo->currentText(), "100%");
    QStringList filters;
    for (int i = 0; i < z->cbFilter()->count(); ++i)
        filters << z->cbFilter()->itemText(i);
    // The filters in box order, with Linear chosen at start and the antialias switch on.
    EXPECT_EQ(filters, (QStringList{"Linear", "Nearest", "Spline", "Lanczos", "Mitchell"}));
    EXPECT_EQ(z->cbFilter()->currentText(), "Linear");
    EXPECT_TRUE(shell->ItemChecked("btnLinear"));
    EXPECT_EQ(view()->resampler(), Resampler::Linear);
    for (const char* item : {"btnZoomIn", "btnZoomOut", "mnuZoomIn", "mnuZoomOut", "btnRotateLeft", "btnRotateRight",
                             "mnuRotateLeft", "mnuRotateRight", "btn90DegRight", "btnReload", "btnLinear", "popBackgroundColor"})
        EXPECT_TRUE(shell->ItemEnabled(item)) << item;
    EXPECT_EQ(shell->Action("btnRotateLeft")->toolTip(), "Rotate image counter clockwise");
    EXPECT_EQ(shell->Action("btnReload")->toolTip(), "Reload Image");
    // The popup with "Background Color" is the viewer's context menu.
    EXPECT_EQ(view()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(ZoomControlsTest, ZoomGaugeScaleAndStatusText)
{
    view()->setImage(solid(300, 200, qRgb(9, 9, 9)));
    struct Case {
        int position;
        double scale;
        const char* text;
    };
    // The scale is 10 to the power position / 100. Position 50 gives 3.16228, so 300 x 3.16228 =
    // 948.7 shows as 949 and 200 x 3.16228 = 632.5 as 632. Position -37 gives 0.42658, so 128 x 85
    // after rounding 127.97 and 85.3.
    const Case cases[] = {{-200, 0.01, "Zoom 3 x 2"}, {100, 10, "Zoom 3000 x 2000"}, {200, 100, "Zoom 30000 x 20000"},
                          {0, 1, "Zoom 300 x 200"}, {50, 3.16228, "Zoom 949 x 632"}, {-37, 0.42658, "Zoom 128 x 85"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        z->Zoombar()->setValue(c.position);
        // A ratio, so the same tolerance holds at 0.01 and at 100.
        EXPECT_NEAR(view()->scale() / c.scale, 1.0, 1e-5);
        EXPECT_EQ(panel2(), c.text);
        EXPECT_FALSE(w->StatusBar()->Panel(2)->Bold());
    }
    // Each zoom command moves the gauge by 1: 199 goes to 200, the limit holds at 200, and two
    // steps out give 198.
    z->Zoombar()->setValue(199);
    trigger("btnZoomIn");
    EXPECT_EQ(z->Zoombar()->value(), 200);
    trigger("mnuZoomIn");   // at the end of the range nothing changes
    EXPECT_EQ(z->Zoombar()->value(), 200);
    EXPECT_DOUBLE_EQ(view()->scale(), 100);
    trigger("mnuZoomOut");
    trigger("btnZoomOut");
    EXPECT_EQ(z->Zoombar()->value(), 198);
    // The lower end holds the same way, at a scale of 0.01.
    z->Zoombar()->setValue(-200);
    trigger("btnZoomOut");
    EXPECT_EQ(z->Zoombar()->value(), -200);
    EXPECT_DOUBLE_EQ(view()->scale(), 0.01);
    EXPECT_EQ(shell->Action("mnuZoomIn")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(shell->Action("mnuZoomOut")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
}

// Each step changes the scale box as the user would; the state carries from one step to the next.
TEST_F(ZoomControlsTest, ScaleBoxChoicesAndTexts)
{
    // The window's options dialog. Building it makes it the global frmOptions, which the next line
    // checks.
    TfrmOptions options(w->Settings());
    ASSERT_EQ(frmOptions, &options);
    int preferenceHandlerRuns = 0;
    // Counts runs of the preferences' viewer-scale handler. The steps check that the fit box is
    // set without running it.
    options.OnViewerScale = [&](bool) {
        ++preferenceHandlerRuns;
        return false;
    };
    display(solid(300, 200, qRgb(50, 60, 70)));
    enum Kind { Choose, Paste };
    struct Step {
        Kind kind;
        const char* input;
        double scale;
        const char* text;      // the box's text afterwards
        const char* panel;     // status panel 2 afterwards
        bool fit;              // fit to the window (the preferences' box, no scroll bars)
        int displays;          // times the file is shown again
    };
    // Inputs above 2000%, below 1%, zero, negative, non-numeric or overflowing keep the old scale
    // and restore its text, yet still show the file once. Spaces are dropped, so " 3 5 %" gives
    // 35%. A bare "%" leaves the text and shows nothing. Pasting "100%" at 75% turns fit on and
    // keeps the panel text.
    const Step steps[] = {
        {Choose, "  200%", 2, "200%", "Scale 600 x 400", false, 1},
        {Paste, "5000%", 2, "200%", "Scale 600 x 400", false, 1},
        {Paste, "abc", 2, "200%", "Scale 600 x 400", false, 1},
        {Paste, "0%", 2, "200%", "Scale 600 x 400", false, 1},
        {Paste, "-5%", 2, "200%", "Scale 600 x 400", false, 1},
        {Paste, "1%", 0.01, "1%", "Scale 3 x 2", false, 1},
        {Paste, "2000%", 20, "2000%", "Scale 6000 x 4000", false, 1},
        {Paste, " 3 5 %", 0.35, "35%", "Scale 105 x 70", false, 1},
        {Paste, "99999999999%", 0.35, "35%", "Scale 105 x 70", false, 1},
        {Paste, "%", 0.35, "%", "Scale 105 x 70", false, 0},   // nothing left: stops before the scale
        {Choose, "  100%", 1, "100%", "Scale 300 x 200", false, 1},
        {Choose, "    75%", 0.75, "75%", "Scale 225 x 150", false, 1},
        {Paste, "100%", 1, "100%", "Scale 225 x 150", true, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.input);
        const int before = displays;
        if (s.kind == Choose)
            choose(s.input);
        else
            paste(s.input);
        EXPECT_DOUBLE_EQ(view()->scale(), s.scale);
        EXPECT_EQ(combo->currentText(), s.text);
        EXPECT_EQ(panel2(), s.panel);
        EXPECT_EQ(PivoraOptions.Scale, s.fit);
        EXPECT_EQ(options.cbScaleImage->isChecked(), s.fit);
        EXPECT_EQ(view()->horizontalScrollBarPolicy(), s.fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        EXPECT_EQ(displays - before, s.displays);
        // The caret is checked only after a redisplay without fit.
        if (s.displays && !s.fit) {
            // The caret stands before the "%".
            EXPECT_EQ(edit->cursorPosition(), int(qstrlen(s.text)) - 1);
        }
        EXPECT_EQ(preferenceHandlerRuns, 0) << "the preferences' box is set without running its handler";
    }
    // The initial text fits without switching the zoom off.
    for (const char* item : {"Zoombar", "mnuZoomIn", "mnuZoomOut"})
        EXPECT_TRUE(shell->ItemEnabled(item)) << item;

    // Best fit, starting from a scale of 3, gives 1 for this picture. It also switches the zoom
    // gauge and its menu items off.
    view()->setScale(3);
    choose("Best fit in window");
    EXPECT_DOUBLE_EQ(view()->scale(), 1);
    EXPECT_TRUE(PivoraOptions.Scale);
    EXPECT_TRUE(options.cbScaleImage->isChecked());
    EXPECT_EQ(view()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (const char* item : {"Zoombar", "mnuZoomIn", "mnuZoomOut"})
        EXPECT_FALSE(shell->ItemEnabled(item)) << item;
    // The toolbar's zoom-in button stays on while the menu items are off.
    EXPECT_TRUE(shell->ItemEnabled("btnZoomIn"));

    const int before = displays;
    // Choosing a percentage leaves fit, turns the scroll bars back to as-needed and shows the file
    // once.
    choose("    50%");
    EXPECT_EQ(displays - before, 1);
    EXPECT_DOUBLE_EQ(view()->scale(), 0.5);
    EXPECT_EQ(combo->currentText(), "50%");
    EXPECT_FALSE(PivoraOptions.Scale);
    EXPECT_FALSE(options.cbScaleImage->isChecked());
    EXPECT_EQ(view()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    for (const char* item : {"Zoombar", "mnuZoomIn", "mnuZoomOut"})
        EXPECT_FALSE(shell->ItemEnabled(item)) << item << " stays off until the image commands switch it on";
    EXPECT_EQ(preferenceHandlerRuns, 0);
    // Choosing an item from code (as the image commands do) runs nothing.
    combo->setCurrentIndex(4);
    EXPECT_DOUBLE_EQ(view()->scale(), 0.5);
    EXPECT_EQ(displays - before, 1);
}

TEST_F(ZoomControlsTest, ScaleBoxIgnoresTypingAndShowsNothingBeforeAFile)
{
    // Before any file the scale still changes, but nothing is shown and the panel gives 0 x 0.
    choose("  300%");
    EXPECT_EQ(displays, 0) << "no file shown yet";
    EXPECT_DOUBLE_EQ(view()->scale(), 3);
    EXPECT_EQ(panel2(), "Scale 0 x 0");
    // Keys typed into the box or its edit field, including Backspace and Return, leave the text at
    // 300%.
    for (QWidget* target : {static_cast<QWidget*>(combo), static_cast<QWidget*>(edit)}) {
        QTest::keyClicks(target, "12a%");
        QTest::keyClick(target, Qt::Key_Backspace);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(combo->currentText(), "300%");
    }
    // The box keeps its 11 built-in items.
    EXPECT_EQ(combo->count(), 11) << "nothing typed becomes an item";
    EXPECT_DOUBLE_EQ(view()->scale(), 3);
    // The edit field's delete command empties the text: that stops before the scale.
    edit->selectAll();
    edit->del();
    EXPECT_EQ(combo->currentText(), "");
    EXPECT_DOUBLE_EQ(view()->scale(), 3);
}

TEST_F(ZoomControlsTest, FilterBoxAndAntialiasSwitch)
{
    struct Case {
        const char* item;
        Resampler resampler;
    };
    // The cases end on Linear and then Lanczos, so the box shows Lanczos when the switch is tried.
    const Case cases[] = {{"Nearest", Resampler::Nearest}, {"Spline", Resampler::Spline}, {"Lanczos", Resampler::Lanczos},
                          {"Mitchell", Resampler::Mitchell}, {"Linear", Resampler::Linear}, {"Lanczos", Resampler::Lanczos}};
    QComboBox* filter = z->cbFilter();
    for (const Case& c : cases) {
        const int index = filter->findText(c.item);
        filter->setCurrentIndex(index);
        emit filter->activated(index);
        EXPECT_EQ(view()->resampler(), c.resampler) << c.item;
        // The switch stays checked whichever filter is chosen.
        EXPECT_TRUE(shell->ItemChecked("btnLinear"));
    }
    // Switching off gives Nearest, and switching on gives Linear, not the Lanczos still in the
    // box.
    trigger("btnLinear");
    EXPECT_FALSE(shell->ItemChecked("btnLinear"));
    EXPECT_EQ(view()->resampler(), Resampler::Nearest);
    EXPECT_EQ(filter->currentText(), "Lanczos") << "the box and the switch do not follow each other";
    trigger("btnLinear");
    EXPECT_EQ(view()->resampler(), Resampler::Linear);
    EXPECT_EQ(filter->currentText(), "Lanczos");
}

TEST_F(ZoomControlsTest, QuarterTurnAndRotateButtons)
{
    view()->setImage(solid(20, 10, qRgb(1, 2, 3)));
    // A quarter turn adds 90 and subtracts 360 when the sum passes 180. So 100 gives 190 and then
    // -170, and 180 gives -90, while -360 gives -270 unchanged.
    const std::pair<int, int> cases[] = {{100, -170}, {90, 180}, {0, 90}, {-360, -270}, {180, -90}, {-91, -1}};
    QAbstractSlider* bar = z->RotateBar();
    for (const auto& [from, to] : cases) {
        bar->setValue(from);
        trigger("btn90DegRight");
        EXPECT_EQ(bar->value(), to) << from;
        // The painted transform is RotateToFitTransform at the gauge's value negated.
        EXPECT_EQ(view()->paintTransform(), TZoomControls::RotateToFitTransform(20, 10, -to));
    }
    bar->setValue(0);
    // The two left commands step by -1 each and the right one by +1. At 360 the right command
    // changes nothing.
    trigger("btnRotateLeft");
    trigger("mnuRotateLeft");
    EXPECT_EQ(bar->value(), -2);
    trigger("btnRotateRight");
    EXPECT_EQ(bar->value(), -1);
    EXPECT_EQ(view()->paintTransform(), TZoomControls::RotateToFitTransform(20, 10, 1));
    bar->setValue(360);
    trigger("mnuRotateRight");
    EXPECT_EQ(bar->value(), 360);
    EXPECT_EQ(shell->Action("mnuRotateLeft")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
}

// Positive angles turn counter-clockwise on screen: the gauge to the left turns that way.
TEST_F(ZoomControlsTest, TurnDirectionOnAThreePixelRow)
{
    const QRgb kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 255, 0), kRed = qRgb(255, 0, 0);
    QImage row(3, 1, QImage::Format_RGB32);
    row.setPixel(0, 0, kBlue);
    row.setPixel(1, 0, kGreen);
    row.setPixel(2, 0, kRed);
    view()->setImage(row);
    view()->setBackground(Qt::black);
    z->Zoombar()->setValue(100);   // 10 device pixels a picture pixel
    // Frame rectangle (-1, -2) .. (4, 3): 50 x 50 device pixels.
    const QRectF area(-1, -2, 5, 5);
    // Maps frame coordinates to a pixel of the 50 x 50 shot; (1.5, -0.5) gives (25, 15).
    const auto at = [](const QImage& img, double fx, double fy) { return img.pixel(int((fx + 1) * 10), int((fy + 2) * 10)); };

    z->RotateBar()->setValue(-90);   // RotateToFit(90)
    QImage shot = render(area);
    // The turn is about the row's centre (1.5, 0.5). The row becomes a column at x 1.5, and (0.5,
    // 0.5) falls outside it, on the black background.
    EXPECT_TRUE(near(at(shot, 1.5, -0.5), kRed)) << "the right pixel ends at the top";
    EXPECT_TRUE(near(at(shot, 1.5, 0.5), kGreen));
    EXPECT_TRUE(near(at(shot, 1.5, 1.5), kBlue));
    EXPECT_TRUE(near(at(shot, 0.5, 0.5), qRgb(0, 0, 0)));

    z->RotateBar()->setValue(90);    // RotateToFit(-90): clockwise
    shot = render(area);
    EXPECT_TRUE(near(at(shot, 1.5, 1.5), kRed));
    EXPECT_TRUE(near(at(shot, 1.5, -0.5), kBlue));
    EXPECT_EQ(view()->image(), row) << "the held picture is never turned";
}

// A quarter turn of a 400 x 200 picture: about 100 x 200, centred, in the unchanged box.
TEST_F(ZoomControlsTest, QuarterTurnShrinksIntoTheSameBox)
{
    const QRgb kPicture = qRgb(0, 160, 0), kBack = qRgb(255, 0, 255);
    view()->setImage(solid(400, 200, kPicture));
    view()->setBackground(kBack);
    z->RotateBar()->setValue(-90);
    // Paints the picture's own 400 x 200 frame, which is also the size of the shot.
    const QImage shot = render(QRectF(0, 0, 400, 200));
    ASSERT_EQ(shot.size(), QSize(400, 200));
    int left = 400, right = -1, top = 200, bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGreen(shot.pixel(x, y)) > 80 && qRed(shot.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Turned, 400 x 200 becomes 200 x 400, and halved to fit 200 high it is 100 x 200, centred at
    // (200, 100).
    EXPECT_NEAR(right - left + 1, 100, 2);
    EXPECT_NEAR(bottom - top + 1, 200, 1);
    EXPECT_NEAR((left + right + 1) / 2.0, 200, 1);
    EXPECT_NEAR((top + bottom + 1) / 2.0, 100, 1);
    EXPECT_EQ(view()->image().size(), QSize(400, 200));
    // x 10 lies left of the band from 150 to 250, so it is background; the centre is picture.
    EXPECT_EQ(shot.pixel(10, 100), kBack);
    EXPECT_EQ(shot.pixel(200, 100), kPicture);
}

// One pixel wide or high: no extent along an axis, so no factor from it; the transform stays usable.
TEST_F(ZoomControlsTest, ThinPicturesTurnWithoutBreakingTheTransform)
{
    const QRgb kPicture = qRgb(200, 30, 30);
    for (const QSize size : {QSize(1, 1), QSize(1, 9), QSize(9, 1), QSize(2, 1)}) {
        view()->setImage(solid(size.width(), size.height(), kPicture));
        view()->setBackground(Qt::black);
        // Quarter and half turns, one degree, 45 degrees and zero, for every thin size.
        for (const int position : {-90, 1, 0, -45, 90, 180}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(size.width()).arg(size.height()).arg(position).toStdString());
            z->RotateBar()->setValue(position);
            const QTransform t = view()->paintTransform();
            EXPECT_TRUE(finite(t));
            EXPECT_TRUE(t.isInvertible()) << "the viewer draws nothing for a broken transform";
            const QPointF centre(size.width() / 2.0, size.height() / 2.0);
            // The centre maps to itself, within 1e-9.
            EXPECT_LT(QLineF(t.map(centre), centre).length(), 1e-9) << "turned about its centre";
            // A half-pixel square around the centre, whose middle must show the picture's colour
            // within 60.
            const QImage shot = render(QRectF(centre - QPointF(0.25, 0.25), QSizeF(0.5, 0.5)));
            ASSERT_FALSE(shot.isNull());
            EXPECT_TRUE(near(shot.pixel(shot.width() / 2, shot.height() / 2), kPicture, 60));
        }
    }
    // Direct calls, including an empty 0 x 0 size, must give finite entries.
    for (const double alpha : {0.0, 90.0, -90.0, 45.0})
        for (const QSize size : {QSize(1, 1), QSize(1, 5), QSize(5, 1), QSize(0, 0)})
            EXPECT_TRUE(finite(TZoomControls::RotateToFitTransform(size.width(), size.height(), alpha)));
}

// Turning never touches the held picture: however often it turns, back at 0 it shows what a single
// turn to 0 shows, and Reload shows the file's own pixels again.
TEST_F(ZoomControlsTest, TurnsAreLosslessAndReloadResets)
{
    const QImage picture = testsupport::makeTestImage(60, 40).convertToFormat(QImage::Format_RGB32);
    const QString path = display(picture);
    const QImage original = view()->image();
    // The displayed picture matches the source exactly before any turn.
    ASSERT_EQ(testsupport::comparePixels(original, picture).max, 0);
    const QRectF frame(0, 0, 60, 40);

    // Turning to 1 and back gives the reference painting at 0.
    z->RotateBar()->setValue(1);
    z->RotateBar()->setValue(0);
    const QImage atZeroOnce = render(frame);
    // Four quarter turns return to 0: 90, 180, -90, then 0.
    for (int i = 0; i < 4; ++i)
        trigger("btn90DegRight");
    EXPECT_EQ(z->RotateBar()->value(), 0);
    for (int i = 0; i < 37; ++i)
        trigger("btnRotateRight");
    for (int i = 0; i < 37; ++i)
        trigger("btnRotateLeft");
    EXPECT_EQ(z->RotateBar()->value(), 0);
    // Pixel for pixel equal, so no turn leaves anything behind in what is painted.
    EXPECT_EQ(testsupport::comparePixels(render(frame), atZeroOnce).max, 0);
    EXPECT_EQ(view()->image(), original);

    z->Zoombar()->setValue(50);
    z->RotateBar()->setValue(30);
    // Reload resets both gauges and the scale, and shows the file once through the hook.
    trigger("btnReload");
    EXPECT_EQ(z->Zoombar()->value(), 0);
    EXPECT_EQ(z->RotateBar()->value(), 0);
    EXPECT_DOUBLE_EQ(view()->scale(), 1);
    EXPECT_EQ(panel2(), "Zoom 60 x 40");
    EXPECT_EQ(displays, 1);
    EXPECT_EQ(w->DisplayedFile(), path);
    EXPECT_EQ(testsupport::comparePixels(render(frame), picture).max, 0) << "the file shown again, unturned";
}

TEST_F(ZoomControlsTest, ReloadWithoutAFileOnlyResetsTheGauges)
{
    // No file shown, so Reload only resets the gauges and asks for no display.
    view()->setImage(solid(10, 10, qRgb(1, 1, 1)));
    z->Zoombar()->setValue(-20);
    z->RotateBar()->setValue(-20);
    trigger("btnReload");
    EXPECT_EQ(z->Zoombar()->value(), 0);
    EXPECT_EQ(z->RotateBar()->value(), 0);
    EXPECT_EQ(displays, 0);
}

TEST_F(ZoomControlsTest, ChoosingAnotherFileResetsBothGauges)
{
    const QString folder = sandbox.path("pictures");
    QDir().mkpath(folder);
    sandbox.writeFile("pictures/a.png", testsupport::makePng(solid(30, 20, qRgb(10, 10, 10))));
    sandbox.writeFile("pictures/b.png", testsupport::makePng(solid(50, 40, qRgb(90, 90, 90))));
    TThumbList* list = w->lvThumbs();
    list->SetFolder(folder);
    // Waits until the list has finished filling with both files.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !list->Model()->Filling() && list->Model()->rowCount() == 2; }, 10000));
    // Selecting a row shows its file; settle waits for the decode.
    list->SelectOnly(0);
    settle();
    z->Zoombar()->setValue(30);
    z->RotateBar()->setValue(-40);
    list->SelectOnly(1);
    settle();
    EXPECT_EQ(z->Zoombar()->value(), 0);
    EXPECT_EQ(z->RotateBar()->value(), 0);
    EXPECT_DOUBLE_EQ(view()->scale(), 1);
    EXPECT_EQ(view()->image().size(), QSize(50, 40));
    EXPECT_TRUE(view()->paintTransform().isIdentity()) << "the new picture is shown unturned";
}

TEST_F(ZoomControlsTest, BackgroundColourIsSavedOnceTheSettingsAreLoaded)
{
    // Needed because the save hook below writes through frmOptions.
    TfrmOptions options(w->Settings());
    int saves = 0;
    // Counts saves and writes through the options dialog.
    w->OnSaveSettings = [&] {
        ++saves;
        frmOptions->SaveSettings();
    };
    QColor offered;
    std::optional<QColor> answer = QColor(10, 20, 30);
    // Stands in for the colour dialog. It records the colour offered and returns answer; nullopt
    // stands for Cancel.
    z->ColorDialog1 = [&](const QColor& initial) {
        offered = initial;
        return answer;
    };
    // Reads the saved "Display Back" DWORD under ImageOptions, or nullopt if the key cannot be
    // opened.
    const auto stored = [] {
        plat::Registry reg;
        return reg.openKeyReadOnly(kPreferencesKey + QStringLiteral("\\ImageOptions"))
                   ? reg.dwordValue(QStringLiteral("Display Back"))
                   : std::nullopt;
    };
    const QColor start = view()->background();

    // Before the settings are loaded, the colour is applied all the same.
    trigger("popBackgroundColor");
    EXPECT_EQ(offered, start);
    EXPECT_EQ(view()->background(), QColor(10, 20, 30));
    EXPECT_EQ(saves, 0) << "before the settings are loaded nothing is saved";

    SettingsLoaded = true;
    answer = QColor(40, 50, 60);
    trigger("popBackgroundColor");
    EXPECT_EQ(offered, QColor(10, 20, 30));
    EXPECT_EQ(view()->background(), QColor(40, 50, 60));
    EXPECT_EQ(saves, 1);
    // The saved value is the colour as plat::rgbColour gives it.
    EXPECT_EQ(stored(), std::optional<uint32_t>(uint32_t(plat::rgbColour(40, 50, 60))));

    answer = std::nullopt;   // Cancel
    trigger("popBackgroundColor");
    EXPECT_EQ(view()->background(), QColor(40, 50, 60));
    EXPECT_EQ(saves, 1);

    // The next picture shown keeps the chosen colour, saved or not.
    w->OnSaveSettings = nullptr;
    answer = QColor(70, 80, 90);
    trigger("popBackgroundColor");
    // A new picture keeps the colour chosen last, here without a save hook.
    display(solid(8, 8, qRgb(1, 2, 3)));
    EXPECT_EQ(view()->background(), QColor(70, 80, 90));
}

// The smallest and largest zoom, also turned, on a single pixel and on a very wide picture: painted
// without failing and without memory growing with the scale.
TEST_F(ZoomControlsTest, ExtremeZoomsStayBounded)
{
    // A fixed 400 x 300 viewport, so every shot has the same size.
    view()->resize(400, 300);
    const qint64 start = residentBytes();
    // At zoom 200, which is a scale of 100, the wide picture would be 3,000,000 x 20,000. A full
    // RGB32 buffer of that size is 240 GB, far above the 200 MiB growth allowed at the end.
    for (const QSize size : {QSize(1, 1), QSize(30000, 200)}) {
        view()->setImage(solid(size.width(), size.height(), qRgb(120, 30, 30)));
        // 137 gives a scale of 10 to the power 1.37, about 23.4; 200 comes back after the smallest
        // zoom.
        for (const int zoom : {200, -200, 137, 200}) {
            for (const int turn : {0, -45, -90}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 zoom %3 turn %4").arg(size.width()).arg(size.height()).arg(zoom).arg(turn).toStdString());
                z->Zoombar()->setValue(zoom);
                z->RotateBar()->setValue(turn);
                QScrollBar* h = view()->horizontalScrollBar();
                // Scrolls to the far right, so the painted area covers the picture's far end.
                h->setValue(h->maximum());
                const QImage shot = view()->renderArea(QRect(0, 0, 400, 300));
                EXPECT_EQ(shot.size(), QSize(400, 300));
            }
        }
        z->Zoombar()->setValue(200);
        // At a scale of 100 the panel gives 100 x 100 for one pixel and 3000000 x 20000 for the
        // wide picture.
        EXPECT_EQ(panel2(), QStringLiteral("Zoom %1 x %2").arg(size.width() * 100).arg(size.height() * 100));
    }
    // 200 << 20 is 200 MiB.
    EXPECT_LT(residentBytes() - start, qint64(200) << 20);
}
