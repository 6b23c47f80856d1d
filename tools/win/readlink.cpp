// readlink <shortcut.lnk>: loads a shell link through IShellLinkW and prints
// what it holds, one line each:
//     target <path>
//     arguments <text>
//     folder <working folder>
//     description <text>
//     icon <file>,<index>
//     show <show command, as the link object reads it>
//     file show <show command, as the file's header holds it>
// (Wine's link object reads every show command back as 1.) Returns 0, 1 when the link cannot be loaded, 2 on a usage error.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "core/scope_exit.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace {

void PrintLine(const char* what, const wchar_t* text) {
    std::printf("%s %s\n", what, qiv::ToUtf8(qiv::FromW(text)).c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 2) {
        std::fprintf(stderr, "usage: readlink <shortcut.lnk>\n");
        return 2;
    }
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto end = qiv::MakeScopeExit([apartment] {
        if (SUCCEEDED(apartment)) ::CoUninitialize();
    });
    qiv::UniqueCom<IShellLinkW> link;
    qiv::UniqueCom<IPersistFile> file;
    HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                        reinterpret_cast<void**>(link.Put()));
    if (SUCCEEDED(result)) result = link.Get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Put()));
    if (SUCCEEDED(result)) result = file.Get()->Load(argv[1], STGM_READ);
    if (FAILED(result)) {
        std::fprintf(stderr, "readlink: cannot load the link (0x%08lx)\n", static_cast<unsigned long>(result));
        return 1;
    }
    wchar_t text[MAX_PATH * 2] = {};
    link.Get()->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
    PrintLine("target", text);
    link.Get()->GetArguments(text, MAX_PATH * 2);
    PrintLine("arguments", text);
    link.Get()->GetWorkingDirectory(text, MAX_PATH * 2);
    PrintLine("folder", text);
    link.Get()->GetDescription(text, MAX_PATH * 2);
    PrintLine("description", text);
    int index = 0;
    link.Get()->GetIconLocation(text, MAX_PATH * 2, &index);
    std::printf("icon %s,%d\n", qiv::ToUtf8(qiv::FromW(text)).c_str(), index);
    int show = 0;
    link.Get()->GetShowCmd(&show);
    std::printf("show %d\n", show);
    // The show command at offset 0x3C of the 76-byte ShellLinkHeader.
    const qiv::UniqueKernelHandle bytes(
        ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    unsigned char header[76] = {};
    DWORD read = 0;
    DWORD fileShow = 0;
    if (bytes && ::ReadFile(bytes.Get(), header, sizeof(header), &read, nullptr) && read == sizeof(header))
        std::memcpy(&fileShow, header + 0x3C, sizeof(fileShow));
    std::printf("file show %lu\n", static_cast<unsigned long>(fileShow));
    return 0;
}
