// The screen capture where the program's windows are no X11 windows (the offscreen platform here):
// the real start-up, Tools, Screen Capture's three items chosen from the menu; each says why it
// cannot capture, and the main window stays.
#include "tests/app/MainRoad.h"
#include "tools/CaptureTabs.h"
#include "tools/ScreenCapture.h"

using namespace mainroad;

class CaptureOffscreenRoad : public MainRoad {};

TEST_F(CaptureOffscreenRoad, EveryItemSaysItNeedsX11AndTheWindowStays)
{
    ASSERT_NE(QGuiApplication::platformName(), "xcb");
    start();
    DialogRecorder boxes;
    for (const char* item : {"mnuCaptureDeskTop", "mnuCaptureObject", "mnuCaptureArea"})
        ASSERT_TRUE(choose("mnuScreenCapture", item)) << item;
    EXPECT_EQ(boxes.texts(), QStringList(3, "Screen capture needs an X11 display."));
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->findChild<TCaptureTabs*>()->pcScreenCapture()->count(), 0);
    EXPECT_FALSE(frmScreenCapture->FRunning);
    EXPECT_NE(shell()->Pages()->currentWidget(), shell()->Page("tabScreenCapture"));
}
