// "Apply Changes" on the native engine under Wine: a setup made by the
// setup builder installs (a collected "Write Registry" runs at "Apply
// Changes"), leaves its copy in the engine cache and its Add/Remove
// Programs entry under HKCU, or HKLM with ALLUSERS, which the prefix's
// uninstaller lists; a second setup of the same product uninstalls it, and
// the value, the entry, the registration and the cache folder are gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/engines/win/native_run_support.h"

namespace qiv {
namespace {

using namespace native_run;

constexpr char kProduct[] = "{5E0B7A41-93C2-4D6E-8F17-A2C4B6D8E0F3}";
constexpr char kRevision[] = "{8A3C5E71-0B2D-4F49-B6E8-1C3D5F7A9B0D}";
constexpr char16_t kTitle[] = u"Qiv Apply Wine";
constexpr char16_t kValues[] = u"Software\\QivApplyWine";

std::string Description(bool allUsers, bool install) {
    const std::string allusers = allUsers ? "TRUE" : "FALSE";
    std::string text = "title = Qiv Apply Wine\nproduct code = " + std::string(kProduct) +
                       "\nrevision code = " + kRevision + "\nversion = 3.4.5\n\n"
                       "> Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
                       "> Set Variable \"ALLUSERS\" \"" + allusers + "\"\n"
                       "> Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n";
    if (install) {
        text += "> Write Registry \"0\" \"1|\" \"Software\\QivApplyWine\" \"Installed\" \"yes\" \"TRUE\" \"FALSE\"\n"
                "> Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n";
    } else {
        text += "> Apply Changes \"\" \"RESULT\" \"FALSE\" \"TRUE\"\n";
    }
    // The outcome where the test can read it, written at once and not
    // journaled (so that no journal folder comes back into the cache).
    text += "> Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"FALSE\"\n"
            "> Set Variable \"NATIVE_LOGGING\" \"FALSE\"\n"
            "> Write Registry \"10\" \"1|\" \"Software\\QivApplyWine\\Outcome\" \"Result\" \"$RESULT$\" \"TRUE\" "
            "\"FALSE\"\n";
    return text;
}

bool IsFile(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Text EntryKey() { return u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + Text(kTitle); }
Text IdentKey() { return u"SOFTWARE\\Tarvenhold\\Quillantrove\\Ident.Cache\\" + FromUtf8(kProduct); }

void Clear() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        DeleteKeyTree(root, EntryKey(), View::Bits32);
        DeleteKeyTree(root, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + FromUtf8(kProduct),
                      View::Bits32);
        DeleteKeyTree(root, IdentKey(), View::Bits32);
    }
    DeleteKeyTree(HKEY_CURRENT_USER, kValues, View::Bits32);
}

Text OutcomeOfRun() {
    const std::optional<Value> value =
        ReadValue(HKEY_CURRENT_USER, Text(kValues) + u"\\Outcome", u"Result", View::Bits32);
    if (!value) return u"(none)";
    Text text = TextOf(*value);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

class ApplyChangesRun : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    NativeSetupFolder folder_{u"apply-changes"};
};

TEST_P(ApplyChangesRun, InstallWritesTheEntryTheUninstallerListsAndUninstallRemovesItWithTheCache) {
    const bool allUsers = GetParam();
    const HKEY root = allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const HKEY other = allUsers ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const Text cache = folder_.Cache() + FromUtf8(kRevision) + u"\\";

    const Text installer = folder_.Make(u"qivapply", Description(allUsers, true));
    test::SetupRun run = test::RunSetup(folder_.CommandLine(installer, u"/S"), folder_.Root());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(OutcomeOfRun(), u"COMPLETE");
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, kValues, u"Installed", View::Bits32).has_value());

    const Text program = cache + u"qivapply.exe";
    const struct {
        const char16_t* name;
        Text data;
    } values[] = {
        {u"DisplayName", kTitle},
        {u"DisplayIcon", program},
        {u"UninstallString", u"\"" + program + u"\" REMOVE=TRUE MODIFY=FALSE"},
        {u"ModifyPath", u"\"" + program + u"\""},
        {u"DisplayVersion", u"3.4.5"},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(ToUtf8(v.name));
        const std::optional<Value> value = ReadValue(root, EntryKey(), v.name, View::Bits32);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(TextOf(*value), v.data + Text(1, u'\0'));
    }
    const std::optional<Value> major = ReadValue(root, EntryKey(), u"VersionMajor", View::Bits32);
    ASSERT_TRUE(major.has_value());
    EXPECT_EQ(major->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(major->bytes, (std::vector<uint8_t>{3, 0, 0, 0}));
    EXPECT_FALSE(KeyExists(other, EntryKey(), View::Bits32));
    const std::optional<Value> registered = ReadValue(root, IdentKey(), u"", View::Bits32);
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(TextOf(*registered), cache + Text(1, u'\0'));
    EXPECT_TRUE(IsFile(program));
    EXPECT_TRUE(IsFile(cache + u"instance.dat"));

    // The prefix's own uninstaller lists the entry by its display name.
    const Output listed = RunCapturing(u"uninstaller.exe --list");
    EXPECT_NE(listed.text.find("Qiv Apply Wine"), std::string::npos) << listed.text;

    const Text remover = folder_.Make(u"qivremove", Description(allUsers, false));
    // With the settings the entry's UninstallString passes (a maintenance
    // run keeps the cache unless MODIFY is false).
    run = test::RunSetup(folder_.CommandLine(remover, u"/S REMOVE=TRUE MODIFY=FALSE"), folder_.Root());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(OutcomeOfRun(), u"COMPLETE");
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kValues, u"Installed", View::Bits32).has_value());
    EXPECT_FALSE(KeyExists(root, EntryKey(), View::Bits32));
    EXPECT_FALSE(KeyExists(root, IdentKey(), View::Bits32));
    EXPECT_FALSE(KeyExists(root, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + FromUtf8(kProduct),
                           View::Bits32));
    EXPECT_EQ(::GetFileAttributesW(W(cache)), INVALID_FILE_ATTRIBUTES);

    const Output after = RunCapturing(u"uninstaller.exe --list");
    EXPECT_EQ(after.text.find("Qiv Apply Wine"), std::string::npos) << after.text;
}

INSTANTIATE_TEST_SUITE_P(PerUserAndPerMachine, ApplyChangesRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("AllUsers") : std::string("CurrentUser");
                         });

}  // namespace
}  // namespace qiv
