// The start section in real setup processes: a script that fails its check
// ends with exit code 314; with single-instance mode a start while the
// marker is held open runs nothing and ends with 0, while a marker left by
// a killed run is taken over; the resume values of an
// earlier restart are gone after a start; Windows Installer's library is
// loaded only when the installer registered the setup's product, and the
// product's installed state still comes out right.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/scope_exit.h"
#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/installer_packages.h"
#include "tests/support/win/setup_fixture.h"

namespace qiv {
namespace {

constexpr char kRevision[] = "{5A1E0001-0000-4000-8000-000000000001}";

Text NewRoot(const char* name) {
    const Text root =
        test::TempFolder() + FromUtf8(name) + u"-" + IntToText(std::random_device{}() % 1000000) + u"\\";
    ::CreateDirectoryW(W(root), nullptr);
    return root;
}

bool Exists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

Text MakeSetup(const Text& root, const std::string& script) {
    const Text program = test::MakeSetupProgram(root, u"start", script);
    test::MakeResourceArchive(root + u"start.res", {{u"readme.txt", "start"}});
    return program;
}

TEST(StartSectionProcess, FailedScriptCheckEndsWith314BeforeAnyStatement) {
    const Text root = NewRoot("check");
    const Text program = MakeSetup(root, "title = Check\n> Terminate with Exit Code \"7\"\n> End\n");
    const test::SetupRun run = test::RunSetup(u"\"" + program + u"\" /s", root);
    EXPECT_EQ(run.exitCode, 314);
    EXPECT_TRUE(run.boxes.empty()) << "the check's message is not shown";
    test::DeleteTree(root);
}

TEST(StartSectionProcess, SecondStartWhileTheMarkerIsHeldRunsNothingAndEndsWith0) {
    const Text root = NewRoot("single");
    const std::string revision = std::string("revision code = ") + kRevision + "\n";
    const Text program = MakeSetup(root, "title = Single\nsetting SINGLEINSTANCE = TRUE\n" + revision +
                                             "> Terminate with Exit Code \"7\"\n");
    const Text marker = root + FromUtf8(kRevision) + u".qiv";
    {
        // Held open as a running first instance holds it.
        UniqueKernelHandle held(::CreateFileW(W(marker), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(test::RunSetup(u"\"" + program + u"\" /s", root).exitCode, 0)
            << "7 would mean the second run ran its statements";
    }
    EXPECT_TRUE(Exists(marker)) << "the second start leaves the marker in place";

    // Nobody holds it now: the marker is stale, the run takes it over,
    // runs and deletes it at its end.
    EXPECT_EQ(test::RunSetup(u"\"" + program + u"\" /s", root).exitCode, 7);
    EXPECT_FALSE(Exists(marker));
    test::DeleteTree(root);
}

TEST(StartSectionProcess, MarkerLeftByAKilledRunDoesNotStopTheNextRun) {
    const Text root = NewRoot("stale");
    const std::string revision = std::string("revision code = ") + kRevision + "\n";
    const Text program = MakeSetup(root, "title = Stale\nsetting SINGLEINSTANCE = TRUE\n" + revision +
                                             "> Terminate with Exit Code \"7\"\n");
    // A killed run leaves its marker file behind, closed by the system.
    const Text marker = root + FromUtf8(kRevision) + u".qiv";
    test::WriteAll(marker, "");
    EXPECT_EQ(test::RunSetup(u"\"" + program + u"\" /s", root).exitCode, 7);
    EXPECT_FALSE(Exists(marker));
    test::DeleteTree(root);
}

TEST(StartSectionProcess, ResumeValuesUnderTheUserAndTheMachineRunKeysAreGoneAfterAStart) {
    const Text root = NewRoot("resume");
    const Text program = MakeSetup(root,
                                   "title = Resume\nproduct code = {5E5A0E01-1111-4000-8000-000000000001}\n"
                                   "> Terminate with Exit Code \"7\"\n");
    const wchar_t* keys[] = {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                             L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"};
    const wchar_t kValue[] = L"resume";
    for (HKEY rootKey : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        for (const wchar_t* path : keys) {
            UniqueRegKey key;
            ASSERT_EQ(::RegCreateKeyExW(rootKey, path, 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(), nullptr),
                      ERROR_SUCCESS);
            for (const wchar_t* name : {L"5E5A0E01", L"5E5A0E01-other"})
                ::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kValue), sizeof(kValue));
        }
    EXPECT_EQ(test::RunSetup(u"\"" + program + u"\" /s", root).exitCode, 7);
    for (HKEY rootKey : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        for (const wchar_t* path : keys) {
            UniqueRegKey key;
            ASSERT_EQ(::RegOpenKeyExW(rootKey, path, 0, KEY_READ | KEY_WRITE, key.Put()), ERROR_SUCCESS);
            EXPECT_NE(::RegQueryValueExW(key.Get(), L"5E5A0E01", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
                << "the resume value is gone";
            EXPECT_EQ(::RegQueryValueExW(key.Get(), L"5E5A0E01-other", nullptr, nullptr, nullptr, nullptr),
                      ERROR_SUCCESS)
                << "other values stay";
            ::RegDeleteValueW(key.Get(), L"5E5A0E01-other");
        }
    test::DeleteTree(root);
}

// The modules loaded in another process, by file name.
bool LoadsModule(DWORD processId, const wchar_t* name) {
    UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
    EXPECT_TRUE(snapshot) << "no module list of process " << processId;
    if (!snapshot) return false;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Module32FirstW(snapshot.Get(), &entry); more; more = ::Module32NextW(snapshot.Get(), &entry))
        if (::lstrcmpiW(entry.szModule, name) == 0) return true;
    return false;
}

// Waits until the log holds the line (at most 30 s).
bool LogReaches(const Text& log, const Text& line) {
    for (int i = 0; i < 300; ++i) {
        for (const Text& seen : test::ReadLogLines(log))
            if (seen == line) return true;
        ::Sleep(100);
    }
    return false;
}

TEST(StartSectionProcess, WindowsInstallerIsLoadedOnlyForAProductItRegisteredAndTheStatesStayRight) {
    const test::InstallerPackage package = test::FixturePackage("maintained");
    ASSERT_EQ(test::InstallQuietly(package), 0);
    const auto removePackage = MakeScopeExit([&package] { test::RemoveQuietly(package.productCode); });

    const Text root = NewRoot("installer");
    // MAINTENANCE and NEEDSUPGRADE as the exit code (1 and 2), once the run
    // has slept long enough for the test to read its module list.
    const std::string script =
        "> Sleep \"3000\"\n"
        "> If \"MAINTENANCE\" \"0\" \"TRUE\" \"\"\n"
        ">   Terminate with Exit Code \"1\"\n"
        "> End\n"
        "> If \"NEEDSUPGRADE\" \"0\" \"TRUE\" \"\"\n"
        ">   Terminate with Exit Code \"2\"\n"
        "> End\n"
        "> Terminate with Exit Code \"0\"\n";
    const struct {
        const char* what;
        Text product;
        Text revision;
        bool loaded;
        long exitCode;
    } cases[] = {
        {"installed, this package", package.productCode, package.packageCode, true, 1},
        {"installed, another package", package.productCode, u"{5A1E0002-0000-4000-8000-000000000002}", true, 2},
        {"not installed", u"{5A1E0003-0000-4000-8000-000000000003}", u"{5A1E0004-0000-4000-8000-000000000004}", false,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Text program = MakeSetup(root, "title = Installer\nproduct code = " + ToUtf8(c.product) +
                                                 "\nrevision code = " + ToUtf8(c.revision) + "\n" + script);
        const Text log = root + u"installer.log";
        ::DeleteFileW(W(log));
        test::StartedSetup run = test::StartSetup(u"\"" + program + u"\" /s \"/l=" + log + u"\"", root);
        ASSERT_TRUE(run.process);
        ASSERT_TRUE(LogReaches(log, u"    <quav>")) << "the statements never started";
        EXPECT_EQ(LoadsModule(run.processId, L"msi.dll"), c.loaded);
        ASSERT_EQ(::WaitForSingleObject(run.process.Get(), 60000), WAIT_OBJECT_0);
        DWORD exitCode = 0;
        ::GetExitCodeProcess(run.process.Get(), &exitCode);
        EXPECT_EQ(static_cast<long>(exitCode), c.exitCode);
    }
    test::DeleteTree(root);
}

}  // namespace
}  // namespace qiv
