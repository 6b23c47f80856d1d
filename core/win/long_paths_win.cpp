/*
 * Wraps Win32 file and shell lookups so that callers get short or long path forms without meeting
 * system errors. The shell lookups load their library for one call, take the library and function
 * names from a shared, changeable binding table, and pass the result through the short-path
 * helpers. Results of system calls are checked before they are used, and failures come back as
 * false, empty text or fewer list entries.
 */
#include "core/win/long_paths_win.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "core/file_utils.h"
#include "core/text_helpers.h"
#include "core/win/command_line_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// Calls `visit` for each match of `pattern` except the two dot entries, and does nothing when the
// search cannot start. The loop tests at its end because FindFirstFileW has already delivered the
// first entry.
template <class Visit>
void ForEachEntry(const Text& pattern, Visit&& visit) {
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(::FindFirstFileW(W(pattern), &data));
    if (!find) return;
    do {
        const Text name = FromW(data.cFileName);
        if (name != u"." && name != u"..") visit(name, data);
    } while (::FindNextFileW(find.Get(), &data));
}

using PathFromIdListFn = BOOL WINAPI(PCIDLIST_ABSOLUTE, LPWSTR);
using ShellFolderPathFn = HRESULT WINAPI(HWND, int, HANDLE, DWORD, LPWSTR);

}  // namespace

// The table is handed out by reference, so a changed name stays in effect for later lookups until
// it is set back.
LongPathBindings& LongPathLibraries() {
    static LongPathBindings bindings;
    return bindings;
}

bool LongPathFileExists(const Text& path) {
    const DWORD attributes = ::GetFileAttributesW(W(WithLongPathPrefix(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

TStringList ListFilesEx(const Text& mask, bool recurse) {
    TStringList out;
    const Text folder = IncludeBackslash(ExtractFilePath(mask));
    const Text pattern = ExtractFileName(mask);
    if (recurse) {
        // Subfolders are searched with a pattern of their own, because the mask's pattern need not
        // match their names. For C:\a\*.txt with a subfolder b, the nested call gets C:\a\b\*.txt.
        ForEachEntry(folder + u"*.*", [&](const Text& name, const WIN32_FIND_DATAW& data) {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
            const TStringList files = ListFilesEx(folder + name + u"\\" + pattern, true);
            for (const Text& file : files.Lines()) out.Add(file);
        });
    }
    ForEachEntry(mask, [&](const Text& name, const WIN32_FIND_DATAW& data) {
        // A folder whose name matches the mask is not reported.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
        // The name is cut off after the OEM text is read back: in a
        // double-byte code page a backslash byte can be the second half of
        // a character.
        const Text shortName = ExtractFileName(CodePageToText(CP_OEMCP, WideToOemText(ShortPathText(folder + name))));
        out.Add(AnsiSafeWidePath(folder) + shortName);
    });
    return out;
}

bool GetShellFolderPath(int csidl, Text& path) {
    const LongPathBindings& bindings = LongPathLibraries();
    // The library is freed when this function returns, so the bound function pointer must not
    // outlive the call.
    UniqueModule library = LoadSystemLibrary(bindings.shellFolderLibrary);
    auto* getFolderPath = BindProc<ShellFolderPathFn>(library.Get(), bindings.shellFolderFunction);
    if (getFolderPath == nullptr) return false;
    std::vector<wchar_t> buffer(kPathBufferChars, L'\0');
    const HRESULT hr = getFolderPath(::GetDesktopWindow(), csidl, nullptr, 0, buffer.data());
    // Other result codes go on, and the short form being empty or not then decides the answer.
    if (hr == E_FAIL || hr == E_INVALIDARG) return false;
    // Ends the text inside the buffer whatever the call wrote, so that reading it back cannot run
    // past the end.
    buffer.back() = L'\0';
    const Text shortForm = ShortPathText(FromW(buffer.data()));
    if (shortForm.empty()) return false;
    path = AnsiSafeWidePath(shortForm);
    return true;
}

Text GetParamStr(int index) {
    if (index < 0) return Text();
    if (index == 0) {
        std::vector<wchar_t> buffer(MAX_PATH + 1);
        for (;;) {
            const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0) return Text();
            // A path that was cut off returns the full buffer size, so only a smaller count is a
            // whole path. Otherwise the buffer doubles, from 261 to 522 to 1044 characters and on.
            if (n < buffer.size()) return FromW(buffer.data(), n);
            buffer.resize(buffer.size() * 2);
        }
    }
    // The index is used unshifted, and the size test comes before the access, so an index past the
    // end gives empty text.
    const std::vector<Text> params = ProcessParameters();
    return static_cast<size_t>(index) < params.size() ? params[static_cast<size_t>(index)] : Text();
}

bool PathFromIDList(PCIDLIST_ABSOLUTE list, char16_t* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return false;
    // The system writes up to MAX_PATH characters; the copy into the
    // caller's buffer is bounded by its capacity.
    wchar_t first[MAX_PATH + 1] = {};
    const BOOL firstAnswer = ::SHGetPathFromIDListW(list, first);
    const Text firstPath = FromW(first);
    // A list that names a file also fails the folder test, so it takes the second lookup even when
    // the first call succeeded.
    if (firstPath.find(u'?') == Text::npos && IsExistingFolder(firstPath)) {
        SafeStrCopy(buffer, capacity, firstPath.c_str());
        return firstAnswer != FALSE;
    }
    const LongPathBindings& bindings = LongPathLibraries();
    UniqueModule shell = LoadSystemLibrary(bindings.shellLibrary);
    auto* getPath = BindProc<PathFromIdListFn>(shell.Get(), bindings.pathFromIdListFunction);
    if (getPath == nullptr) {
        buffer[0] = u'\0';
        return false;
    }
    std::vector<wchar_t> work(kPathBufferChars, L'\0');
    const BOOL answer = getPath(list, work.data());
    work.back() = L'\0';
    const Text workPath = FromW(work.data());
    const Text shortForm = workPath.empty() ? Text() : ShortPathText(workPath);
    // Only the folder part goes through AnsiSafePath; the file name is appended as the short form
    // gave it.
    const Text rebuilt = IncludeBackslash(AnsiSafePath(ExtractFilePath(shortForm))) + ExtractFileName(shortForm);
    // The buffer is filled even when the answer is false, so callers must go by the return value.
    SafeStrCopy(buffer, capacity, rebuilt.c_str());
    return answer != FALSE;
}

Text GetTempFolder() {
    wchar_t temp[MAX_PATH + 2] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    // On success the count leaves out the terminator. A count above the size passed in is the size
    // needed, and `temp` then holds no usable path.
    if (n == 0 || n > MAX_PATH + 1) return Text();
    Text folder = FromW(temp, n);
    // Asked without a buffer, the call answers the size with the terminator; the second call
    // answers the length without it. If either fails, the form from GetTempPathW is kept.
    const DWORD needed = ::GetLongPathNameW(temp, nullptr, 0);
    if (needed > 0) {
        std::vector<wchar_t> longForm(needed + 1, L'\0');
        const DWORD written = ::GetLongPathNameW(temp, longForm.data(), needed + 1);
        if (written > 0 && written <= needed) folder = FromW(longForm.data(), written);
    }
    while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    return folder.empty() ? Text() : folder + u"\\";
}

}  // namespace qiv
