// Host back-end of the compression controls: the host has no NTFS or WOF
// compression, so no file opens for them and there is no redirection.
#include <system_error>

#include "core/host_path.h"
#include "executor/file_compression.h"

namespace qiv {

FileCompressionFunctions PlatformFileCompression() {
    FileCompressionFunctions table;
    table.wofAvailable = [] { return false; };
    table.isFolder = [](const Text& path) {
        std::error_code error;
        return std::filesystem::is_directory(HostPath(path), error);
    };
    table.open = [](const Text&, bool) -> intptr_t { return 0; };
    table.close = [](intptr_t) {};
    // ERROR_NOT_SUPPORTED
    table.control = [](intptr_t, uint32_t, const void*, uint32_t, void*, uint32_t) -> uint32_t { return 50; };
    table.redirectionOff = [](bool) {};
    table.redirectionBack = [](bool) {};
    return table;
}

}  // namespace qiv
