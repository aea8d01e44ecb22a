#include "platform/archive/Version.h"

#include <gtest/gtest.h>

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
    for (const auto& c : cases)
        EXPECT_EQ(plat::IsVersionNewer(QString::fromUtf8(c.candidate), QString::fromUtf8(c.installed)), c.newer)
            << c.candidate << " over " << c.installed;
    EXPECT_EQ(plat::parseVersion("1.2"), (plat::VersionNumbers{1, 2, 0, 0}));
}
