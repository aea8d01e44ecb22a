/*
 * Tests two version readers and a comparison. IsVersionNewer takes texts with up to four
 * dot-separated numbers, and any malformed text on either side counts as not newer.
 * parseAnnouncedVersion splits a server's text at its first three points and reports why a part
 * fails. The test also compares ready VersionNumbers pairs and checks that the program's own
 * version text parses.
 */
#include "platform/archive/Version.h"

#include <gtest/gtest.h>

// Each number must lie in 0..65535. "65536.0" and the twenty-digit number are rejected, not
// wrapped, unlike in parseAnnouncedVersion below.
TEST(VersionTest, NewerNumberByNumberAndNeverWhenEitherIsNoVersion)
{
    const struct {
        const char* candidate;
        const char* installed;
        bool newer;
    } cases[] = {
        {"1.2.0.1", "1.2.0.0", true},
        {"1.10.0.0", "1.9.0.0", true},   // numbers, not text
        {"2", "1.65535.65535.65535", true},
        {"0.1.1", "0.1.0", true},
        {"1.2.0.0", "1.2", false},       // a missing number is 0: the same version
        {"1.2", "1.2.0.0", false},
        {"1.1.9.9", "1.2.0.0", false},
        {"", "0.0.0.0", false},
        {"1.2.3.4.5", "1.0", false},
        {"1..2", "1.0", false},
        {"1.2.", "1.0", false},
        {" 2.0", "1.0", false},
        {"+2.0", "1.0", false},
        {"2.0a", "1.0", false},
        {"65536.0", "1.0", false},
        {"99999999999999999999", "1.0", false},
        {"\u0662.0", "1.0", false},      // digits of another script
        {"2.0", "garbage", false},
    };
    // Each failure is reported with both texts, so the message names the pair that broke.
    for (const auto& c : cases)
        EXPECT_EQ(plat::IsVersionNewer(QString::fromUtf8(c.candidate), QString::fromUtf8(c.installed)), c.newer)
            << c.candidate << " over " << c.installed;
    EXPECT_EQ(plat::parseVersion("1.2"), (plat::VersionNumbers{1, 2, 0, 0}));
}

TEST(VersionTest, AnnouncedVersionsSplitAtThePointsAndWrapAt65536)
{
    using S = plat::AnnouncedVersion::Status;
    // Numbers wrap rather than fail: 65541 mod 65536 = 5, and -1 becomes 65535. "2.5" has too few
    // points, so its third field is the empty string and the error quotes ''.
    const struct {
        const char* text;
        S status;
        plat::VersionNumbers numbers;
        const char* error;
    } cases[] = {
        {"2.5.0.0", S::Ok, {2, 5, 0, 0}, ""},
        {"2.65541.0.1", S::Ok, {2, 5, 0, 1}, ""},      // taken modulo 65536
        {"-1.0.0.0", S::Ok, {65535, 0, 0, 0}, ""},
        {"2.5", S::BadNumber, {}, "'' is not a valid integer value"},
        {"2.5.0.0.7", S::BadNumber, {}, "'0.7' is not a valid integer value"},   // the fourth part is the rest
        {"2.x.0.0", S::BadNumber, {}, "'x' is not a valid integer value"},
        {"abc", S::NoMajor, {}, ""},
        {"", S::NoMajor, {}, ""},
        {" Version: 2.x Available", S::NoMajor, {}, ""},
    };
    for (const auto& c : cases) {
        const plat::AnnouncedVersion v = plat::parseAnnouncedVersion(QString::fromUtf8(c.text));
        EXPECT_EQ(v.status, c.status) << c.text;
        // numbers is compared only for Ok and error only for BadNumber; NoMajor cases check the
        // status alone.
        if (c.status == S::Ok)
            EXPECT_EQ(v.numbers, c.numbers) << c.text;
        if (c.status == S::BadNumber)
            EXPECT_EQ(v.error.toStdString(), c.error) << c.text;
    }
    // Version pairs as the check compares them.
    const struct { plat::VersionNumbers server, own; bool newer; } pairs[] = {
        {{2, 5, 0, 0}, {2, 4, 9, 9}, true},
        {{2, 4, 9, 9}, {2, 5, 0, 0}, false},
        {{3, 0, 0, 0}, {2, 9, 9, 9}, true},
        {{2, 9, 0, 0}, {3, 0, 0, 0}, false},
        {{2, 5, 0, 0}, {2, 5, 0, 0}, false},
        {{2, 5, 0, 1}, {2, 5, 0, 0}, true},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(plat::IsVersionNewer(p.server, p.own), p.newer) << plat::versionText(p.server).toStdString();
    // The program's own version text must pass parseFullVersion; on failure the message shows that
    // text.
    EXPECT_EQ(plat::parseFullVersion(plat::programVersion()).has_value(), true) << plat::programVersion().toStdString();
}
