// The machine-fact providers and the run-time bound system libraries.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/win/platform_facts.h"
#include "core/win/system_library.h"

namespace qiv {
namespace {

TEST(PlatformFacts, SystemProvidersAnswerForThisMachine) {
    const PlatformFacts facts = SystemFacts();
    const WindowsVersion v = facts.version();
    EXPECT_GE(v.major, 6u);  // the program runs on Vista or later
    EXPECT_GT(v.build, 0u);
    // Wine runs every process as an elevated administrator.
    EXPECT_TRUE(facts.isElevated());
    EXPECT_EQ(facts.driveType(u"C:\\"), static_cast<UINT>(DRIVE_FIXED));
}

TEST(PlatformFacts, ScopedFactsReplaceAndRestoreTheProviders) {
    const DWORD realMajor = Facts().version().major;
    {
        // Starting from the real providers keeps isElevated real; just the version and drive type
        // are replaced.
        PlatformFacts fake = SystemFacts();
        fake.version = [] {
            WindowsVersion v;
            v.major = 10;
            v.minor = 0;
            v.build = 22631;
            return v;
        };
        fake.driveType = [](const Text&) { return static_cast<UINT>(DRIVE_REMOVABLE); };
        // The fakes hold until the closing brace, where the destructor puts the earlier providers
        // back.
        ScopedFacts scope(fake);
        EXPECT_EQ(Facts().version().build, 22631u);
        EXPECT_EQ(Facts().driveType(u"E:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
    }
    EXPECT_EQ(Facts().version().major, realMajor);
    // The fake calls any path removable, so DRIVE_FIXED proves the restore even where the real
    // major version is also 10.
    EXPECT_EQ(Facts().driveType(u"C:\\"), static_cast<UINT>(DRIVE_FIXED));
}

TEST(WindowsVersion, AtLeastComparesMajorThenMinor) {
    struct Case {
        DWORD major, minor, wantMajor, wantMinor;
        bool expected;
    };
    // The minor number counts only when the majors are equal: 10.0 passes for 6.3 although 0 is
    // below 3, and 5.2 fails for 6.0 although 2 is above 0.
    const Case cases[] = {
        {6, 1, 6, 1, true}, {6, 1, 6, 2, false}, {6, 3, 6, 2, true},
        {10, 0, 6, 3, true}, {5, 2, 6, 0, false}, {5, 1, 5, 1, true},
    };
    for (const auto& c : cases) {
        WindowsVersion v;
        v.major = c.major;
        v.minor = c.minor;
        EXPECT_EQ(v.AtLeast(c.wantMajor, c.wantMinor), c.expected)
            << c.major << "." << c.minor << " >= " << c.wantMajor << "." << c.wantMinor;
    }
}

TEST(SystemLibrary, LoadsOnlyFromTheSystemFolder) {
    UniqueModule version = LoadSystemLibrary(L"version.dll");
    ASSERT_TRUE(version);
    // The void type is enough because the pointer is only compared with null and never called.
    EXPECT_NE(BindProc<void>(version.Get(), "GetFileVersionInfoSizeW"), nullptr);
    EXPECT_EQ(BindProc<void>(version.Get(), "NoSuchExport"), nullptr);
    // A library that exists only beside the program is never found there.
    EXPECT_FALSE(LoadSystemLibrary(L"qivengine.exe"));
}

TEST(SystemLibrary, Kernel32TableIsBoundByName) {
    // The 64-bit prefix runs the 32-bit program under WOW64.
    ASSERT_NE(Kernel32Api().IsWow64Process, nullptr);
    // Starts as FALSE so that TRUE can only come from the call. The function's return value
    // reports success alone; the answer arrives through this variable, hence the two separate
    // checks.
    BOOL wow64 = FALSE;
    EXPECT_TRUE(Kernel32Api().IsWow64Process(::GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
    EXPECT_NE(Kernel32Api().GetSystemWow64DirectoryW, nullptr);
}

}  // namespace
}  // namespace qiv
