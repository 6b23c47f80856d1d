// The archive wrappers other than extraction: switch texts, create,
// delete, test, list; the default callbacks and the unit's state.
#include "media/win/archive.h"

#include <windows.h>

#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "core/win/command_line_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "media/archive_names.h"
#include "media/archive_switches.h"
#include "media/win/archive_internal.h"

namespace qiv {

using namespace archive_detail;

// One state for the process, built at the first call. The default callbacks get no context
// pointer, so the password and the overwrite answer reach them through it. Building it is
// thread-safe, but no lock guards its fields here afterwards.
ArchiveUnitState& ArchiveUnit() {
    static ArchiveUnitState state = [] {
        ArchiveUnitState s;
        // Read once, when the state is built; a later change of the answer does not reach
        // requestMode by itself.
        s.requestMode = IsOutOfProcessExtract();
        s.runChild = &StartHiddenAndWait;
        s.trimWorkingSet = &TrimOwnWorkingSet;
        s.processorCount = &SystemProcessorCount;
        return s;
    }();
    return state;
}

ArchiveLibraryFunctions& ArchiveLibraryApi() { return ArchiveUnit().library; }

namespace archive_detail {

// Call this right after the failed call, because the library keeps only its last error. An unbound
// GetLastArchiveError raises, which Guarded turns into the error text.
Text LastArchiveErrorText() {
    return ArchiveErrorText(Require(ArchiveLibraryApi().GetLastArchiveError, u"GetLastArchiveError")());
}

// The record points into pointers_, and those point into the texts of paths_, so neither vector
// may change after construction. An empty list leaves the record zeroed: Files null and Count 0.
TargetFileList::TargetFileList(std::vector<Text> paths) : paths_(std::move(paths)) {
    pointers_.reserve(paths_.size());
    for (Text& p : paths_) pointers_.push_back(const_cast<wchar_t*>(W(p)));
    if (!pointers_.empty()) {
        record_.Files = pointers_.data();
        record_.Count = static_cast<int32_t>(pointers_.size());
    }
}

void TrimOwnWorkingSet() {
    UniqueKernelHandle self(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, ::GetCurrentProcessId()));
    // Passing -1 for both sizes asks Windows to take as many pages as it can out of the working
    // set. It is best effort: a failure here is ignored.
    if (self) ::SetProcessWorkingSetSize(self.Get(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

unsigned SystemProcessorCount() {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

}  // namespace archive_detail

// ---- Default callbacks ----

int32_t WINAPI ArchiveNullProgress(const wchar_t*, int64_t, int64_t) { return 1; }

// Hands the stored password out once. With "abc" stored, the first request fills the buffer and
// answers 1; the next finds it empty and answers 0, so a password that was refused is not offered
// again. A null buffer uses it up as well.
int32_t WINAPI ArchivePasswordCallback(wchar_t* buffer) {
    ArchiveUnitState& unit = ArchiveUnit();
    if (unit.password.empty()) return 0;
    if (buffer != nullptr) SafeStrCopy(reinterpret_cast<char16_t*>(buffer), kArchivePasswordCapacity, unit.password.c_str());
    unit.password.clear();
    return 1;
}

int32_t WINAPI ArchiveOverwriteCallback(const wchar_t*, uint32_t, uint32_t, uint32_t, uint32_t, const wchar_t*,
                                        uint32_t, uint32_t, uint32_t, uint32_t) {
    return ArchiveUnit().overwriteAll ? kOverwriteAll : kOverwriteYes;
}

int32_t WINAPI ArchiveQueryCallback(uint32_t, const wchar_t*) { return 1; }

// The text stays stored until the default callback hands it out or another call replaces it.
// Storing an empty one makes that callback answer 0.
void SetArchivePassword(const Text& password) { ArchiveUnit().password = password; }

void SetArchiveOverwriteAll(bool overwriteAll) { ArchiveUnit().overwriteAll = overwriteAll; }

// ---- Wrappers ----

Text archive_detail::FullPathName(const Text& path) {
    if (path.empty()) return path;
    // With no buffer the call returns the size needed, terminating zero included; the second call
    // returns the length without it. For "C:\a" that is 5, then 4.
    DWORD size = ::GetFullPathNameW(W(path), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring buffer(size, L'\0');
    const DWORD n = ::GetFullPathNameW(W(path), size, buffer.data(), nullptr);
    // A result that does not fit means the full path grew between the two calls, for example
    // through a change of the current folder.
    if (n == 0 || n >= size) return path;
    return FromW(buffer.data(), n);
}

namespace {

// The entries of a create list as the library wants them: full paths of
// the files to add.
std::vector<Text> LibraryPaths(const TStringList* list) {
    std::vector<Text> out;
    if (list == nullptr) return out;
    out.reserve(list->Count());
    // Relative entries are resolved against the current folder of the process before
    // LibraryPathPattern sees them.
    for (const Text& entry : list->Lines()) out.push_back(LibraryPathPattern(FullPathName(entry)));
    return out;
}

// The entries of a delete list: names of items inside the archive. They are
// not made into full paths of the file system, which would name no item of
// the archive, so that a delete would remove nothing and still succeed.
std::vector<Text> ArchiveItemPaths(const TStringList* list) {
    std::vector<Text> out;
    if (list == nullptr) return out;
    out.reserve(list->Count());
    for (const Text& entry : list->Lines()) out.push_back(LibraryPathPattern(entry));
    return out;
}

}  // namespace

Text ArchiveSwitches(TextView level, bool headerEncryption) {
    return ArchiveSwitchText(level, headerEncryption, ArchiveUnit().processorCount());
}

// Tries the caller's switches first, then other levels for as long as the library reports that
// memory ran out. On failure errorText describes the last try.
bool ArchiveCreate(const Text& archive, const Text& password, const Text& switches, int32_t formatCode,
                   int32_t modeCode, Text& errorText, TStringList* secondList, TStringList* firstList,
                   ArchiveProgressProc progress, ArchiveQueryProc query) {
    return Guarded(errorText, [&] {
        ArchiveUnitState& unit = ArchiveUnit();
        const auto create = Require(LibraryForCall().CreateArchive, u"CreateArchive");
        // Duplicates are removed from the caller's own lists, so the caller sees them shortened
        // afterwards.
        if (firstList != nullptr) RemoveDuplicateNames(*firstList);
        if (secondList != nullptr) RemoveDuplicateNames(*secondList);
        // Both lists must outlive every attempt below, since the retries pass the same records
        // again.
        TargetFileList first(LibraryPaths(firstList));
        TargetFileList second(LibraryPaths(secondList));
        if (progress == nullptr) progress = ArchiveNullProgress;
        if (query == nullptr) query = ArchiveQueryCallback;
        const unsigned processors = unit.processorCount();
        // Only the level and the header encryption are taken from the caller's switches; the
        // retries build their switch text from these two and the processor count.
        const SwitchLevel found = FindSwitchLevel(switches, processors);
        unit.trimWorkingSet();

        const auto attempt = [&](const Text& switchText) {
            return create(W(archive), formatCode, first.Record(), second.Record(), modeCode, W(switchText),
                          W(password), progress, query, 0) != 0;
        };
        if (attempt(switches)) return true;
        errorText = LastArchiveErrorText();
        // The error is recognised by its text. Both sides come from ArchiveErrorText, so equal
        // numbers give equal texts.
        const Text outOfMemory = ArchiveErrorText(kOutOfMemoryError);
        for (const Text& level : FallbackLevels(found.level)) {
            // Checked before each retry: any other error would not be cured by another level, so
            // it ends the loop and is the one reported.
            if (errorText != outOfMemory) break;
            if (attempt(ArchiveSwitchText(level, found.headerEncryption, processors))) {
                // A try that succeeds leaves no error text of the tries before it.
                errorText.clear();
                return true;
            }
            errorText = LastArchiveErrorText();
        }
        return false;
    });
}

bool ArchiveDelete(const Text& archive, const Text& password, Text& errorText, const TStringList* files,
                   ArchiveProgressProc progress, ArchiveQueryProc query) {
    return Guarded(errorText, [&] {
        const auto remove = Require(LibraryForCall().DeleteFromArchive, u"DeleteFromArchive");
        TargetFileList list(ArchiveItemPaths(files));
        if (progress == nullptr) progress = ArchiveNullProgress;
        if (query == nullptr) query = ArchiveQueryCallback;
        if (remove(W(archive), 1, list.Record(), 0, 0, 0, W(password), 0, progress, query) != 0) return true;
        errorText = LastArchiveErrorText();
        return false;
    });
}

bool ArchiveTest(const Text& archive, const Text& password, Text& errorText, ArchiveProgressProc progress,
                 ArchivePasswordProc passwordCallback) {
    return Guarded(errorText, [&] {
        const auto test = Require(LibraryForCall().TestArchive, u"TestArchive");
        if (progress == nullptr) progress = ArchiveNullProgress;
        if (passwordCallback == nullptr) {
            // The password goes to the library as an argument and also into the state for the
            // default callback. A caller's own callback leaves the state untouched.
            SetArchivePassword(password);
            passwordCallback = ArchivePasswordCallback;
        }
        if (test(W(archive), 0, 0, 0, 0, W(password), passwordCallback, progress) != 0) return true;
        errorText = LastArchiveErrorText();
        return false;
    });
}

// The lists are filled in step, so index i means the same entry in each one given; null lists are
// skipped. They are emptied before the archive is opened, so a failed listing leaves no old
// entries.
bool ArchiveList(const Text& archive, const Text& password, Text& errorText, TStringList* names,
                 TStringList* attributes, TStringList* sizes, TStringList* packedSizes, TStringList* times,
                 ArchivePasswordProc passwordCallback, bool normalisePath) {
    return Guarded(errorText, [&] {
        for (TStringList* list : {names, attributes, sizes, packedSizes, times}) {
            if (list != nullptr) list->Clear();
        }
        const ArchiveLibraryFunctions& library = LibraryForCall();
        const auto open = Require(library.OpenListArchive, u"OpenListArchive");
        // Checked before opening, so that no listing is opened that could not be closed again.
        Require(library.CloseListArchive, u"CloseListArchive");
        const Text path = normalisePath ? NormaliseArchivePath(archive) : archive;
        if (passwordCallback == nullptr) {
            SetArchivePassword(password);
            passwordCallback = ArchivePasswordCallback;
        }
        ArchiveListEntry* first = nullptr;
        int32_t count = 0;
        const ArchiveListHandle handle = open(W(path), 0, passwordCallback, 0, 0, 0, W(password), &first, &count);
        if (handle == nullptr) {
            errorText = LastArchiveErrorText();
            return false;
        }
        // Closes the listing on every way out, including an exception while an entry is being
        // added.
        const auto closeListing = MakeScopeExit([handle] {
            if (auto close = ArchiveLibraryApi().CloseListArchive) close(handle);
        });
        // A null first entry ends the loop at once, whatever the count, and the listing still
        // succeeds.
        for (int32_t i = 0; i < count && first != nullptr; ++i) {
            const ArchiveListEntry& entry = first[i];
            if (names != nullptr) names->Add(FromW(entry.Name));
            if (attributes != nullptr) attributes->Add(UnsignedToText(entry.Attributes));
            if (sizes != nullptr) sizes->Add(IntToText(entry.Size));
            if (packedSizes != nullptr) packedSizes->Add(IntToText(entry.PackedSize));
            if (times != nullptr) times->Add(ArchiveEntryTimeText(FILETIME{entry.TimeLow, entry.TimeHigh}));
        }
        return true;
    });
}

// Goes through the DOS date format, which holds even seconds and the years 1980 to 2107. An odd
// second such as 31 therefore comes out even, and a time outside that range gives an empty text.
Text ArchiveEntryTimeText(const FILETIME& utc) {
    FILETIME local{};
    WORD dosDate = 0;
    WORD dosTime = 0;
    FILETIME rounded{};
    SYSTEMTIME st{};
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToDosDateTime(&local, &dosDate, &dosTime) ||
        !::DosDateTimeToFileTime(dosDate, dosTime, &rounded) || !::FileTimeToSystemTime(&rounded, &st))
        return Text();
    wchar_t buffer[128];
    int n = ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128);
    if (n <= 0) return Text();
    // The returned count includes the terminating zero: "1/2/2024" gives 9, of which 8 characters
    // are kept.
    Text out = FromW(buffer, static_cast<size_t>(n - 1));
    // Exactly midnight, judged after the rounding, shows the date alone. If formatting the time
    // fails, the date is still returned.
    if (st.wHour != 0 || st.wMinute != 0 || st.wSecond != 0) {
        n = ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, 128);
        if (n > 0) out += u" " + FromW(buffer, static_cast<size_t>(n - 1));
    }
    return out;
}

}  // namespace qiv
