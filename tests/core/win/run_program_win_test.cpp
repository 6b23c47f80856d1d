// Programs and documents started through the shell and waited for: real
// child processes under Wine, private file types in the prefix, and the
// shell seam for a start that hands out no process.
#include "core/win/run_program_win.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/win/application_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "core/worker_thread.h"
#include "tests/core/win/temp_tree.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/counting_window.h"

namespace qiv {
namespace {

// Keeps a test's replacement of an entry in the FileSystemCalls() table from outliving its scope.
// Declare it before the ShellRecorder: locals end in reverse order, so the recorder goes first and
// the table is put back right after it, before anything else can call a lambda that points to a
// dead recorder.
struct ScopedFileSystemCalls : test::ScopedValue<FileSystemFunctions> {
    ScopedFileSystemCalls() : ScopedValue(FileSystemCalls()) {}
};

using test::ReadAll;
using test::TempTree;

// A private file type `extension` whose only verb `verb` (the default
// verb) runs `command`.
class ScopedFileType {
public:
    // For ".qivrungo" the program id is "qivrun.qivrungo". The extension key names that id, the
    // id's shell key names "go" as the default verb, and shell\go\command holds the command line.
    // No "open" verb is registered unless the caller passes that name.
    ScopedFileType(const wchar_t* extension, const wchar_t* verb, const wchar_t* command)
        : extension_(extension), progId_(std::wstring(L"qivrun") + extension) {
        Set(extension_, progId_.c_str());
        Set(progId_ + L"\\shell", verb);
        Set(progId_ + L"\\shell\\" + verb + L"\\command", command);
    }
    ~ScopedFileType() {
        for (const std::wstring& key : {extension_, progId_}) {
            ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
            ::RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
        }
    }
    ScopedFileType(const ScopedFileType&) = delete;
    ScopedFileType& operator=(const ScopedFileType&) = delete;

private:
    // Writes the key's default value. The ASSERT leaves only this function when the key cannot be
    // created; the constructor goes on with the next key. The byte count includes the terminating
    // NUL, so "open" is stored as (4 + 1) * 2 = 10 bytes.
    static void Set(const std::wstring& key, const wchar_t* value) {
        UniqueRegKey k;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, k.Put(),
                                    nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(k.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    std::wstring extension_;
    std::wstring progId_;
};

// Records what every shell start was given and keeps a copy of each
// process handle, so that the test can end what it started.
struct ShellRecorder {
    std::vector<Text> verbs;        // "(none)" for a start without a verb
    std::vector<Text> directories;  // "(none)" for a start without a folder
    std::vector<int> showStates;
    std::vector<UniqueKernelHandle> processes;
    // The lambda keeps a pointer to this recorder, so the recorder must stay where it is while the
    // entry is in force. The real function comes from the system table, not from the entry being
    // replaced, which would otherwise call itself after a second Install.
    void Install() {
        const auto real = SystemFileSystemCalls().ShellExecuteExW;
        FileSystemCalls().ShellExecuteExW = [this, real](SHELLEXECUTEINFOW* info) -> BOOL {
            // Recorded before the real call, so failed starts are listed too; the retry tests
            // count on that. A null pointer becomes "(none)", which keeps it apart from an empty
            // string.
            verbs.push_back(info->lpVerb ? FromW(info->lpVerb) : Text(u"(none)"));
            directories.push_back(info->lpDirectory ? FromW(info->lpDirectory) : Text(u"(none)"));
            showStates.push_back(info->nShow);
            EXPECT_EQ(info->fMask, 0x440u);
            EXPECT_EQ(info->hwnd, nullptr);
            const BOOL ok = real(info);
            if (ok && info->hProcess != nullptr) {
                // The handle in info belongs to the caller, which may close it once it has the
                // exit code. The duplicate stays valid for the test and for the destructor.
                HANDLE copy = nullptr;
                ::DuplicateHandle(::GetCurrentProcess(), info->hProcess, ::GetCurrentProcess(), &copy, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS);
                processes.emplace_back(copy);
            }
            return ok;
        };
    }
    // Ends children that a test did not wait for, such as the long ping. For a process that has
    // already ended the call merely fails, and the result is ignored. The handles close
    // afterwards, with the vector.
    ~ShellRecorder() {
        for (auto& p : processes) ::TerminateProcess(p.Get(), 0);
    }
};

// "cd" prints the folder and a line end: "C:\t\r\n" becomes "C:\t". Trailing backslashes go as
// well, so the result can be compared with a root that has none.
Text Trimmed(const std::string& output) {
    Text text = FromUtf8(output);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u'\\')) text.pop_back();
    return text;
}

TEST(RunAndWaitWin, ExitCodesVerbRetryAndFailures) {
    TempTree tree;
    ScopedFileType openType(L".qivrunopen", L"open", L"cmd.exe /c exit 6");
    ScopedFileType goType(L".qivrungo", L"go", L"cmd.exe /c exit 5");
    struct Case {
        const char* name;
        Text file;
        Text parameters;
        int result;
        std::vector<Text> verbs;
    };
    // The verbs column shows the retry: a failed "open" is followed by one start without a verb,
    // which picks the type's default verb, here "go" with exit code 5. If that fails too, the
    // answer is -1. Exit code 314 would come back as 58 if it were cut to 8 bits.
    const Case cases[] = {
        {"program exit code", u"cmd.exe", u"/c exit 7", 7, {u"open"}},
        {"exit code beyond 8 bits", u"cmd.exe", u"/c exit 314", 314, {u"open"}},
        {"document through its open verb", tree.File(u"doc.qivrunopen"), u"", 6, {u"open"}},
        {"document without an open verb", tree.File(u"doc.qivrungo"), u"", 5, {u"open", u"(none)"}},
        {"nothing to start", tree.Path(u"missing.exe"), u"", -1, {u"open", u"(none)"}},
    };
    for (const auto& c : cases) {
        ScopedFileSystemCalls restore;
        ShellRecorder recorder;
        recorder.Install();
        EXPECT_EQ(RunAndWait(c.file, c.parameters, Text(), false, true), c.result) << c.name;
        EXPECT_EQ(recorder.verbs, c.verbs) << c.name;
        // One SW_HIDE for each attempt: the retry must keep the show state of the first start.
        EXPECT_EQ(recorder.showStates, std::vector<int>(c.verbs.size(), SW_HIDE)) << c.name;
    }
}

TEST(RunAndWaitWin, WithoutWaitingARunningProcessReportsStillActive) {
    ScopedFileSystemCalls restore;
    ShellRecorder recorder;
    recorder.Install();
    EXPECT_EQ(RunAndWait(u"ping.exe", u"-n 30 127.0.0.1", Text(), true, false), static_cast<int>(STILL_ACTIVE));
    EXPECT_EQ(recorder.showStates, std::vector<int>{SW_SHOW});
    ASSERT_EQ(recorder.processes.size(), 1u);
    // A zero timeout only asks for the state: WAIT_TIMEOUT means ping is still running, so the
    // STILL_ACTIVE above was no leftover of a finished process.
    EXPECT_EQ(::WaitForSingleObject(recorder.processes[0].Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(RunAndWaitWin, FolderIsTheProgramsCurrentFolder) {
    TempTree tree;
    ScopedFileSystemCalls restore;
    ShellRecorder recorder;
    recorder.Install();
    const Text folder = tree.Root() + u"\\";  // as the program worker passes it
    // The folder is checked twice: the relative here.txt must land in the tree, and its content
    // must name the tree. The comparison below ignores case, since the spelling of a path may
    // differ.
    EXPECT_EQ(RunAndWait(u"cmd.exe", u"/c cd > here.txt", folder, false, true), 0);
    EXPECT_EQ(recorder.directories, std::vector<Text>{folder});
    const Text reported = Trimmed(ReadAll(tree.Path(u"here.txt")));
    EXPECT_EQ(::CompareStringOrdinal(W(reported), -1, W(tree.Root()), -1, TRUE), CSTR_EQUAL)
        << ToUtf8(reported) << " vs " << ToUtf8(tree.Root());
}

TEST(RunAndWaitWin, StartWithoutProcessAnswersZero_ViaSeam) {
    ScopedFileSystemCalls restore;
    int calls = 0;
    FileSystemCalls().ShellExecuteExW = [&](SHELLEXECUTEINFOW* info) -> BOOL {
        ++calls;
        info->hProcess = nullptr;  // handed to a running program (DDE)
        info->hInstApp = reinterpret_cast<HINSTANCE>(33);
        return TRUE;
    };
    // Waiting is asked for, but there is no process to wait on, so the answer is 0 and not -1. The
    // single call shows that such a start counts as a success and is not retried without a verb.
    EXPECT_EQ(RunAndWait(u"C:\\doc.txt", u"", u"C:\\", true, true), 0);
    EXPECT_EQ(calls, 1);
}

using test::CountingWindow;

TEST(RunAndWaitWin, WaitingHandlesTheThreadsMessagesAndKeepsWmQuit) {
    // Empties the queue first, so that a message left by an earlier test, above all a WM_QUIT,
    // cannot disturb the checks below.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    CountingWindow counter;

    ::PostMessageW(counter.Get(), WM_APP, 0, 0);
    // The exit code depends on whether cmd.exe has already ended, so only a failed start is ruled
    // out.
    EXPECT_NE(RunAndWait(u"cmd.exe", u"/c exit 0", Text(), false, false), -1);
    EXPECT_EQ(counter.count, 0);  // no wait, no message handling

    ::PostQuitMessage(9);
    // The WM_APP message is still queued from before and is handled during this wait. The pending
    // WM_QUIT must neither cut the wait short nor get lost: it is found afterwards with its exit
    // code 9.
    EXPECT_EQ(RunAndWait(u"cmd.exe", u"/c exit 0", Text(), false, true), 0);
    EXPECT_EQ(counter.count, 1);
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 9u);
}

// The program worker's road: RunAndWait on a thread of its own, handling
// that thread's messages.
class RunProgramThread : public TThread {
public:
    // Waits here, while the derived object is still whole; in the base destructor the override of
    // Execute would already be gone. After a test that has waited itself, this is a second
    // WaitFor.
    ~RunProgramThread() override { WaitFor(); }

protected:
    void Execute() override { SetReturnValue(RunAndWait(u"cmd.exe", u"/c exit 9", Text(), false, true)); }
};

TEST(RunAndWaitWin, RunsOnAWorkerThread) {
    RunProgramThread worker;
    worker.Start();
    EXPECT_EQ(worker.WaitFor(), 9);
    EXPECT_EQ(worker.FatalException(), nullptr);
}

TEST(ShellExecuteAndWaitWin, IsRunAndWaitWithoutAFolder) {
    ScopedFileSystemCalls restore;
    ShellRecorder recorder;
    recorder.Install();
    EXPECT_EQ(ShellExecuteAndWait(u"cmd.exe", u"/c exit 7", true, true), 7);
    EXPECT_EQ(ShellExecuteAndWait(u"C:\\qiv-missing.exe", u"", false, true), -1);
    // Two calls give three records: the missing program is tried with "open" and then without a
    // verb. Each "(none)" folder below means that a null pointer was passed, not an empty text.
    EXPECT_EQ(recorder.verbs, (std::vector<Text>{u"open", u"open", u"(none)"}));
    EXPECT_EQ(recorder.directories, (std::vector<Text>{u"(none)", u"(none)", u"(none)"}));
    EXPECT_EQ(recorder.showStates, (std::vector<int>{SW_SHOW, SW_HIDE, SW_HIDE}));
}

}  // namespace
}  // namespace qiv
