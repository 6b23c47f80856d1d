// The file facts of the overwrite processing on Windows: the fixed version
// information through version.dll (bound at run time from the system
// folder), the last-write time as a local DOS date and time, and the date
// texts of the system default locale.
#include <windows.h>

#include <vector>

#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "engines/native_errors.h"

namespace qiv {

namespace {

// Reads the four numbers of the fixed version block. Missing version functions, a file without
// version information and a failed read all give the same default result, so a caller cannot tell
// them apart.
FileVersionNumbers SystemFileVersion(const Text& file) {
    const VersionFunctions& api = VersionApi();
    if (api.GetFileVersionInfoSizeW == nullptr || api.GetFileVersionInfoW == nullptr ||
        api.VerQueryValueW == nullptr) {
        return {};
    }
    DWORD unused = 0;
    const DWORD size = api.GetFileVersionInfoSizeW(W(file), &unused);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!api.GetFileVersionInfoW(W(file), 0, size, data.data())) return {};
    void* block = nullptr;
    UINT length = 0;
    // The backslash asks for the root block, the language-independent VS_FIXEDFILEINFO. The block
    // returned lies inside data, which must therefore outlive its use.
    if (!api.VerQueryValueW(data.data(), L"\\", &block, &length) || block == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    // Each 32-bit half packs two numbers, the high word first: 0x00060001 and 0x1DB10000 give 6,
    // 1, 7601, 0.
    return {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
            LOWORD(fixed->dwFileVersionLS)};
}

// Gives the last-write time as one number, or -1 for a missing file, a folder or a time that DOS
// format cannot hold, such as one before 1980.
int64_t SystemFileAge(const Text& file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(W(file), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return -1;
    }
    FILETIME local;
    WORD date = 0, time = 0;
    if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !::FileTimeToDosDateTime(&local, &date, &time)) {
        return -1;
    }
    // The date goes into the high word: 5 March 2024, 14:30:20 has date 0x5865 and time 0x73CA, so
    // 0x586573CA. The 64-bit type keeps dates from 2044 on, whose top bit is set, positive and
    // apart from -1. DOS times count in steps of two seconds.
    return (static_cast<int64_t>(date) << 16) | time;
}

// Splits the number back into its words; the time stays local. An age of -1 gives the date 0xFFFF,
// whose month field is 15, so the conversion fails and LocaleText gives empty text.
bool AgeToSystemTime(int64_t age, SYSTEMTIME& when) {
    FILETIME stamp;
    return ::DosDateTimeToFileTime(static_cast<WORD>(age >> 16), static_cast<WORD>(age & 0xFFFF), &stamp) &&
           ::FileTimeToSystemTime(&stamp, &when);
}

// GetDateFormatW or GetTimeFormatW into a text: the first call measures.
template <class Format>
Text LocaleText(int64_t age, Format format) {
    SYSTEMTIME when;
    if (!AgeToSystemTime(age, when)) return Text();
    const int needed = format(when, nullptr, 0);
    if (needed <= 0) return Text();
    std::vector<wchar_t> buffer(static_cast<size_t>(needed));
    const int written = format(when, buffer.data(), needed);
    if (written <= 0) return Text();
    // The count includes the terminating null, which is cut off: "3/5/2024" is reported as 9 and
    // kept as 8 characters.
    return FromW(buffer.data(), static_cast<size_t>(written - 1));
}

NativeFileFactsFunctions MakeSystemTable() {
    NativeFileFactsFunctions table;
    table.FileExists = IsExistingFile;
    table.FileVersion = SystemFileVersion;
    table.FileAge = SystemFileAge;
    table.ShortDateText = [](int64_t age) {
        return LocaleText(age, [](const SYSTEMTIME& when, wchar_t* out, int size) {
            return ::GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &when, nullptr, out, size);
        });
    };
    table.LongTimeText = [](int64_t age) {
        return LocaleText(age, [](const SYSTEMTIME& when, wchar_t* out, int size) {
            return ::GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &when, nullptr, out, size);
        });
    };
    return table;
}

}  // namespace

NativeFileFactsFunctions& NativeFileFacts() {
    // Built on the first call and then shared: the reference lets a caller replace entries, and
    // later callers see the change.
    static NativeFileFactsFunctions table = MakeSystemTable();
    return table;
}

}  // namespace qiv
