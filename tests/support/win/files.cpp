/*
 * Reads, writes, lists and deletes files through the wide Win32 calls, converting paths and names
 * between Text and wchar_t on the way. The folder functions append to the folder text as it
 * stands, so "C:\a" without its trailing backslash would search for "C:\a*" and match its
 * siblings, not its contents. Listing and reading answer a failure with what they have so far;
 * only WriteAll turns one into a test failure.
 */
#include "tests/support/win/files.h"

#include <windows.h>

#include <gtest/gtest.h>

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
        // This search lives in a scope of its own so that its handle is closed before
        // RemoveDirectoryW, which an open search could hold up.
        UniqueFindHandle find(::FindFirstFileW(W(folder + u"*"), &data));
        if (find) {
            do {
                const Text name = FromW(data.cFileName);
                // Following these two entries would recurse into the same folder without end, or
                // climb into its parent.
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

std::string ReadAll(const Text& path) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    std::string out;
    char chunk[65536];
    // A successful read of zero bytes marks the end: 70000 bytes arrive as 65536, then 4464, then
    // 0.
    DWORD got = 0;
    while (file && ::ReadFile(file.Get(), chunk, sizeof(chunk), &got, nullptr) && got > 0) out.append(chunk, got);
    return out;
}

void WriteAll(const Text& path, const std::string& bytes) {
    UniqueKernelHandle file(
        ::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        ADD_FAILURE() << "cannot write " << ToUtf8(path);
}

}  // namespace qiv::test
