/*
 * strToInt accepts optional leading blanks, a sign, and hex written with $ or 0x, within the
 * 32-bit range. It refuses anything else with a ConvertError that quotes the text.
 */
#include "platform/strings/ConvertError.h"

#include <gtest/gtest.h>

#include <climits>

TEST(StrToInt, AcceptsWhatTheEditBoxesHold)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // "$1F" is hex 1F = 31 and "0x10" is 16; both ends of the int32 range are accepted.
    for (const Case& c : {Case{"119", 119}, Case{"  563", 563}, Case{"-1", -1}, Case{"+7", 7}, Case{"$1F", 31},
                          Case{"0x10", 16}, Case{"2147483647", INT_MAX}, Case{"-2147483648", INT_MIN}})
        EXPECT_EQ(plat::strToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, RefusesEverythingElseWithTheClassLibrarysMessage)
{
    // Trailing blanks, a bare sign or prefix, and one past either end of the range are all
    // refused.
    for (const char* text : {"", " ", "8x", "119 ", "1.5", "-", "$", "0x", "2147483648", "-2147483649",
                             "99999999999999999999"}) {
        try {
            plat::strToInt(text);
            ADD_FAILURE() << text;
        } catch (const plat::ConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}
