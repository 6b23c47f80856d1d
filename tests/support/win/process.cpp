/*
 * Maps Unix paths from the environment to drive Z:, and runs child processes to their end. A run
 * has two steps: a start, with either this process's own token or its linked one, and then
 * WaitForExit, which takes over the handles and fetches the exit code. A run that fails to start
 * or exceeds its time answers -1. A child copy of the test program learns its role from an
 * environment variable that it inherits.
 */
#include "tests/support/win/process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv::test {

namespace {

// With the variable set to "/b", the relative path "x/y.exe" becomes "Z:\b\x\y.exe". When it is
// unset the root is ".", which gives a path relative to the current directory of Z:.
Text WinePathBelow(const char* variable, const std::string& relative) {
    const char* root = std::getenv(variable);
    std::string unix = std::string(root ? root : ".") + "/" + relative;
    Text out = u"Z:";
    for (char c : unix) out.push_back(c == '/' ? u'\\' : static_cast<unsigned char>(c));
    return out;
}

}  // namespace

Text BuildPath(const std::string& relative) { return WinePathBelow("QIV_BUILD_DIR", relative); }

Text SourcePath(const std::string& relative) { return WinePathBelow("QIV_SOURCE_DIR", relative); }

namespace {

// Waits for a started process and answers its exit code.
long WaitForExit(const Text& commandLine, const PROCESS_INFORMATION& pi, DWORD timeoutMs) {
    // Both handles are owned from here on, so the timeout path closes them as well; callers must
    // not close them again.
    UniqueKernelHandle process(pi.hProcess);
    UniqueKernelHandle thread(pi.hThread);
    if (::WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.Get(), 1);
        ADD_FAILURE() << ToUtf8(commandLine) << " did not end in time";
        return -1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    // LONG has 32 bits, so a code with the top bit set comes out negative: 0xC0000005 becomes
    // -1073741819.
    return static_cast<LONG>(code);
}

long FailedStart(const Text& commandLine) {
    ADD_FAILURE() << "cannot start " << ToUtf8(commandLine) << " (error " << ::GetLastError() << ")";
    return -1;
}

}  // namespace

long RunAndWait(const Text& commandLine, DWORD timeoutMs) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command line, so it gets a modifiable copy instead of the
    // caller's text.
    Text cmd = commandLine;
    if (!::CreateProcessW(nullptr, W(cmd.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return FailedStart(commandLine);
    return WaitForExit(commandLine, pi, timeoutMs);
}

namespace {

// Starts `commandLine` with the linked token of this process; false, with
// the last error set, when that cannot be done.
bool StartUnelevated(const Text& commandLine, PROCESS_INFORMATION& pi) {
    UniqueKernelHandle own;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, own.Put()) ||
        !::GetTokenInformation(own.Get(), TokenLinkedToken, &linked, sizeof(linked), &size))
        return false;
    UniqueKernelHandle twin(linked.LinkedToken);
    UniqueKernelHandle primary;
    // CreateProcessAsUserW needs a primary token, while the linked token may be an impersonation
    // token, hence the duplicate.
    if (!::DuplicateTokenEx(twin.Get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                            primary.Put()))
        return false;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    Text cmd = commandLine;
    return ::CreateProcessAsUserW(primary.Get(), nullptr, W(cmd.data()), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &si, &pi) != FALSE;
}

}  // namespace

long RunUnelevatedAndWait(const Text& commandLine, DWORD timeoutMs) {
    PROCESS_INFORMATION pi{};
    if (!StartUnelevated(commandLine, pi)) return FailedStart(commandLine);
    return WaitForExit(commandLine, pi, timeoutMs);
}

long StartUnelevatedAndWait(const Text& program, const Text& parameters) {
    const Text commandLine = u"\"" + program + u"\" " + parameters;
    PROCESS_INFORMATION pi{};
    if (!StartUnelevated(commandLine, pi)) return -1;
    return WaitForExit(commandLine, pi, 60000);
}

Text SelfPath() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return FromW(self, n);
}

// The variable is set in this process because RunAndWait passes no environment block and the child
// inherits ours. It is removed afterwards so that TestChildRole answers empty here again. Being
// process-wide, it must not be used by two threads at once.
long RunTestChild(const wchar_t* variable, const std::string& role, const std::string& filter, DWORD timeoutMs) {
    ::SetEnvironmentVariableW(variable, W(FromUtf8(role)));
    const long code = RunAndWait(u"\"" + SelfPath() + u"\" --gtest_filter=" + FromUtf8(filter), timeoutMs);
    ::SetEnvironmentVariableW(variable, nullptr);
    return code;
}

std::string TestChildRole(const wchar_t* variable) {
    wchar_t role[64] = {};
    const DWORD n = ::GetEnvironmentVariableW(variable, role, 64);
    // A result of 64 or more is the size needed, not a length copied, so a role may have at most
    // 63 characters; a longer one answers as empty.
    return n > 0 && n < 64 ? ToUtf8(FromW(role, n)) : std::string();
}

}  // namespace qiv::test
