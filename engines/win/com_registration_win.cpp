// Self-registration on Windows: type libraries through oleaut32, executable
// servers started with their registration switch, DLL servers through
// their registration export; the header reads through a handle that lets
// others read, write and delete the file meanwhile.
#include "engines/win/com_registration_win.h"

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <vector>

#include "core/file_utils.h"
#include "core/scope_exit.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "engines/com_registration.h"

namespace qiv {

namespace {

// The first call asks for the needed size, terminator included; the second fills the buffer and
// returns the length without it. If another thread switches to a longer path in between, the
// second result reaches the buffer size and the answer is an empty text, as for a failed call.
Text CurrentDirectory() {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return Text();
    std::vector<wchar_t> buffer(size + 1);
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) return Text();
    return FromW(buffer.data());
}

// A missing file, or a system without the unregister entry point, answers false; failing OLE calls
// go to ThrowIfFailed instead.
bool TypeLibraryRoad(const Text& fileName, bool doRegister) {
    if (!IsExistingFile(fileName)) return false;
    UniqueCom<ITypeLib> library;
    ThrowIfFailed(::LoadTypeLib(W(fileName), library.Put()), u"LoadTypeLib failed (%s)");
    TLIBATTR* attributes = nullptr;
    ThrowIfFailed(library.Get()->GetLibAttr(&attributes), u"GetLibAttr failed (%s)");
    // The attribute block belongs to the library object. This guard is declared after `library`,
    // so it runs while the interface is still held.
    const auto release = MakeScopeExit([&] { library.Get()->ReleaseTLibAttr(attributes); });

    if (doRegister) {
        BSTR helpFile = nullptr;
        // Index -1 asks for the documentation of the library itself, not of one of its types. The
        // returned string is ours to free and may be null.
        ThrowIfFailed(library.Get()->GetDocumentation(-1, nullptr, nullptr, nullptr, &helpFile),
                      u"GetDocumentation failed (%s)");
        const auto freeHelpFile = MakeScopeExit([&] { ::SysFreeString(helpFile); });
        // Registration wants the folder of the help file, so the file name is cut off; without a
        // help file, null is passed.
        const Text helpFolder = helpFile != nullptr ? ExtractFilePath(FromW(helpFile)) : Text();
        ThrowIfFailed(::RegisterTypeLib(library.Get(), const_cast<LPOLESTR>(W(fileName)),
                                        helpFolder.empty() ? nullptr : const_cast<LPOLESTR>(W(helpFolder))),
                      u"RegisterTypeLib failed (%s)");
        return true;
    }
    // What gets unregistered is identified by the attributes just read, so the file must still
    // exist and load at this point.
    const auto unregister = OleAutomationApi().UnRegisterTypeLib;
    if (unregister == nullptr) return false;
    ThrowIfFailed(unregister(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                             attributes->lcid, attributes->syskind),
                  u"UnRegisterTypeLib failed (%s)");
    return true;
}

// The server is not waited for: it registers itself on its own time. Its
// path is quoted on the command line, so that a server in a folder with
// blanks still finds its switch as its first argument.
bool ExeServerRoad(const Text& fileName, bool doRegister) {
    // Not const, because CreateProcessW may write into the command line it is given.
    Text commandLine = u"\"" + fileName + u"\"" + (doRegister ? u" /regserver" : u" /unregserver");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ThrowLastErrorIf(!::CreateProcessW(W(fileName), W(commandLine.data()), nullptr, nullptr, TRUE, 0, nullptr,
                                       nullptr, &startup, &process));
    // Closing both handles does not end the server. The true below says only that it was started,
    // not that it registered itself.
    const UniqueKernelHandle processHandle(process.hProcess);
    const UniqueKernelHandle threadHandle(process.hThread);
    return true;
}

// The DLL is loaded into this process, so one built for another bitness fails to load and answers
// false. `module` keeps it loaded until the entry point has returned.
bool DllServerRoad(const Text& fileName, bool doRegister) {
    const UniqueModule module(::LoadLibraryW(W(fileName)));
    if (!module) return false;
    const auto entry =
        BindProc<HRESULT STDAPICALLTYPE()>(module.Get(), doRegister ? "DllRegisterServer" : "DllUnregisterServer");
    if (entry == nullptr) return false;
    // Only S_OK counts: another success code such as S_FALSE also answers false.
    return entry() == S_OK;
}

// The result may be shorter than `count`, so callers must check its size. Asking for 64 bytes at
// offset 0 of a 40-byte file gives 40: the second read returns nothing and ends the loop.
std::string ReadFileBytes(const Text& fileName, uint64_t offset, size_t count) {
    const UniqueKernelHandle file(::CreateFileW(W(fileName), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::string();
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN)) return std::string();
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), bytes.data() + got, static_cast<DWORD>(count - got), &read, nullptr) || read == 0)
            break;
        got += read;
    }
    bytes.resize(got);
    return bytes;
}

ComRegistrationFunctions MakeSystemTable() {
    ComRegistrationFunctions table;
    // S_FALSE, for a thread already initialised, counts as success too; every success needs its
    // own OleUninitialize.
    table.InitializeOle = [] { return SUCCEEDED(::OleInitialize(nullptr)); };
    table.UninitializeOle = [] { ::OleUninitialize(); };
    table.CurrentFolder = CurrentDirectory;
    table.SetCurrentFolder = [](const Text& folder) {
        // An empty folder, which CurrentDirectory gives on failure, leaves the current one
        // unchanged.
        if (!folder.empty()) ::SetCurrentDirectoryW(W(folder));
    };
    table.TypeLibrary = TypeLibraryRoad;
    table.ExeServer = ExeServerRoad;
    table.DllServer = DllServerRoad;
    table.ReadBytes = ReadFileBytes;
    return table;
}

}  // namespace

// Built once, at the first call. TypeLibraryRoad reads the pointer again on each unregistration,
// so a change made through this reference takes effect at once.
OleAutomationFunctions& OleAutomationApi() {
    static OleAutomationFunctions table = [] {
        OleAutomationFunctions t;
        t.UnRegisterTypeLib = BindProc<HRESULT WINAPI(REFGUID, WORD, WORD, LCID, SYSKIND)>(
            ::GetModuleHandleW(L"oleaut32.dll"), "UnRegisterTypeLib");
        return t;
    }();
    return table;
}

// The reference is to the one shared table: replacing an entry changes it for every later caller.
ComRegistrationFunctions& ComRegistrationSystem() {
    static ComRegistrationFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
