// The capture page and its instructions without a display: what the items say there, the
// instructions' file and their "do not show again" setting, the toolbar's state, and the reader of
// the instruction files on good and damaged input.
#include "platform/office/RtfText.h"
#include "platform/registry/Registry.h"
#include "platform/viewer/EditableImageView.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/Sandbox.h"
#include "tools/CaptureHost.h"
#include "tools/CaptureInstructions.h"
#include "tools/CaptureTabs.h"
#include "tools/ScreenCapture.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testsupport::DialogRecorder;

namespace {

class FakeCaptureHost : public ICaptureHost {
public:
    FakeCaptureHost() { new QVBoxLayout(&body); }
    QWidget* PageBody() const override { return const_cast<QWidget*>(&body); }
    void AddToolbar(QToolBar* Bar) override { bar.reset(Bar); }
    void ShowCapturePage() override { ++shown; }
    void CloseCapturePage() override { ++closed; }
    void EnableImageCommands(bool Enable) override { imageCommands = Enable; }
    bool ViewerHasPicture() const override { return true; }
    void SetSizeText(const QString& Text) override { sizeText = Text; }
    void AddThumbNode(const QString&) override {}
    void HideMain() override { ++hidden; }
    void ShowMain() override { ++mainShown; }
    QList<QWidget*> OwnWindows() const override { return {}; }
    QWidget* MainWidget() const override { return nullptr; }

    QWidget body;
    std::unique_ptr<QToolBar> bar;
    int shown = 0, closed = 0, hidden = 0, mainShown = 0;
    bool imageCommands = true;
    QString sizeText;
};

struct Page {
    FakeCaptureHost host;
    TfrmScreenCapture frame;
    TfrmCaptureInstructions instructions;
    TCaptureTabs tabs{host, frame, instructions};
};

bool suppressedValue(const QString& name)
{
    plat::Registry reg;
    return reg.openKeyReadOnly("Software\\Pivora\\Preferences\\General") && reg.valueExists(name) && reg.readBool(name);
}

} // namespace

class CaptureTest : public testsupport::SandboxTest {};

// Without X11 every capture item says so and hides nothing.
TEST_F(CaptureTest, WithoutX11TheItemsSaySoAndTheWindowStays)
{
    Page page;
    DialogRecorder boxes;
    page.tabs.mnuCaptureDeskTopClick();
    page.tabs.mnuCaptureObjectClick();
    page.tabs.mnuCaptureAreaClick();
    EXPECT_EQ(boxes.texts(), QStringList(3, "Screen capture needs an X11 display."));
    EXPECT_EQ(page.host.hidden, 0);
    EXPECT_EQ(page.tabs.pcScreenCapture()->count(), 0);
    EXPECT_FALSE(page.frame.FRunning);
}

// The toolbar: the edit and save items off until a capture, the captions of Undo and Redo, the
// items that carry no action, Close back to "Display" with the image commands.
TEST_F(CaptureTest, ToolbarFollowsTheActiveTabsProcessor)
{
    Page page;
    page.tabs.EnableCaptureMenus(false);
    for (const char* name : {"mnuSCundo", "mnuSCcopy", "mnuSCpaste", "mnuSCsave", "mnuSCcrop"})
        EXPECT_FALSE(page.tabs.Item(name)->isEnabled()) << name;
    plat::EditableImageView* view = page.tabs.NewCaptureTab();
    EXPECT_EQ(page.tabs.pcScreenCapture()->tabText(0), "Snap0.bmp");
    page.tabs.NewCaptureTab();
    EXPECT_EQ(page.tabs.pcScreenCapture()->tabText(1), "Snap1.bmp");
    page.tabs.pcScreenCapture()->setCurrentIndex(0);
    EXPECT_EQ(view->processor().undoLimit(), 10);
    page.tabs.EnableCaptureMenus(true);
    EXPECT_TRUE(page.tabs.Item("mnuSCcopy")->isEnabled());
    EXPECT_FALSE(page.tabs.Item("mnuSCcrop")->isEnabled());
    EXPECT_FALSE(page.tabs.Item("mnuSCundo")->isEnabled());   // nothing to undo yet
    EXPECT_EQ(page.tabs.Item("mnuSCundo")->text(), "&Undo ");

    QImage img(10, 8, QImage::Format_RGB32);
    img.fill(Qt::green);
    view->processor().setImage(img);
    view->processor().addSoftShadow(3, 3, 3);
    EXPECT_EQ(page.tabs.Item("mnuSCundo")->text(), "&Undo Soft Shadow");
    EXPECT_TRUE(page.tabs.Item("mnuSCundo")->isEnabled());
    page.tabs.mnuSCundoClick();
    EXPECT_EQ(view->processor().image().size(), QSize(10, 8));
    EXPECT_EQ(page.tabs.Item("mnuSCundo")->text(), "&Undo ");
    EXPECT_EQ(page.tabs.Item("mnuSCredo")->text(), "&Redo Soft Shadow");
    page.tabs.mnuSCundoClick();   // nothing left: no change
    page.tabs.mnuSCredoClick();
    EXPECT_EQ(view->processor().image().size(), QSize(16, 14));

    // An empty tab (a cancelled Freehand): the edit commands do nothing.
    page.tabs.pcScreenCapture()->setCurrentIndex(1);
    page.tabs.mnuSCcutClick();
    page.tabs.mnuSCpasteToRectClick();
    page.tabs.mnuSCundoClick();
    EXPECT_TRUE(page.tabs.ActiveView()->processor().isEmpty() || page.tabs.ActiveView()->processor().image().size() == QSize(16, 14));

    page.tabs.TBItem52Click();
    EXPECT_EQ(page.host.closed, 1);
    EXPECT_TRUE(page.host.imageCommands);
}

// The instructions: a missing file gives the message; ticking the box writes its value at once,
// which holds after Cancel; unticking writes nothing; only kinds 0 and 1 have a value.
TEST_F(CaptureTest, InstructionsFileAndTheirSetting)
{
    Page page;
    EXPECT_FALSE(page.instructions.LoadInstructions("CapturingWindow.rtf"));
    sandbox.writeFile("install/CapturingWindow.rtf", "{\\rtf1 {\\b Press} F6\\par to capture.}");
    ASSERT_TRUE(page.instructions.LoadInstructions("CapturingWindow.rtf"));
    EXPECT_TRUE(page.instructions.rEdit()->toPlainText().contains("Press F6\nto capture."));
    EXPECT_EQ(page.instructions.windowTitle(), "Instructions");

    for (int kind : {0, 1, 2})
        EXPECT_FALSE(TCaptureTabs::InstructionsSuppressed(kind));
    page.instructions.Tag = 1;
    page.instructions.cb()->setChecked(true);
    EXPECT_TRUE(suppressedValue("AreaInstructions"));
    EXPECT_FALSE(suppressedValue("ObjectInstructions"));
    QTimer::singleShot(0, &page.instructions, &QDialog::reject);
    EXPECT_EQ(page.instructions.exec(), QDialog::Rejected);
    EXPECT_TRUE(TCaptureTabs::InstructionsSuppressed(1));
    page.instructions.cb()->setChecked(false);
    EXPECT_TRUE(TCaptureTabs::InstructionsSuppressed(1));
    EXPECT_FALSE(TCaptureTabs::InstructionsSuppressed(2));
}

TEST(RtfTextTest, ReadsTheSubsetAndSurvivesAnyBytes)
{
    const struct { const char* rtf; const char* html; } cases[] = {
        {"{\\rtf1 Hello\\par world}", "Hello<br>world"},
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}Text}", "Text"},
        {"{\\rtf1 {\\b bold} and {\\i it}}", "<b>bold</b> and <i>it</i>"},
        {"{\\rtf1 caf\\'e9 \\u8364? a<b>}", "caf\xc3\xa9 \xe2\x82\xac a&lt;b&gt;"},
        {"{\\rtf1 {\\*\\generator Writer;}kept}", "kept"},
        {"{\\rtf1 unbalanced {\\b group", "unbalanced <b>group</b>"},
        {"}}}{\\rtf1 \\'zz\\u-1\\uc99999 x\\", "zz\xef\xbf\xbf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::rtfToHtml(QByteArray(c.rtf)), QString::fromUtf8(c.html)) << c.rtf;
    // Deep nesting and random bytes end without a crash.
    EXPECT_FALSE(plat::rtfToHtml(QByteArray(100000, '{') + "x").isEmpty());
    QByteArray noise(64 * 1024, 0);
    QRandomGenerator rng(41);
    for (char& b : noise)
        b = char(rng.bounded(256));
    plat::rtfToHtml(noise);
    plat::rtfToHtml(QByteArray(10000, '\\'));
}
