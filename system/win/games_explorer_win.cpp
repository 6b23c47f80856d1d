// Win32 back-end of the Game Explorer table: the library comes from the
// program's own resource "GAMEUX" (RCDATA) and is loaded by its full path
// for each call.
#include "system/games_explorer.h"

#include <windows.h>

#include <string>

#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

using InstallExport = HRESULT WINAPI(char* definitionFile, char* installFolder, int32_t scope);
using UninstallExport = HRESULT WINAPI(char* definitionFile);

// `text` in the system's ANSI code page.
std::string AnsiText(const Text& text) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered before the
    // call.
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    // The first call only measures. The length is passed explicitly, so n counts no terminating
    // null; std::string adds its own. In a double-byte code page n can exceed the number of UTF-16
    // units.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, W(text), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, W(text), length, out.data(), n, nullptr, nullptr);
    return out;
}

// Copies the resource out of the running program to path, replacing a file already there. False
// means the resource is absent, or the file could not be created or fully written.
bool WriteCarriedLibrary(const Text& path) {
    const HMODULE program = ::GetModuleHandleW(nullptr);
    const HRSRC info = ::FindResourceW(program, L"GAMEUX", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    const HGLOBAL data = info ? ::LoadResource(program, info) : nullptr;
    // Points into the loaded program itself, so there is nothing to free.
    const auto* bytes = static_cast<const char*>(data ? ::LockResource(data) : nullptr);
    if (!bytes) return false;
    const DWORD size = ::SizeofResource(program, info);
    const UniqueKernelHandle file(
        ::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // Continues after a partial write: if 60 of 100 bytes are written, the next call starts at
    // offset 60 with 40 left. A write of 0 bytes counts as failure, since the loop would otherwise
    // never end.
    for (DWORD done = 0; done < size;) {
        DWORD written = 0;
        if (!::WriteFile(file.Get(), bytes + done, size - done, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// Runs `call` over the export `name` of the library at `path`, loaded for
// the call only.
template <class Export, class Call>
int32_t CallExport(const Text& path, const char* name, Call call) {
    // The flag makes Windows look for the library's own dependencies in its folder first, which
    // requires a full path. The module is released on return, so entry must not be kept beyond the
    // call.
    const UniqueModule library = LoadLibraryQuietly(path, LOAD_WITH_ALTERED_SEARCH_PATH);
    Export* entry = BindProc<Export>(library.Get(), name);
    if (!entry) return kGameExplorerUnavailable;
    return static_cast<int32_t>(call(entry));
}

GamesExplorerSystemFunctions MakeWin32Table() {
    GamesExplorerSystemFunctions table;
    table.WriteHelperLibrary = WriteCarriedLibrary;
    table.CallInstall = [](const Text& library, const Text& definitionFile, const Text& installFolder, int32_t scope) {
        // The exports take non-const char pointers, so they get local copies that live until the
        // call returns.
        std::string definition = AnsiText(definitionFile);
        std::string folder = AnsiText(installFolder);
        return CallExport<InstallExport>(library, "GameExplorerInstallA", [&](InstallExport* entry) {
            return entry(definition.data(), folder.data(), scope);
        });
    };
    table.CallUninstall = [](const Text& library, const Text& definitionFile) {
        std::string definition = AnsiText(definitionFile);
        return CallExport<UninstallExport>(library, "GameExplorerUninstallA",
                                           [&](UninstallExport* entry) { return entry(definition.data()); });
    };
    return table;
}

}  // namespace

// One table for the whole program, made on first use and open to replacement of its entries.
GamesExplorerSystemFunctions& GamesExplorerSystem() {
    static GamesExplorerSystemFunctions table = MakeWin32Table();
    return table;
}

}  // namespace qiv
