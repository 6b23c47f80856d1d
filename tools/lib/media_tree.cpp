/*
 * Lists a folder of the media tree for a setup description, walking it recursively and translating
 * between the "\" of setup data and the "/" of the host.
 */
#include "tools/lib/media_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/errors.h"

namespace qiv {

MediaFolderLister MediaFolderListerFor(const std::string& root) {
    return [root](const Text& folder) {
        namespace fs = std::filesystem;
        Text hostFolder = folder;
        std::replace(hostFolder.begin(), hostFolder.end(), u'\\', u'/');
        const fs::path start = fs::path(root) / ToUtf8(hostFolder);
        std::error_code ec;
        if (!fs::is_directory(start, ec)) throw EInOutError(u"no such folder: " + FromUtf8(start.string()));
        std::vector<Text> files;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(start)) {
            if (!e.is_regular_file()) continue;
            Text name = FromUtf8(fs::relative(e.path(), root).generic_string());
            std::replace(name.begin(), name.end(), u'/', u'\\');
            files.push_back(std::move(name));
        }
        // Directory iteration has no specified order, so this sort is what makes the same tree
        // give the same table on every run.
        std::sort(files.begin(), files.end());
        return files;
    };
}

}  // namespace qiv
