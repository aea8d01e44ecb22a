// GoogleTest entry point compiled into every test executable: one QApplication for the whole run.
// The build gives each executable its platform plugin (offscreen, or xcb for the X11 tests) and the
// build and source folders, which the whole-program tests use to find the programs and fixtures
// (those two may be redirected from the environment).
//
// An X11 test program starts an X server of its own (CTest runs each test case as a program of its
// own), so windows, focus and stacking of one test never meet another's in a parallel run; its screen
// is 1280 x 1024 unless PIVORA_TEST_SCREEN names another size.
#include "tests/support/DesktopSession.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// CTest ends a test program at its timeout (300 s) with no word on where it stood. A program still
// running a while before that prints every thread's stack (when gdb is there), so a hang on a build
// machine says where it hangs.
void watchForHangs()
{
    const char* limit = std::getenv("PIVORA_TEST_STACKS_AFTER_S");
    const int seconds = limit ? std::atoi(limit) : 240;
    if (seconds <= 0)
        return;
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fprintf(stderr, "still running after %d s; the stacks of its threads:\n", seconds);
        std::fflush(stderr);
        const std::string command = "command -v gdb >/dev/null && gdb -p " + std::to_string(getpid())
            + " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' 1>&2 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "(no stacks: gdb is missing or could not attach)\n");
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    bool listing = false;   // CTest's discovery asks for the names only: no display needed for that
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    const bool x11 = std::strcmp(PIVORA_TEST_PLATFORM, "xcb") == 0 && !listing;
    setenv("QT_QPA_PLATFORM", listing ? "offscreen" : PIVORA_TEST_PLATFORM, 1);
    setenv("QT_MEDIA_BACKEND", "gstreamer", 0);
    // Test machines have no sound card and no sound server. Left to itself, GStreamer's automatic
    // audio sink tries each server in turn on every track, and a pipeline that fails to reach one
    // can stall the player's state changes; with those sinks ranked out it plays into a fake sink at
    // the real pace, the same on every machine.
    setenv("GST_PLUGIN_FEATURE_RANK", "pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,osssink:NONE,oss4sink:NONE,openalsink:NONE", 0);
    setenv("PIVORA_BUILD_DIR", PIVORA_TEST_BUILD_DIR, 0);
    setenv("PIVORA_SOURCE_DIR", PIVORA_TEST_SOURCE_DIR, 0);
    std::unique_ptr<testsupport::DesktopSession> desktop;
    if (x11) {
        // PIVORA_TEST_SCREEN ("1600x1000") gives the server another screen size.
        testsupport::DesktopOptions options;
        if (const char* screen = std::getenv("PIVORA_TEST_SCREEN")) {
            int w = 0, h = 0;
            if (std::sscanf(screen, "%dx%d", &w, &h) == 2 && w >= 320 && h >= 240 && w <= 8192 && h <= 8192) {
                options.width = w;
                options.height = h;
            }
        }
        desktop = std::make_unique<testsupport::DesktopSession>(options);
        if (!desktop->ok()) {
            std::fprintf(stderr, "no X server for the X11 tests: %s\n", desktop->error().toLocal8Bit().constData());
            return 1;
        }
        setenv("DISPLAY", desktop->display().toLocal8Bit().constData(), 1);
    }
    if (!listing)
        watchForHangs();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
