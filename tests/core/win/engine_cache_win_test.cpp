// The engine cache against the Wine prefix: the registered cache folder in
// the real HKCU and HKLM (a fresh product code per test), the complete-cache
// test and the state file on real trees, the recorded folder chain, and
// the save that replaces the old file in one rename.
//
// A write that fails halfway and a failing rename of one's own file cannot
// be produced on demand; they go through EngineCacheCalls() (..._ViaSeam),
// and so do the shell folders that Wine always answers and a standard user
// (Facts()).
#include "core/win/engine_cache_win.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setup_state.h"
#include "core/text_file.h"
#include "core/variable_access.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "tests/core/win/temp_tree.h"
#include "tests/support/win/setup_fixture.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

// Drives the engine cache through process-wide state: a test sets variables, script model and run
// state, puts registry keys or files in place, and compares the path or bytes that come back. The
// fixture gives the test fresh product and revision GUIDs and clears that state before and after
// it, while keys and folder trees go away with their scoped objects. Functions replaced through
// EngineCacheCalls() are global too, so the fixture holds this guard as a member for the length of
// one test. The state file tests add a small model and compute most expected bytes from the same
// globals, which must therefore stay unchanged between the save and the comparison.
struct ScopedEngineCacheCalls : test::ScopedValue<EngineCacheFunctions> {
    ScopedEngineCacheCalls() : ScopedValue(EngineCacheCalls()) {}
};

using test::Exists;
using test::ReadAll;
using test::TempTree;
using Lines = std::vector<Text>;

// The comparisons go through UTF-8 so that a failing one prints readable paths instead of UTF-16
// code units.
std::string Show(TextView t) { return ToUtf8(t); }

// Asks Windows directly, so the expected value does not depend on the seam under test. The result
// has no trailing backslash, which callers add, and it is empty when the folder cannot be had.
Text ShellFolderNow(int csidl) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return Text();
    return FromW(buffer);
}

// The default value of the product's cache key under `root`, written for
// the test and removed with the key afterwards.
class RegisteredCache {
public:
    // Checks with EXPECT because the fatal ASSERT macros contain a return statement that a
    // constructor cannot compile. A null value name addresses the default value of the key.
    RegisteredCache(HKEY root, const Text& product, const Text& folder) : root_(root) {
        subKey_ = Text(kEngineCacheKey) + product;
        UniqueRegKey key;
        EXPECT_EQ(::RegCreateKeyExW(root, W(subKey_), 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        // REG_SZ data is counted in bytes and includes the terminating null: a folder of 4
        // characters takes (4 + 1) * 2 = 10 bytes.
        const DWORD bytes = static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t));
        EXPECT_EQ(::RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()), bytes),
                  ERROR_SUCCESS);
    }
    // RegDeleteKeyW refuses a key that still has subkeys, so of two nested registrations the inner
    // one must be destroyed first.
    ~RegisteredCache() { ::RegDeleteKeyW(root_, W(subKey_)); }
    // A copy would delete the key while the other object still counts on it.
    RegisteredCache(const RegisteredCache&) = delete;
    RegisteredCache& operator=(const RegisteredCache&) = delete;

private:
    HKEY root_;
    Text subKey_;
};

// Replaces an existing file. The file is opened without sharing, so the handle has to be closed on
// return before the code under test can open it. A failing ASSERT leaves only this helper; the
// calling test runs on.
void WriteBytes(const Text& path, const std::string& bytes) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file.Valid()) << Show(path);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// Base of all tests here. Its members live for one test, since the framework builds a new fixture
// object for each.
class EngineCache : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing first as well as last keeps out whatever other suites in the same process left
        // in the globals.
        Reset();
        // New GUIDs keep the registry keys of a test apart from real products and from runs that
        // ended without cleaning up.
        product_ = NewGuidText();
        revision_ = NewGuidText();
        Script().ProductGuid = product_;
        Script().SetupCacheName = revision_;
    }
    void TearDown() override { Reset(); }

    // Also called in the middle of load tests, to prove that the values seen afterwards came from
    // the file. It empties ProductGuid and SetupCacheName too, and it does not undo functions
    // replaced in EngineCacheCalls().
    static void Reset() {
        ClearVariables();
        ExecutorGlobals& g = Globals();
        g.PersistedVariables.Clear();
        g.Components.clear();
        g.DeletedComponents.Clear();
        g.HiddenComponents.Clear();
        g.LockedComponents.Clear();
        g.ApplyInstallWasCalled = false;
        ScriptModel& script = Script();
        script.ComponentSizes.Clear();
        script.ProductGuid.clear();
        script.SetupCacheName.clear();
        script.MediaKind = 0;
        // The qualification is needed: inside a fixture the plain name Run finds the member of
        // testing::Test, not the run state.
        RunState& run = qiv::Run();
        run.PatchCacheName.clear();
        run.MediaFolder.clear();
        run.PlatformName = u"Win32";
    }

    // The shell folders answered by the seam (without trailing backslash);
    // the identifiers asked for are recorded.
    void FakeShellFolders(Text common, Text local, Text roaming, Text desktop) {
        // The lambda outlives this call, so it holds copies of the four folders; through this it
        // also refers to the fixture, which must still exist whenever it runs. An identifier that
        // is not listed gets an empty folder, the same answer as a folder that is missing.
        EngineCacheCalls().SpecialFolder = [=, this](int csidl) {
            asked_.push_back(csidl);
            switch (csidl) {
                case CSIDL_COMMON_APPDATA: return common;
                case CSIDL_LOCAL_APPDATA: return local;
                case CSIDL_APPDATA: return roaming;
                case CSIDL_DESKTOP: return desktop;
                default: return Text();
            }
        };
    }

    // A cache root `name` in `tree` that holds the revision's folder; with
    // its trailing backslash.
    Text MakeRoot(const TempTree& tree, const Text& name) const {
        // The backslash is added by hand because the results are compared as text with roots that
        // end in one.
        const Text root = tree.Folder(name) + u"\\";
        tree.Folder(name + u"\\" + revision_);
        return root;
    }

    // A complete engine cache for the title "Setup" in `folder`.
    static void MakeCompleteCache(const TempTree& tree, const Text& folder) {
        // Lays down the library, the state file and its three siblings. Tests that need real state
        // data overwrite Setup.dat afterwards.
        tree.Folder(folder);
        for (const char16_t* name : {u"qiv.lib", u"Setup.exe", u"Setup.res", u"Setup.par", u"Setup.dat"})
            tree.File(folder + u"\\" + name);
    }

    // Declared first and so destroyed last, after the other members of this fixture.
    ScopedEngineCacheCalls restoreCalls_;
    Text product_;
    Text revision_;
    std::vector<int> asked_;
};

// ---- The cache root ----------------------------------------------------------

TEST_F(EngineCache, OverrideCacheIsUsedAsItStands) {
    TempTree tree;
    tree.Folder(u"registered");
    // A registration for the current revision is present on purpose: without the override it would
    // supply the per-user root, so the test shows that the variable takes precedence.
    RegisteredCache user(HKEY_CURRENT_USER, product_, tree.Path(u"registered\\") + revision_ + u"\\");
    for (const Text& value : {Text(u"D:\\Cache"), Text(u"D:\\Cache\\"), Text(u"relative")}) {
        SetVariable(u"OVERRIDECACHE", value, u"Test");
        EXPECT_EQ(EngineCacheFolder(true), value);
        EXPECT_EQ(EngineCacheFolder(false), value);
        // Without a backslash the cache name is glued to the value.
        EXPECT_EQ(EngineCacheFolder(false) + revision_, value + revision_);
    }
}

TEST_F(EngineCache, TheRegisteredFolderOfTheRevisionGivesTheRoot) {
    TempTree tree;
    const Text userRoot = MakeRoot(tree, u"user");
    const Text machineRoot = MakeRoot(tree, u"machine");
    // Never created on disk, so this is a registration whose folder has been deleted.
    const Text gone = tree.Path(u"deleted\\") + revision_ + u"\\";
    FakeShellFolders(u"C:\\Fake\\Common", u"C:\\Fake\\Local", u"C:\\Fake\\Roaming", u"C:\\Fake\\Desktop");
    // The test asks for the per-user cache, so with no usable registration the answer is the faked
    // local folder.
    const Text fallback = u"C:\\Fake\\Local\\";

    struct Case {
        const char* what;
        Text userValue, machineValue;  // empty: no key
        Text want;
    };
    // The registered value names the revision's folder and the root is what stands before it:
    // "user\{revision}\" gives "user\", with or without the last backslash. The last component
    // must equal the revision exactly, or the registration does not count. Existence on disk only
    // decides between the user's and the machine's key; a deleted folder still names the root if
    // there is no other.
    const Case cases[] = {
        {"the user's folder", userRoot + revision_ + u"\\", u"", userRoot},
        {"the user's folder without trailing backslash", userRoot + revision_, u"", userRoot},
        {"the user's folder wins over the machine's", userRoot + revision_ + u"\\", machineRoot + revision_ + u"\\",
         userRoot},
        {"a deleted user folder falls back to the machine's", gone, machineRoot + revision_ + u"\\", machineRoot},
        {"a deleted user folder without a machine key still names the root", gone, u"", tree.Path(u"deleted\\")},
        {"only the machine's key", u"", machineRoot + revision_ + u"\\", machineRoot},
        {"another revision's folder is ignored", userRoot + NewGuidText() + u"\\", u"", fallback},
        {"the revision's name in another letter case is ignored", userRoot + LowerCase(revision_) + u"\\", u"",
         fallback},
        {"no key at all", u"", u"", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both keys disappear at the end of the pass, so the next row starts with nothing
        // registered.
        std::unique_ptr<RegisteredCache> user, machine;
        if (!c.userValue.empty()) user = std::make_unique<RegisteredCache>(HKEY_CURRENT_USER, product_, c.userValue);
        if (!c.machineValue.empty())
            machine = std::make_unique<RegisteredCache>(HKEY_LOCAL_MACHINE, product_, c.machineValue);
        EXPECT_EQ(Show(EngineCacheFolder(false)), Show(c.want));
    }
}

TEST_F(EngineCache, APerMachineRunTakesTheRegisteredFolderFromTheMachineAlone) {
    TempTree tree;
    // Both roots exist on disk with the revision's folder inside, so the outcome depends on
    // ALLUSERS and on which keys are present.
    const Text userRoot = MakeRoot(tree, u"user");
    const Text machineRoot = MakeRoot(tree, u"machine");
    FakeShellFolders(u"C:\\Fake\\Common", u"C:\\Fake\\Local", u"C:\\Fake\\Roaming", u"C:\\Fake\\Desktop");

    struct Case {
        const char* what;
        Text allUsers;
        bool userKey, machineKey;
        Text want;  // EngineCacheFolder(true)
    };
    // For a per-machine run the user's key does not count even when the machine has none: the
    // second row ends at the common folder rather than at the user's root. Both "TRUE" and "-1"
    // mean per machine; "FALSE" and an empty value mean per user.
    const Case cases[] = {
        {"per machine: the user's planted folder is ignored", u"TRUE", true, true, machineRoot},
        {"per machine: nothing registered for the machine", u"TRUE", true, false, u"C:\\Fake\\Common\\"},
        {"per machine as -1", u"-1", true, true, machineRoot},
        {"per user: the user's folder", u"FALSE", true, true, userRoot},
        {"per user: ALLUSERS unset", u"", true, false, userRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetVariable(u"ALLUSERS", c.allUsers, u"Test");
        std::unique_ptr<RegisteredCache> user, machine;
        if (c.userKey) user = std::make_unique<RegisteredCache>(HKEY_CURRENT_USER, product_, userRoot + revision_);
        if (c.machineKey)
            machine = std::make_unique<RegisteredCache>(HKEY_LOCAL_MACHINE, product_, machineRoot + revision_);
        EXPECT_EQ(Show(EngineCacheFolder(true)), Show(c.want));
        // RegisteredEngineCache follows the same choice of key but glues the product code to the
        // value as it stands. The values here have no trailing backslash, so "...\{revision}"
        // becomes "...\{revision}{product}" without a separator. In the row that ends at the
        // common folder no key counts, and the result is empty.
        const Text registered = c.want == userRoot      ? userRoot + revision_ + product_
                                : c.want == machineRoot ? machineRoot + revision_ + product_
                                                        : Text();
        EXPECT_EQ(Show(RegisteredEngineCache(product_)), Show(registered));
    }
}

TEST_F(EngineCache, AProductCodeThatIsNotOnePathComponentFindsNoRegisteredFolderAndIsLogged) {
    TempTree tree;
    const Text log = tree.File(u"setup.log", "");
    // The log name is not part of what Reset clears, so it gets its own guard.
    test::ScopedValue<Text> logName(qiv::Run().LogFileName, log);
    const Text machineRoot = MakeRoot(tree, u"machine");
    FakeShellFolders(u"C:\\Fake\\Common", u"C:\\Fake\\Local", u"C:\\Fake\\Roaming", u"C:\\Fake\\Desktop");
    SetVariable(u"ALLUSERS", u"TRUE", u"Test");
    // A product code with a backslash names a key below another product's.
    const Text parent = NewGuidText();
    const Text product = parent + u"\\" + revision_;
    // The order of these two matters: locals are destroyed in reverse, which removes the inner key
    // before its parent, as RegDeleteKeyW requires.
    RegisteredCache outer(HKEY_LOCAL_MACHINE, parent, machineRoot + u"outer");
    // Apart from the product code this is a valid registration: right hive, right revision,
    // existing folder. Only the refusal of the code can lead to the common folder below.
    RegisteredCache inner(HKEY_LOCAL_MACHINE, product, machineRoot + revision_);
    Script().ProductGuid = product;
    EXPECT_EQ(Show(EngineCacheFolder(true)), Show(u"C:\\Fake\\Common\\"));
    EXPECT_EQ(Show(RegisteredEngineCache(product)), "");
    const std::vector<Text> lines = test::ReadLogLines(log);
    // Fatal, because the next line reads the first element. That the first log line is the refusal
    // also shows that nothing was logged before it.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Show(lines[0]), Show(u"Product code \"" + product + u"\" refused: not a single path component"));
}

TEST_F(EngineCache, TheApplicationDataFoldersWhenNothingIsRegistered_ViaSeam) {
    struct Case {
        const char* what;
        bool common;
        Text commonFolder, local, roaming, desktop;
        Text want;
    };
    // Per user the order is local, then roaming, then "Application Data" beside the desktop:
    // "C:\U\Desktop" loses its last component and gives "C:\U\Application Data\". A common cache
    // without its folder goes straight to that last resort and passes over local and roaming,
    // though both are set in that row. A trailing backslash on the desktop makes no difference.
    const Case cases[] = {
        {"common", true, u"C:\\ProgramData", u"C:\\L", u"C:\\R", u"C:\\U\\Desktop", u"C:\\ProgramData\\"},
        {"per user", false, u"C:\\ProgramData", u"C:\\U\\Local", u"C:\\U\\Roaming", u"C:\\U\\Desktop",
         u"C:\\U\\Local\\"},
        {"per user without a local folder", false, u"C:\\P", u"", u"C:\\U\\Roaming", u"C:\\U\\Desktop",
         u"C:\\U\\Roaming\\"},
        {"per user without either", false, u"C:\\P", u"", u"", u"C:\\U\\Desktop", u"C:\\U\\Application Data\\"},
        {"common without its folder", true, u"", u"C:\\L", u"C:\\R", u"C:\\U\\Desktop\\",
         u"C:\\U\\Application Data\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeShellFolders(c.commonFolder, c.local, c.roaming, c.desktop);
        EXPECT_EQ(Show(EngineCacheFolder(c.common)), Show(c.want));
    }
}

TEST_F(EngineCache, TheRealApplicationDataFoldersOfThePrefix) {
    // The product code is new, so no registration can get in the way and the real shell folders
    // show through.
    EXPECT_EQ(Show(EngineCacheFolder(true)), Show(ShellFolderNow(CSIDL_COMMON_APPDATA) + u"\\"));
    EXPECT_EQ(Show(EngineCacheFolder(false)), Show(ShellFolderNow(CSIDL_LOCAL_APPDATA) + u"\\"));
}

TEST_F(EngineCache, RegisteredEngineCacheAppendsTheProductWithoutNameTest) {
    TempTree tree;
    // The folder names have nothing to do with the revision, and are accepted all the same: unlike
    // EngineCacheFolder, this lookup does not compare the last component.
    const Text userFolder = tree.Folder(u"anything") + u"\\";
    const Text machineFolder = tree.Folder(u"machine") + u"\\";
    const Text other = NewGuidText();
    EXPECT_EQ(RegisteredEngineCache(other), u"");
    {
        RegisteredCache user(HKEY_CURRENT_USER, other, userFolder);
        EXPECT_EQ(Show(RegisteredEngineCache(other)), Show(userFolder + other));
    }
    {
        RegisteredCache user(HKEY_CURRENT_USER, other, tree.Path(u"deleted\\"));
        // The user's value points to a folder that was never created, so the machine's value is
        // used.
        RegisteredCache machine(HKEY_LOCAL_MACHINE, other, machineFolder);
        EXPECT_EQ(Show(RegisteredEngineCache(other)), Show(machineFolder + other));
    }
}

// ---- Complete caches ---------------------------------------------------------

TEST_F(EngineCache, IsEngineCacheFolderNeedsTheLibraryAndThreeSiblings) {
    struct Case {
        const char* what;
        std::vector<const char16_t*> files;
        Text want;  // file name, empty for none
    };
    // The state file decides the title: X.dat counts only with X.exe, X.res and X.par beside it,
    // and qiv.lib must be there whatever the title. State files without siblings are passed over,
    // so instance.dat and Other.dat do not hide Setup.dat.
    const Case cases[] = {
        {"complete", {u"qiv.lib", u"Setup.dat", u"Setup.exe", u"Setup.res", u"Setup.par"}, u"Setup.dat"},
        {"without qiv.lib", {u"Setup.dat", u"Setup.exe", u"Setup.res", u"Setup.par"}, u""},
        {"without the parameters", {u"qiv.lib", u"Setup.dat", u"Setup.exe", u"Setup.res"}, u""},
        {"without the resource archive", {u"qiv.lib", u"Setup.dat", u"Setup.exe", u"Setup.par"}, u""},
        {"siblings of another title", {u"qiv.lib", u"Setup.dat", u"Other.exe", u"Other.res", u"Other.par"}, u""},
        {"the state file whose siblings exist",
         {u"qiv.lib", u"instance.dat", u"Other.dat", u"Setup.dat", u"Setup.exe", u"Setup.res", u"Setup.par"},
         u"Setup.dat"},
        {"no state file", {u"qiv.lib", u"Setup.exe", u"Setup.res", u"Setup.par"}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each row, so files of one row cannot complete the cache of the next.
        TempTree tree;
        for (const char16_t* name : c.files) tree.File(name);
        // The expected result is the full path of the state file, not of the folder.
        const Text want = c.want.empty() ? Text() : tree.Path(c.want);
        EXPECT_EQ(Show(IsEngineCacheFolder(tree.Root())), Show(want));
        EXPECT_EQ(Show(IsEngineCacheFolder(tree.Root() + u"\\")), Show(want));
    }
    // An empty folder name and a folder that does not exist give an empty result, not an
    // exception.
    EXPECT_EQ(IsEngineCacheFolder(u""), u"");
    TempTree tree;
    EXPECT_EQ(IsEngineCacheFolder(tree.Path(u"missing")), u"");
}

TEST_F(EngineCache, EngineCacheUsableLooksAtThePerUserStateFile) {
    TempTree tree;
    // The value ends in a backslash because the cache name is appended to it without a separator.
    SetVariable(u"OVERRIDECACHE", tree.Root() + u"\\user\\", u"Test");
    tree.Folder(u"user");
    tree.Folder(u"user\\" + revision_);
    tree.Folder(u"support");
    // The package itself is never created; the answer depends on the folder it would lie in.
    const Text package = tree.Path(u"support\\Setup.msi");
    const Text userState = tree.Path(u"user\\") + revision_ + u"\\Setup.dat";

    // The three checks build on each other. Without a per-user state file the package's folder
    // does not matter; once there is one, that folder has to be a complete cache.
    EXPECT_TRUE(EngineCacheUsable(package)) << "no per-user state file";
    WriteBytes(userState, "x");
    EXPECT_FALSE(EngineCacheUsable(package)) << "a per-user state file, the package's folder no cache";
    for (const char16_t* name : {u"qiv.lib", u"Setup.exe", u"Setup.res", u"Setup.par", u"Setup.dat"})
        tree.File(Text(u"support\\") + name);
    EXPECT_TRUE(EngineCacheUsable(package)) << "a per-user state file, the package's folder a complete cache";
}

TEST_F(EngineCache, APatchSetupLooksUnderThePatchCacheName) {
    TempTree tree;
    SetVariable(u"OVERRIDECACHE", tree.Root() + u"\\", u"Test");
    const Text patchName = NewGuidText();
    qiv::Run().PatchCacheName = patchName;
    tree.Folder(patchName);
    tree.Folder(u"support");
    const Text package = tree.Path(u"support\\Setup.msi");
    // Only the patch cache gets a state file. The revision's folder has none, so the answer of
    // EngineCacheUsable tells which of the two names was used.
    WriteBytes(tree.Path(patchName + u"\\Setup.dat"), "x");

    EXPECT_EQ(SetupCacheNameInUse(), revision_);
    EXPECT_TRUE(EngineCacheUsable(package));
    // Reset left MediaKind at 0, for which the patch name is ignored although it is set. With 3
    // the state file is found, and as the support folder is no complete cache the result turns to
    // false.
    Script().MediaKind = 3;
    EXPECT_EQ(SetupCacheNameInUse(), patchName);
    EXPECT_FALSE(EngineCacheUsable(package));
}

// ---- The user ----------------------------------------------------------------

TEST_F(EngineCache, RunsAsAdministratorNeedsElevationFromVersion6_ViaSeam) {
    struct Case {
        const char* what;
        DWORD major, minor;
        bool elevated, want;
    };
    // Elevation is decisive from major version 6 on. Below that, as in the 5.1 row, the user
    // passes even though isElevated answers false.
    const Case cases[] = {
        {"Windows 10, elevated", 10, 0, true, true},
        {"Windows 10, not elevated", 10, 0, false, false},
        {"Vista, not elevated", 6, 0, false, false},
        {"XP, no elevation there", 5, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the real facts so that only the version and the elevation differ. The
        // lambdas refer to the row of the table, which is fine because the scoped facts end with
        // this pass.
        PlatformFacts facts = SystemFacts();
        facts.version = [&] {
            WindowsVersion v;
            v.major = c.major;
            v.minor = c.minor;
            return v;
        };
        facts.isElevated = [&] { return c.elevated; };
        ScopedFacts scoped(std::move(facts));
        EXPECT_EQ(RunsAsAdministrator(), c.want);
    }
}

TEST_F(EngineCache, RunsAsAdministratorUnderWine) {
    // Every Wine process is an elevated member of the administrators.
    EXPECT_TRUE(RunsAsAdministrator());
}

TEST_F(EngineCache, DefaultInstallRootOfAnAdministratorAndOfAUser) {
    EXPECT_EQ(Show(DefaultInstallRoot()), Show(ShellFolderNow(CSIDL_PROGRAM_FILES) + u"\\"));

    PlatformFacts facts = SystemFacts();
    // Changes this one answer, which is enough to move the default from the program files to the
    // parent of the user's documents folder.
    facts.isElevated = [] { return false; };
    ScopedFacts standardUser(std::move(facts));
    const Text documents = ShellFolderNow(CSIDL_PERSONAL);
    // Fatal, because an empty folder would make the comparison below meaningless.
    ASSERT_FALSE(documents.empty());
    EXPECT_EQ(Show(DefaultInstallRoot()), Show(ExtractFilePath(documents)));
    EXPECT_EQ(DefaultInstallRoot().back(), u'\\');
}

// ---- Recorded folder chains --------------------------------------------------

TEST_F(EngineCache, ForceDirectoriesRecordedCreatesTwoLevelsParentFirst) {
    TempTree tree;
    TStringList created;
    EXPECT_TRUE(ForceDirectoriesRecorded(tree.Path(u"one\\two\\"), created));
    // Parents come before their children, and the entries have no trailing backslash even though
    // the request had one.
    EXPECT_EQ(created.Lines(), (Lines{tree.Path(u"one"), tree.Path(u"one\\two")}));
    EXPECT_TRUE(IsExistingFolder(tree.Path(u"one\\two")));

    // Existing levels are not recorded again.
    TStringList again;
    EXPECT_TRUE(ForceDirectoriesRecorded(tree.Path(u"one\\two\\three"), again));
    EXPECT_EQ(again.Lines(), (Lines{tree.Path(u"one\\two\\three")}));

    // A file in the way of a level: false, the levels before it recorded.
    tree.File(u"blocker");
    // Here the file blocks the very first level to be created, so the list stays empty.
    TStringList blocked;
    EXPECT_FALSE(ForceDirectoriesRecorded(tree.Path(u"blocker\\below"), blocked));
    EXPECT_TRUE(blocked.Empty());

    TStringList empty;
    // An empty path raises an error; false is kept for a level that could not be created.
    EXPECT_THROW(ForceDirectoriesRecorded(u"", empty), EInOutErrorCode);
}

// ---- Saving and loading the state file ----------------------------------------

class StateFile : public EngineCache {
protected:
    // A small model with one kept variable.
    static void MakeModel() {
        Globals().AppendComponents({u"QUAV-PREDEF-COMPONENT"}, {u"TRUE"});
        SetVariable(u"TARGETDIR", u"C:\\Program Files\\App\\", u"Test");
        // Naming the variable here is what puts it among the saved name and value pairs; setting a
        // value alone does not.
        Globals().PersistedVariables.Add(u"CHOICE");
        SetVariable(u"CHOICE", u"full", u"Test");
    }

    // Writes the current globals to memory with the routine that defines the format. It shows that
    // the right content reached the file, not that the format is right; the update test below
    // spells out literal bytes for that.
    static std::string Expected(TextView mediaLine) {
        TextWriter out(false);
        WriteSetupState(out, mediaLine);
        return out.Bytes();
    }
};

TEST_F(StateFile, AFreshSaveWritesTheMediaFolderInItsShortForm) {
    TempTree tree;
    // The name is long enough to need a short form that differs from it.
    const Text media = tree.Folder(u"Media Folder With A Long Name") + u"\\";
    qiv::Run().MediaFolder = media;
    MakeModel();
    const Text path = tree.Path(u"Setup.dat");

    SaveSetupState(path, false, true);
    const Text shortMedia = ShortPathText(media);
    // Fatal: where short names equal long ones, the next comparison could not tell which of them
    // was written.
    ASSERT_NE(Show(shortMedia), Show(media));
    EXPECT_EQ(ReadAll(path), Expected(shortMedia));
    // The data is first written to the target name plus ".dat", here "Setup.dat.dat", and a
    // finished save leaves no such file behind.
    EXPECT_FALSE(Exists(path + u".dat"));

    // With the second argument true the media line is left empty, even though a media folder is
    // set.
    SaveSetupState(path, true, true);
    EXPECT_EQ(ReadAll(path), Expected(u""));
}

TEST_F(StateFile, AnUpdateRewritesTheVariablesOfTheFileThere) {
    TempTree tree;
    const Text path = tree.Path(u"Setup.dat");
    MakeModel();

    SaveSetupState(path, false, false);
    EXPECT_FALSE(Exists(path)) << "an update without a file writes none";
    EXPECT_FALSE(Exists(path + u".dat"));

    // Eleven lines from OLD to M, then one variable as a name line and a value line.
    WriteBytes(path, "OLD\r\n$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nM\r\nGONE\r\n1\r\n");
    SaveSetupState(path, false, false);
    // The eleven leading lines stay as they were: T is not replaced by the TARGETDIR of the model,
    // nor OLD by its component. Only the pairs after them are written anew, so GONE, which is not
    // in PersistedVariables, disappears and CHOICE comes in. Win32 and FALSE are the values that
    // Reset sets.
    EXPECT_EQ(ReadAll(path),
              "OLD\r\n$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nM\r\nCHOICE\r\nfull\r\nQUAV64WOW\r\nWin32\r\n"
              "OVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\n\r\nANAPPLYINSTALLWASCALLED\r\nFALSE\r\n");
    EXPECT_FALSE(Exists(path + u".dat"));
}

TEST_F(StateFile, LoadingAMissingFileFallsBackToTheCacheInItsFolder) {
    TempTree tree;
    MakeCompleteCache(tree, u"cache");
    WriteBytes(tree.Path(u"cache\\Setup.dat"), "Found\r\n$\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\n\r\n");
    const Text missing = tree.Path(u"cache\\Other.dat");

    // With the second argument true a missing file ends the matter, even though a complete cache
    // lies beside it.
    LoadSetupState(missing, true, false);
    EXPECT_TRUE(Globals().Components.empty()) << "selections only: nothing without the file";
    EXPECT_FALSE(IsVariableDefined(u"TARGETDIR"));

    // Now the folder of the missing Other.dat is searched, and the Setup.dat found there is loaded
    // in its place.
    LoadSetupState(missing, false, false);
    EXPECT_EQ(Globals().ComponentNames(), (Lines{u"Found"}));
    EXPECT_EQ(GetVariable(u"TARGETDIR"), u"T");

    // Without a complete cache beside it nothing is read.
    Reset();
    ::DeleteFileW(W(tree.Path(u"cache\\qiv.lib")));
    // Setup.dat still exists, but without qiv.lib the folder no longer counts as a cache. The
    // Reset before it matters, or the components of the earlier load would still be there.
    LoadSetupState(missing, false, false);
    EXPECT_TRUE(Globals().Components.empty());

    // The file itself is read when it is there.
    LoadSetupState(tree.Path(u"cache\\Setup.dat"), false, true);
    EXPECT_EQ(Globals().ComponentNames(), (Lines{u"Found"}));
}

TEST_F(StateFile, WhatIsSavedLoadsBack) {
    TempTree tree;
    const Text path = tree.Path(u"Setup.dat");
    MakeModel();
    SetVariable(u"CHOICE", u"two\r\nlines", u"Test");
    SaveSetupState(path, true, true);
    // Empties the globals, so that the values checked below can only come from the file.
    Reset();
    LoadSetupState(path, false, false);
    EXPECT_EQ(Globals().ComponentNames(), (Lines{u"QUAV-PREDEF-COMPONENT"}));
    // A value takes one line in the file, so a line break is stored as $NEWLINE$. Loading does not
    // turn it back, and such a value therefore does not return unchanged.
    EXPECT_EQ(GetVariable(u"CHOICE"), u"two$NEWLINE$lines");
    EXPECT_EQ(GetVariable(u"TARGETDIR"), u"C:\\Program Files\\App\\");
}

// ---- The save never loses the old file ----------------------------------------

TEST_F(StateFile, AWriteFailingHalfwayKeepsTheOldFile_ViaSeam) {
    TempTree tree;
    const Text path = tree.Path(u"Setup.dat");
    const std::string old = "OLD\r\n$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nM\r\n";
    MakeModel();
    // Half of the data reaches the disk, then the write fails.
    EngineCacheCalls().WriteFile = [](HANDLE file, const void* data, DWORD size, DWORD* written) {
        ::WriteFile(file, data, size / 2, written, nullptr);
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    };
    // Both ways of saving must leave the old file alone until the new data is complete. The file
    // is written again in each pass, so the second does not depend on the first.
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "fresh file" : "update");
        WriteBytes(path, old);
        EXPECT_THROW(SaveSetupState(path, false, fresh), EFileStreamError);
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_FALSE(Exists(path + u".dat")) << "the partial file is removed";
    }
}

TEST_F(StateFile, ARenameFailingKeepsTheOldFile_ViaSeam) {
    TempTree tree;
    const Text path = tree.Path(u"Setup.dat");
    WriteBytes(path, "OLD");
    MakeModel();
    EngineCacheCalls().MoveFileExW = [](LPCWSTR, LPCWSTR, DWORD) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        // By now the new data is completely written, so this failure concerns the replacement
        // alone. It raises EOSError, while a failing write raises EFileStreamError.
        return FALSE;
    };
    EXPECT_THROW(SaveSetupState(path, false, true), EOSError);
    EXPECT_EQ(ReadAll(path), "OLD");
    EXPECT_FALSE(Exists(path + u".dat"));
}

TEST_F(StateFile, TheRenameReplacesInOneStepWrittenThrough_ViaSeam) {
    TempTree tree;
    const Text path = tree.Path(u"Setup.dat");
    WriteBytes(path, "OLD");
    MakeModel();
    Text from, to;
    DWORD flags = 0;
    // Records the arguments and then does the real move, so that the content of the target can be
    // checked as well.
    EngineCacheCalls().MoveFileExW = [&](LPCWSTR existing, LPCWSTR target, DWORD f) {
        from = FromW(existing);
        to = FromW(target);
        flags = f;
        return ::MoveFileExW(existing, target, f);
    };
    SaveSetupState(path, true, true);
    EXPECT_EQ(Show(from), Show(path + u".dat"));
    EXPECT_EQ(Show(to), Show(path));
    // Without MOVEFILE_REPLACE_EXISTING the move would fail on the old file.
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has reached the disk.
    EXPECT_EQ(flags, static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadAll(path), Expected(u""));
}

TEST_F(StateFile, AnOldFileHeldOpenStaysAsItWas) {
    // A real failing rename: another handle holds the old file without
    // delete sharing.
    TempTree tree;
    const Text path = tree.Path(u"Setup.dat");
    WriteBytes(path, "OLD");
    MakeModel();
    UniqueKernelHandle holder(
        ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // Fatal, because without the open handle nothing would stop the rename and the test would
    // prove nothing.
    ASSERT_TRUE(holder.Valid());
    EXPECT_THROW(SaveSetupState(path, false, true), EOSError);
    // Released before the content is read back and before the tree is removed.
    holder.Reset();
    EXPECT_EQ(ReadAll(path), "OLD");
    EXPECT_FALSE(Exists(path + u".dat"));
}

TEST_F(StateFile, AFolderThatDoesNotExistRaisesTheCreateError) {
    TempTree tree;
    MakeModel();
    const Text path = tree.Path(u"missing\\Setup.dat");
    // A try block instead of EXPECT_THROW, because the message is checked too. It names
    // "Setup.dat.dat", since the temporary file is the one that cannot be created.
    try {
        SaveSetupState(path, false, true);
        // Without this line the test would pass if the save raised nothing.
        ADD_FAILURE() << "nothing raised";
    } catch (const EFileStreamError& e) {
        EXPECT_EQ(Show(e.Message()), Show(u"Cannot create file \"" + path + u".dat\""));
    }
}

}  // namespace
}  // namespace qiv
