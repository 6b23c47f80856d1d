// The reboot statements against the real registry (the restart itself is
// replaced through its seam), and "Run Light Mode Setup" with real files:
// the light-mode copy is this test program's own image followed by the
// user's file, so it runs this program again, in a child role below.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/variable_access.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "core/worker_thread.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "executor/run_ending.h"
#include "executor/worker_wait.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using test::OneStatement;
using test::ReadAll;
using test::ScopedValue;
using test::WriteAll;

// Checks the statements that end a run or hand it to another program, by what they leave in the
// registry, in the folder and in the result variable. The reboot tests call the handlers with the
// restart replaced by a recorder, then read the Run and RunOnce keys of both hives. The light-mode
// tests start a copy of this test program, which a gtest filter narrows to the one child test and
// an environment variable tells how to end. Variables, registry values and the environment outlive
// a single test, so the fixtures clean them up. A child that still runs must be released before
// its folder can be deleted.
constexpr char16_t kRunOnce[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr char16_t kRun[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The first eight digits of the product GUID that the fixture sets in guid_; the two have to
// change together.
constexpr char16_t kValueName[] = u"1A2B3C4D";

// The string value, or "<none>".
std::string ReadValue(HKEY root, const char16_t* key, const char16_t* name) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, W(key), 0, KEY_READ, &opened) != ERROR_SUCCESS) return "<none>";
    UniqueRegKey owned(opened);
    wchar_t data[1024] = {};
    // One character is held back from the query, 2046 of the 2048 bytes, so the text stays
    // terminated even if the stored data has no closing null.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(opened, W(name), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return "<none>";
    // The prefix makes a value of the wrong type fail the comparison even when its text is right.
    return (type == REG_SZ ? "" : "<not a string> ") + ToUtf8(FromW(data));
}

void DeleteValue(HKEY root, const char16_t* key, const char16_t* name) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, W(key), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
    UniqueRegKey owned(opened);
    ::RegDeleteValueW(opened, W(name));
}

// The members are in a needed order: reboot_ holds a lambda that writes to restarts_, so restarts_
// is declared first and destroyed last.
class RebootStatements : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // Also done before the test, since a value left by a run that broke off would be counted
        // as written by this one.
        DeleteValues();
    }
    void TearDown() override {
        DeleteValues();
        ClearVariables();
    }
    static void DeleteValues() {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            for (const char16_t* key : {kRunOnce, kRun}) DeleteValue(root, key, kValueName);
    }

    std::vector<uint32_t> restarts_;
    // Records the flags in place of restarting the machine, and reports success to the statement.
    ScopedRebootComputer reboot_{[this](uint32_t flags) {
        restarts_.push_back(flags);
        return true;
    }};
    ScopedValue<Text> guid_{Script().ProductGuid, Text(u"{1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D}")};
    ScopedValue<Text> tail_{qiv::Run().CommandLineTail, Text()};
    ScopedValue<Text> sfx_{qiv::Run().SfxPath, Text()};
};

TEST_F(RebootStatements, ResumeValueIsWrittenUnderItsKeyAndTheRestartAskedFor_ViaSeam) {
    const std::string self = ToUtf8(RunningProgramPath());
    struct Case {
        const char* command;
        const char16_t* allUsers;
        Text sfx;
        Text tail;
        HKEY root;
        const char16_t* key;
        std::string data;
    };
    // The rows pin three choices. "true" and "-1" both count as per machine and go to HKLM, while
    // "FALSE" and an empty ALLUSERS go to HKCU. The command picks RunOnce or Run. The program is
    // the running one unless SfxPath is set, always in quotes, and the tail follows after a space
    // exactly as it was given, with no space left behind when it is empty.
    const Case cases[] = {
        {"Reboot and Resume", u"FALSE", u"", u"", HKEY_CURRENT_USER, kRunOnce, "\"" + self + "\""},
        {"Reboot and Resume", u"true", u"", u"/s LANG=de", HKEY_LOCAL_MACHINE, kRunOnce,
         "\"" + self + "\" /s LANG=de"},
        {"Reboot and Login", u"", u"", u"", HKEY_CURRENT_USER, kRun, "\"" + self + "\""},
        {"Reboot and Login", u"-1", u"C:\\Setup Files\\setup.exe", u"/m=C:\\Setup Files\\setup.exe",
         HKEY_LOCAL_MACHINE, kRun, "\"C:\\Setup Files\\setup.exe\" /m=C:\\Setup Files\\setup.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ", ALLUSERS " + ToUtf8(c.allUsers) + ", tail " + ToUtf8(c.tail));
        DeleteValues();
        restarts_.clear();
        SetVariable(u"ALLUSERS", c.allUsers, u"Test");
        qiv::Run().SfxPath = c.sfx;
        qiv::Run().CommandLineTail = c.tail;

        OneStatement statement(FromUtf8(c.command), {});
        // One handler serves both commands and tells them apart by the statement's own name.
        EXPECT_EQ(RunRebootAndResume(statement.run), StatementOutcome::EndOfRun);

        EXPECT_EQ(restarts_, std::vector<uint32_t>{2});
        EXPECT_EQ(ReadValue(c.root, c.key, kValueName), c.data);
        // Nowhere else.
        int found = 0;
        // All four places are counted; as the expected one was just read, a count of 1 means the
        // other three are empty. This relies on DeleteValues at the top of the loop.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            for (const char16_t* key : {kRunOnce, kRun}) found += ReadValue(root, key, kValueName) != "<none>";
        EXPECT_EQ(found, 1);
    }
}

TEST_F(RebootStatements, RebootComputerOnlyAsksForTheRestart_ViaSeam) {
    OneStatement statement(u"Reboot Computer", {});
    EXPECT_EQ(RunRebootComputer(statement.run), StatementOutcome::EndOfRun);
    EXPECT_EQ(restarts_, std::vector<uint32_t>{2});
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        for (const char16_t* key : {kRunOnce, kRun}) EXPECT_EQ(ReadValue(root, key, kValueName), "<none>");
}

// Setting values under `key` denied to everyone while it lives (Wine
// enforces registry access lists); the key's own list is put back at the end.
class DeniedValueWrites {
public:
    // Asks just for the rights to read and replace the access list. The key is created if it is
    // not there yet, as there would be nothing to deny otherwise.
    DeniedValueWrites(HKEY root, const char16_t* key) {
        EXPECT_EQ(::RegCreateKeyExW(root, W(key), 0, nullptr, 0, READ_CONTROL | WRITE_DAC, nullptr, key_.Put(),
                                    nullptr),
                  ERROR_SUCCESS);
        // The first call has no buffer and is expected to fail; it is made for the size it
        // reports.
        DWORD size = 0;
        ::RegGetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, nullptr, &size);
        saved_.resize(size);
        EXPECT_EQ(::RegGetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, saved_.data(), &size), ERROR_SUCCESS);
        UniqueLocalMemory denying;
        // The deny entry for 0x2, the right to set values, stands before the entry that allows
        // everything, because entries are checked in order and the first match decides. Reading
        // stays allowed, so the test can still look for the value.
        EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(D;;0x2;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(denying.Put()),
            nullptr));
        EXPECT_EQ(::RegSetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, denying.Get()), ERROR_SUCCESS);
    }
    // Works although the list has changed, because rights are checked when a key is opened and
    // this handle was opened before.
    ~DeniedValueWrites() { ::RegSetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, saved_.data()); }
    DeniedValueWrites(const DeniedValueWrites&) = delete;
    DeniedValueWrites& operator=(const DeniedValueWrites&) = delete;

private:
    UniqueRegKey key_;
    std::vector<BYTE> saved_;
};

TEST_F(RebootStatements, ARefusedRegistryWriteFailsTheStatementAndNothingRestarts_ViaSeam) {
    struct Case {
        const char* command;
        const char16_t* allUsers;
        HKEY root;
        const char16_t* key;
    };
    const Case cases[] = {
        {"Reboot and Resume", u"FALSE", HKEY_CURRENT_USER, kRunOnce},
        {"Reboot and Resume", u"TRUE", HKEY_LOCAL_MACHINE, kRunOnce},
        {"Reboot and Login", u"FALSE", HKEY_CURRENT_USER, kRun},
        {"Reboot and Login", u"TRUE", HKEY_LOCAL_MACHINE, kRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ", ALLUSERS " + ToUtf8(c.allUsers));
        restarts_.clear();
        SetVariable(u"ALLUSERS", c.allUsers, u"Test");
        {
            // The guard ends with this block, before TearDown, which needs the right to set values
            // in order to delete them.
            DeniedValueWrites denied(c.root, c.key);
            OneStatement statement(FromUtf8(c.command), {});
            try {
                // Returning normally is the failure here; the throw must carry the access-denied
                // code, and an exception of another type fails the test as well.
                RunRebootAndResume(statement.run);
                ADD_FAILURE() << "the statement did not fail";
            } catch (const EOSError& e) {
                EXPECT_EQ(e.Code(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
            }
        }
        // The value has to be written before the restart is asked for; in the other order the
        // machine would already be going down when the write failed.
        EXPECT_TRUE(restarts_.empty()) << "nothing would resume after this restart";
        EXPECT_EQ(ReadValue(c.root, c.key, kValueName), "<none>");
    }
}

// ---- Run Light Mode Setup ---------------------------------------------------

constexpr wchar_t kChildRole[] = L"QIV_LIGHT_MODE_CHILD";

std::string ChildRole() {
    wchar_t role[1024] = {};
    const DWORD n = ::GetEnvironmentVariableW(kChildRole, role, 1024);
    // With a buffer that is too small the call returns the size it needs, so 1024 or more means
    // the text was not stored, and the role counts as unset.
    return n > 0 && n < 1024 ? ToUtf8(FromW(role, n)) : std::string();
}

bool Exists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// The child role: "exit:N" ends with exit code N; "wait:PATH" waits until
// PATH exists (a minute at most), then ends with 7.
TEST(LightModeChild, EndsAsTheParentSays) {
    const std::string role = ChildRole();
    // In an ordinary run of the suite no role is set, and ending the process here would take all
    // the other tests with it.
    if (role.empty()) GTEST_SKIP() << "child role of the light-mode tests";
    // ExitProcess leaves at once, so the parent sees N and not the exit code that gtest would
    // return: "exit:42" ends with 42.
    if (role.rfind("exit:", 0) == 0) ::ExitProcess(static_cast<UINT>(std::stoi(role.substr(5))));
    ASSERT_EQ(role.rfind("wait:", 0), 0u) << role;
    const Text release = FromUtf8(role.substr(5));
    // 600 rounds of 100 ms make the minute; the limit keeps a child from staying behind for good
    // if its parent dies.
    for (int i = 0; i < 600 && !Exists(release); ++i) ::Sleep(100);
    ::ExitProcess(7);
}

class LightModeSetup : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        SetVariable(u"ABORTEDONERROR", u"TRUE", u"Test");  // no cancel box
        static int counter = 0;
        // The process id and the counter give each test a folder of its own, even if an earlier
        // one could not be deleted.
        folder_ = test::TempFolder() + u"qiv-lightmode-" + IntToText(::GetCurrentProcessId()) + u"-" +
                  IntToText(++counter) + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(folder_), nullptr));
        file_ = folder_ + u"My Setup.exe";
        WriteAll(file_, user_);
        release_ = folder_ + u"release";
        WorkerWaitPlatform().MakeWatchdog = [](const WorkerKind&) -> std::unique_ptr<WatchdogTimer> {
            return std::make_unique<ThreadWatchdogTimer>(200ms);
        };
    }
    void TearDown() override {
        // Comes first because the image of a running child is locked, and the folder could not be
        // deleted around it.
        Release();
        ::SetEnvironmentVariableW(kChildRole, nullptr);
        test::DeleteTree(folder_);
        ClearVariables();
    }

    // Lets a waiting child end and waits for the workers left behind.
    void Release() {
        if (!Exists(release_)) WriteAll(release_, "");
        // At most 3000 rounds of 10 ms, about 30 seconds. CheckSynchronize has to run here, since
        // workers may be waiting for calls they marshalled to this thread.
        for (int i = 0; i < 3000 && AbandonedWorkerCount() > 0; ++i) {
            CheckSynchronize();
            ::Sleep(10);
        }
        EXPECT_EQ(AbandonedWorkerCount(), 0);
    }

    // A started program inherits the environment, so the role must be set before the statement is
    // dispatched.
    void Child(const std::string& role) { ::SetEnvironmentVariableW(kChildRole, W(FromUtf8(role))); }

    // The filter is what keeps the child to its role; without it the copy would run the whole
    // suite, these tests included. The exit code goes to the variable R.
    static StatementOutcome LightMode(const Text& file, const Text& wait) {
        OneStatement statement(u"Run Light Mode Setup",
                               {file, u"R", u"--gtest_filter=LightModeChild.EndsAsTheParentSays", wait});
        return DispatchStatement(statement.run);
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const Text& name : test::FilesIn(folder_)) names.push_back(ToUtf8(name));
        // Sorted so that the comparisons do not depend on the order in which the folder is listed.
        std::sort(names.begin(), names.end());
        return names;
    }

    ScopedValue<WorkerWaitFunctions> waitPlatform_{WorkerWaitPlatform()};
    ScopedValue<ExecutorPlatformFunctions> platform_{ExecutorPlatform()};
    // The length is given because the text has a zero byte after 23 characters, where a plain C
    // string would end; 33 takes in the 32 characters and the closing null. A copy that treated
    // the file as text would be noticed.
    const std::string user_ = std::string("MZ the user's own setup\0\x01\x02 bytes", 33);
    Text folder_, file_, release_;
};

TEST_F(LightModeSetup, TheUsersFileAndLibraryAreBackAfterTheRun) {
    const std::string theirs = "the folder's own qiv.lib";
    WriteAll(folder_ + u"qiv.lib", theirs);
    const std::string engineLibrary = ReadAll(ExtractFilePath(RunningProgramPath()) + u"qiv.lib");
    std::string duringRun;
    // The old step is captured before the new one replaces it, and is still called, so the wait
    // works as usual. The library is read at the first step that finds it, while the statement is
    // still waiting.
    WorkerWaitPlatform().PumpStep = [&, step = WorkerWaitPlatform().PumpStep](TThread* thread) {
        if (duringRun.empty()) duringRun = ReadAll(folder_ + u"qiv.lib");
        step(thread);
    };
    struct Case {
        const char* what;
        std::string role;
        Text wait;
        Text result;
    };
    // The second child cannot end before Release creates its file, so it is certain to be running
    // when the statement puts the user's file back.
    const Case cases[] = {
        {"waited for", "exit:42", u"TRUE", u"42"},
        // Not waited for: the copy still runs when it is put back.
        {"not waited for", "wait:" + ToUtf8(release_), u"FALSE", u"259"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::DeleteFileW(W(release_));
        Child(c.role);
        EXPECT_EQ(LightMode(file_, c.wait), StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"R"), c.result);
        EXPECT_TRUE(ReadAll(file_) == user_) << "the user's file is byte-identical";
        EXPECT_EQ(ReadAll(folder_ + u"qiv.lib"), theirs);
        EXPECT_TRUE(duringRun == engineLibrary) << "the copy ran beside the program's own library";
        // Emptied so that the step above samples the library again in the next case.
        duringRun.clear();
        // The child must have ended before the files are listed and the next case reuses the same
        // names.
        Release();
        ::DeleteFileW(W(release_));
        std::vector<std::string> files = Files();
        // A copy that still ran was moved aside, to go at the next restart.
        std::erase_if(files, [](const std::string& f) { return f.find(".old") != std::string::npos; });
        EXPECT_EQ(files, (std::vector<std::string>{"My Setup.exe", "qiv.lib"}));
    }
}

TEST_F(LightModeSetup, ACancelPutsTheUsersFileBackAndGivesMinus314) {
    for (const bool abortOnError : {false, true}) {
        SCOPED_TRACE(abortOnError ? "ABORTONERROR" : "run goes on");
        ::DeleteFileW(W(release_));
        SetVariable(u"ABORTONERROR", abortOnError ? u"TRUE" : u"FALSE", u"Test");
        SetVariable(u"QUAV_IsCancelled", u"FALSE", u"Test");
        SetVariable(u"R", u"", u"Test");
        Child("wait:" + ToUtf8(release_));
        int steps = 0;
        // What the wizard's cancel button does while the statement waits.
        // The step serves the marshalled calls without waiting for a window
        // message: this program has no window that the watchdog could wake.
        WorkerWaitPlatform().PumpStep = [&](TThread*) {
            // Cancelling at the first step leaves no chance that the child ends first: it waits
            // for a release file that does not exist yet.
            if (++steps == 1) SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
            if (!CheckSynchronize()) ::Sleep(10);
        };
        const StatementOutcome outcome = LightMode(file_, u"TRUE");
        // With ABORTONERROR the cancel ends the run and R stays empty as set above; without it the
        // run goes on and R gets -314. The files must be put back either way.
        EXPECT_EQ(outcome, abortOnError ? StatementOutcome::EndOfRun : StatementOutcome::Next);
        EXPECT_EQ(GetVariable(u"R"), abortOnError ? u"" : u"-314");
        EXPECT_TRUE(ReadAll(file_) == user_) << "the user's file is byte-identical";
        EXPECT_FALSE(Exists(file_ + u".nox"));
        EXPECT_FALSE(Exists(folder_ + u"qiv.lib")) << "the copied library is gone";
        Release();
        // The step refers to `steps`, a local of this round, so it must not stay installed after
        // the round ends.
        WorkerWaitPlatform().PumpStep = PlatformPumpStep;
    }
}

TEST_F(LightModeSetup, ACopyThatCannotBeBuiltGivesMinus1AndChangesNothing) {
    // The name the copy needs is already taken. The statement must give up and not overwrite a
    // file it did not make.
    WriteAll(file_ + u".nox", "an earlier one");
    // A child that ran would give 1, so the -1 below also shows that none was started.
    Child("exit:1");
    EXPECT_EQ(LightMode(file_, u"TRUE"), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"R"), u"-1");
    EXPECT_TRUE(ReadAll(file_) == user_);
    EXPECT_EQ(ReadAll(file_ + u".nox"), "an earlier one");
    EXPECT_EQ(Files(), (std::vector<std::string>{"My Setup.exe", "My Setup.exe.nox"}));

    EXPECT_EQ(LightMode(folder_ + u"missing.exe", u"TRUE"), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"R"), u"-1");
}

TEST_F(LightModeSetup, InTheProgramsOwnFolderItsLibraryStays) {
    // Here the library beside the user's file is the one this program itself uses, so the cleanup
    // that removes a copied library elsewhere must leave it alone.
    const Text own = ExtractFilePath(RunningProgramPath());
    const std::string library = ReadAll(own + u"qiv.lib");
    // Without this check, two failed reads would compare as equal at the end.
    ASSERT_FALSE(library.empty());
    const Text file = own + u"qiv-lightmode-" + IntToText(::GetCurrentProcessId()) + u".exe";
    WriteAll(file, user_);
    Child("exit:3");
    EXPECT_EQ(LightMode(file, u"TRUE"), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"R"), u"3");
    EXPECT_TRUE(ReadAll(file) == user_);
    EXPECT_TRUE(ReadAll(own + u"qiv.lib") == library);
    ::DeleteFileW(W(file));
}

}  // namespace
}  // namespace qiv
