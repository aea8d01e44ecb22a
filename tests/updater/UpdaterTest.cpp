/*
 * Checks that IsInList matches only whole list entries, ignoring case, and that this user's
 * running programs include the test program itself.
 */
#include "updater/Updater.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(UpdaterTest, IsInListComparesWholeNamesIgnoringCase)
{
    const QStringList list = {"/opt/p/viewer", "/opt/p/PIVORA", "/usr/bin/sh"};
    EXPECT_TRUE(IsInList("/opt/p/pivora", list));
    EXPECT_TRUE(IsInList("/OPT/P/Pivora", list));
    // A prefix of an entry is no match: "pivor" does not find "PIVORA".
    EXPECT_FALSE(IsInList("/opt/p/pivor", list));
    EXPECT_FALSE(IsInList("pivora", list));
    EXPECT_FALSE(IsInList("/opt/p/pivora", {}));
    // This test's own program is among this user's running programs.
    EXPECT_TRUE(IsInList(QCoreApplication::applicationFilePath(), RunningProgramsOfThisUser()));
}
