// Host back-end of the file search: the host's file system through
// std::filesystem, names matched with the engine's wildcard rules (letter
// case ignored), symbolic links reported as reparse points.
#include <filesystem>
#include <system_error>

#include "core/file_utils.h"
#include "core/host_path.h"
#include "core/wildcard.h"
#include "engines/find_files.h"

namespace qiv {

FindFilesFunctions PlatformFindFiles() {
    namespace fs = std::filesystem;
    FindFilesFunctions table;
    table.List = [](const Text& pattern, std::vector<FoundEntry>& entries) {
        entries.clear();
        const Text folder = ExtractFilePath(pattern);
        const Text name = ExtractFileName(pattern);
        std::error_code error;
        fs::directory_iterator it(folder.empty() ? fs::path(".") : HostPath(folder), error);
        if (error) return false;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            const Text entry = it->path().filename().u16string();
            if (!WildcardMatch(name == u"*.*" ? TextView(u"*") : TextView(name), entry)) continue;
            const bool link = it->is_symlink(error);
            entries.push_back({entry, it->is_directory(error), link});
        }
        return true;
    };
    return table;
}

}  // namespace qiv
