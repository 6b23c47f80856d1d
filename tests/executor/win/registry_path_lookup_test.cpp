// The registry lookups of the start section that pick a folder or an
// uninstaller path, over real keys of the Wine prefix: a per-machine run
// (ALLUSERS true) reads HKLM alone, a per-user run HKCU first; a title or
// product code that would name a deeper key is refused and logged.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "core/win/engine_cache_win.h"
#include "core/win/handle.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "executor/executor_platform.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"
#include "tests/support/win/setup_fixture.h"

namespace qiv {
namespace {

// Plants real registry values for the length of a test, asks the platform's two lookups for them
// and compares the answers, the returned folders and the log lines. A planted value lives as long
// as its guard object, so every lookup has to run before the guard goes out of scope. The fixture
// points the run's log at an empty file of its own, which shows that good names log nothing and
// refused ones log their refusal. Both tests set ALLUSERS before they look anything up, because it
// decides which hives are read. Fresh GUIDs in the key names keep the tests apart from real
// entries.
constexpr TextView kUninstallKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A text value `name` (nullptr: the default value) of `root`\`top` +
// `below`, written for the test; `top` and everything below it go with it.
class PlantedValue {
public:
    // `below` is used for the creation alone and not kept: with `top` ending in "Lookup X" and
    // `below` "\inner", the value lands in "Lookup X\inner" while the removal starts at "Lookup
    // X". The checks are EXPECT_ ones because ASSERT_ returns from its function and cannot be used
    // in a constructor.
    PlantedValue(HKEY root, Text top, TextView below, const wchar_t* name, const Text& value)
        : root_(root), subKey_(std::move(top)) {
        UniqueRegKey key;
        // RegCreateKeyExW makes the missing keys along the whole path, so one call gives both the
        // outer key and the one below it.
        EXPECT_EQ(::RegCreateKeyExW(root, W(subKey_ + Text(below)), 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(),
                                    nullptr),
                  ERROR_SUCCESS);
        const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
        EXPECT_EQ(::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes),
                  ERROR_SUCCESS);
    }
    // The tree goes first, since RegDeleteKeyW refuses a key that still has subkeys; the second
    // call covers the top key itself and may find it already gone, so neither result is checked.
    ~PlantedValue() { ::RegDeleteTreeW(root_, W(subKey_)); ::RegDeleteKeyW(root_, W(subKey_)); }
    // A copy would delete the keys while the original still counts on them.
    PlantedValue(const PlantedValue&) = delete;
    PlantedValue& operator=(const PlantedValue&) = delete;

private:
    HKEY root_;
    Text subKey_;
};

class RegistryPathLookup : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // Made here: the log writer creates the file only at the first
        // write of the process.
        log_ = test::TempFolder() + u"lookup-" + NewGuidText() + u".log";
        test::WriteAll(log_, "");
        qiv::Run().LogFileName = log_;
    }
    void TearDown() override {
        ClearVariables();
        ::DeleteFileW(W(log_));
    }
    std::vector<Text> Log() const { return test::ReadLogLines(log_); }

    Text log_;
    // Holds the log name the run had before the test and puts it back when the fixture is
    // destroyed, which is after TearDown has deleted the file.
    test::ScopedValue<Text> logName_{qiv::Run().LogFileName};
};

TEST_F(RegistryPathLookup, APerMachineRunIgnoresTheUsersValuesAPerUserRunTakesThemFirst) {
    const Text title = u"Lookup " + NewGuidText();
    const Text product = NewGuidText();
    const Text userUninstaller = u"\"C:\\users\\planted\\{1}\\setup.exe\" /remove";
    const Text machineUninstaller = u"\"C:\\ProgramData\\{2}\\setup.exe\" /remove";
    const Text userCache = u"C:\\users\\planted\\";
    const Text machineCache = u"C:\\ProgramData\\";
    struct Case {
        const char* what;
        Text allUsers;
        // Which hives get values in this case; each chosen hive gets both the uninstall text and
        // the cache folder.
        bool userValues, machineValues;
        Text uninstaller;            // InstalledUninstallString
        bool userOpened;             // RegisteredCacheFolder(false, ...)
        Text userFolder;
        bool machineOpened;          // RegisteredCacheFolder(true, ...)
        Text machineFolder;
    };
    // The second row is the strict one: HKCU holds both values, yet a per-machine run must report
    // nothing at all. The fourth row shows the fallback, where a per-user run finds no uninstaller
    // in HKCU and takes the one in HKLM.
    const Case cases[] = {
        {"per machine, both hives", u"TRUE", true, true, machineUninstaller, false, u"", true, machineCache},
        {"per machine, only the user's", u"TRUE", true, false, u"", false, u"", false, u""},
        {"per user, both hives", u"FALSE", true, true, userUninstaller, true, userCache, true, machineCache},
        {"per user, only the machine's", u"FALSE", false, true, machineUninstaller, false, u"", true, machineCache},
    };
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetVariable(u"ALLUSERS", c.allUsers, u"Test");
        // Declared inside the loop so that the keys of one case are gone before the next: the
        // second row would otherwise still find the machine values of the first. The pointers are
        // needed because a PlantedValue can be neither copied nor moved.
        std::vector<std::unique_ptr<PlantedValue>> planted;
        if (c.userValues) {
            planted.push_back(std::make_unique<PlantedValue>(HKEY_CURRENT_USER, Text(kUninstallKey) + title, u"",
                                                             L"UninstallString", userUninstaller));
            planted.push_back(std::make_unique<PlantedValue>(HKEY_CURRENT_USER, Text(kEngineCacheKey) + product, u"",
                                                             nullptr, userCache));
        }
        if (c.machineValues) {
            planted.push_back(std::make_unique<PlantedValue>(HKEY_LOCAL_MACHINE, Text(kUninstallKey) + title, u"",
                                                             L"UninstallString", machineUninstaller));
            planted.push_back(std::make_unique<PlantedValue>(HKEY_LOCAL_MACHINE, Text(kEngineCacheKey) + product, u"",
                                                             nullptr, machineCache));
        }
        EXPECT_EQ(ToUtf8(platform.InstalledUninstallString(title)), ToUtf8(c.uninstaller));
        // A failed lookup has to empty the folder, not leave it alone: in the first row the
        // per-user call returns false and "stale" must become "". The second call gets the result
        // of the first, so in the third row the user's folder must be replaced by the machine's.
        Text folder = u"stale";
        EXPECT_EQ(platform.RegisteredCacheFolder(false, product, folder), c.userOpened);
        EXPECT_EQ(ToUtf8(folder), ToUtf8(c.userFolder));
        EXPECT_EQ(platform.RegisteredCacheFolder(true, product, folder), c.machineOpened);
        EXPECT_EQ(ToUtf8(folder), ToUtf8(c.machineFolder));
    }
    EXPECT_TRUE(Log().empty()) << "nothing is refused";
}

TEST_F(RegistryPathLookup, ATitleOrProductCodeThatNamesADeeperKeyIsRefusedAndLogged) {
    const Text outer = u"Lookup " + NewGuidText();
    // Real keys one level deeper than a title or product code may reach.
    PlantedValue uninstall(HKEY_LOCAL_MACHINE, Text(kUninstallKey) + outer, u"\\inner", L"UninstallString",
                           u"C:\\elsewhere\\setup.exe");
    PlantedValue cache(HKEY_LOCAL_MACHINE, Text(kEngineCacheKey) + outer, u"\\inner", nullptr, u"C:\\elsewhere\\");
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    struct Case {
        const char* what;
        Text allUsers;
        Text name;
    };
    const Case cases[] = {
        {"per machine, a backslash", u"TRUE", outer + u"\\inner"},
        {"per user, a backslash", u"FALSE", outer + u"\\inner"},
        {"per machine, a parent step", u"TRUE", u"..\\" + outer + u"\\inner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetVariable(u"ALLUSERS", c.allUsers, u"Test");
        // Emptied for each case, so that the comparison below sees the lines of this case alone.
        test::WriteAll(log_, "");
        EXPECT_EQ(ToUtf8(platform.InstalledUninstallString(c.name)), "");
        Text folder;
        // Asks for the machine's folder, which a run of either kind may read; false can then only
        // mean that the name was refused.
        EXPECT_FALSE(platform.RegisteredCacheFolder(true, c.name, folder));
        EXPECT_EQ(ToUtf8(folder), "");
        // The order follows the two calls above: the title first, then the product code.
        const std::vector<Text> expected = {
            u"Uninstall key title \"" + c.name + u"\" refused: not a single path component",
            u"Product code \"" + c.name + u"\" refused: not a single path component"};
        EXPECT_EQ(Log(), expected);
    }
}

}  // namespace
}  // namespace qiv
