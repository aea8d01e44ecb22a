#include "platform/messages/ProgressCoalescer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

using namespace plat;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kReport = WM_USER + 11;
constexpr intptr_t kPosition = 1, kBytes = 2, kStatus = 3;   // codes, carried in lParam

using Sent = std::tuple<intptr_t, intptr_t>;   // (code, value)

struct Harness {
    ProgressCoalescer::Clock::time_point now{};
    std::vector<Sent> sent;
    ProgressCoalescer c{TargetHandle{}, [](uint32_t, intptr_t code) { return code != kStatus; }};
    Harness()
    {
        c.setClock([this] { return now; });
        c.setSender([this](uint32_t msg, intptr_t w, intptr_t l) {
            EXPECT_EQ(msg, kReport);
            sent.emplace_back(l, w);
            return intptr_t(1);
        });
    }
};

} // namespace

TEST(ProgressCoalescer, HoldsBackProgressWithinTheIntervalAndKeepsTheNewestValue)
{
    Harness h;
    EXPECT_EQ(h.c.send(kReport, 10, kPosition), 1);   // the first of a kind goes at once
    EXPECT_EQ(h.c.send(kReport, 11, kPosition), 0);   // held
    h.c.send(kReport, 100, kBytes);                   // another kind has its own interval
    h.c.send(kReport, 12, kPosition);
    h.now += 50ms;
    h.c.send(kReport, 13, kPosition);                 // due again: goes, replacing the held 12
    h.c.send(kReport, 14, kPosition);
    h.c.send(kReport, 101, kBytes);                   // due: goes
    EXPECT_EQ(h.sent, (std::vector<Sent>{{kPosition, 10}, {kBytes, 100}, {kPosition, 13}, {kBytes, 101}}));
}

TEST(ProgressCoalescer, StateChangesAndFlushBringEveryHeldValueFirstInOrder)
{
    Harness h;
    h.c.send(kReport, 1, kPosition);
    h.c.send(kReport, 50, kBytes);
    h.c.send(kReport, 51, kBytes);   // held first
    h.c.send(kReport, 2, kPosition); // held second
    h.c.send(kReport, 3, kPosition);
    EXPECT_EQ(h.c.send(kReport, 7, kStatus), 1);   // never held back, and the values before it arrive first
    h.c.send(kReport, 52, kBytes);
    h.c.flush();
    h.c.flush();
    EXPECT_EQ(h.sent, (std::vector<Sent>{{kPosition, 1}, {kBytes, 50}, {kBytes, 51}, {kPosition, 3}, {kStatus, 7},
                                         {kBytes, 52}}));
}

TEST(ProgressCoalescer, AFieldsNewestTextIsKeptInItsOwnCopyAndArrivesBeforeTheNextStateChange)
{
    ProgressCoalescer::Clock::time_point now{};
    std::vector<std::tuple<intptr_t, std::string>> sent;
    ProgressCoalescer c{TargetHandle{}, [](uint32_t, intptr_t code) { return code != kStatus; }};
    c.setClock([&] { return now; });
    c.setSender([&](uint32_t, intptr_t w, intptr_t l) {
        sent.emplace_back(l, w ? std::string(reinterpret_cast<const char*>(w)) : std::string("(value)"));
        return intptr_t(1);
    });
    {
        std::string text = "part 1";
        EXPECT_EQ(c.sendLatestText(kReport, text, kStatus), 1);   // the first goes at once
        text = "part 2";
        EXPECT_EQ(c.sendLatestText(kReport, text, kStatus), 0);   // held, as a copy
        text = "part 3";
        c.sendLatestText(kReport, text, kStatus);
        text = "overwritten after the call";
    }
    c.sendLatest(kReport, 0, kBytes);                 // a plain value thinned the same way
    c.sendLatest(kReport, 0, kBytes);
    c.send(kReport, reinterpret_cast<intptr_t>("done"), kStatus);   // a state change: never held, after the held ones
    EXPECT_EQ(sent, (std::vector<std::tuple<intptr_t, std::string>>{
                        {kStatus, "part 1"}, {kBytes, "(value)"}, {kStatus, "part 3"}, {kBytes, "(value)"}, {kStatus, "done"}}));
}
