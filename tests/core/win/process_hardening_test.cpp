// Process hardening and the unit start-up: the DLL search-path branches
// through the kernel32 table and the loader seam, the real search path and
// the quiet end of an unhandled exception in child processes of this test
// program (they change the whole process), and the once-only start-up.
#include "core/win/process_hardening_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/win/unit_startup_win.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/variable_manager.h"
#include "core/win/platform_facts.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"
#include "tests/support/win/scoped_environment.h"

namespace qiv {
namespace {

// ---- Recording seams ------------------------------------------------------

// What the fake kernel32 entry points were called with, in order.
std::vector<std::string> kernelCalls;
BOOL defaultDirectoriesAnswer = TRUE;

BOOL WINAPI FakeSetDefaultDllDirectories(DWORD flags) {
    kernelCalls.push_back("SetDefaultDllDirectories " + std::to_string(flags));
    return defaultDirectoriesAnswer;
}
BOOL WINAPI FakeSetDllDirectoryW(LPCWSTR path) {
    kernelCalls.push_back("SetDllDirectoryW \"" + ToUtf8(FromW(path)) + "\"");
    return TRUE;
}
BOOL WINAPI FakeSetSearchPathMode(DWORD flags) {
    kernelCalls.push_back("SetSearchPathMode " + std::to_string(flags));
    return TRUE;
}
BOOL WINAPI FakeSetProcessDEPPolicy(DWORD flags) {
    kernelCalls.push_back("SetProcessDEPPolicy " + std::to_string(flags));
    return TRUE;
}

// Which of the four hardening entry points the fake kernel32 has.
struct Kernel32Exports {
    bool defaultDirectories = true;
    bool dllDirectory = true;
    bool searchPathMode = true;
    bool depPolicy = true;
};

// A recorded library load: the path and whether the real loader loaded it.
struct Load {
    Text path;
    bool loaded;
};

// Puts the fake kernel32 entry points, a version and a recording loader in
// force for a scope. The loader either loads for real (LoadLibraryQuietly)
// or only records.
class HardeningSeams {
public:
    HardeningSeams(DWORD major, DWORD minor, Kernel32Exports exports, bool realLoads)
        : savedKernel32_(Kernel32Api()), savedCalls_(DllHardeningCalls()), facts_(VersionFacts(major, minor)) {
        kernelCalls.clear();
        defaultDirectoriesAnswer = TRUE;
        Kernel32Functions& k = Kernel32Api();
        k.SetDefaultDllDirectories = exports.defaultDirectories ? FakeSetDefaultDllDirectories : nullptr;
        k.SetDllDirectoryW = exports.dllDirectory ? FakeSetDllDirectoryW : nullptr;
        k.SetSearchPathMode = exports.searchPathMode ? FakeSetSearchPathMode : nullptr;
        k.SetProcessDEPPolicy = exports.depPolicy ? FakeSetProcessDEPPolicy : nullptr;
        DllHardeningCalls().LoadLibrary = [this, realLoads](const Text& path) {
            UniqueModule module = realLoads ? LoadLibraryQuietly(path) : UniqueModule();
            loads.push_back({path, module.Valid()});
            return module;
        };
    }
    ~HardeningSeams() {
        Kernel32Api() = savedKernel32_;
        DllHardeningCalls() = savedCalls_;
    }
    HardeningSeams(const HardeningSeams&) = delete;
    HardeningSeams& operator=(const HardeningSeams&) = delete;

    std::vector<Load> loads;

private:
    static PlatformFacts VersionFacts(DWORD major, DWORD minor) {
        PlatformFacts facts = SystemFacts();
        facts.version = [major, minor] {
            WindowsVersion v;
            v.major = major;
            v.minor = minor;
            v.build = 1;
            return v;
        };
        return facts;
    }

    Kernel32Functions savedKernel32_;
    DllHardeningFunctions savedCalls_;
    ScopedFacts facts_;
};

Text RealSystemFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
    return FromW(buffer, n) + u"\\";
}

std::vector<Text> PathsIn(const Text& folder) {
    std::vector<Text> paths;
    for (const char16_t* name : kPreloadedSystemLibraries) paths.push_back(folder + name);
    return paths;
}

std::vector<Text> LoadedPaths(const std::vector<Load>& loads) {
    std::vector<Text> paths;
    for (const Load& load : loads) paths.push_back(load.path);
    return paths;
}

std::string Show(const std::vector<Text>& paths) {
    std::string out;
    for (const Text& p : paths) out += ToUtf8(p) + "\n";
    return out;
}

// ---- DLL search path through the seams -----------------------------------

TEST(DllSearchPath, BranchesByVersionAndKernel32Exports_ViaSeam) {
    const Kernel32Exports all;
    Kernel32Exports noDefault;
    noDefault.defaultDirectories = false;
    const Kernel32Exports none{false, false, false, false};
    const std::string defaults = "SetDefaultDllDirectories " + std::to_string(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const std::string clear = "SetDllDirectoryW \"\"";
    const std::string safeSearch = "SetSearchPathMode 32769";  // 0x8001
    const std::string dep = "SetProcessDEPPolicy 1";
    struct Case {
        const char* what;
        DWORD major, minor;
        Kernel32Exports exports;
        BOOL defaultAnswer;
        std::vector<std::string> calls;
        bool preloads;
    };
    const Case cases[] = {
        {"Windows 7 with SetDefaultDllDirectories", 6, 1, all, TRUE, {defaults, safeSearch, dep}, false},
        {"Windows 10", 10, 0, all, TRUE, {defaults, safeSearch, dep}, false},
        {"Windows 8", 6, 2, all, TRUE, {defaults, safeSearch, dep}, false},
        {"Vista: never SetDefaultDllDirectories", 6, 0, all, TRUE, {clear, safeSearch, dep}, true},
        {"SetDefaultDllDirectories fails", 6, 1, all, FALSE, {defaults, clear, safeSearch, dep}, true},
        {"Windows 7 without the update", 6, 1, noDefault, TRUE, {clear, safeSearch, dep}, true},
        {"kernel32 without any of them", 5, 1, none, TRUE, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HardeningSeams seams(c.major, c.minor, c.exports, false);
        defaultDirectoriesAnswer = c.defaultAnswer;
        HardenDllSearchPath();
        EXPECT_EQ(kernelCalls, c.calls);
        const std::vector<Text> expected = c.preloads ? PathsIn(RealSystemFolder()) : std::vector<Text>();
        EXPECT_EQ(Show(LoadedPaths(seams.loads)), Show(expected));
        EXPECT_EQ(ToUtf8(SystemFolder()), c.preloads ? ToUtf8(RealSystemFolder()) : "");
        FinalizeSafeDllPath();
    }
}

TEST(DllSearchPath, VistaLoadsTheSystemLibrariesAndKeepsThemLoaded_ViaSeam) {
    // The libraries Wine has, which are not loaded in this process yet:
    // afterwards they must still be mapped.
    std::vector<const char16_t*> notYetLoaded;
    for (const char16_t* name : kPreloadedSystemLibraries)
        if (::GetModuleHandleW(W(name)) == nullptr) notYetLoaded.push_back(name);

    HardeningSeams seams(6, 0, Kernel32Exports{}, true);
    HardenDllSearchPath();
    ASSERT_EQ(seams.loads.size(), std::size(kPreloadedSystemLibraries));
    // Wine 8 lacks five of them; the rest load, and a failure stops nothing.
    const std::vector<Text> missingInWine = {u"cryptbase.dll", u"profapi.dll", u"comres.dll", u"clbcatq.dll",
                                             u"ntmarta.dll"};
    for (size_t i = 0; i < seams.loads.size(); ++i) {
        const Text name = kPreloadedSystemLibraries[i];
        const bool missing = std::find(missingInWine.begin(), missingInWine.end(), name) != missingInWine.end();
        EXPECT_EQ(seams.loads[i].loaded, !missing) << ToUtf8(name);
    }
    EXPECT_FALSE(notYetLoaded.empty()) << "every library was loaded before: the check below proves nothing";
    for (const char16_t* name : notYetLoaded) {
        const bool missing = std::find(missingInWine.begin(), missingInWine.end(), Text(name)) != missingInWine.end();
        EXPECT_EQ(::GetModuleHandleW(W(name)) != nullptr, !missing) << ToUtf8(name);
    }
    FinalizeSafeDllPath();
}

TEST(DllSearchPath, SystemFolderAnswers_ViaSeam) {
    struct Case {
        const char* what;
        Text answer;  // what GetSystemDirectoryW writes
        UINT result;  // what it returns
        Text folder;  // SystemFolder afterwards
    };
    const Case cases[] = {
        {"no backslash", u"C:\\sys", 6, u"C:\\sys\\"},
        {"one already there", u"C:\\sys\\", 7, u"C:\\sys\\"},
        {"call failed", u"", 0, u""},
        {"buffer too small", u"", MAX_PATH + 5, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HardeningSeams seams(6, 0, Kernel32Exports{}, false);
        DllHardeningCalls().GetSystemDirectoryW = [&c](LPWSTR buffer, UINT size) {
            EXPECT_EQ(size, static_cast<UINT>(MAX_PATH));
            std::copy(c.answer.begin(), c.answer.end(), buffer);
            buffer[c.answer.size()] = L'\0';
            return c.result;
        };
        HardenDllSearchPath();
        EXPECT_EQ(ToUtf8(SystemFolder()), ToUtf8(c.folder));
        // Nothing is loaded by name from an unknown folder.
        const std::vector<Text> expected = c.folder.empty() ? std::vector<Text>() : PathsIn(c.folder);
        EXPECT_EQ(Show(LoadedPaths(seams.loads)), Show(expected));
        FinalizeSafeDllPath();
    }
}

// ---- Child processes ------------------------------------------------------

// The role of a child run of this program; empty in the test run itself.
constexpr wchar_t kChildRole[] = L"QIV_HARDENING_CHILD";

std::string ChildRole() { return test::TestChildRole(kChildRole); }

using test::SelfPath;

Text ExtractFolder(const Text& path) { return path.substr(0, path.rfind(u'\\') + 1); }

long RunChild(const std::string& role, const char* test, DWORD timeoutMs = 60000) {
    return test::RunTestChild(kChildRole, role, test, timeoutMs);
}

// DLLs that sit beside this program: copies of the engine's archive library
// (a plain DLL; Wine treats copies of its own system DLLs specially) under
// names no system folder has. The child loads the first by name before the
// hardening, to show that the folder is searched, and the second after it
// (once loaded, a name may be found among the loaded modules).
constexpr char16_t kProbeBeforeName[] = u"qiv_hardening_probe1.dll";
constexpr char16_t kProbeName[] = u"qiv_hardening_probe2.dll";

class ProbeLibraries {
public:
    explicit ProbeLibraries(const Text& folder) : folder_(folder) {
        for (const char16_t* name : {kProbeBeforeName, kProbeName})
            EXPECT_TRUE(::CopyFileW(W(test::BuildPath("qiv.lib")), W(folder_ + name), FALSE))
                << ::GetLastError();
    }
    ~ProbeLibraries() {
        for (const char16_t* name : {kProbeBeforeName, kProbeName}) ::DeleteFileW(W(folder_ + name));
    }
    ProbeLibraries(const ProbeLibraries&) = delete;
    ProbeLibraries& operator=(const ProbeLibraries&) = delete;

private:
    Text folder_;
};

TEST(DllSearchPath, RealHardeningKeepsTheProgramFolderOutOfLoadsByName) {
    ProbeLibraries probes(ExtractFolder(SelfPath()));
    EXPECT_EQ(RunChild("relative-load", "DllSearchPathChild.*"), 0);
}

// Child role of the test above: a probe loads by name before the hardening,
// the other no longer afterwards, while its full path still loads. (The
// fallback's SetDllDirectoryW("") cannot be checked this way: under Wine an
// empty DLL directory leaves the current folder in the search path.)
TEST(DllSearchPathChild, LoadsByNameAfterTheHardening) {
    if (ChildRole() != "relative-load") GTEST_SKIP() << "child role";
    {
        UniqueModule before(::LoadLibraryW(W(kProbeBeforeName)));
        ASSERT_TRUE(before) << "the probe does not load by name before the hardening, error " << ::GetLastError();
    }
    InitSafeDllPath();
    // SetDefaultDllDirectories did the work: no fallback, no folder.
    EXPECT_TRUE(SystemFolder().empty());
    ::SetLastError(0);
    UniqueModule byName(::LoadLibraryW(W(kProbeName)));
    EXPECT_FALSE(byName);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    UniqueModule byPath(::LoadLibraryW(W(ExtractFolder(SelfPath()) + kProbeName)));
    EXPECT_TRUE(byPath) << ::GetLastError();
}

// ---- Error boxes ------------------------------------------------------------

constexpr DWORD kRaisedCode = 0xE0515601;

TEST(ErrorBoxes, UnhandledExceptionsEndTheProcessQuietly) {
    // A box or a debugger start would keep the child running past the bound.
    const struct {
        const char* role;
        long code;
    } cases[] = {
        {"raise", static_cast<LONG>(kRaisedCode)},
        {"access-violation", static_cast<LONG>(EXCEPTION_ACCESS_VIOLATION)},
        {"cpp-throw", static_cast<long>(kUnhandledCppExceptionExitCode)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(RunChild(c.role, "ErrorBoxesChild.*", 20000), c.code);
    }
}

DWORD WINAPI RaiseWithoutHandler(void* role) {
    const std::string kind = *static_cast<const std::string*>(role);
    if (kind == "raise") {
        ::RaiseException(kRaisedCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    } else if (kind == "access-violation") {
        // A page without access (Wine maps the page at address 0).
        void* page = ::VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
        // The process ends here; the page goes with it.
        if (page != nullptr) *static_cast<int volatile*>(page) = 1;
    }
    return 0;
}

// Child role of the test above: the exception is raised on a thread of its
// own, outside every handler of the test framework.
TEST(ErrorBoxesChild, RaisesWithoutHandler) {
    const std::string role = ChildRole();
    if (role != "raise" && role != "access-violation" && role != "cpp-throw") GTEST_SKIP() << "child role";
    InitErrorBoxes();
    if (role == "cpp-throw") {
        std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
    } else {
        UniqueKernelHandle thread(::CreateThread(nullptr, 0, RaiseWithoutHandler,
                                                 const_cast<std::string*>(&role), 0, nullptr));
        ASSERT_TRUE(thread);
        ::WaitForSingleObject(thread.Get(), 30000);
    }
    ADD_FAILURE() << "the process survived the exception";
}

// ---- Engine folders ----------------------------------------------------------

Text WindowsFolderOfSystem() {
    wchar_t buffer[MAX_PATH];
    const UINT n = ::GetWindowsDirectoryW(buffer, MAX_PATH);
    return FromW(buffer, n) + u"\\";
}

bool FolderExists(const Text& folder) {
    const DWORD attributes = ::GetFileAttributesW(W(folder));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(EngineFolders, FoundWithTrailingBackslashAndTheTemporaryChainCreated) {
    const Text base = test::TempFolder() + u"qiv-folders-" + FromUtf8(std::to_string(::GetCurrentProcessId()));
    const Text temp = base + u"\\outer\\inner";  // no trailing backslash, two levels missing
    ASSERT_FALSE(FolderExists(base));
    EngineFolderSet folders;
    {
        test::ScopedEnvironment tmp(L"TMP", temp);
        folders = FindEngineFolders();
    }
    EXPECT_EQ(ToUtf8(folders.TempFolder), ToUtf8(temp + u"\\"));
    EXPECT_TRUE(FolderExists(temp));
    EXPECT_EQ(ToUtf8(folders.ProgramFolder), ToUtf8(ExtractFolder(SelfPath())));
    EXPECT_EQ(ToUtf8(folders.WindowsFolder), ToUtf8(WindowsFolderOfSystem()));
    EXPECT_EQ(ToUtf8(folders.SystemFolder), ToUtf8(RealSystemFolder()));
    test::DeleteTree(base + u"\\");
}

// ---- The whole start-up ------------------------------------------------------

TEST(UnitStartUp, EachStepRunsOnceAndAgainAfterTheFinalisation_ViaSeam) {
    EXPECT_EQ(RunChild("start-up", "UnitStartUpChild.*"), 0);
}

// Child role of the test above (the start-up changes the whole process).
TEST(UnitStartUpChild, RunsEachStepOnce) {
    if (ChildRole() != "start-up") GTEST_SKIP() << "child role";
    const Text otherTemp = test::TempFolder() + u"qiv-start-up-" + FromUtf8(std::to_string(::GetCurrentProcessId())) +
                           u"\\";
    // Vista takes the fallback: every step of it is seen through the seams.
    HardeningSeams seams(6, 0, Kernel32Exports{}, false);
    StartUpUnits();
    const size_t calls = kernelCalls.size();
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(seams.loads.size(), std::size(kPreloadedSystemLibraries));
    EXPECT_EQ(ToUtf8(SystemFolder()), ToUtf8(RealSystemFolder()));
    const UINT errorMode = ::SetErrorMode(0);
    EXPECT_EQ(errorMode & (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX),
              static_cast<UINT>(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX));
    const EngineFolderSet first = EngineFolders();
    EXPECT_EQ(ToUtf8(first.ProgramFolder), ToUtf8(ExtractFolder(SelfPath())));
    EXPECT_EQ(ToUtf8(first.TempFolder), ToUtf8(test::TempFolder()));

    // Second calls, with every input changed that a repeated step would read.
    ScriptVariables().SetItem(u"KEPT", u"yes");
    qiv::Run().SilentMode = true;
    {
        test::ScopedEnvironment tmp(L"TMP", otherTemp);
        StartUpUnits();
        InitSafeDllPath();
        InitErrorBoxes();
        InitEngineFolders();
        InitExecutorGlobals();
    }
    EXPECT_EQ(kernelCalls.size(), calls);
    EXPECT_EQ(seams.loads.size(), std::size(kPreloadedSystemLibraries));
    EXPECT_EQ(::SetErrorMode(0), 0u) << "the error-box step ran again";
    EXPECT_EQ(ToUtf8(EngineFolders().TempFolder), ToUtf8(first.TempFolder));
    EXPECT_FALSE(FolderExists(otherTemp));
    EXPECT_EQ(ToUtf8(ScriptVariables().GetItem(u"KEPT")), "yes");
    EXPECT_TRUE(qiv::Run().SilentMode);

    FinalizeUnits();
    EXPECT_TRUE(SystemFolder().empty());
    EXPECT_TRUE(EngineFolders().ProgramFolder.empty());
    EXPECT_TRUE(EngineFolders().TempFolder.empty());
    EXPECT_FALSE(ScriptVariables().VariableExists(u"KEPT"));
    EXPECT_FALSE(qiv::Run().SilentMode);

    // A second finalisation finds nothing to do.
    ScriptVariables().SetItem(u"AFTER", u"yes");
    FinalizeUnits();
    EXPECT_TRUE(ScriptVariables().VariableExists(u"AFTER"));

    // After the finalisation the start-up runs again, with today's inputs.
    {
        test::ScopedEnvironment tmp(L"TMP", otherTemp);
        StartUpUnits();
    }
    EXPECT_EQ(kernelCalls.size(), 2 * calls);
    EXPECT_EQ(ToUtf8(EngineFolders().TempFolder), ToUtf8(otherTemp));
    EXPECT_TRUE(FolderExists(otherTemp));
    EXPECT_FALSE(ScriptVariables().VariableExists(u"AFTER"));
    FinalizeUnits();
    test::DeleteTree(otherTemp);
}

}  // namespace
}  // namespace qiv
