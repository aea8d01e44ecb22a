// GoogleTest entry point compiled into every test executable: one QApplication for the whole run.
// The build gives each executable its platform plugin (offscreen, or xcb for the X11 tests run
// under Xvfb) and the build and source folders, which the whole-program tests use to find the
// programs and fixtures (those two may be redirected from the environment).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", PIVORA_TEST_PLATFORM, 1);
    setenv("QT_MEDIA_BACKEND", "gstreamer", 0);
    setenv("PIVORA_BUILD_DIR", PIVORA_TEST_BUILD_DIR, 0);
    setenv("PIVORA_SOURCE_DIR", PIVORA_TEST_SOURCE_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
