// 32-bit and 64-bit mode under WOW64: the registry view and the per-thread
// file-system redirection, against the real 64-bit prefix. The branches
// for a machine without WOW64, and for missing or failing entry points,
// are reached by replacing entries of the kernel32 table (..._ViaSeam).
#include "core/win/platform_mode.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/run_state.h"
#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

Text PidText() { return FromAscii(std::to_string(::GetCurrentProcessId())); }

// The prefix's 64-bit system folder as a Z: path (Linux root), which no
// redirection touches; empty when WINEPREFIX is not set.
Text PrefixSystem32() {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = ::GetEnvironmentVariableW(L"WINEPREFIX", buffer, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return Text();
    Text path = u"Z:";
    for (DWORD i = 0; i < n; ++i) path.push_back(buffer[i] == L'/' ? u'\\' : static_cast<char16_t>(buffer[i]));
    return path + u"\\drive_c\\windows\\system32\\";
}

// Runs `commandLine` with its output in a file; answers the exit code and
// the output.
long RunCapturingOutput(const Text& commandLine, std::string& output) {
    wchar_t tempDir[MAX_PATH];
    ::GetTempPathW(MAX_PATH, tempDir);
    const Text outPath = FromW(tempDir) + u"qiv-mode-out-" + PidText() + u".txt";
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    long code = -1;
    {
        UniqueKernelHandle out(::CreateFileW(W(outPath), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) return -1;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out.Get();
        si.hStdError = out.Get();
        si.hStdInput = nullptr;
        PROCESS_INFORMATION pi{};
        Text cmd = commandLine;
        if (!::CreateProcessW(nullptr, W(cmd.data()), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            ::DeleteFileW(W(outPath));
            return -1;
        }
        UniqueKernelHandle process(pi.hProcess);
        UniqueKernelHandle thread(pi.hThread);
        if (::WaitForSingleObject(process.Get(), 60000) == WAIT_OBJECT_0) {
            DWORD exitCode = 0;
            ::GetExitCodeProcess(process.Get(), &exitCode);
            code = static_cast<LONG>(exitCode);
        } else {
            ::TerminateProcess(process.Get(), 1);
        }
    }
    output.clear();
    UniqueKernelHandle in(::CreateFileW(W(outPath), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    char chunk[4096];
    DWORD got = 0;
    while (in && ::ReadFile(in.Get(), chunk, sizeof(chunk), &got, nullptr) && got > 0) output.append(chunk, got);
    in.Reset();
    ::DeleteFileW(W(outPath));
    return code;
}

// A marker file only in the 64-bit system folder, and the run's mode and
// the kernel32 table restored after each test.
class PlatformModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedPlatform_ = qiv::Run().PlatformName;
        savedKernel32_ = Kernel32Api();
        const Text folder = PrefixSystem32();
        ASSERT_FALSE(folder.empty()) << "WINEPREFIX is not set (run through scripts/wine-run.sh)";
        markerName_ = u"qiv-mode-" + PidText() + u".marker";
        markerPath_ = folder + markerName_;
        UniqueKernelHandle file(::CreateFileW(W(markerPath_), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << "cannot create " << ToUtf8(markerPath_) << " (" << ::GetLastError() << ")";
    }

    void TearDown() override {
        Kernel32Api() = savedKernel32_;
        // Leave the main thread's redirection on for the next test.
        qiv::Run().PlatformName = u"x64";
        RevertFsRedirection(false);
        qiv::Run().PlatformName = savedPlatform_;
        ResetRegistryView();
        if (!markerPath_.empty()) ::DeleteFileW(W(markerPath_));
    }

    // The calling thread sees the 64-bit system folder.
    bool SeesMarker() const {
        const Text path = u"C:\\windows\\system32\\" + markerName_;
        return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
    }

    Text savedPlatform_;
    Kernel32Functions savedKernel32_;
    Text markerName_;
    Text markerPath_;
};

TEST_F(PlatformModeTest, TheTestProgramRunsUnderWow64WithRedirectionOn) {
    EXPECT_TRUE(IsWow64());
    EXPECT_FALSE(SeesMarker());
}

TEST_F(PlatformModeTest, OnlyA64BitModeSwitchesRedirectionOff) {
    struct Case {
        const char16_t* platform;
        bool off;
    };
    // The comparison with "Win32" is exact: any other text is 64-bit mode.
    const Case cases[] = {
        {u"Win32", false}, {u"x64", true}, {u"ia64", true}, {u"win32", true}, {u"", true},
    };
    for (const auto& c : cases) {
        qiv::Run().PlatformName = c.platform;
        for (bool force : {false, true}) {
            DisableFsRedirection(force);
            EXPECT_EQ(SeesMarker(), c.off) << ToUtf8(c.platform) << " force " << force;
            RevertFsRedirection(force);
            EXPECT_FALSE(SeesMarker()) << ToUtf8(c.platform) << " force " << force;
        }
    }
}

TEST_F(PlatformModeTest, NestedDisablesGoOffOnceAndComeBackAtTheFirstRevert) {
    qiv::Run().PlatformName = u"x64";
    DisableFsRedirection(false);
    DisableFsRedirection(false);
    EXPECT_TRUE(SeesMarker());
    RevertFsRedirection(false);
    EXPECT_FALSE(SeesMarker());
    RevertFsRedirection(false);
    EXPECT_FALSE(SeesMarker());
    // The pair works again afterwards.
    DisableFsRedirection(false);
    EXPECT_TRUE(SeesMarker());
    RevertFsRedirection(false);
    EXPECT_FALSE(SeesMarker());
}

TEST_F(PlatformModeTest, ForcedCallsLeaveTheMainThreadFlagAlone) {
    qiv::Run().PlatformName = u"x64";
    DisableFsRedirection(true);
    EXPECT_TRUE(SeesMarker());
    // No non-forced disable happened, so the non-forced revert does nothing.
    RevertFsRedirection(false);
    EXPECT_TRUE(SeesMarker());
    RevertFsRedirection(true);
    EXPECT_FALSE(SeesMarker());
}

TEST_F(PlatformModeTest, ScopedRedirectionOffEndsWithTheScopeAlsoByException) {
    qiv::Run().PlatformName = u"x64";
    for (bool force : {false, true}) {
        try {
            ScopedFsRedirectionOff off(force);
            EXPECT_TRUE(SeesMarker()) << "force " << force;
            throw std::runtime_error("handler failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(SeesMarker()) << "force " << force;
    }
}

// Steps that two threads take in turn.
class Turns {
public:
    void Go(int step) {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = step;
        cv_.notify_all();
    }
    void WaitFor(int step) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return step_ >= step; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int step_ = 0;
};

TEST_F(PlatformModeTest, RedirectionAndRegistryViewArePerThread) {
    qiv::Run().PlatformName = u"x64";
    ResetRegistryView();
    Turns turns;
    bool workerSawWhileOff = false, workerSawAfterMainOff = true, workerSawAfterRevert = true;
    REGSAM workerView = 0;
    std::thread worker([&] {
        DisableFsRedirection(true);
        workerSawWhileOff = SeesMarker();
        ApplyRegistryView();
        workerView = RegistryViewFlag();
        turns.Go(1);
        turns.WaitFor(2);
        RevertFsRedirection(true);
        workerSawAfterRevert = SeesMarker();
        turns.Go(3);
        turns.WaitFor(4);
        // The main thread's redirection is off now; this thread's is not.
        workerSawAfterMainOff = SeesMarker();
        turns.Go(5);
    });
    turns.WaitFor(1);
    EXPECT_FALSE(SeesMarker());  // the worker's switch is its own
    EXPECT_EQ(RegistryViewFlag(), static_cast<REGSAM>(KEY_WOW64_32KEY));
    turns.Go(2);
    turns.WaitFor(3);
    DisableFsRedirection(false);
    EXPECT_TRUE(SeesMarker());
    turns.Go(4);
    turns.WaitFor(5);
    worker.join();
    EXPECT_TRUE(SeesMarker());  // the worker's revert did not touch this thread
    RevertFsRedirection(false);
    EXPECT_FALSE(SeesMarker());

    EXPECT_TRUE(workerSawWhileOff);
    EXPECT_FALSE(workerSawAfterRevert);
    EXPECT_FALSE(workerSawAfterMainOff);
    EXPECT_EQ(workerView, static_cast<REGSAM>(KEY_WOW64_64KEY));
}

// A registry key of this test under HKLM\Software, deleted from both views.
class TestKey {
public:
    TestKey() : name_(u"Software\\QivPlatformModeTest" + PidText()) { Delete(); }
    ~TestKey() { Delete(); }
    const Text& Name() const { return name_; }
    bool Opens(REGSAM view) const {
        UniqueRegKey key;
        return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(name_), 0, KEY_READ | view, key.Put()) == ERROR_SUCCESS;
    }

private:
    void Delete() const {
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(name_), KEY_WOW64_64KEY, 0);
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(name_), KEY_WOW64_32KEY, 0);
    }
    Text name_;
};

TEST_F(PlatformModeTest, RegistryWritesLandInTheViewOfTheMode) {
    struct Case {
        const char16_t* platform;
        REGSAM view;
        bool in64, in32;
    };
    const Case cases[] = {
        {u"x64", KEY_WOW64_64KEY, true, false},
        {u"ia64", KEY_WOW64_64KEY, true, false},
        {u"Win32", KEY_WOW64_32KEY, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.platform));
        qiv::Run().PlatformName = c.platform;
        TestKey testKey;
        const Text data = u"written in " + Text(c.platform) + u" mode";
        {
            ScopedRegistryView view;
            EXPECT_EQ(RegistryViewFlag(), c.view);
            UniqueRegKey key;
            ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(testKey.Name()), 0, nullptr, 0,
                                        KEY_WRITE | RegistryViewFlag(), nullptr, key.Put(), nullptr),
                      ERROR_SUCCESS);
            ASSERT_EQ(::RegSetValueExW(key.Get(), L"Marker", 0, REG_SZ, reinterpret_cast<const BYTE*>(W(data)),
                                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
        }
        // After the bracket a WOW64 process addresses the 32-bit view explicitly.
        EXPECT_EQ(RegistryViewFlag(), static_cast<REGSAM>(KEY_WOW64_32KEY));

        EXPECT_EQ(testKey.Opens(KEY_WOW64_64KEY), c.in64);
        EXPECT_EQ(testKey.Opens(KEY_WOW64_32KEY), c.in32);

        // The system's own registry tool, asked for each view.
        for (const auto& [option, found] : {std::pair{u"/reg:64", c.in64}, std::pair{u"/reg:32", c.in32}}) {
            std::string output;
            const long code = RunCapturingOutput(u"C:\\windows\\system32\\reg.exe query \"HKLM\\" +
                                                     testKey.Name() + u"\" /v Marker " + option,
                                                 output);
            EXPECT_EQ(code, found ? 0 : 1) << ToUtf8(option) << ": " << output;
            EXPECT_EQ(output.find(ToUtf8(data)) != std::string::npos, found) << ToUtf8(option) << ": " << output;
        }
    }
}

// Fakes of the kernel32 entries; they must have the system's calling
// convention.
BOOL WINAPI ReportsNoWow64(HANDLE, PBOOL wow64) {
    *wow64 = FALSE;
    return TRUE;
}
BOOL WINAPI FailsWithWow64(HANDLE, PBOOL wow64) {
    *wow64 = TRUE;
    return FALSE;
}
BOOL WINAPI DisableFails(PVOID*) { return FALSE; }
BOOL WINAPI RevertFails(PVOID) { return FALSE; }

std::mutex fakeMutex;
int fakeCalls = 0;
BOOL WINAPI CountingDisable(PVOID* old) {
    std::lock_guard<std::mutex> lock(fakeMutex);
    ++fakeCalls;
    *old = nullptr;
    return TRUE;
}
BOOL WINAPI CountingRevert(PVOID) {
    std::lock_guard<std::mutex> lock(fakeMutex);
    ++fakeCalls;
    return TRUE;
}

TEST_F(PlatformModeTest, WithoutWow64EveryRoutineDoesNothing_ViaSeam) {
    using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    const IsWow64Fn answers[] = {ReportsNoWow64, FailsWithWow64, nullptr};
    for (IsWow64Fn answer : answers) {
        Kernel32Api() = savedKernel32_;
        Kernel32Api().IsWow64Process = answer;
        Kernel32Api().Wow64DisableWow64FsRedirection = CountingDisable;
        Kernel32Api().Wow64RevertWow64FsRedirection = CountingRevert;
        fakeCalls = 0;
        qiv::Run().PlatformName = u"x64";
        EXPECT_FALSE(IsWow64());
        ApplyRegistryView();
        EXPECT_EQ(RegistryViewFlag(), 0u);
        ResetRegistryView();
        EXPECT_EQ(RegistryViewFlag(), 0u);
        for (bool force : {false, true}) {
            DisableFsRedirection(force);
            RevertFsRedirection(force);
        }
        EXPECT_EQ(fakeCalls, 0);
    }
    // The real entries: nothing was switched on the way.
    Kernel32Api() = savedKernel32_;
    EXPECT_FALSE(SeesMarker());
}

TEST_F(PlatformModeTest, MissingOrFailingDisableChangesNothing_ViaSeam) {
    using DisableFn = BOOL(WINAPI*)(PVOID*);
    const DisableFn replacements[] = {nullptr, DisableFails};
    qiv::Run().PlatformName = u"x64";
    for (DisableFn replacement : replacements) {
        Kernel32Api().Wow64DisableWow64FsRedirection = replacement;
        DisableFsRedirection(false);
        EXPECT_FALSE(SeesMarker());
        // The main thread's flag was not set: the real call now happens.
        Kernel32Api() = savedKernel32_;
        DisableFsRedirection(false);
        EXPECT_TRUE(SeesMarker());
        RevertFsRedirection(false);
        EXPECT_FALSE(SeesMarker());
    }
}

TEST_F(PlatformModeTest, MissingOrFailingRevertKeepsRedirectionOff_ViaSeam) {
    using RevertFn = BOOL(WINAPI*)(PVOID);
    const RevertFn replacements[] = {nullptr, RevertFails};
    qiv::Run().PlatformName = u"x64";
    for (RevertFn replacement : replacements) {
        DisableFsRedirection(false);
        ASSERT_TRUE(SeesMarker());
        Kernel32Api().Wow64RevertWow64FsRedirection = replacement;
        RevertFsRedirection(false);
        EXPECT_TRUE(SeesMarker());
        // The flag still says off, so the next revert makes the real call.
        Kernel32Api() = savedKernel32_;
        RevertFsRedirection(false);
        EXPECT_FALSE(SeesMarker());
    }
}

// Each thread gets its own cookie from the disable call and must hand
// exactly that one back.
thread_local int threadCookie = 0;
std::vector<std::pair<int, int>> revertsSeen;  // (thread cookie, value handed back)

BOOL WINAPI CookieDisable(PVOID* old) {
    *old = reinterpret_cast<PVOID>(static_cast<INT_PTR>(threadCookie));
    return TRUE;
}
BOOL WINAPI CookieRevert(PVOID old) {
    std::lock_guard<std::mutex> lock(fakeMutex);
    revertsSeen.emplace_back(threadCookie, static_cast<int>(reinterpret_cast<INT_PTR>(old)));
    return TRUE;
}

TEST_F(PlatformModeTest, EachThreadRevertsWithItsOwnOldValue_ViaSeam) {
    Kernel32Api().Wow64DisableWow64FsRedirection = CookieDisable;
    Kernel32Api().Wow64RevertWow64FsRedirection = CookieRevert;
    qiv::Run().PlatformName = u"x64";
    revertsSeen.clear();
    Turns turns;
    // Main disables, the worker disables, main reverts, the worker reverts.
    std::thread worker([&] {
        threadCookie = 2;
        turns.WaitFor(1);
        DisableFsRedirection(true);
        turns.Go(2);
        turns.WaitFor(3);
        RevertFsRedirection(true);
    });
    threadCookie = 1;
    DisableFsRedirection(false);
    turns.Go(1);
    turns.WaitFor(2);
    RevertFsRedirection(false);
    turns.Go(3);
    worker.join();
    EXPECT_EQ(revertsSeen, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
}

}  // namespace
}  // namespace qiv
