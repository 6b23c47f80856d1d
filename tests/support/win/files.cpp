#include "tests/support/win/files.h"

#include <windows.h>

#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv::test {

Text TempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    return FromW(buffer, n);
}

std::vector<Text> FilesIn(const Text& folder) {
    std::vector<Text> names;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileW(W(folder + u"*"), &data));
    if (!find) return names;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(FromW(data.cFileName));
    } while (::FindNextFileW(find.Get(), &data));
    return names;
}

void DeleteTree(const Text& folder) {
    WIN32_FIND_DATAW data;
    {
        UniqueFindHandle find(::FindFirstFileW(W(folder + u"*"), &data));
        if (find) {
            do {
                const Text name = FromW(data.cFileName);
                if (name == u"." || name == u"..") continue;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    DeleteTree(folder + name + u"\\");
                else
                    ::DeleteFileW(W(folder + name));
            } while (::FindNextFileW(find.Get(), &data));
        }
    }
    ::RemoveDirectoryW(W(folder));
}

}  // namespace qiv::test
