/*
 * Tests plat::changeIniFile, which runs an edit callback on the INI file and returns an empty
 * string when the save worked. The fixture's path lies in a "config" folder the first test never
 * makes, so the first save must create it. The second test checks that the save does not write
 * through whatever is planted at the file's name.
 */
#include "platform/fs/IniFile.h"

#include "tests/support/PlantedTargets.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class IniFileTest : public TempFolderTest {
protected:
    QString path() const { return QString::fromStdString((root / "config" / "pivora.INI").string()); }
};

} // namespace

TEST_F(IniFileTest, ValuesAreChangedKeptAndTheFolderMade)
{
    const auto set = [](const char* key, int value) {
        return [=](QSettings& ini) {
            ini.beginGroup("TfrmMain");
            ini.setValue(key, value);
            ini.endGroup();
        };
    };
    EXPECT_EQ(plat::changeIniFile(path(), set("ShowCmd", 3)), "");
    EXPECT_EQ(plat::changeIniFile(path(), set("Flags", 0)), "");
    // The first edit survives the second. Flags is listed before ShowCmd even though it was
    // written second.
    EXPECT_EQ(readFile(root / "config" / "pivora.INI"), "[TfrmMain]\nFlags=0\nShowCmd=3\n");
}

TEST_F(IniFileTest, TheSaveNeverFollowsWhatIsPlantedAtItsName)
{
    std::filesystem::create_directories(root / "config");
    PlantedTargetsOptions options;
    // The value holds commas, so it is saved as a quoted string.
    options.checkSaved = [](const std::filesystem::path& saved) { EXPECT_EQ(readFile(saved), "[TfrmMain]\nNormPos=\"1,2,3,4\"\n"); };
    expectSavesNeverFollowPlantedTargets(root / "config" / "pivora.INI", [&] {
        const QString error = plat::changeIniFile(path(), [](QSettings& ini) { ini.setValue("TfrmMain/NormPos", "1,2,3,4"); });
        return SaveOutcome{error.isEmpty(), error.toStdString()};
    }, options);
}
