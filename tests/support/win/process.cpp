#include "tests/support/win/process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv::test {

namespace {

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

long RunAndWait(const Text& commandLine, DWORD timeoutMs) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    Text cmd = commandLine;
    if (!::CreateProcessW(nullptr, W(cmd.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << ToUtf8(commandLine) << " (error " << ::GetLastError() << ")";
        return -1;
    }
    UniqueKernelHandle process(pi.hProcess);
    UniqueKernelHandle thread(pi.hThread);
    if (::WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.Get(), 1);
        ADD_FAILURE() << ToUtf8(commandLine) << " did not end in time";
        return -1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    return static_cast<LONG>(code);
}

}  // namespace qiv::test
