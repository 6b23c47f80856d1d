// The .NET framework folders from the registry keys, the assembly cache
// calls with their flags and install reference, the carried tool copies and
// the removal of a package's assemblies through a fake installer table.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "engines/dotnet_assemblies.h"
#include "engines/msi_api.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// The closing backslash belongs to the prefix, so cutting it off a key leaves just the policy
// name, such as v2.0.
constexpr TextView kPolicy = u"SOFTWARE\\Microsoft\\.NETFramework\\Policy\\";

// The framework's registry: the root value and the policy keys present.
struct FakeFramework {
    // Without a closing backslash, so the tests also cover that the code adds one.
    Text root = u"C:\\Windows\\Microsoft.NET\\Framework";
    std::set<Text> policies;
    int rootReads = 0;

    // The functions refer to this object, so a later change of root or policies takes effect
    // without installing again. The object must stay alive as long as the table is called.
    void Install(DotNetFunctions& table) {
        table.ReadMachineString = [this](const Text& key, const Text& name, Text& value) {
            // Counted before the key is checked, so failed reads count as well.
            ++rootReads;
            // An empty root plays a registry without the value: the read fails and leaves the
            // output untouched.
            if (key != u"SOFTWARE\\Microsoft\\.NETFramework" || name != u"InstallRoot" || root.empty()) return false;
            value = root;
            return true;
        };
        table.MachineKeyExists = [this](const Text& key) {
            return key.starts_with(kPolicy) && policies.count(key.substr(kPolicy.size())) != 0;
        };
    }
};

class DotNetTest : public ::testing::Test {
protected:
    // The folders are cached for the whole process. They are reset before the fake registry goes
    // in, and again after the test, so no answer passes from one test to another.
    void SetUp() override {
        ResetDotNetFolders();
        framework_.Install(DotNetSystem());
    }
    void TearDown() override { ResetDotNetFolders(); }

    // Constructed before SetUp runs, so this guard takes hold of the table before the fake
    // functions go into it.
    ScopedValue<DotNetFunctions> table_{DotNetSystem()};
    FakeFramework framework_;
};

TEST_F(DotNetTest, EachIndexTakesTheFirstVersionItAdmitsWhosePolicyKeyExists) {
    const Text root = u"C:\\Windows\\Microsoft.NET\\Framework\\";
    struct Row {
        std::set<Text> policies;
        Text folders[4];  // indexes 0 (1.1), 1 (2.0), 2 (4.0), 3 (newest)
    };
    // Indexes 0 to 2 each admit a single version and stay empty without its policy key. Index 3
    // goes from the newest down: with all three keys it gives 4.0, with v2.0 alone 2.0, with v1.1
    // alone 1.1.
    const Row rows[] = {
        {{u"v2.0"}, {u"", root + u"v2.0.50727\\", u"", root + u"v2.0.50727\\"}},
        {{u"v1.1", u"v2.0", u"v4.0"},
         {root + u"v1.1.4322\\", root + u"v2.0.50727\\", root + u"v4.0.30319\\", root + u"v4.0.30319\\"}},
        {{u"v1.1"}, {root + u"v1.1.4322\\", u"", u"", root + u"v1.1.4322\\"}},
        {{}, {u"", u"", u"", u""}},
    };
    for (const Row& row : rows) {
        // Without this reset, folders found for the previous row could answer for the next.
        ResetDotNetFolders();
        framework_.policies = row.policies;
        for (int index = 0; index < 4; ++index)
            EXPECT_EQ(DotNetFrameworkFolder(index), row.folders[index]) << "index " << index;
    }
}

TEST_F(DotNetTest, TheRootIsCachedOnlyOnceItWasRead) {
    // A failed read gives an empty text that must not be cached, or the root set on the next line
    // would stay unseen.
    framework_.root.clear();
    EXPECT_EQ(DotNetInstallRoot(), u"");
    framework_.root = u"D:\\Fw\\";
    // The value already ends in a backslash and does not get a second one.
    EXPECT_EQ(DotNetInstallRoot(), u"D:\\Fw\\");
    // Comparing this count afterwards shows that the third call did not touch the registry, which
    // the unchanged text alone would not prove.
    const int reads = framework_.rootReads;
    framework_.root = u"E:\\Other";
    EXPECT_EQ(DotNetInstallRoot(), u"D:\\Fw\\");
    EXPECT_EQ(framework_.rootReads, reads);
}

// An assembly cache that records its calls.
struct CacheCall {
    // For an install, name holds the path of the file; for an uninstall, the assembly name.
    Text what, name, identifier;
    uint32_t flags;
    bool withReference;
};

// The calls go into a vector of the test, because the cache object itself is owned by the code
// under test and is gone when the calls are checked. The vector must outlive it.
class RecordingCache final : public AssemblyCache {
public:
    explicit RecordingCache(std::vector<CacheCall>& calls) : calls_(calls) {}
    bool Install(uint32_t flags, const Text& path, const Text& identifier) override {
        // Recorded before the result is decided, so the failing install also shows up in the list.
        // The interface has no reference switch for installs, hence the fixed true.
        calls_.push_back({u"install", path, identifier, flags, true});
        // The one path that fails, which lets a test see that a failure is passed back to the
        // caller.
        return path != u"bad.dll";
    }
    bool Uninstall(const Text& name, const Text& identifier, bool withReference) override {
        calls_.push_back({u"uninstall", name, identifier, 0, withReference});
        return true;
    }

private:
    std::vector<CacheCall>& calls_;
};

TEST_F(DotNetTest, TheCacheComesFromTheNewestFrameworksFusionAndPassesItsFlags) {
    // With both policies present the newer framework must supply Fusion.dll; the opened path below
    // confirms v4.0.
    framework_.policies = {u"v2.0", u"v4.0"};
    std::vector<Text> opened;
    std::vector<CacheCall> calls;
    DotNetSystem().OpenAssemblyCache = [&](const Text& path) -> std::unique_ptr<AssemblyCache> {
        opened.push_back(path);
        return std::make_unique<RecordingCache>(calls);
    };
    {
        // The inner block ends the life of the cache before the recorded calls are checked.
        TAssemblyCacheInfo cache;
        ASSERT_TRUE(cache.HasCache());
        // The last argument picks the flag: false gives the plain refresh, true the forced one.
        EXPECT_TRUE(cache.InstallAssembly(u"a.dll", u"{P}", false));
        EXPECT_TRUE(cache.InstallAssembly(u"b.dll", u"{P}", true));
        EXPECT_FALSE(cache.InstallAssembly(u"bad.dll", u"{P}", false));
        // For an uninstall the last argument works the other way round: false passes the install
        // reference along, true leaves it out, as calls 3 and 4 below show.
        EXPECT_TRUE(cache.UninstallAssembly(u"A, Version=1.0", u"{P}", false));
        EXPECT_TRUE(cache.UninstallAssembly(u"B", u"{P}", true));
    }
    // One entry for five calls: the cache is opened once and then reused.
    EXPECT_EQ(opened, (std::vector<Text>{u"C:\\Windows\\Microsoft.NET\\Framework\\v4.0.30319\\Fusion.dll"}));
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].flags, kAssemblyInstallRefresh);
    EXPECT_EQ(calls[1].flags, kAssemblyInstallForceRefresh);
    EXPECT_TRUE(calls[3].withReference);
    EXPECT_FALSE(calls[4].withReference);
    for (const CacheCall& call : calls) EXPECT_EQ(call.identifier, u"{P}");
}

TEST_F(DotNetTest, WithoutFrameworkOrFusionEveryCallAnswersFalse) {
    int opens = 0;
    DotNetSystem().OpenAssemblyCache = [&](const Text&) {
        ++opens;
        // A null pointer plays a framework folder whose library cannot be opened.
        return std::unique_ptr<AssemblyCache>();
    };
    // The first pass has no framework, the second has one but no usable cache. Both must end in
    // false, not in a call through a null pointer.
    for (const bool withFramework : {false, true}) {
        ResetDotNetFolders();
        framework_.policies = withFramework ? std::set<Text>{u"v4.0"} : std::set<Text>{};
        TAssemblyCacheInfo cache;
        EXPECT_FALSE(cache.HasCache());
        EXPECT_FALSE(cache.InstallAssembly(u"a.dll", u"{P}", false));
        EXPECT_FALSE(cache.UninstallAssembly(u"A", u"{P}", true));
    }
    // No framework folder: fusion.dll is not even looked for.
    EXPECT_EQ(opens, 1);
}

TEST_F(DotNetTest, TheToolCopiesGoIntoTheSupportFolderAndTheirPathComesBackWithoutThem) {
    // Set without a closing backslash; the expected paths show that one is put in before the file
    // name.
    SetVariable(u"SUPPORTDIR", u"C:\\Temp\\sup", u"test");
    std::map<Text, Text> written;
    DotNetSystem().WriteResource = [&](const Text& resource, const Text& path) {
        // Keyed by resource name, so the test fixes which file each resource goes to but not the
        // order of writing.
        written[resource] = path;
        return false;  // the build carries none
    };
    // The path comes back although each write reported failure, so a returned path does not prove
    // that the file exists.
    EXPECT_EQ(WriteGacUtil20(), u"C:\\Temp\\sup\\mgac.exe");
    EXPECT_EQ(WriteGacUtil40(), u"C:\\Temp\\sup\\mgacy.exe");
    EXPECT_EQ(written, (std::map<Text, Text>{{u"MGAC", u"C:\\Temp\\sup\\mgac.exe"},
                                             {u"MGACEX", u"C:\\Temp\\sup\\mgac.exe.config"},
                                             {u"MGACY", u"C:\\Temp\\sup\\mgacy.exe"},
                                             {u"MGACEY", u"C:\\Temp\\sup\\mgacy.exe.config"},
                                             {u"MGACEZ", u"C:\\Temp\\sup\\gacutlrc.dll"}}));
}

// A package database with the two assembly tables, served through a fake
// installer table: handles are indexes into the open objects.
class FakePackage {
public:
    // Component -> its MsiAssemblyName rows (name, value).
    std::map<Text, std::vector<std::pair<Text, Text>>> assemblies;
    // When false, opening fails before a handle is made, so nothing needs closing.
    bool opens = true;
    std::vector<Text> queries;
    // Goes up for each handle handed out and down for each one closed. A test expects 0 at the
    // end, which shows a handle left open on any path it runs.
    int openHandles = 0;

    void Install(MsiApiFunctions& api) {
        // Starts from a default table, so the installer functions not set below do not carry over
        // from an earlier use.
        api = MsiApiFunctions();
        api.OpenDatabase = [this](const Text&, uint32_t persist, MsiHandle& database) {
            // Opening in a mode other than read-only fails, which holds the code under test to
            // leaving the package unchanged.
            if (!opens || persist != kMsiDbReadOnly) return kMsiInstallFailure;
            database = New({});
            return kMsiSuccess;
        };
        api.DatabaseOpenView = [this](MsiHandle, const Text& query, MsiHandle& view) {
            queries.push_back(query);
            view = New({});
            // The query is kept under its view handle because ViewExecute receives just the handle
            // and must know which table is meant.
            views_[view] = query;
            return kMsiSuccess;
        };
        api.CreateRecord = [this](uint32_t) { return New({}); };
        // The field number is ignored: one parameter per record is enough for these queries.
        api.RecordSetString = [this](MsiHandle record, uint32_t, const Text& value) {
            values_[record] = {value};
            return kMsiSuccess;
        };
        api.ViewExecute = [this](MsiHandle view, MsiHandle record) {
            const Text& query = views_[view];
            std::vector<Text>& rows = rows_[view];
            // Compared letter by letter, including the two spaces. A different wording falls
            // through to the branch below and fails there for want of a parameter.
            if (query == u"SELECT * FROM  `MsiAssembly`") {
                for (const auto& entry : assemblies) rows.push_back(entry.first);
                return kMsiSuccess;
            }
            // The component comes as the record's field, never in the text.
            if (record == 0 || query.find(u"?") == Text::npos) return kMsiInstallFailure;
            // The query's ending tells which of the two properties is wanted; an ending other than
            // 'Name' is taken as Version.
            const Text which = query.ends_with(u"'Name'") ? u"Name" : u"Version";
            for (const auto& [name, value] : assemblies[values_[record][0]])
                if (name == which) rows.push_back(value);
            return kMsiSuccess;
        };
        // Takes rows from the front until none is left, so a view can be read through once per
        // execution. Each row comes as a new record handle that the caller has to close.
        api.ViewFetch = [this](MsiHandle view, MsiHandle& record) {
            std::vector<Text>& rows = rows_[view];
            if (rows.empty()) return kMsiNoMoreItems;
            record = New({rows.front()});
            rows.erase(rows.begin());
            return kMsiSuccess;
        };
        // The rows carry a single value, so field 1 has text and the others are empty.
        api.RecordGetString = [this](MsiHandle record, uint32_t field, Text& value) {
            value = field == 1 ? values_[record][0] : Text();
            return kMsiSuccess;
        };
        // Closing a view does not release its handle: the count drops in CloseHandle alone, so the
        // code must call both.
        api.ViewClose = [](MsiHandle) { return kMsiSuccess; };
        api.CloseHandle = [this](MsiHandle) {
            --openHandles;
            return kMsiSuccess;
        };
    }

private:
    // The number is raised before use, so handles start at 1 and 0 stays free to mean no record,
    // as ViewExecute checks. Numbers are not reused after closing.
    MsiHandle New(std::vector<Text> values) {
        ++openHandles;
        values_[++last_] = std::move(values);
        return last_;
    }
    MsiHandle last_ = 0;
    std::map<MsiHandle, std::vector<Text>> values_;
    std::map<MsiHandle, Text> views_;
    std::map<MsiHandle, std::vector<Text>> rows_;
};

struct ToolRun {
    Text program, parameters, folder;
};

class RemoveMsiAssembliesTest : public ::testing::Test {
protected:
    void SetUp() override {
        package_.Install(api_);
        // Returned by reference, so a test that replaces api_ later changes what the code under
        // test gets.
        DotNetSystem().Installer = [this]() -> MsiApiFunctions& { return api_; };
        // Records the call in place of starting a program and answers with the exit code the test
        // has chosen.
        DotNetSystem().RunAndWait = [this](const Text& program, const Text& parameters, const Text& folder) {
            runs_.push_back({program, parameters, folder});
            return exitCode_;
        };
    }

    ScopedValue<DotNetFunctions> table_{DotNetSystem()};
    MsiApiFunctions api_;
    FakePackage package_;
    std::vector<ToolRun> runs_;
    int32_t exitCode_ = 0;
};

TEST_F(RemoveMsiAssembliesTest, EachAssemblyIsRemovedByNameAndVersionInTheToolsFolder) {
    // The map serves A1 before B'2, which fixes the order of the runs. Culture must not appear in
    // the parameters, and B'2 has its version first to show that the order of rows does not
    // matter.
    package_.assemblies = {{u"A1", {{u"Name", u"Alpha"}, {u"Version", u"1.0.0.0"}, {u"Culture", u"neutral"}}},
                           {u"B'2", {{u"Version", u"2.0.0.0"}, {u"Name", u"Beta"}}}};
    exitCode_ = 7;
    // The exit code of the tool becomes the result. Both runs answer 7 here, so the test does not
    // tell which of them supplies it.
    EXPECT_EQ(RemoveMsiAssemblies(u"C:\\p\\setup.msi", u"C:\\sup\\mgacy.exe"), 7);
    ASSERT_EQ(runs_.size(), 2u);
    EXPECT_EQ(runs_[0].program, u"C:\\sup\\mgacy.exe");
    EXPECT_EQ(runs_[0].parameters, u"/u Alpha,Version=1.0.0.0");
    // The working folder is the tool's path up to and including its last backslash.
    EXPECT_EQ(runs_[0].folder, u"C:\\sup\\");
    // A quote in a component name stays data.
    EXPECT_EQ(runs_[1].parameters, u"/u Beta,Version=2.0.0.0");
    EXPECT_EQ(package_.openHandles, 0);
}

TEST_F(RemoveMsiAssembliesTest, NothingRunsWhenTheNamesDoNotPairUp) {
    struct Row {
        const char* what;
        std::map<Text, std::vector<std::pair<Text, Text>>> assemblies;
        bool opens;
    };
    // Names and versions are collected separately and joined by position, so unequal counts leave
    // no reliable pairing. Two names against one version must run nothing, not even the first
    // pair.
    const Row rows[] = {
        {"two names, one version", {{u"C", {{u"Name", u"A"}, {u"Name", u"B"}, {u"Version", u"1.0"}}}}, true},
        {"no assemblies", {}, true},
        {"names without versions", {{u"C", {{u"Name", u"A"}}}}, true},
        {"package does not open", {{u"C", {{u"Name", u"A"}, {u"Version", u"1.0"}}}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The fixture lives through all rows, so runs of an earlier row have to be dropped.
        runs_.clear();
        package_.assemblies = row.assemblies;
        package_.opens = row.opens;
        EXPECT_EQ(RemoveMsiAssemblies(u"setup.msi", u"C:\\sup\\mgacy.exe"), 0);
        EXPECT_TRUE(runs_.empty());
        // The handles must also be balanced when the removal stops early.
        EXPECT_EQ(package_.openHandles, 0);
    }
}

TEST_F(RemoveMsiAssembliesTest, WithoutAnInstallerNothingRuns) {
    // SetUp's Installer function refers to this member, so the emptied table is what the removal
    // sees. It must answer 0 without calling into it.
    api_ = MsiApiFunctions();
    EXPECT_EQ(RemoveMsiAssemblies(u"setup.msi", u"C:\\sup\\mgacy.exe"), 0);
    EXPECT_TRUE(runs_.empty());
}

TEST(DotNetToolPath, Framework64OnlyUnderWow64ForAWidePlatform) {
    ScopedValue<DotNetFunctions> table{DotNetSystem()};
    DotNetSystem().WindowsFolder = [] { return Text(u"C:\\Windows"); };
    struct Row {
        bool wow64;
        Text platform;
        TextView version;
        Text path;
    };
    // Framework64 needs all three: a process under WOW64, a wide platform and a version that has
    // such a folder. Rows two to four each take one condition away and fall back to Framework; for
    // v1.1.4322 the version alone decides.
    const Row rows[] = {
        {true, u"x64", u"v4.0.30319", u"C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319\\ngen.exe"},
        {true, u"Win32", u"v4.0.30319", u"C:\\Windows\\Microsoft.NET\\Framework\\v4.0.30319\\ngen.exe"},
        {false, u"x64", u"v2.0.50727", u"C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727\\ngen.exe"},
        {true, u"x64", u"v1.1.4322", u"C:\\Windows\\Microsoft.NET\\Framework\\v1.1.4322\\ngen.exe"},
    };
    ScopedValue<Text> platform{qiv::Run().PlatformName};
    for (const Row& row : rows) {
        // The function refers to the current row and is replaced on each pass, so it must not be
        // called after the loop.
        DotNetSystem().IsWow64 = [&] { return row.wow64; };
        qiv::Run().PlatformName = row.platform;
        EXPECT_EQ(DotNetToolPath(row.version, u"ngen.exe"), row.path);
    }
}

}  // namespace
}  // namespace qiv
