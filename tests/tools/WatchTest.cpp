#include "tools/Watch.h"

#include "tests/support/DialogRecorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QString fake(const char* name)
{
    return QStringLiteral(PIVORA_TEST_BUILD_DIR "/bin/watchfakes/") + QLatin1String(name) + QStringLiteral(".so");
}

// Sets the module's name for one test and puts it back.
struct ModuleName {
    QString saved = TWatch::LibraryName();
    explicit ModuleName(const QString& name) { TWatch::LibraryName() = name; }
    ~ModuleName() { TWatch::LibraryName() = saved; }
};

} // namespace

TEST(WatchTest, KeyNamesFollowTheirRulesInOrder)
{
    const struct { int key; const char* name; } cases[] = {
        {117, "F6"}, {112, "F1"}, {135, "F24"}, {27, "\x1b"}, {13, "\r"}, {8, "\b"}, {32, " "},
        {65, "A"}, {90, "Z"}, {53, "5"}, {99, "Numeric keypad 3"}, {96, "Numeric keypad 0"},
        {106, "*"}, {108, "SEPARATOR"}, {144, "NUM LOCK"}, {145, "SCROLL LOCK"}, {12, "CLEAR"},
        {16, "SHIFT"}, {37, "LEFT ARROW"}, {46, "DEL"}, {186, ";"}, {222, "'"},
        {0xE9, "undefined 0x00E9"}, {0, "undefined 0x0000"}, {0x1ABCD, "undefined 0xABCD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWatch::KeyName(c.key), QString::fromLatin1(c.name)) << c.key;
}

TEST(WatchTest, KeyInfoDecodesTheKeyData)
{
    const struct {
        uint32_t lParam;
        int repeat, scan;
        bool extended, context, previous, down;
        const char* name;
    } cases[] = {
        {0x00400001u, 1, 0x40, false, false, false, true, "F6"},     // F6 pressed
        {0xC0010001u, 1, 0x01, false, false, true, false, "Esc"},    // Esc released
        {0x40510003u, 3, 0x51, false, false, true, true, "Num 3"},   // keypad 3 held down
        {0x20380001u, 1, 0x38, false, true, false, true, "Alt"},
        {0x01670001u, 1, 0x67, true, false, false, true, "Up"},
        {0x00E90001u, 1, 0xE9, false, false, false, true, ""},
    };
    for (const auto& c : cases) {
        const TKeyInfo info = TWatch::KeyInfo(int(c.lParam));
        EXPECT_EQ(info.RepeatCount, c.repeat) << std::hex << c.lParam;
        EXPECT_EQ(info.ScanCode, c.scan) << std::hex << c.lParam;
        EXPECT_EQ(info.Extended, c.extended) << std::hex << c.lParam;
        EXPECT_EQ(info.ContextCode, c.context) << std::hex << c.lParam;
        EXPECT_EQ(info.PreviousState, c.previous) << std::hex << c.lParam;
        EXPECT_EQ(info.KeyDown, c.down) << std::hex << c.lParam;
        EXPECT_EQ(info.KeyName, QString::fromLatin1(c.name)) << std::hex << c.lParam;
    }
}

// Each way a load fails: its box (or none), ELoadError, and a component that stays disabled: the
// next Start neither loads nor raises nor shows anything.
TEST(WatchTest, AFailedLoadShowsItsBoxOnceAndDisablesTheComponent)
{
    const struct { QString module; const char* box; } cases[] = {
        {QStringLiteral("/nonexistent/libwatchdll.so"), "Library watchdll.dll not found.\nSystem watching is disabled."},
        {fake("nostopall"), "Library watchdll.dll is not valid.\nSystem watching is disabled."},
        {fake("refusing"), nullptr},
    };
    for (const auto& c : cases) {
        ModuleName name(c.module);
        testsupport::DialogRecorder boxes;
        TWatch watch;
        EXPECT_THROW(watch.Start(wkKey), ELoadError) << c.module.toStdString();
        try {
            TWatch other;
            other.Start(wkShell);
        } catch (const ELoadError& e) {
            EXPECT_STREQ(e.what(), "watchdll.dll error");
        }
        boxes.clear();
        EXPECT_TRUE(watch.LoadFailed());
        EXPECT_FALSE(watch.Loaded());
        if (c.box) {
            TWatch again;
            ModuleName same(c.module);
            testsupport::DialogRecorder first;
            EXPECT_THROW(again.Start(wkCBT), ELoadError);
            ASSERT_EQ(first.count(), 1);
            EXPECT_EQ(first.last().text, QString::fromLatin1(c.box));
            EXPECT_EQ(first.last().type, plat::DialogType::Error);
        }
        EXPECT_NO_THROW(watch.Start(wkKey));
        EXPECT_NO_THROW(watch.Stop(wkKey));
        EXPECT_EQ(boxes.count(), 0) << c.module.toStdString();
    }
}

// The receiver's handler on a fake source: the own-window filter, the repeated-title filter (the
// last title kept in both cases), keys raw, the mouse codes, and a destroyed window's title.
TEST(WatchTest, TheHandlerFiltersAndDecodesTheFourMessages)
{
    TWatch watch;
    std::vector<QString> log;
    const auto shell = [&log](const char* what) {
        return [&log, what](TWatch*, int Handle, const QString& Title) {
            log.push_back(QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(Handle).arg(Title));
        };
    };
    watch.OnWindowCreated = shell("created");
    watch.OnWindowDestroyed = shell("destroyed");
    watch.OnWindowActivated = shell("activated");
    watch.OnWindowMoved = shell("moved");
    watch.OnWindowMinMax = shell("minmax");
    watch.OnKeyNative = [&log](TWatch*, int w, int l) { log.push_back(QStringLiteral("key %1 %2").arg(w).arg(uint(l), 0, 16)); };
    watch.OnMouseDown = [&log](TWatch*, Qt::MouseButton b, TShiftState s, int x, int y) {
        log.push_back(QStringLiteral("down %1 %2 %3,%4").arg(int(b)).arg(s).arg(x).arg(y));
    };
    watch.OnMouseUp = [&log](TWatch*, Qt::MouseButton b, TShiftState s, int x, int y) {
        log.push_back(QStringLiteral("up %1 %2 %3,%4").arg(int(b)).arg(s).arg(x).arg(y));
    };
    QString titles[10] = {"", "app", "Editor", "Editor", "Term", "", "", "", "", ""};
    bool gone = false;
    watch.TitleOf = [&](uintptr_t w) { return gone && w == 2 ? QString() : w < 10 ? titles[w] : QString(10000, 'x'); };
    watch.ApplicationWindow = [] { return uintptr_t(1); };
    watch.LeaderOf = [](uintptr_t w) { return w == 7 ? uintptr_t(1) : w; };   // 7: another window of ours
    const uint32_t S = watch.MessageNumber(wkShell), K = watch.MessageNumber(wkKey), M = watch.MessageNumber(wkMouse),
                   C = watch.MessageNumber(wkCBT);
    ASSERT_NE(S, K);

    watch.WndProc(S, 1, 1);   // our application window: dropped
    watch.WndProc(C, 7, 0);   // and any other window of ours
    watch.WndProc(S, 2, 1);
    watch.WndProc(S, 2, 4);
    watch.WndProc(S, 3, 4);   // the same title again
    watch.WndProc(S, 4, 4);
    watch.WndProc(S, 3, 4);   // differs from the last one (Term)
    watch.WndProc(C, 1, 0);
    watch.WndProc(C, 2, 0);
    watch.WndProc(C, 2, 1);
    watch.WndProc(C, 42, 0);   // a 10000-character title comes cut to 300
    gone = true;
    watch.WndProc(S, 2, 2);    // its title could no longer be read
    watch.WndProc(K, 117, int(0x00400001u));
    watch.WndProc(K, 27, int(0xC0010001u));
    watch.WndProc(M, 1, 20 | (30 << 16));
    watch.WndProc(M, 5, 20 | (30 << 16));
    watch.WndProc(M, 9, 1 | (2 << 16));
    watch.WndProc(M, 12, 0);   // unknown: a left press
    watch.WndProc(M, 0, 0);    // a move without a handler: a left press
    const std::vector<QString> expected = {
        "created 2 Editor", "activated 2 Editor", "activated 4 Term",
        "activated 3 Editor", "moved 2 Editor", "minmax 2 Editor", "moved 42 " + QString(300, 'x'),
        "destroyed 2 Editor", "key 117 400001", "key 27 c0010001", "down 1 8 20,30", "up 2 16 20,30",
        "down 4 96 1,2", "down 1 8 0,0", "down 1 8 0,0",
    };
    EXPECT_EQ(log, expected);

    log.clear();
    watch.NotifyOwnEvents = true;
    watch.RepeatedEvents = true;
    watch.WndProc(S, 1, 1);
    watch.WndProc(C, 7, 0);
    watch.WndProc(S, 3, 4);
    watch.WndProc(S, 3, 4);
    EXPECT_EQ(log, (std::vector<QString>{"created 1 app", "moved 7 ", "activated 3 Editor", "activated 3 Editor"}));
    EXPECT_EQ(watch.WndProc(0x1234, 1, 1), 0);
}
