// Win32 back-end of the shell operations' own call: the shell link, made
// through the shell's link object on the calling thread.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include "core/scope_exit.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/wide.h"
#include "engines/native_shell_operations.h"

namespace qiv {

namespace {

bool CreateShellLink(const ShellLinkFields& fields, const Text& link, Text& errorText) {
    errorText.clear();
    // COM for this thread while the link is made, balanced when this call
    // started it (or found it started with the same model).
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto endApartment = MakeScopeExit([apartment] {
        if (SUCCEEDED(apartment)) ::CoUninitialize();
    });
    const auto failed = [&errorText](HRESULT result) {
        errorText = SystemErrorText(static_cast<uint32_t>(result));
        return false;
    };
    UniqueCom<IShellLinkW> shellLink;
    HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                        reinterpret_cast<void**>(shellLink.Put()));
    if (FAILED(result)) return failed(result);
    IShellLinkW& l = *shellLink.Get();
    for (HRESULT step : {l.SetPath(W(fields.Target)), l.SetWorkingDirectory(W(fields.WorkingFolder)),
                         l.SetArguments(W(fields.Arguments)), l.SetDescription(W(fields.Description)),
                         l.SetShowCmd(fields.ShowCommand), l.SetIconLocation(W(fields.IconFile), fields.IconIndex)})
        if (FAILED(step)) return failed(step);
    UniqueCom<IPersistFile> file;
    result = l.QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Put()));
    if (FAILED(result)) return failed(result);
    // Saved without becoming the object's current file.
    result = file.Get()->Save(W(link), FALSE);
    if (FAILED(result)) return failed(result);
    return true;
}

}  // namespace

NativeShellCallsTable PlatformNativeShellCalls() {
    NativeShellCallsTable table;
    table.CreateShellLink = CreateShellLink;
    return table;
}

}  // namespace qiv
