// The machine questions through fake system calls (SystemInfoSystem()): every
// Windows version, family, product type, architecture, token and registry
// layout the answers tell apart, on the host and under Wine alike. The
// host-only part at the end reads the in-memory registry's two views.
#include "system/system_info.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

#include "core/errors.h"
#include "system/registry.h"
#include "tests/support/scoped_value.h"

#ifndef _WIN32
#include "system/registry_host.h"
#endif

namespace qiv {
namespace {

// The fake registry below compares key paths letter for letter, so these constants must be
// spelled, case included, as the code under test asks for them.
constexpr char16_t kNtKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char16_t kWinKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr char16_t kShellFoldersKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char16_t kPersonalizeKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Builds a version answer. Most cases need only the four numbers, so the service pack defaults to
// none and the product type to a workstation.
WindowsVersion Version(uint32_t platform, uint32_t major, uint32_t minor, uint32_t build, Text servicePack = {},
                       uint8_t productType = kProductWorkstation) {
    WindowsVersion v;
    v.platformId = platform;
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.SetServicePackText(servicePack);
    v.productType = productType;
    return v;
}

// Gives the text the form in which the registry stores it: UTF-16 with the low byte first and a
// terminating zero. "A" becomes the bytes 41 00 00 00, and empty text becomes two zero bytes
// rather than none.
RegistryValueData TextValue(const Text& text, uint32_t type = kRegSz) {
    RegistryValueData value;
    value.type = type;
    for (char16_t unit : text + u'\0') {
        value.bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        value.bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return value;
}

RegistryValueData DwordValue(uint32_t number) {
    RegistryValueData value;
    value.type = kRegDword;
    // Lowest byte first: 17031 is 0x4287 and is stored as 87 42 00 00.
    for (int shift = 0; shift < 32; shift += 8) value.bytes.push_back(static_cast<uint8_t>(number >> shift));
    return value;
}

// The system calls of one imagined machine: each test sets what it needs.
// A registry value is found only under the view bits it was put with, so
// that a read in the wrong view misses it.
class SystemInfoTest : public ::testing::Test {
protected:
    // The fakes capture the fixture and read its members at each call, so a test can change
    // version_ or runView_ between two questions without installing anything again. Calls not
    // replaced here are set by the tests that need them.
    void SetUp() override {
        SystemInfoFunctions& sys = SystemInfoSystem();
        sys.Version = [this] { return version_; };
        sys.RegistryView = [this] { return runView_; };
        sys.ReadRegistryValue = [this](uint32_t root, const Text& key, const Text& name, uint32_t view,
                                       RegistryValueData& value) {
            // All four parts must match. On a miss the caller's value is left untouched and only
            // the result tells of it.
            const auto found = registry_.find({root, key, name, view});
            if (found == registry_.end()) return false;
            value = found->second;
            return true;
        };
        sys.Wow64Process = [this] { return wow64_; };
        sys.NativeMachine = [this] { return nativeMachine_; };
    }

    // A second Put with the same four parts replaces the first. View 0 is an entry of its own
    // here, apart from the 32-bit and the 64-bit view, which lets a test plant a wrong answer
    // beside the right one.
    void Put(uint32_t root, const Text& key, const Text& name, uint32_t view, RegistryValueData value) {
        registry_[{root, key, name, view}] = std::move(value);
    }

    // Takes the whole table of calls as it was before the test. Many tests install lambdas that
    // refer to their own local variables, and those must not be called once the test body has
    // ended.
    test::ScopedValue<SystemInfoFunctions> saved_{SystemInfoSystem()};
    // A late NT version, so that tests about something else do not meet the special paths for 9x
    // or for old NT versions.
    WindowsVersion version_ = Version(kPlatformWindowsNt, 10, 0, 19045);
    uint32_t runView_ = 0;
    bool wow64_ = false;
    uint16_t nativeMachine_ = 0;
    std::map<std::tuple<uint32_t, Text, Text, uint32_t>, RegistryValueData> registry_;
};

// ---- Versions ----------------------------------------------------------------

TEST_F(SystemInfoTest, WindowsVersionTellsTheFamiliesReleasesAndServicePacksApart) {
    struct Case {
        const char* name;
        WindowsVersion version;
        bool isNt;
        int32_t major, minor, servicePack;
        bool server, meOrLater;
    };
    // On 9x the upper half of the build repeats the version: 0x040A08AD is 4.10 with build 2221.
    // From 2222 on, Windows 98 counts as Second Edition and reports minor 11. The NT row with that
    // same number keeps minor 10, so the rule holds for 9x alone. A service pack text such as " A
    // " holds no number and gives 0.
    const Case cases[] = {
        {"95", Version(1, 4, 0, 0x04000395), false, 4, 0, 0, false, false},
        {"98", Version(1, 4, 10, 0x040A07CE, u" A "), false, 4, 10, 0, false, false},
        {"98 at 4.10.2221 itself", Version(1, 4, 10, 0x040A08AD), false, 4, 10, 0, false, false},
        {"98 SE", Version(1, 4, 10, 0x040A08AE, u" A "), false, 4, 11, 0, false, false},
        {"ME", Version(1, 4, 90, 0x045A0BB8), false, 4, 90, 0, false, true},
        {"NT 4 with an NT build past 98 SE's", Version(2, 4, 10, 0x040A08AE), true, 4, 10, 0, false, false},
        {"NT 4 SP6", Version(2, 4, 0, 1381, u"Service Pack 6"), true, 4, 0, 6, false, false},
        {"2000 SP4", Version(2, 5, 0, 2195, u"Service Pack 4"), true, 5, 0, 4, false, true},
        {"XP SP3", Version(2, 5, 1, 2600, u"Service Pack 3"), true, 5, 1, 3, false, true},
        {"Server 2003", Version(2, 5, 2, 3790, u"Service Pack 2", 3), true, 5, 2, 2, true, true},
        {"Vista SP2", Version(2, 6, 0, 6002, u"Service Pack 2"), true, 6, 0, 2, false, true},
        {"Server 2008 domain controller", Version(2, 6, 0, 6002, u"", 2), true, 6, 0, 0, true, true},
        {"7 SP1", Version(2, 6, 1, 7601, u"Service Pack 1"), true, 6, 1, 1, false, true},
        {"service pack 10", Version(2, 6, 1, 7601, u"Service Pack 10"), true, 6, 1, 10, false, true},
        {"8.1", Version(2, 6, 3, 9600), true, 6, 3, 0, false, true},
        {"11", Version(2, 10, 0, 22631), true, 10, 0, 0, false, true},
        {"Server 2022", Version(2, 10, 0, 20348, u"", 3), true, 10, 0, 0, true, true},
        {"failed query", Version(0, 0, 0, 0, u"", 3), false, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        version_ = c.version;
        // Starts with the opposite of the expected answer, and the numbers with -1, so that an
        // output the function leaves unset is noticed.
        bool isNt = !c.isNt;
        int32_t major = -1, minor = -1, servicePack = -1;
        GetWindowsVersion(isNt, major, minor, servicePack);
        EXPECT_EQ(isNt, c.isNt);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(servicePack, c.servicePack);
        // Product types 2 and 3 both count as a server. The failed query also carries type 3 and
        // must still answer no, so the type alone is not enough.
        EXPECT_EQ(IsServerOS(), c.server);
        // Among the 9x rows only 4.90 qualifies. NT needs major 5, so NT 4 answers no even in the
        // row with minor 10.
        EXPECT_EQ(IsWindowsMEOrLater(), c.meOrLater);
    }
}

TEST_F(SystemInfoTest, ServicePackNumberIsReadFromTheFirst128Characters) {
    // The 128 spaces push the number out of the part that is read, so the answer is 0 and not 3.
    version_ = Version(2, 5, 1, 2600, Text(128, u' ') + u"Service Pack 3");
    bool isNt;
    int32_t major, minor, servicePack = -1;
    GetWindowsVersion(isNt, major, minor, servicePack);
    EXPECT_EQ(servicePack, 0);
}

TEST_F(SystemInfoTest, BuildPredicatesTurnTrueAtTheirBuild) {
    // IsWindows11 has the same limit as IsBuild22000OrLater, so both turn true at the same build.
    const std::pair<bool (*)(), uint32_t> predicates[] = {
        {IsBuild10586OrLater, 10586}, {IsBuild14393OrLater, 14393}, {IsBuild15063OrLater, 15063},
        {IsBuild16299OrLater, 16299}, {IsBuild17134OrLater, 17134}, {IsBuild17763OrLater, 17763},
        {IsBuild18362OrLater, 18362}, {IsBuild18363OrLater, 18363}, {IsBuild19041OrLater, 19041},
        {IsBuild19042OrLater, 19042}, {IsBuild19043OrLater, 19043}, {IsBuild19044OrLater, 19044},
        {IsBuild20348OrLater, 20348}, {IsBuild22000OrLater, 22000}, {IsWindows11, 22000},
    };
    for (const auto& [predicate, build] : predicates) {
        SCOPED_TRACE(build);
        // Each limit is tested from both sides: for 10586 the build 10585 must say no and 10586
        // yes.
        version_ = Version(kPlatformWindowsNt, 10, 0, build - 1);
        EXPECT_FALSE(predicate());
        version_.build = build;
        EXPECT_TRUE(predicate());
        version_.platformId = 0;  // the query failed
        EXPECT_FALSE(predicate());
    }
    // The text form answers with the words TRUE and FALSE, so it is checked on its own at the same
    // limit.
    version_ = Version(kPlatformWindowsNt, 10, 0, 22000);
    EXPECT_EQ(IsWindows11Text(), u"TRUE");
    version_.build = 21999;
    EXPECT_EQ(IsWindows11Text(), u"FALSE");
}

TEST_F(SystemInfoTest, Windows81Update1ComesFromTheRevisionOfBuildLabEx) {
    struct Case {
        std::optional<RegistryValueData> value;
        bool update1;
    };
    // The number after the first dot counts and must be at least 17031; 17030 just misses it.
    // Without a dot the whole text is taken as the number, so "17031" passes and "9600" is too
    // small. A part that is no number, an empty text, a value of another type and a missing value
    // all give no.
    const Case cases[] = {
        {TextValue(u"9600.17031.amd64fre.winblue_gdr.140221-1952"), true},
        {TextValue(u"9600.16384.amd64fre.winblue_rtm.130821-1623"), false},
        {TextValue(u"9600.17030.x86fre.winblue_gdr.140221-1952"), false},
        {TextValue(u"9600.18000"), true},
        {TextValue(u"17031"), true},
        {TextValue(u"9600"), false},
        {TextValue(u"9600.abc.x86fre"), false},
        {TextValue(u""), false},
        {DwordValue(17031), false},
        {std::nullopt, false},
    };
    runView_ = kRegistryView64;  // the revision is read without the run's view
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Without this the value of the case before would still answer in the case that has none.
        registry_.clear();
        if (cases[i].value) Put(kHkeyLocalMachine, kNtKey, u"BuildLabEx", 0, *cases[i].value);
        EXPECT_EQ(IsWindows81Update1(), cases[i].update1);
    }
}

// ---- Identity and rights -------------------------------------------------------

TEST_F(SystemInfoTest, GroupTestsFollowTheTokenFamilyAndElevation) {
    // The well-known SIDs of the local Administrators, Users, Guests and Power Users groups, which
    // differ only in their last number.
    const Text admins = u"S-1-5-32-544", users = u"S-1-5-32-545", guests = u"S-1-5-32-546",
               powerUsers = u"S-1-5-32-547";
    struct Case {
        const char* name;
        WindowsVersion version;
        std::optional<std::vector<Text>> groups;
        bool elevated;
        bool administrator, adminGroup, usersGroup, guestsGroup, powerUsersGroup;
    };
    // An administrator on Windows 10 needs both the group and elevation, while on XP the group is
    // enough. A token that cannot be read denies all groups, even when the process is elevated. On
    // 9x there are no groups to read, and the two administrator questions answer yes while the
    // others answer no. SIDs are compared whole, so "S-1-5-32-5440" is not 544.
    const Case cases[] = {
        {"elevated administrator on 10", Version(2, 10, 0, 19045), std::vector{admins, users}, true,
         true, true, true, false, false},
        // The filtered token holds Administrators for deny only: a member, but not elevated.
        {"unelevated administrator on 10", Version(2, 10, 0, 19045), std::vector{admins, users}, false,
         false, true, true, false, false},
        {"administrator on XP (no elevation)", Version(2, 5, 1, 2600), std::vector{admins}, false,
         true, true, false, false, false},
        {"standard user", Version(2, 6, 1, 7601), std::vector{users, Text(u"S-1-5-11")}, false,
         false, false, true, false, false},
        {"guest", Version(2, 6, 1, 7601), std::vector{guests}, false, false, false, false, true, false},
        {"power user", Version(2, 5, 1, 2600), std::vector{powerUsers, users}, false,
         false, false, true, false, true},
        {"group SIDs that only begin alike", Version(2, 10, 0, 19045),
         std::vector<Text>{u"S-1-5-32-5440", u"S-1-5-32-54", u"S-1-5-21-544"}, true, false, false, false, false,
         false},
        {"unreadable token", Version(2, 10, 0, 19045), std::nullopt, true, false, false, false, false, false},
        {"9x", Version(1, 4, 10, 0x040A08AE), std::nullopt, false, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        version_ = c.version;
        // Returning false stands for a token that cannot be read, which is different from a token
        // with an empty list of groups.
        SystemInfoSystem().TokenGroupSids = [&c](std::vector<Text>& sids) {
            if (!c.groups) return false;
            sids = *c.groups;
            return true;
        };
        SystemInfoSystem().ProcessElevated = [&c] { return c.elevated; };
        EXPECT_EQ(IsAdministrator(), c.administrator);
        EXPECT_EQ(IsAdminGroupMember(), c.adminGroup);
        EXPECT_EQ(IsUsersGroupMember(), c.usersGroup);
        EXPECT_EQ(IsGuestsGroupMember(), c.guestsGroup);
        EXPECT_EQ(IsPowerUsersGroupMember(), c.powerUsersGroup);
        // Elevation is reported as the system gives it, whatever the groups or the Windows family
        // say.
        EXPECT_EQ(IsProcessElevated(), c.elevated);
    }
}

TEST_F(SystemInfoTest, InGroupTakesANegativeRidAsItsBitPattern) {
    SystemInfoSystem().TokenGroupSids = [](std::vector<Text>& sids) {
        // The number -1 has the bit pattern 0xFFFFFFFF, which written without a sign is
        // 4294967295.
        sids = {u"S-1-5-32-4294967295"};
        return true;
    };
    EXPECT_TRUE(IsInGroup(-1));
    EXPECT_FALSE(IsInGroup(544));
}

TEST_F(SystemInfoTest, AccountNameComesFromTheTokenOnNtAndTheLogonNameOn9x) {
    SystemInfoFunctions& sys = SystemInfoSystem();
    sys.UserName = [] { return Text(u"ada9x"); };
    sys.ProcessAccount = [](Text& account, Text& domain) {
        account = u"ada";
        domain = u"WORKS";
        return true;
    };
    // The argument chooses the half of the answer: true gives the account, false the domain.
    EXPECT_EQ(GetProcessAccountName(true), u"ada");
    EXPECT_EQ(GetProcessAccountName(false), u"WORKS");
    // This fake fills in an account and then reports failure. The half-done answer must be thrown
    // away and not returned.
    sys.ProcessAccount = [](Text& account, Text&) {
        account = u"half";
        return false;
    };
    EXPECT_EQ(GetProcessAccountName(true), u"");
    EXPECT_EQ(GetProcessAccountName(false), u"");
    // The failing token call is still installed, so the name that comes back on 9x can only be
    // that of UserName. There is no domain to report on 9x.
    version_ = Version(kPlatformWindows9x, 4, 10, 0x040A08AE);
    EXPECT_EQ(GetProcessAccountName(true), u"ada9x");
    EXPECT_EQ(GetProcessAccountName(false), u"");
}

TEST_F(SystemInfoTest, RegisteredOwnerIsReadFromTheFamilysKeyInTheRunsView) {
    // The values differ by key and by view, so the text that comes back shows which place was
    // read. The 32-bit view has an owner but no organization.
    Put(kHkeyLocalMachine, kNtKey, u"RegisteredOwner", kRegistryView64, TextValue(u"Ada 64"));
    Put(kHkeyLocalMachine, kNtKey, u"RegisteredOrganization", kRegistryView64, TextValue(u"Works 64"));
    Put(kHkeyLocalMachine, kNtKey, u"RegisteredOwner", kRegistryView32, TextValue(u"Ada 32"));
    Put(kHkeyLocalMachine, kWinKey, u"RegisteredOwner", kRegistryView64, TextValue(u"Ada 9x"));
    Put(kHkeyLocalMachine, kWinKey, u"RegisteredOrganization", kRegistryView64, TextValue(u"Works 9x"));
    struct Case {
        uint32_t platform, view;
        const char16_t *owner, *organization;
    };
    // The family picks the key and the run's view picks the side. With view 0 nothing was stored,
    // and a name missing in the chosen view gives empty text instead of falling back to the other
    // view.
    const Case cases[] = {
        {kPlatformWindowsNt, kRegistryView64, u"Ada 64", u"Works 64"},
        {kPlatformWindowsNt, kRegistryView32, u"Ada 32", u""},
        {kPlatformWindowsNt, 0, u"", u""},
        {kPlatformWindows9x, kRegistryView64, u"Ada 9x", u"Works 9x"},
    };
    for (const Case& c : cases) {
        version_.platformId = c.platform;
        runView_ = c.view;
        // Both outputs start with old text, which proves that they are cleared when the registry
        // has no value.
        Text owner = u"stale", organization = u"stale";
        GetRegisteredOwner(owner, organization);
        EXPECT_EQ(owner, c.owner);
        EXPECT_EQ(organization, c.organization);
    }
}

// ---- Platform --------------------------------------------------------------------

TEST_F(SystemInfoTest, Wow64AndArchitectureFollowTheProcessAndTheNativeMachine) {
    constexpr uint16_t kX86 = 0x14C, kAmd64 = 0x8664, kArm64 = 0xAA64;
    struct Case {
        const char* name;
        uint32_t build;
        bool wow64Process;
        uint16_t nativeMachine;
        std::optional<uint16_t> nativeArchitecture;
        bool wowOnly, wow, arm64, arm64On11;
        const char16_t* architecture;
    };
    // For an ARM64 machine an architecture answer of 9 is overruled on Windows 11, giving ARM64,
    // but believed on Windows 10, giving AMD64. An answer of 0 there still gives ARM64. Elsewhere
    // 0, 6 and 9 map to X86, IA64 and AMD64, and 5 to UNKNOWN. Without any answer the result is
    // X86.
    const Case cases[] = {
        {"32-bit Windows", 19045, false, kX86, 0, false, false, false, false, u"X86"},
        {"x64 Windows 7, no IsWow64Process2", 7601, true, 0, 9, true, true, false, false, u"AMD64"},
        {"x64 Windows 10", 19045, true, kAmd64, 9, true, true, false, false, u"AMD64"},
        {"ARM64 Windows 10 emulating x86", 19045, true, kArm64, 0, true, true, true, false, u"ARM64"},
        {"ARM64 Windows 11 emulating x64", 22631, true, kArm64, 9, true, true, true, true, u"ARM64"},
        {"ARM64 Windows 10 with an x64 answer", 19045, true, kArm64, 9, true, true, true, false, u"AMD64"},
        {"ARM64 without a WOW64 answer", 22631, false, kArm64, 12, false, true, true, true, u"ARM64"},
        {"Itanium", 3790, true, 0, 6, true, true, false, false, u"IA64"},
        {"another architecture", 19045, false, 0, 5, false, false, false, false, u"UNKNOWN"},
        {"no GetNativeSystemInfo", 2195, false, 0, std::nullopt, false, false, false, false, u"X86"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds from 10240 on get major 10 and the older ones major 6. Windows 11 has no major
        // number of its own and is told by its build, here 22631.
        version_ = Version(kPlatformWindowsNt, c.build >= 10240 ? 10 : 6, 0, c.build);
        wow64_ = c.wow64Process;
        nativeMachine_ = c.nativeMachine;
        SystemInfoSystem().NativeProcessorArchitecture = [&c](uint16_t& architecture) {
            if (!c.nativeArchitecture) return false;
            architecture = *c.nativeArchitecture;
            return true;
        };
        // With true only the system's WOW64 answer counts. With false a native ARM64 machine is
        // enough, as the row without a WOW64 answer shows.
        EXPECT_EQ(IsWow64(true), c.wowOnly);
        EXPECT_EQ(IsWow64(false), c.wow);
        EXPECT_EQ(IsNativeArm64(false), c.arm64);
        // With true the machine must also run Windows 11, so the ARM64 rows with build 19045
        // answer no here.
        EXPECT_EQ(IsNativeArm64(true), c.arm64On11);
        EXPECT_EQ(NativeArchitectureName(), c.architecture);
    }
}

TEST_F(SystemInfoTest, OsLanguageIsThatOfWinverInTheSystemFolder) {
    SystemInfoFunctions& sys = SystemInfoSystem();
    Text asked;
    sys.FileTranslation = [&asked](const Text& file, uint32_t& translation) {
        asked = file;
        // The lower half is the language, 0x407, and the upper half the code page, 0x4B0 or 1200.
        // Only the language may reach the caller.
        translation = 0x04B00407;
        return file.ends_with(u"\\winver.exe");
    };
    // Any other id gives "?", so passing the whole translation number on would show in the name.
    sys.LanguageName = [](uint32_t langId) { return langId == 0x407 ? Text(u"Deutsch") : Text(u"?"); };
    // The system folder may come with or without its last backslash. Both must lead to the same
    // file path, with neither a missing nor a doubled separator.
    for (const Text folder : {u"C:\\windows\\system32", u"C:\\windows\\system32\\"}) {
        sys.SystemDirectory = [folder] { return folder; };
        Text name;
        int32_t langId = 0;
        GetOSLanguage(name, langId);
        EXPECT_EQ(asked, u"C:\\windows\\system32\\winver.exe");
        EXPECT_EQ(langId, 0x407);
        EXPECT_EQ(name, u"Deutsch");
    }
    sys.FileTranslation = [](const Text&, uint32_t&) { return false; };
    // Old values in both outputs show that a failed read resets them to empty text and 0.
    Text name = u"stale";
    int32_t langId = 9;
    GetOSLanguage(name, langId);
    EXPECT_EQ(name, u"");
    EXPECT_EQ(langId, 0);
}

// ---- Registry-backed answers --------------------------------------------------

TEST_F(SystemInfoTest, DarkThemeNeedsTheLightThemeValueAtZero) {
    struct Case {
        std::optional<RegistryValueData> value;
        const char16_t* dark;
    };
    // Dark needs a number that is 0. The text "0" has the wrong type and counts as light, just
    // like a missing value.
    const Case cases[] = {
        {DwordValue(0), u"TRUE"}, {DwordValue(1), u"FALSE"}, {TextValue(u"0"), u"FALSE"}, {std::nullopt, u"FALSE"},
    };
    runView_ = kRegistryView64;
    for (const Case& c : cases) {
        registry_.clear();
        // Stored under view 0 while the run uses the 64-bit view, so a read that added the run's
        // view bits would miss it.
        if (c.value) Put(kHkeyCurrentUser, kPersonalizeKey, u"AppsUseLightTheme", 0, *c.value);
        EXPECT_EQ(IsDarkTheme(), c.dark);
    }
}

TEST_F(SystemInfoTest, InternetExplorerAndBootFolderReadTheirViews) {
    runView_ = kRegistryView64;
    // With an empty registry both answers are empty text, not an error.
    EXPECT_EQ(GetIEVersion(), u"");
    EXPECT_EQ(GetBootDir(), u"");
    Put(kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Internet Explorer", u"Version", 0, TextValue(u"9.11.9600.18376"));
    Put(kHkeyLocalMachine, Text(kWinKey) + u"\\Setup", u"BootDir", kRegistryView64, TextValue(u"C:\\"));
    // A wrong answer on purpose: the boot folder belongs to the run's view, and a read without
    // view bits would return D:\. The browser version above is the reverse and is stored under
    // view 0 alone.
    Put(kHkeyLocalMachine, Text(kWinKey) + u"\\Setup", u"BootDir", 0, TextValue(u"D:\\"));
    EXPECT_EQ(GetIEVersion(), u"9.11.9600.18376");
    EXPECT_EQ(GetBootDir(), u"C:\\");
}

TEST_F(SystemInfoTest, SpecialFoldersComeFromUserFoldersThenProgramFilesValuesThenTheShell) {
    std::vector<int32_t> shellAsked;
    SystemInfoFunctions& sys = SystemInfoSystem();
    // Records each question, so that a case can tell an empty answer of the shell from a shell
    // that was not asked. It knows just folder 36.
    sys.ShellFolder = [&shellAsked](int32_t csidl) {
        shellAsked.push_back(csidl);
        return csidl == 36 ? Text(u"C:\\windows") : Text();
    };
    // Text other than the one expandable value comes back marked as unexpected. Expanding a plain
    // string value, such as the desktop folder, would therefore spoil the answer.
    sys.ExpandEnvironment = [](const Text& text) {
        return text == u"%USERPROFILE%\\Documents" ? Text(u"C:\\users\\ada\\Documents") : u"unexpected " + text;
    };
    // Under WOW64 the user's folders are read in the 64-bit view.
    wow64_ = true;
    Put(kHkeyCurrentUser, kShellFoldersKey, u"Personal", kRegistryView64,
        TextValue(u"%USERPROFILE%\\Documents", kRegExpandSz));
    Put(kHkeyCurrentUser, kShellFoldersKey, u"Personal", 0, TextValue(u"C:\\wrong view"));
    Put(kHkeyCurrentUser, kShellFoldersKey, u"Desktop", kRegistryView64, TextValue(u"D:\\Desk\\"));
    Put(kHkeyCurrentUser, kShellFoldersKey, u"AppData", kRegistryView64, TextValue(u""));
    Put(kHkeyCurrentUser, kShellFoldersKey, u"Fonts", kRegistryView64, TextValue(u"C:\\not a listed folder"));
    Put(kHkeyLocalMachine, kWinKey, u"ProgramFilesDir", kRegistryView64, TextValue(u"C:\\Program Files"));
    Put(kHkeyLocalMachine, kWinKey, u"ProgramFilesDir", kRegistryView32, TextValue(u"C:\\Program Files (x86)"));
    Put(kHkeyLocalMachine, kWinKey, u"CommonFilesDir", kRegistryView32,
        TextValue(u"C:\\Program Files (x86)\\Common Files"));
    struct Case {
        int32_t csidl;
        uint32_t runView;
        const char16_t* folder;
        bool shellAsked;
    };
    // The user's folders come from the 64-bit view although the run's view is 32-bit here, while
    // folders 38 and 43 follow the run's view. A backslash is added at the end when there is none:
    // "D:\Desk\" stays as it is, and an empty answer stays empty.
    const Case cases[] = {
        {5, kRegistryView32, u"C:\\users\\ada\\Documents\\", false},
        {0, kRegistryView32, u"D:\\Desk\\", false},
        {26, kRegistryView32, u"", true},    // an empty value asks the shell, which has nothing
        {20, kRegistryView32, u"", true},    // Fonts is not among the user's registry folders
        {36, kRegistryView32, u"C:\\windows\\", true},
        {38, kRegistryView64, u"C:\\Program Files\\", false},
        {38, kRegistryView32, u"C:\\Program Files (x86)\\", false},
        {43, kRegistryView32, u"C:\\Program Files (x86)\\Common Files\\", false},
        {43, kRegistryView64, u"", false},   // missing in this view: the shell is still not asked
        {0x7F, kRegistryView32, u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csidl);
        // The record belongs to one case. Left in place, an earlier question would make later
        // cases look as if they had asked the shell.
        shellAsked.clear();
        runView_ = c.runView;
        EXPECT_EQ(GetSpecialFolder(c.csidl), c.folder);
        EXPECT_EQ(!shellAsked.empty(), c.shellAsked);
    }
    // Outside WOW64 the user's folders are read without view bits.
    wow64_ = false;
    // The value planted under view 0 is now the right one. The run's view is still 32-bit from the
    // last case, so this read uses neither that view nor the 64-bit one.
    EXPECT_EQ(GetSpecialFolder(5), u"C:\\wrong view\\");
}

// ---- Files -------------------------------------------------------------------------

TEST_F(SystemInfoTest, ExpandLongPathRebuildsEachComponentFromTheDriveOutwards) {
    // The stored names, by the path as asked (letter case as given).
    const std::map<Text, Text> stored = {
        {u"c:\\progra~1", u"Program Files"},
        {u"c:\\progra~1\\quill", u"Quill"},
        {u"C:\\PROGRAM FILES\\QUILL\\READ~1.TXT", u"Read Me.txt"},
        {u"C:\\PROGRAM FILES", u"Program Files"},
        {u"C:\\PROGRAM FILES\\QUILL", u"Quill"},
    };
    std::vector<Text> asked;
    // Matches the path exactly, so the keys above also fix how a parent is asked for: by the
    // spelling of the input, "c:\progra~1\quill", and not by the name already expanded.
    SystemInfoSystem().FindFileName = [&](const Text& path, Text& name) {
        asked.push_back(path);
        const auto found = stored.find(path);
        if (found == stored.end()) return false;
        name = found->second;
        return true;
    };
    struct Case {
        const char16_t *path, *expanded;
    };
    // For the quoted path the quotes go, "c:" is kept as given, "c:\progra~1" yields Program Files
    // and the full path yields Quill. A backslash at the end is dropped, even after a bare drive.
    // One component that is not found gives the whole input back, including the parts that could
    // have been expanded.
    const Case cases[] = {
        {u"c:\\progra~1\\", u"c:\\Program Files"},
        {u"\"c:\\progra~1\\quill\"", u"c:\\Program Files\\Quill"},
        {u"C:\\PROGRAM FILES\\QUILL\\READ~1.TXT", u"C:\\Program Files\\Quill\\Read Me.txt"},
        {u"c:\\progra~1\\missing", u"c:\\progra~1\\missing"},
        {u"C:", u"C:"},
        {u"C:\\", u"C:"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.path));
        asked.clear();
        EXPECT_EQ(ExpandLongPath(c.path), c.expanded);
        for (const Text& path : asked) EXPECT_NE(path.back(), u':') << "a drive is never looked up";
    }
}

TEST_F(SystemInfoTest, ShortPathKeepsTheInputWhenTheShortFormDoesNotFit) {
    const Text input = u"C:\\Program Files\\Quill";
    struct Case {
        uint32_t answer;
        Text written;
        Text expected;
    };
    // An answer below 260 is the number of characters written. From 260 on the text did not fit
    // and nothing usable was written, and 0 means failure. In those cases the input comes back
    // unchanged.
    const Case cases[] = {
        {11, u"C:\\PROGRA~1", u"C:\\PROGRA~1"},
        {259, Text(259, u'x'), Text(259, u'x')},
        {260, Text(), input},  // the size needed, terminator included
        {300, Text(), input},
        {0, Text(), input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        uint32_t room = 0;
        SystemInfoSystem().ShortPathName = [&](const Text& path, char16_t* buffer, uint32_t length) {
            EXPECT_EQ(path, input);
            room = length;
            // Writes the characters of the case without a terminator. The longest has 259, which
            // fits into the 260 that the caller must offer.
            std::copy(c.written.begin(), c.written.end(), buffer);
            return c.answer;
        };
        EXPECT_EQ(GetShortPath(input), c.expected);
        EXPECT_EQ(room, 260u);
    }
}

TEST_F(SystemInfoTest, FileVersionSetsTheWordsFirstAndTheHalvesOnlyWhenRead) {
    struct Case {
        const char* name;
        uint32_t infoSize;
        std::optional<std::pair<uint32_t, uint32_t>> root;
        bool result;
        uint32_t major, minor, release, build;
        int32_t versionMs, versionLs;
    };
    // A size of 0 means there is no version and gives false. A resource that exists but cannot be
    // read still gives true, with the four words at 0. For the kernel 0x1DB1466F splits into
    // 0x1DB1, 7601, and 0x466F, 18031. Halves with the top bit set turn negative as signed
    // numbers, while their words stay positive, as in 65535 and 32768.
    const Case cases[] = {
        {"no version resource", 0, std::pair{0x10002u, 0x30004u}, false, 0, 0, 0, 0, -7, -7},
        {"resource that cannot be read", 1024, std::nullopt, true, 0, 0, 0, 0, -7, -7},
        {"Windows 7 kernel", 1024, std::pair{0x00060001u, 0x1DB1466Fu}, true, 6, 1, 7601, 18031, 0x00060001,
         0x1DB1466F},
        {"halves with the top bit set", 1024, std::pair{0xFFFF0001u, 0x80000000u}, true, 65535, 1, 32768, 0,
         static_cast<int32_t>(0xFFFF0001u), static_cast<int32_t>(0x80000000u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemInfoSystem().FileVersionInfoSize = [&c](const Text&) { return c.infoSize; };
        SystemInfoSystem().FileVersionRoot = [&c](const Text&, uint32_t& ms, uint32_t& ls) {
            if (!c.root) return false;
            ms = c.root->first;
            ls = c.root->second;
            return true;
        };
        // The start values tell two behaviours apart: the words must change from 9 to 0 even on
        // failure, while the halves must keep their -7 unless a version was read.
        uint32_t major = 9, minor = 9, release = 9, build = 9;
        int32_t versionMs = -7, versionLs = -7;
        EXPECT_EQ(GetFileVersion(u"C:\\f.dll", major, minor, release, build, versionMs, versionLs), c.result);
        EXPECT_EQ(std::tuple(major, minor, release, build), std::tuple(c.major, c.minor, c.release, c.build));
        EXPECT_EQ(versionMs, c.versionMs);
        EXPECT_EQ(versionLs, c.versionLs);
    }
}

// ---- Hardware ------------------------------------------------------------------------

TEST_F(SystemInfoTest, MemoryInfoRoundsMegabytesHalvesToEvenAndFallsBackToThePlainStatus) {
    constexpr uint64_t kMb = 1 << 20;
    // In megabytes the sizes are 3.5, 2.5, one byte over 2.5, one byte under 1.5, 2047.875 and 0.
    // An exact half goes to the even neighbour, so 3.5 gives 4 but 2.5 gives 2. A single byte more
    // or less settles the other two, as 3 and 1.
    MemoryFigures wide{37, 3 * kMb + kMb / 2, 2 * kMb + kMb / 2, 2 * kMb + kMb / 2 + 1, kMb + kMb / 2 - 1,
                       uint64_t{0x7FFE0000}, 0};
    // The total is one byte short of 4096 MB, the largest number that 32 bits hold. It must
    // survive both the rounding and the widening further down.
    MemoryFigures plain{12, 0xFFFFFFFFu, 5 * kMb, 0, 0, 0, 0};
    // While this holds a value the extended call succeeds. Resetting it makes the call fail, which
    // leads to the plain status.
    std::optional<MemoryFigures> ex = wide;
    SystemInfoSystem().MemoryStatusEx = [&ex](MemoryFigures& figures) {
        if (!ex) return false;
        figures = *ex;
        return true;
    };
    SystemInfoSystem().MemoryStatus = [&plain] { return plain; };
    // Kind 0 is the load in percent and is not divided. Kinds 1 to 6 are the sizes in the order
    // above, and 7 and 8 do not exist and give -1.
    const int32_t withEx[] = {37, 4, 2, 3, 1, 2048, 0, -1, -1};
    for (uint8_t kind = 0; kind < 9; ++kind) EXPECT_EQ(GetMemoryInfoMB(kind), withEx[kind]) << int(kind);
    ex.reset();
    EXPECT_EQ(GetMemoryInfoMB(0), 12);
    EXPECT_EQ(GetMemoryInfoMB(1), 4096);
    EXPECT_EQ(GetMemoryInfoMB(2), 5);
    EXPECT_EQ(GetMemoryInfoMB(255), -1);

    // The extended call is still failing here, so these figures come from the plain status too.
    // They are bytes and not megabytes.
    int64_t physical = -1, pageFile = -1, virtualMemory = -1;
    GetMemoryStatus(true, physical, pageFile, virtualMemory);
    EXPECT_EQ(physical, int64_t{0xFFFFFFFF});  // widened, not sign-extended
    // The first argument chooses between the total, with true, and what is available, with false.
    GetMemoryStatus(false, physical, pageFile, virtualMemory);
    EXPECT_EQ(physical, int64_t{5 * kMb});
}

TEST_F(SystemInfoTest, FirstCdRomDriveIsTheFirstLetterOfThatType) {
    std::vector<Text> asked;
    std::map<Text, uint32_t> types;
    // Looks into types at each call, so the map can be filled after the first search. A drive that
    // is not listed answers 1, which is not the type searched for.
    SystemInfoSystem().DriveType = [&](const Text& root) {
        asked.push_back(root);
        const auto found = types.find(root);
        return found == types.end() ? 1u : found->second;
    };
    // With no such drive the search goes through all 26 letters and ends with empty text.
    EXPECT_EQ(GetFirstCDROMDrive(), u"");
    ASSERT_EQ(asked.size(), 26u);
    EXPECT_EQ(asked.front(), u"A:");
    EXPECT_EQ(asked.back(), u"Z:");
    // Type 5 is a CD-ROM drive. C: and E: are of other types, F: is the first match, and G: would
    // match as well but comes later. The drives are asked for as "F:" but the answer ends in a
    // backslash.
    types = {{u"C:", 3}, {u"E:", 2}, {u"F:", 5}, {u"G:", 5}};
    EXPECT_EQ(GetFirstCDROMDrive(), u"F:\\");
}

TEST_F(SystemInfoTest, PathOnSsdNeedsOneDiskWithoutSeekPenalty) {
    struct Case {
        const char* name;
        std::optional<std::vector<uint32_t>> disks;  // none: the volume query raises
        std::map<uint32_t, std::optional<bool>> noPenalty;  // none: the drive query raises
        bool ssd;
        std::vector<uint32_t> asked;
    };
    // A disk whose query raises is skipped and the next one is asked, so {3, 1} can still end in
    // yes. The first solid disk settles the answer, which is why disk 0 is not asked after disk 2.
    // No disks, or none that answers, means no.
    const Case cases[] = {
        {"volume query fails", std::nullopt, {}, false, {}},
        {"no extents", std::vector<uint32_t>{}, {}, false, {}},
        {"one spinning disk", std::vector<uint32_t>{0}, {{0, false}}, false, {0}},
        {"first disk fails, second is solid", std::vector<uint32_t>{3, 1}, {{3, std::nullopt}, {1, true}}, true,
         {3, 1}},
        {"the first solid disk ends the search", std::vector<uint32_t>{2, 0}, {{2, true}, {0, false}}, true, {2}},
        {"every disk fails", std::vector<uint32_t>{0, 1}, {{0, std::nullopt}, {1, std::nullopt}}, false, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> asked;
        SystemInfoSystem().VolumeDiskNumbers = [&c](const Text& path) {
            EXPECT_EQ(path, u"C:\\data");
            // Stands for a volume that cannot be queried. The error must not reach the caller, who
            // gets a plain no.
            if (!c.disks) throw EOSError(u"no volume", 1);
            return *c.disks;
        };
        SystemInfoSystem().DriveHasNoSeekPenalty = [&](uint32_t disk) {
            asked.push_back(disk);
            // at() throws for a disk the case does not list, so asking for a disk that is not part
            // of the volume does not pass unnoticed.
            const std::optional<bool> answer = c.noPenalty.at(disk);
            if (!answer) throw EOSError(u"not supported", 50);
            return *answer;
        };
        EXPECT_EQ(IsPathOnSsd(u"C:\\data"), c.ssd);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(SystemInfoTest, CompositionIsNotAskedBeforeVista) {
    // Counts the calls, because a result of false alone would not show whether the system was
    // asked at all.
    int calls = 0;
    SystemInfoSystem().DwmCompositionEnabled = [&calls] {
        ++calls;
        return true;
    };
    version_ = Version(kPlatformWindowsNt, 5, 1, 2600);
    EXPECT_FALSE(IsDwmCompositionEnabled());
    EXPECT_EQ(calls, 0);
    // Version 6.0 is the first that asks. From there on the system's own answer is passed through,
    // both yes and no.
    version_ = Version(kPlatformWindowsNt, 6, 0, 6002);
    EXPECT_TRUE(IsDwmCompositionEnabled());
    SystemInfoSystem().DwmCompositionEnabled = [] { return false; };
    EXPECT_FALSE(IsDwmCompositionEnabled());
}

#ifndef _WIN32
// The host back-end reads the in-memory registry, whose 32-bit view keeps
// the machine's software keys below Wow6432Node.
TEST(SystemInfoHost, ProgramFilesFollowTheThreadsViewOfTheHostRegistry) {
    // This test has no fixture and no fakes: it runs the real host calls on a registry that other
    // tests in the process share, so it starts from an empty one.
    ResetHostRegistry();
    // Puts the view back to 0 and empties the registry, so that nothing written here shows up in a
    // test that runs later.
    const auto reset = [] {
        SetHostRegistryView(0);
        ResetHostRegistry();
    };
    uint32_t error = 0;
    SetHostRegistryView(kRegistryView64);
    // The same key and name are written once in each view and must stay two separate values.
    ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, kWinKey, u"ProgramFilesDir", Text(), error, u"C:\\Program Files"));
    SetHostRegistryView(kRegistryView32);
    ASSERT_TRUE(RegWriteString(kHkeyLocalMachine, kWinKey, u"ProgramFilesDir", Text(), error,
                               u"C:\\Program Files (x86)"));
    // The 32-bit view is still set from the last write, and the answer must be the value written
    // in it. Only the thread's view changes before the next question, and with it the folder.
    EXPECT_EQ(GetSpecialFolder(38), u"C:\\Program Files (x86)\\");
    SetHostRegistryView(kRegistryView64);
    EXPECT_EQ(GetSpecialFolder(38), u"C:\\Program Files\\");
    // Written while the 64-bit view is set, and found by the theme question, which reads without
    // view bits.
    ASSERT_TRUE(RegWriteDWord(kHkeyCurrentUser, kPersonalizeKey, u"AppsUseLightTheme", Text(), error, 0));
    EXPECT_EQ(IsDarkTheme(), u"TRUE");
    reset();
}
#endif

}  // namespace
}  // namespace qiv
