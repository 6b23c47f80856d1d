// Win32 back-end of the compression controls: the files opened with
// CreateFileW, the controls sent with DeviceIoControl.
#include <windows.h>

#include "core/win/platform_facts.h"
#include "core/win/platform_mode.h"
#include "core/win/wide.h"
#include "executor/file_compression.h"

namespace qiv {

// Fills the table of calls through which file compression is probed and driven. A file travels as
// an intptr_t: open yields a handle or 0, control sends it a control code with buffers, and close
// releases it, so each successful open needs one close. control answers with a Win32 error code, 0
// meaning success.
FileCompressionFunctions PlatformFileCompression() {
    FileCompressionFunctions table;
    table.wofAvailable = [] { return Facts().version().AtLeast(6, 2); };
    table.isFolder = [](const Text& path) {
        const DWORD attributes = ::GetFileAttributesW(W(path));
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    };
    // Backup semantics let CreateFileW open folders as well as files. A query asks for no access
    // right and shares everything, so it also works on a file others have open for writing; a
    // change tolerates other readers only.
    table.open = [](const Text& path, bool forChange) -> intptr_t {
        const HANDLE file = forChange ? ::CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                      : ::CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        return file == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<intptr_t>(file);
    };
    table.close = [](intptr_t file) { ::CloseHandle(reinterpret_cast<HANDLE>(file)); };
    table.control = [](intptr_t file, uint32_t code, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize) -> uint32_t {
        DWORD returned = 0;
        ::SetLastError(0);
        if (::DeviceIoControl(reinterpret_cast<HANDLE>(file), code, const_cast<void*>(in), inSize, out, outSize,
                              &returned, nullptr))
            return 0;
        const DWORD error = ::GetLastError();
        // A failure that left the last error at 0 would read as success, so a general failure code
        // replaces it.
        return error != 0 ? error : ERROR_GEN_FAILURE;
    };
    table.redirectionOff = [](bool force) { DisableFsRedirection(force); };
    table.redirectionBack = [](bool force) { RevertFsRedirection(force); };
    return table;
}

}  // namespace qiv
