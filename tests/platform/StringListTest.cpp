#include "platform/strings/StringList.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(StringList, SortedListFindsEverythingItHolds)
{
    // Extensions as the main window keeps them: upper case, digits and dots, added in any order.
    StringList l(true, Duplicates::Ignore);
    for (const char* e : {".JPG", ".JP2", ".J2K", ".JPC", ".BMP", ".PNG", ".TIF", ".JPEG", ".GIF", ".ASF"})
        l.add(e);
    EXPECT_EQ(l.add(".ASF"), l.indexOf(".ASF"));   // the second ".asf" counts once
    l.add(".PDF");                                  // added later, lands in order
    EXPECT_EQ(l.count(), 11);
    EXPECT_EQ(l.strings(), QStringList({".ASF", ".BMP", ".GIF", ".J2K", ".JP2", ".JPC", ".JPEG", ".JPG", ".PDF",
                                        ".PNG", ".TIF"}));
    for (int i = 0; i < l.count(); ++i) {
        int at = -1;
        EXPECT_TRUE(l.find(l[i], at));
        EXPECT_EQ(at, i);
    }
    int at = -1;
    EXPECT_FALSE(l.find(".JPE", at));
    EXPECT_EQ(at, 6);   // where it would go
    // Not case-sensitive by default (ASCII letters only), so a lower-case key is found too.
    EXPECT_EQ(l.indexOf(".pdf"), 8);
}

TEST(StringList, OrderIsOrdinalNotTheLocalesCollation)
{
    // A collating comparison ignores the punctuation and puts "-B" between "A" and "C".
    StringList l(true, Duplicates::Accept, true);
    for (const char* s : {"b", "C", "-B", "A", "a", "_x", "é"})
        l.add(QString::fromUtf8(s));
    EXPECT_EQ(l.strings(), QStringList({"-B", "A", "C", "_x", "a", "b", QString::fromUtf8("é")}));
    EXPECT_LT(compareStrings("abc", "ABD", false), 0);
    EXPECT_EQ(compareStrings("abc", "ABC", false), 0);
    EXPECT_GT(compareStrings("abc", "ABC", true), 0);
    EXPECT_LT(compareStrings("ab", "abc", false), 0);
    // Upper-casing only ASCII keeps the order total: "[" (after "Z") against "a" ("A").
    EXPECT_GT(compareStrings("[", "a", false), 0);
}

TEST(StringList, DuplicatesPolicyObjectsAndErrors)
{
    StringList err(true, Duplicates::Error);
    err.addObject("one", 1);
    err.addObject("two", 2);
    try {
        err.add("ONE");
        FAIL() << "no error";
    } catch (const StringListError& e) {
        EXPECT_STREQ(e.what(), "String list does not allow duplicates");
    }
    EXPECT_EQ(err.count(), 2);
    EXPECT_EQ(err.object(err.indexOf("two")).toInt(), 2);
    EXPECT_EQ(err.indexOfObject(1), 0);
    EXPECT_THROW(err.insert(0, "zero"), StringListError);
    EXPECT_THROW(err.setString(0, "x"), StringListError);
    EXPECT_THROW(err.object(5), StringListError);

    StringList accept(true, Duplicates::Accept);
    accept.add("x");
    accept.add("X");
    accept.add("x");
    EXPECT_EQ(accept.count(), 3);
    EXPECT_EQ(accept.indexOf("x"), 0);   // the first of equal entries

    // An unsorted list keeps its order until sorted, duplicates and all.
    StringList plain;
    plain.addStrings({"c", "a", "b", "a"});
    EXPECT_EQ(plain.indexOf("b"), 2);
    plain.insert(0, "z");
    plain.remove(1);
    EXPECT_EQ(plain.strings(), QStringList({"z", "a", "b", "a"}));
    plain.setSorted(true);
    EXPECT_EQ(plain.strings(), QStringList({"a", "a", "b", "z"}));
}
