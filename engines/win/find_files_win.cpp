// Win32 back-end of the file search: FindFirstFileW / FindNextFileW.
#include <windows.h>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "engines/find_files.h"

namespace qiv {

FindFilesFunctions PlatformFindFiles() {
    FindFilesFunctions table;
    // False means the search could not start, be it for no match or an unreadable folder;
    // `entries` is then empty.
    table.List = [](const Text& pattern, std::vector<FoundEntry>& entries) {
        entries.clear();
        WIN32_FIND_DATAW data;
        UniqueFindHandle find(::FindFirstFileW(W(pattern), &data));
        if (!find) return false;
        do {
            const Text name = FromW(data.cFileName);
            // In a do-while loop, `continue` jumps to the condition, so FindNextFileW still moves
            // on to the next entry.
            if (name == u"." || name == u"..") continue;
            entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                               (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
        } while (::FindNextFileW(find.Get(), &data));
        return true;
    };
    return table;
}

}  // namespace qiv
