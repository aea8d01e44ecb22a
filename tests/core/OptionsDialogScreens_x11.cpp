// Every page of the preferences dialog on a real X server: a picture of each for a person to look
// at ($PIVORA_SCREENSHOT_DIR, else the build folder's screenshots/), and the check a person makes on
// it, that no caption is cut off and no control sticks out of its parent. Run it with
// QT_SCALE_FACTOR=2 for the high-DPI pictures.
#include "core/widgets/Options.h"
#include "tests/core/FakeSettingsTargets.h"
#include "tests/core/OptionsDialogLayout.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>

TEST(OptionsDialogScreens, EveryPageDrawnWithNothingClipped)
{
    testsupport::Sandbox box;
    testsupport::DialogRecorder boxes;
    fakes::MainWindow main;
    TfrmOptions dialog(&main);
    QString dir = qEnvironmentVariable("PIVORA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("PIVORA_BUILD_DIR") + "/screenshots";
    QDir().mkpath(dir);
    const QString suffix = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "-x" + qEnvironmentVariable("QT_SCALE_FACTOR") : QString();
    for (int p = 0; p < TfrmOptions::PageCount; ++p) {
        layoutcheck::showPage(dialog, TfrmOptions::TPage(p));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(50);
        EXPECT_EQ(layoutcheck::clippedControls(&dialog), QStringList{}) << "page " << p;
        const QString name = dialog.pcMainPages->currentWidget()->objectName();
        EXPECT_TRUE(dialog.grab().save(dir + "/options-" + name + suffix + ".png")) << name.toStdString();
    }
}
