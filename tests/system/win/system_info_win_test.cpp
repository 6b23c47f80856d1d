// The machine questions answered by the system itself under Wine: a 64-bit
// prefix in which this 32-bit program runs under WOW64, the prefix's
// Windows version, the user the prefix runs as, its folders and registry,
// and the 1024x768 Xvfb screen that scripts/wine-prefix.sh starts. Where
// Wine gives no such value, a case writes one into the prefix's registry
// and puts the old state back.
#include "system/system_info.h"

#include <windows.h>
#include <dwmapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <optional>

#include "core/errors.h"
#include "core/run_state.h"
#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/platform_mode.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "system/registry.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

// Shared by the tests that replace values of this key through ScopedRegistryText.
constexpr char16_t kNtKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

Text Environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    // On success the call returns the length without the terminator, for a missing variable 0, and
    // for a buffer that is too small the size it needs. A result of 1024 or more therefore means
    // the buffer holds no usable text, and the answer is empty as for a missing variable.
    return length > 0 && length < 1024 ? FromW(value, length) : Text();
}

// Gives the shell's own path, without a backslash added, or an empty text when the shell knows no
// such folder.
Text ShellFolderPath(int csidl) {
    wchar_t path[MAX_PATH];
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) return Text();
    return FromW(path);
}

// A text value of the prefix's registry in the calling thread's view, put
// back (or removed) when the scope ends.
class ScopedRegistryText {
public:
    // The old state has to be recorded before the test changes anything. Every later call, the
    // destructor's included, works in the view the thread has at that moment, so the view must be
    // the same throughout the object's life.
    ScopedRegistryText(uint32_t root, Text key, Text name) : root_(root), key_(std::move(key)), name_(std::move(name)) {
        uint32_t error = 0;
        Text old;
        if (RegReadString(root_, key_, name_, error, old)) old_ = old;
        keyExisted_ = RegKeyExists(root_, key_, Text());
    }
    // An old text is written back. Otherwise the value is removed, and the key too if it was not
    // there at the start. RegRemoveKey refuses a key that still has subkeys, so nothing below it
    // is lost.
    ~ScopedRegistryText() {
        uint32_t error = 0;
        if (old_) {
            RegWriteString(root_, key_, name_, Text(), error, *old_);
        } else {
            RegRemoveValue(root_, key_, name_, Text(), error);
            if (!keyExisted_) RegRemoveKey(root_, key_, error, Text());
        }
    }
    // A failed ASSERT leaves only this method. The calling test is marked as failed but goes on.
    void Set(const Text& text) {
        uint32_t error = 0;
        ASSERT_TRUE(RegWriteString(root_, key_, name_, Text(), error, text)) << error;
    }
    void SetDword(uint32_t number) {
        uint32_t error = 0;
        ASSERT_TRUE(RegWriteDWord(root_, key_, name_, Text(), error, number)) << error;
    }
    // The result is ignored because a value that was already absent is the wanted state too.
    void Remove() {
        uint32_t error = 0;
        RegRemoveValue(root_, key_, name_, Text(), error);
    }

private:
    uint32_t root_;
    Text key_, name_;
    // Empty means there was no text to read, which differs from a stored empty text: that one is
    // written back.
    std::optional<Text> old_;
    bool keyExisted_ = false;
};

// ---- Version and platform ------------------------------------------------------

TEST(SystemInfoWin, VersionIsTheOneTheKernelReports) {
    // RtlGetVersion ignores compatibility shims: with the program's manifest
    // GetVersionExW must agree with it.
    using GetVersionCall = LONG WINAPI(OSVERSIONINFOEXW*);
    // ntdll is loaded in every Windows process, so its handle can be looked up without loading or
    // freeing the library.
    auto* rtlGetVersion = BindProc<GetVersionCall>(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    ASSERT_NE(rtlGetVersion, nullptr);
    OSVERSIONINFOEXW kernel{};
    // The size tells the call that this is the extended structure; the service pack and product
    // type checked below belong to the extended part.
    kernel.dwOSVersionInfoSize = sizeof(kernel);
    ASSERT_EQ(rtlGetVersion(&kernel), 0);

    bool isNt = false;
    // The service pack starts at -1, so a function that never writes it cannot pass by matching a
    // real 0.
    int32_t major = 0, minor = 0, servicePack = -1;
    GetWindowsVersion(isNt, major, minor, servicePack);
    EXPECT_TRUE(isNt);
    EXPECT_EQ(major, static_cast<int32_t>(kernel.dwMajorVersion));
    EXPECT_EQ(minor, static_cast<int32_t>(kernel.dwMinorVersion));
    EXPECT_EQ(servicePack, kernel.wServicePackMajor);
    // Domain controllers have a product type of their own, so comparing against workstation counts
    // them as servers too.
    EXPECT_EQ(IsServerOS(), kernel.wProductType != VER_NT_WORKSTATION);
    EXPECT_TRUE(IsWindowsMEOrLater());
    EXPECT_EQ(IsBuild10586OrLater(), kernel.dwBuildNumber >= 10586);
    // Windows 11 still reports major version 10, which leaves the build number to tell it apart.
    EXPECT_EQ(IsWindows11(), kernel.dwBuildNumber >= 22000);
    EXPECT_EQ(IsWindows11Text(), kernel.dwBuildNumber >= 22000 ? u"TRUE" : u"FALSE");
}

TEST(SystemInfoWin, ThisProgramRunsUnderWow64OnAnAmd64System) {
    EXPECT_TRUE(IsWow64(true));
    EXPECT_TRUE(IsWow64(false));
    EXPECT_FALSE(IsNativeArm64(false));
    EXPECT_FALSE(IsNativeArm64(true));
    EXPECT_EQ(NativeArchitectureName(), u"AMD64");
}

TEST(SystemInfoWin, OsLanguageIsEnglishFromWinver) {
    Text name;
    int32_t langId = 0;
    GetOSLanguage(name, langId);
    EXPECT_EQ(langId, 0x409);
    EXPECT_NE(name.find(u"English"), Text::npos) << ToUtf8(name);
}

TEST(SystemInfoWin, Windows81Update1ReadsBuildLabExFromThePrefix) {
    ScopedRegistryText lab(kHkeyLocalMachine, kNtKey, u"BuildLabEx");
    // Covers the missing value first. The two texts that follow share build 9600 and differ in the
    // second number: 17031 counts as the update, 16384 does not.
    lab.Remove();
    EXPECT_FALSE(IsWindows81Update1());
    lab.Set(u"9600.17031.amd64fre.winblue_gdr.140221-1952");
    EXPECT_TRUE(IsWindows81Update1());
    lab.Set(u"9600.16384.amd64fre.winblue_rtm.130821-1623");
    EXPECT_FALSE(IsWindows81Update1());
}

TEST(SystemInfoWin, InternetExplorerVersionIsThePrefixsValue) {
    uint32_t error = 0;
    Text expected;
    ASSERT_TRUE(RegReadString(kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Internet Explorer", u"Version", error,
                              expected));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(GetIEVersion(), expected);
}

// ---- Identity and rights -------------------------------------------------------

TEST(SystemInfoWin, TheUserIsTheElevatedAdministratorWineRunsAs) {
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    // Going in, the size counts the terminator; coming out, it does not. That is why it can be
    // passed to FromW as the length.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(::GetComputerNameExW(ComputerNameNetBIOS, computer, &size));
    EXPECT_EQ(GetLocalComputerName(), FromW(computer, size));
    const Text account = GetProcessAccountName(true);
    EXPECT_FALSE(account.empty());
    EXPECT_EQ(account, SystemInfoSystem().UserName());
    // For a local account the domain part is the computer's own name.
    EXPECT_EQ(GetProcessAccountName(false), GetLocalComputerName());

    EXPECT_TRUE(IsProcessElevated());
    EXPECT_TRUE(IsAdministrator());
    EXPECT_TRUE(IsAdminGroupMember());
    EXPECT_TRUE(IsUsersGroupMember());
    EXPECT_FALSE(IsGuestsGroupMember());
    // A negative case for the general group check, so that an answer of true for any number would
    // be noticed.
    EXPECT_FALSE(IsInGroup(569));
}

TEST(SystemInfoWin, GroupsAreReadFromTheThreadsTokenWhileItImpersonates) {
    std::vector<Text> processGroups;
    ASSERT_TRUE(SystemInfoSystem().TokenGroupSids(processGroups));
    // Gives the thread a token copied from the process token, so both group lists must match,
    // order included.
    ASSERT_TRUE(::ImpersonateSelf(SecurityImpersonation));
    std::vector<Text> threadGroups;
    // The answers are only stored while impersonating and checked after RevertToSelf. An ASSERT
    // failing in between would leave the thread impersonating for the tests that follow.
    const bool read = SystemInfoSystem().TokenGroupSids(threadGroups);
    const bool administrators = IsInGroup(544);
    ::RevertToSelf();
    EXPECT_TRUE(read);
    EXPECT_TRUE(administrators);
    EXPECT_EQ(threadGroups, processGroups);
}

TEST(SystemInfoWin, RegisteredOwnerIsReadInTheThreadsView) {
    ScopedRegistryText owner(kHkeyLocalMachine, kNtKey, u"RegisteredOwner");
    ScopedRegistryText organization(kHkeyLocalMachine, kNtKey, u"RegisteredOrganization");
    owner.Set(u"Ada Quill");
    organization.Remove();
    // Filled beforehand to prove that both outputs are overwritten, also when the registry value
    // is missing and the answer is an empty text.
    Text readOwner = u"stale", readOrganization = u"stale";
    GetRegisteredOwner(readOwner, readOrganization);
    EXPECT_EQ(readOwner, u"Ada Quill");
    EXPECT_EQ(readOrganization, u"");
}

// ---- Folders and files ---------------------------------------------------------

TEST(SystemInfoWin, SpecialFoldersMatchTheShellsAnswersWithOneBackslash) {
    for (const int csidl : {CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_DESKTOPDIRECTORY,
                            CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_COMMON_APPDATA, CSIDL_PROGRAM_FILES}) {
        SCOPED_TRACE(csidl);
        const Text expected = ShellFolderPath(csidl);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(GetSpecialFolder(csidl), expected + u"\\");
    }
    // An unknown folder number must give an empty text, not a lone backslash that could be taken
    // for a root path.
    EXPECT_EQ(GetSpecialFolder(0x7F), u"");
}

TEST(SystemInfoWin, ProgramFilesFollowTheRunsRegistryView) {
    // Under WOW64 this variable names the 64-bit program folder, while ProgramFiles names the
    // 32-bit one.
    const Text native = Environment(L"ProgramW6432");
    ASSERT_FALSE(native.empty());
    {
        // The platform name has to be set before the view is created from it. Leaving the block
        // undoes the two in reverse order, so the next check runs in the default view again.
        test::ScopedValue<Text> platform(qiv::Run().PlatformName, u"x64");
        ScopedRegistryView view;
        EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), native + u"\\");
    }
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), Environment(L"ProgramFiles") + u"\\");
    // Makes sure the two folders differ; if they were equal, the checks above could not tell the
    // views apart.
    EXPECT_NE(Environment(L"ProgramFiles"), native);
}

// Supplies a folder and a file whose names are long, contain spaces and mix upper and lower case.
// Each of them therefore needs a separate short name, and a wrong case in a result shows up. The
// process id keeps parallel runs apart.
class SystemInfoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test::TempFolder() + u"qiv sysinfo " + IntToText(::GetCurrentProcessId()) + u"\\";
        // CreateDirectoryW makes one level at a time, so the root has to exist before its
        // subfolder.
        ASSERT_TRUE(::CreateDirectoryW(W(root_), nullptr));
        ASSERT_TRUE(::CreateDirectoryW(W(root_ + u"Long Folder Name"), nullptr));
        file_ = root_ + u"Long Folder Name\\Mixed Case File.txt";
        test::WriteAll(file_, "text without a version resource");
    }
    void TearDown() override { test::DeleteTree(root_); }

    static Text Short(const Text& path) {
        wchar_t buffer[MAX_PATH];
        const DWORD length = ::GetShortPathNameW(W(path), buffer, MAX_PATH);
        // The same length rule as for environment variables: 0 is a failure, and MAX_PATH or more
        // means the buffer was too small.
        return length > 0 && length < MAX_PATH ? FromW(buffer, length) : Text();
    }

    Text root_, file_;
};

TEST_F(SystemInfoFiles, ExpandLongPathGivesTheStoredNamesBack) {
    const Text shortFile = Short(file_);
    ASSERT_FALSE(shortFile.empty());
    // Without a differing short name the expansion below would have nothing to prove.
    ASSERT_NE(shortFile, file_);
    // Changing the case as well shows that the result comes from the names stored on disk and not
    // from the input.
    Text upper = shortFile;
    ::CharUpperBuffW(W(upper.data()), static_cast<DWORD>(upper.size()));
    // The temporary folder's own path may hold short names, so the expected results are built on
    // its expanded form. That form has lost its trailing backslash, which is why the pieces below
    // start with one.
    const Text base = ExpandLongPath(root_);
    // Surrounding quotes are accepted and do not appear in the result.
    EXPECT_EQ(ExpandLongPath(u"\"" + upper + u"\""), base + u"\\Long Folder Name\\Mixed Case File.txt");
    EXPECT_EQ(ExpandLongPath(Short(root_ + u"Long Folder Name") + u"\\"), base + u"\\Long Folder Name");
    const Text missing = Short(root_ + u"Long Folder Name") + u"\\missing.txt";
    // If the last part does not exist, the whole input comes back unchanged: even the existing
    // short folder name is not expanded.
    EXPECT_EQ(ExpandLongPath(missing), missing);
}

TEST_F(SystemInfoFiles, ShortPathIsTheSystemsShortFormWithinItsRoom) {
    EXPECT_EQ(GetShortPath(file_), Short(file_));
    const Text missing = root_ + u"missing file.txt";
    EXPECT_EQ(GetShortPath(missing), missing);
    // 300 characters in one name exceed MAX_PATH, so no short form can be had and the input is
    // returned.
    const Text tooLong = root_ + Text(300, u'x');
    EXPECT_EQ(GetShortPath(tooLong), tooLong);
}

TEST_F(SystemInfoFiles, FileVersionOfTheKernelAndOfAPlainFile) {
    const Text kernel32 = GetSpecialFolder(CSIDL_SYSTEM) + u"kernel32.dll";
    uint32_t major = 0, minor = 0, release = 0, build = 0;
    int32_t versionMs = 0, versionLs = 0;
    ASSERT_TRUE(GetFileVersion(kernel32, major, minor, release, build, versionMs, versionLs));
    EXPECT_GE(major, 5u);
    // Each half packs two 16-bit parts, the first one high: version 10.0 gives 0x000A0000.
    EXPECT_EQ(static_cast<uint32_t>(versionMs), (major << 16) | minor);
    EXPECT_EQ(static_cast<uint32_t>(versionLs), (release << 16) | build);

    // A value no call would produce, to show what a failure leaves alone: the four parts are set
    // to zero, but the packed number keeps its -7.
    versionMs = versionLs = -7;
    EXPECT_FALSE(GetFileVersion(file_, major, minor, release, build, versionMs, versionLs));
    EXPECT_EQ(major + minor + release + build, 0u);
    EXPECT_EQ(versionMs, -7);
    EXPECT_FALSE(GetFileVersion(root_ + u"missing.dll", major, minor, release, build, versionMs, versionLs));
}

TEST(SystemInfoWin, BootFolderIsTheSetupKeysValue) {
    ScopedRegistryText bootDir(kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", u"BootDir");
    bootDir.Set(u"C:\\");
    EXPECT_EQ(GetBootDir(), u"C:\\");
}

// ---- Display, theme and hardware -----------------------------------------------

TEST(SystemInfoWin, DisplayIsTheXvfbScreen) {
    int32_t width = 0, height = 0;
    GetScreenSize(width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // A null window gives the device context of the whole screen, which the wrapper releases at
    // the end of the test.
    UniqueScreenDc screen(::GetDC(nullptr));
    ASSERT_TRUE(screen);
    EXPECT_GT(GetDisplayBitsPerPixel(), 0);
    EXPECT_EQ(GetDisplayBitsPerPixel(), ::GetDeviceCaps(screen.Get(), BITSPIXEL));
}

TEST(SystemInfoWin, CompositionIsDwmapisAnswerFromVistaOn) {
    // The module has to stay loaded as long as the function pointer bound from it is used.
    UniqueModule dwm = LoadSystemLibrary(L"dwmapi.dll");
    auto* query = BindProc<HRESULT WINAPI(BOOL*)>(dwm.Get(), "DwmIsCompositionEnabled");
    ASSERT_NE(query, nullptr);
    BOOL enabled = FALSE;
    const bool expected = query(&enabled) == S_OK && enabled;
    EXPECT_EQ(IsDwmCompositionEnabled(), expected);
    PlatformFacts xp = SystemFacts();
    // Only the version is replaced and the other facts stay real. 5.1 lies below Vista's 6.0, so
    // the answer must be false whatever the library reports.
    xp.version = [] { return WindowsVersion{5, 1, 2600}; };
    ScopedFacts facts(std::move(xp));
    EXPECT_FALSE(IsDwmCompositionEnabled());
}

TEST(SystemInfoWin, DarkThemeReadsTheUsersPersonalizeKey) {
    ScopedRegistryText light(kHkeyCurrentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                             u"AppsUseLightTheme");
    // A missing value counts as light. After that 0 means dark and 1 light, since the value says
    // whether apps use the light theme.
    light.Remove();
    EXPECT_EQ(IsDarkTheme(), u"FALSE");
    light.SetDword(0);
    EXPECT_EQ(IsDarkTheme(), u"TRUE");
    light.SetDword(1);
    EXPECT_EQ(IsDarkTheme(), u"FALSE");
}

TEST(SystemInfoWin, DrivesComeFromTheDriveTypeProvider) {
    // The prefix has no CD-ROM drive.
    EXPECT_EQ(GetFirstCDROMDrive(), u"");
    PlatformFacts facts = SystemFacts();
    // The lambda keeps a reference to this vector, so it is declared before the scope that
    // installs the lambda.
    std::vector<Text> asked;
    facts.driveType = [&asked](const Text& root) {
        asked.push_back(root);
        return root == u"K:" ? static_cast<UINT>(DRIVE_CDROM) : static_cast<UINT>(DRIVE_FIXED);
    };
    ScopedFacts scope(std::move(facts));
    EXPECT_EQ(GetFirstCDROMDrive(), u"K:\\");
    // The search asks from A: upwards and stops at the first hit: A to K are eleven letters.
    // Drives are asked for without a backslash, and the answer has one added.
    EXPECT_EQ(asked.size(), 11u);
}

TEST(SystemInfoWin, SsdTestAsksTheVolumeButWineKnowsNoSeekPenalty) {
    // The volume answers its extents query, with no extents under Wine.
    EXPECT_TRUE(SystemInfoSystem().VolumeDiskNumbers(u"C:\\windows").empty());
    EXPECT_THROW(SystemInfoSystem().VolumeDiskNumbers(u"Q:\\no such volume"), EOSError);
    // Written out instead of EXPECT_THROW because the error code is checked too.
    try {
        SystemInfoSystem().DriveHasNoSeekPenalty(0);
        ADD_FAILURE() << "the seek-penalty query answered under Wine";
    } catch (const EOSError& error) {
        EXPECT_NE(error.Code(), 0u);
    }
    // With no disk found for the volume the answer is plainly no, and no exception reaches the
    // caller.
    EXPECT_FALSE(IsPathOnSsd(u"C:\\windows"));
}

TEST(SystemInfoWin, MemoryFiguresAreThoseOfTheHost) {
    // The number selects the figure: 0 is the load in percent, 1 and 2 are a total and an amount
    // within it, and an unknown selector such as 7 gives -1.
    const int32_t load = GetMemoryInfoMB(0);
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    const int32_t total = GetMemoryInfoMB(1);
    EXPECT_GT(total, 0);
    EXPECT_LE(GetMemoryInfoMB(2), total);
    EXPECT_GT(GetMemoryInfoMB(5), 0);
    EXPECT_EQ(GetMemoryInfoMB(7), -1);
    int64_t physical = 0, pageFile = 0, virtualMemory = 0;
    GetMemoryStatus(true, physical, pageFile, virtualMemory);
    EXPECT_GT(physical, 0);
    EXPECT_GT(virtualMemory, 0);
    // The physical figure has to fit 32 unsigned bits, at most 4294967295 bytes, even on a host
    // with more memory.
    EXPECT_LE(physical, int64_t{0xFFFFFFFF});
}

TEST(SystemInfoWin, VirtualMachineProbesFaultAndAnswerNoOnWine) {
    // The probes raise a fault here that has to be caught inside the call; uncaught, it would end
    // the whole test program instead of giving false.
    EXPECT_FALSE(InVirtualPC());
    EXPECT_FALSE(InVMware());
    // The handler is gone again: a second round behaves the same.
    EXPECT_FALSE(InVirtualPC());
    EXPECT_FALSE(InVMware());
}

}  // namespace
}  // namespace qiv
