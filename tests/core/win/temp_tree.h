// A fresh folder tree under the Wine user's temporary folder for file
// tests, removed again with everything in it when the test ends. Links are
// Unix symbolic links made with /bin/ln (a Windows program cannot make
// them under Wine); the tree is removed with /bin/rm, which never follows a
// link, so a link's target outside the tree stays.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"

namespace qiv::test {

// The Unix path of a Windows path (Wine's own conversion); empty outside Wine.
inline std::string UnixPathOf(const Text& windowsPath) {
    using Convert = char*(CDECL*)(const WCHAR*);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return std::string();
    char* unix = convert(W(windowsPath));
    if (unix == nullptr) return std::string();
    std::string out(unix);
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return out;
}

// `path` quoted for the shell (the test's paths hold no single quote).
inline std::string ShellQuoted(const std::string& path) { return "'" + path + "'"; }

// Runs `script` with the host's /bin/sh and answers its exit status, -1
// when it did not finish in time. Wine starts a Linux program given by its
// Unix path, but hands out no process handle to wait on (see below); the script
// therefore writes its status into a marker file, which is polled for.
inline long RunUnix(const std::string& script, DWORD timeoutMs = 30000) {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH, temp);
    const std::string name = "qiv-fu-done-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(++counter);
    const Text marker = FromW(temp, n) + FromAscii(name);
    const std::string unixMarker = UnixPathOf(FromW(temp, n)) + "/" + name;
    const std::string wrapped = script + "; echo $? > " + ShellQuoted(unixMarker + ".part") + "; mv " +
                                ShellQuoted(unixMarker + ".part") + " " + ShellQuoted(unixMarker);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    Text cmd = u"Z:\\bin\\sh -c \"" + FromUtf8(wrapped) + u"\"";
    if (!::CreateProcessW(nullptr, W(cmd.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start /bin/sh (error " << ::GetLastError() << ")";
        return -1;
    }
    // The handles in `pi` are not closed: for a Linux program Wine fills the
    // structure with stale values, and closing them could close handles
    // this process holds for other things (its desktop, for one).
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
        if (::GetFileAttributesW(W(marker)) != INVALID_FILE_ATTRIBUTES) {
            UniqueKernelHandle file(::CreateFileW(W(marker), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
            char status[16] = {};
            DWORD got = 0;
            if (file) ::ReadFile(file.Get(), status, sizeof(status) - 1, &got, nullptr);
            file.Reset();
            ::DeleteFileW(W(marker));
            return std::atol(status);
        }
        ::Sleep(20);
    }
    ADD_FAILURE() << "/bin/sh -c " << script << " did not finish in time";
    return -1;
}

// A Unix symbolic link at `link` to `target` (both Windows paths).
inline bool MakeUnixLink(const Text& target, const Text& link) {
    const size_t sep = link.find_last_of(u'\\');
    const std::string linkUnix = UnixPathOf(link.substr(0, sep)) + "/" + ToUtf8(link.substr(sep + 1));
    return RunUnix("ln -s " + ShellQuoted(UnixPathOf(target)) + " " + ShellQuoted(linkUnix)) == 0;
}

inline bool Exists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

class TempTree {
public:
    TempTree() {
        static std::atomic<int> counter{0};
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH, temp);
        root_ = FromW(temp, n) + u"qiv-fu-" + FromAscii(std::to_string(::GetCurrentProcessId())) + u"-" +
                FromAscii(std::to_string(++counter));
        ::CreateDirectoryW(W(root_), nullptr);
        unixRoot_ = UnixPathOf(root_);
    }
    ~TempTree() {
        if (!Exists(root_)) return;
        // Windows calls would reach through a Unix link to its target under
        // Wine; a tree with links goes with rm, which never follows one.
        if (!HoldsReparsePoint(root_)) {
            RemoveWithWin32(root_);
            if (!Exists(root_)) return;
        }
        if (!unixRoot_.empty() && unixRoot_.size() > 8) RunUnix("rm -rf " + ShellQuoted(unixRoot_));
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's folder, without trailing backslash.
    const Text& Root() const { return root_; }
    const std::string& UnixRoot() const { return unixRoot_; }
    Text Path(TextView relative) const { return root_ + u"\\" + Text(relative); }

    // A file with `content` and `attributes`; its folders must exist.
    Text File(TextView relative, std::string_view content = "data", DWORD attributes = 0) const {
        const Text path = Path(relative);
        {
            UniqueKernelHandle file(
                ::CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            EXPECT_TRUE(file.Valid()) << ToUtf8(path);
            DWORD written = 0;
            if (file) ::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        }
        if (attributes != 0) ::SetFileAttributesW(W(path), attributes);
        return path;
    }

    Text Folder(TextView relative, DWORD attributes = 0) const {
        const Text path = Path(relative);
        EXPECT_TRUE(::CreateDirectoryW(W(path), nullptr)) << ToUtf8(path);
        if (attributes != 0) ::SetFileAttributesW(W(path), attributes);
        return path;
    }

private:
    template <class Visit>
    static void ForEach(const Text& folder, Visit&& visit) {
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW(W(u"\\\\?\\" + folder + u"\\*"), &data);
        if (find == INVALID_HANDLE_VALUE) return;
        do {
            const Text name = FromW(data.cFileName);
            if (name != u"." && name != u"..") visit(folder + u"\\" + name, data.dwFileAttributes);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    static bool HoldsReparsePoint(const Text& folder) {
        bool found = false;
        ForEach(folder, [&](const Text& path, DWORD attributes) {
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                found = true;
            else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                found = found || HoldsReparsePoint(path);
        });
        return found;
    }
    static void RemoveWithWin32(const Text& folder) {
        ForEach(folder, [](const Text& path, DWORD attributes) {
            const Text prefixed = u"\\\\?\\" + path;
            ::SetFileAttributesW(W(prefixed), FILE_ATTRIBUTE_NORMAL);
            if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveWithWin32(path);
            else
                ::DeleteFileW(W(prefixed));
        });
        const Text prefixed = u"\\\\?\\" + folder;
        ::SetFileAttributesW(W(prefixed), FILE_ATTRIBUTE_NORMAL);
        ::RemoveDirectoryW(W(prefixed));
    }

    Text root_;
    std::string unixRoot_;
};

}  // namespace qiv::test
