// Win32 back-end of the Windows Installer run: short names, the user's
// temporary folder, the owner-only hand-off file, the Windows version, the
// process user's name and the message boxes of the handlers.
#include <windows.h>
#include <sddl.h>

#include <vector>

#include "core/errors.h"
#include "core/win/engine_cache_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/wide.h"
#include "engines/msi_run.h"
#include "engines/msi_ui.h"
#include "system/system_info.h"

namespace qiv {

namespace {

// The process user's SID as text ("S-1-5-21-..."); raises when unknown.
Text ProcessUserSid() {
    HANDLE raw = nullptr;
    ThrowLastErrorIf(!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw));
    const UniqueKernelHandle token(raw);
    // The token information has no fixed size, so it is fetched in two steps: the query without a
    // buffer is expected to fail and only reports the bytes needed.
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    // A reported size of 0 still gets a one-byte buffer, so the query below has a valid pointer
    // and fails with an error that is then raised.
    std::vector<uint8_t> buffer(size == 0 ? 1 : size);
    ThrowLastErrorIf(!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size));
    LPWSTR text = nullptr;
    ThrowLastErrorIf(!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text));
    // ConvertSidToStringSidW allocates the text with LocalAlloc; the owner frees it on leaving,
    // after the return value has been built from it.
    const UniqueLocalMemory owned(text);
    return FromW(text);
}

// Only the process user may read, write or delete the file; nothing is
// inherited from the folder.
void WriteOwnerOnly(const Text& path, const std::string& bytes) {
    // P blocks inherited entries and the single allow entry gives FA, full file access, to one
    // SID, as in D:P(A;;FA;;;S-1-5-21-...). An unknown SID raises here, before the disk is
    // touched.
    const Text sddl = u"D:P(A;;FA;;;" + ProcessUserSid() + u")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ThrowLastErrorIf(!::ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1, &descriptor,
                                                                           nullptr));
    const UniqueLocalMemory owned(descriptor);
    // FALSE keeps the file handle from being inherited by child processes.
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    // A file that is there already (perhaps planted) is removed first; the
    // new one must be ours.
    ::DeleteFileW(W(path));
    // The descriptor takes effect only when a file is created, so CREATE_NEW is essential: if the
    // old file could not be deleted or the name is taken again, the call fails instead of opening
    // a file with other rights. Share mode 0 keeps others from opening it during the write.
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY, nullptr));
    ThrowLastErrorIf(!file, u"Cannot create " + path);
    DWORD written = 0;
    // Empty content skips the write and leaves an empty file; otherwise fewer bytes written than
    // asked for also counts as a failure.
    ThrowLastErrorIf(!bytes.empty() && (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                                     &written, nullptr) ||
                                        written != bytes.size()),
                     u"Cannot write " + path);
}

Text UserTemp() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the length on success but the size it needs when the buffer is too
    // small, so a larger number means that the buffer holds no path.
    if (n == 0 || n > MAX_PATH + 1) throw Exception(u"The temporary folder is not known");
    return IncludeBackslash(FromW(buffer));
}

Text ProcessUserName() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return Text();
    const UniqueKernelHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return Text();
    std::vector<uint8_t> buffer(size);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return Text();
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use{};
    if (!::LookupAccountSidW(nullptr, user->User.Sid, name, &nameLength, domain, &domainLength, &use)) return Text();
    return FromW(domain) + u"\\" + FromW(name);
}

// Joins the date and time in the user's own locale with a space. Both buffers start zeroed, so a
// format call that fails contributes an empty part.
Text NowInUserFormat() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    wchar_t date[128] = {};
    wchar_t time[128] = {};
    ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128);
    ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, 128);
    return FromW(date) + u" " + FromW(time);
}

}  // namespace

MsiRunFunctions PlatformMsiRun() {
    MsiRunFunctions table;
    table.ShortPathName = [](const Text& path) {
        wchar_t buffer[MAX_PATH] = {};
        const DWORD n = ::GetShortPathNameW(W(path), buffer, MAX_PATH);
        // A result of MAX_PATH or more is the size needed, not a length, and the buffer is then
        // unusable. Both that and a failure give empty text.
        return n == 0 || n >= MAX_PATH ? Text() : FromW(buffer);
    };
    table.UserTempFolder = UserTemp;
    table.WriteOwnerOnlyFile = WriteOwnerOnly;
    table.DeleteFile = [](const Text& path) { return ::DeleteFileW(W(path)) != FALSE; };
    table.FileExists = IsExistingFile;
    table.FolderExists = IsExistingFolder;
    table.ForceFolders = ForceDirectoriesLong;
    table.WindowsVersion = [] {
        bool nt = true;
        int32_t major = 0, minor = 0, servicePack = 0;
        GetWindowsVersion(nt, major, minor, servicePack);
        // Packs the version into one number that can be compared: 6.1 becomes 601 and 10.0 becomes
        // 1000. The service pack is dropped.
        return static_cast<uint32_t>(major * 100 + minor);
    };
    table.UserName = ProcessUserName;
    table.SystemErrorText = [](uint32_t code) { return SystemErrorText(code); };
    table.Sleep = [](uint32_t ms) { ::Sleep(ms); };
    table.NowText = NowInUserFormat;
    table.EngineCacheFolder = [](bool perMachine) { return EngineCacheFolder(perMachine); };
    table.CurrentFolder = [] {
        wchar_t buffer[MAX_PATH + 1] = {};
        const DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, buffer);
        return n == 0 || n > MAX_PATH ? Text() : FromW(buffer);
    };
    table.SetCurrentFolder = [](const Text& folder) {
        // Empty text is what CurrentFolder gives on failure, so handing its answer back here
        // changes nothing when the folder could not be read.
        if (!folder.empty()) ::SetCurrentDirectoryW(W(folder));
    };
    return table;
}

MsiUiFunctions PlatformMsiUi() {
    MsiUiFunctions table;
    // The owner window travels as an integer; 0 becomes a null window handle and shows a box
    // without an owner. The result is the Windows identifier of the button pressed.
    table.MessageBox = [](uintptr_t owner, const Text& text, const Text& caption, uint32_t flags) {
        return static_cast<int32_t>(
            ::MessageBoxExW(reinterpret_cast<HWND>(owner), W(text), W(caption), flags, 0));
    };
    return table;
}

}  // namespace qiv
