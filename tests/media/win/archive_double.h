// An in-process test double of the archive library: a table of stdcall
// functions that answer scripted error numbers and record every call, put
// in force (with the unit's other replaceable steps) for one scope.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/win/wide.h"
#include "media/win/archive.h"
#include "media/win/archive_library.h"

namespace qiv::test {

// Copies the strings, so a test can read the list after the caller has released its own. filesNull
// keeps apart a null Files pointer and a real but empty list, which paths alone cannot show.
struct RecordedList {
    bool filesNull = true;
    std::vector<Text> paths;
};

// A null list gives the same record as one with null Files and Count 0: filesNull true and no
// paths. Files is read only inside the loop, so it may be null only while Count is 0.
inline RecordedList Record(const TSZW_TARGETFILES* files) {
    RecordedList r;
    if (files == nullptr) return r;
    r.filesNull = files->Files == nullptr;
    for (int32_t i = 0; i < files->Count; ++i) r.paths.push_back(FromW(files->Files[i]));
    return r;
}

struct ExtractCall {
    Text archive, target, password;
    // 99 is neither 0 nor 1, the two modes the extraction tests expect, so a record that was never
    // filled in cannot pass for one of them.
    uint32_t mode = 99;
    RecordedList items;
    ArchiveProgressProc progress = nullptr;
    ArchivePasswordProc passwordCallback = nullptr;
    ArchiveQueryProc query = nullptr;
    ArchiveOverwriteProc overwrite = nullptr;
    // What the overwrite callback returned when DoubleExtract called it; stays -1 when the caller
    // passed no callback.
    int32_t overwriteAnswer = -1;
};

struct CreateCall {
    Text archive, switches, password;
    int32_t formatCode = -1, modeCode = -1;
    RecordedList first, second;
    ArchiveProgressProc progress = nullptr;
    ArchiveQueryProc query = nullptr;
    // The value of LibraryDouble::trims when the create call arrived. One trim between two create
    // calls shows as 0 in the first record and 1 in the second.
    int trimsBefore = -1;
};

struct DeleteCall {
    Text archive, password;
    RecordedList files;
    ArchiveProgressProc progress = nullptr;
    ArchiveQueryProc query = nullptr;
};

struct PasswordRequest {
    int32_t answer = -1;
    Text password;
};

struct ChildRun {
    Text program, parameters;
};

// The whole state of the double. A test sets the scripts after ScopedLibraryDouble has reset the
// object and before the call it checks; the functions below fill in the records.
struct LibraryDouble {
    // Scripts: the n-th call answers error n of the list (0 = success);
    // calls beyond the list succeed.
    std::vector<int32_t> extractErrors, createErrors;
    int32_t deleteError = 0, testError = 0, listError = 0;
    // Listing: the entries handed out (names kept alive here).
    std::vector<std::wstring> entryNames;
    // Runs parallel to entryNames, entry i taking its name from string i. Both must have the same
    // length, so add through AddEntry rather than to one vector.
    std::vector<ArchiveListEntry> entries;
    // How often TestArchive and OpenListArchive ask for the password.
    int passwordAsks = 1;
    // The child process (the unit's runChild); answers -1 when unset.
    std::function<long(const Text& program, const Text& parameters)> child;

    // Records.
    int32_t lastError = 0;
    int trims = 0;
    std::vector<ExtractCall> extracts;
    std::vector<CreateCall> creates;
    std::vector<DeleteCall> deletes;
    std::vector<Text> tests, lists, workFolders;
    std::vector<PasswordRequest> passwordRequests;
    // One handle for each close call, in order, so a test can see whether an opened listing was
    // given back.
    std::vector<ArchiveListHandle> closed;
    std::vector<ChildRun> childRuns;

    void AddEntry(const std::wstring& name, int64_t size = 0, int64_t packed = 0, uint32_t attributes = 0,
                  FILETIME time = {}) {
        entryNames.push_back(name);
        entries.push_back(
            ArchiveListEntry{nullptr, 0, size, packed, 0, time.dwLowDateTime, time.dwHighDateTime, attributes, 0});
    }
};

// The library's functions are plain pointers without a context argument, so their state has to be
// one object for the whole process. It has no lock, so the double must not be called from several
// threads at once.
inline LibraryDouble& Double() {
    static LibraryDouble d;
    return d;
}

// callIndex counts from 0. With the script {1018, 0}, call 0 answers 1018, call 1 answers 0, and
// call 2 lies past the end and answers 0 as well.
inline int32_t Scripted(const std::vector<int32_t>& script, size_t callIndex) {
    return callIndex < script.size() ? script[callIndex] : 0;
}

// Turns an error number into the return value the double's functions give: 1 for success, 0 for
// failure. The number itself is kept for DoubleLastError, and a success overwrites it with 0, so
// an earlier failure does not linger.
inline int32_t Answer(int32_t error) {
    Double().lastError = error;
    return error == 0 ? 1 : 0;
}

inline void AskPassword(ArchivePasswordProc callback) {
    for (int i = 0; callback != nullptr && i < Double().passwordAsks; ++i) {
        // A new zeroed buffer for each round: a callback that writes nothing is recorded with an
        // empty password, not with the one of the round before.
        wchar_t buffer[kArchivePasswordCapacity] = {};
        PasswordRequest r;
        r.answer = callback(buffer);
        r.password = FromW(buffer);
        Double().passwordRequests.push_back(r);
    }
}

inline int32_t WINAPI DoubleSetDirectory(const wchar_t* folder) {
    Double().workFolders.push_back(FromW(folder));
    return 1;
}

inline ArchiveListHandle WINAPI DoubleOpenList(const wchar_t* archive, uint32_t, ArchivePasswordProc passwordCallback,
                                               uint32_t, uint32_t, uint32_t, const wchar_t*,
                                               ArchiveListEntry** first, int32_t* count) {
    LibraryDouble& d = Double();
    d.lists.push_back(FromW(archive));
    AskPassword(passwordCallback);
    // On failure the function leaves before it touches first and count, which keep whatever the
    // caller put there.
    if (Answer(d.listError) == 0) return nullptr;
    // The names are bound only now because a growing entryNames may move its strings, which would
    // leave pointers taken in AddEntry dangling. For the same reason no entry may be added while a
    // caller still reads the list.
    for (size_t i = 0; i < d.entries.size(); ++i) d.entries[i].Name = d.entryNames[i].c_str();
    *first = d.entries.empty() ? nullptr : d.entries.data();
    *count = static_cast<int32_t>(d.entries.size());
    // The double only records the handle and never dereferences it, so a non-null number is
    // enough.
    return reinterpret_cast<ArchiveListHandle>(static_cast<uintptr_t>(0x5150));
}

inline int32_t WINAPI DoubleCloseList(ArchiveListHandle handle) {
    Double().closed.push_back(handle);
    return 1;
}

inline int32_t WINAPI DoubleExtract(const wchar_t* archive, uint32_t, const wchar_t* target, TSZW_TARGETFILES* files,
                                    uint32_t mode, const wchar_t* password, ArchivePasswordProc passwordCallback,
                                    ArchiveProgressProc progress, ArchiveQueryProc query,
                                    ArchiveOverwriteProc overwrite) {
    LibraryDouble& d = Double();
    ExtractCall c;
    c.archive = FromW(archive);
    c.target = FromW(target);
    c.password = FromW(password);
    c.mode = mode;
    c.items = Record(files);
    c.progress = progress;
    c.passwordCallback = passwordCallback;
    c.query = query;
    c.overwrite = overwrite;
    // Called during the extraction, so the answer reflects the unit's state at that moment. Names
    // are null and numbers zero, so a callback used with the double must not read through the
    // names.
    if (overwrite != nullptr) c.overwriteAnswer = overwrite(nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0);
    AskPassword(passwordCallback);
    d.extracts.push_back(c);
    // The call has been stored already, so size() - 1 is its own index: the first call reads
    // extractErrors[0].
    return Answer(Scripted(d.extractErrors, d.extracts.size() - 1));
}

inline int32_t WINAPI DoubleCreate(const wchar_t* archive, int32_t formatCode, TSZW_TARGETFILES* first,
                                   TSZW_TARGETFILES* second, int32_t modeCode, const wchar_t* switches,
                                   const wchar_t* password, ArchiveProgressProc progress, ArchiveQueryProc query,
                                   uint32_t) {
    LibraryDouble& d = Double();
    CreateCall c;
    c.archive = FromW(archive);
    c.switches = FromW(switches);
    c.password = FromW(password);
    c.formatCode = formatCode;
    c.modeCode = modeCode;
    c.first = Record(first);
    c.second = Record(second);
    c.progress = progress;
    c.query = query;
    c.trimsBefore = d.trims;
    d.creates.push_back(c);
    return Answer(Scripted(d.createErrors, d.creates.size() - 1));
}

inline int32_t WINAPI DoubleDelete(const wchar_t* archive, uint32_t, TSZW_TARGETFILES* files, uint32_t, uint32_t,
                                   uint32_t, const wchar_t* password, uint32_t, ArchiveProgressProc progress,
                                   ArchiveQueryProc query) {
    LibraryDouble& d = Double();
    // Filled by position, so the order must follow the fields of DeleteCall. Archive and password
    // have the same type, and swapping them would still compile.
    d.deletes.push_back(DeleteCall{FromW(archive), FromW(password), Record(files), progress, query});
    return Answer(d.deleteError);
}

inline int32_t WINAPI DoubleTest(const wchar_t* archive, uint32_t, uint32_t, uint32_t, uint32_t, const wchar_t*,
                                 ArchivePasswordProc passwordCallback, ArchiveProgressProc) {
    Double().tests.push_back(FromW(archive));
    AskPassword(passwordCallback);
    return Answer(Double().testError);
}

inline int32_t WINAPI DoubleLastError() { return Double().lastError; }

// Returns a table by value, so a test can replace single entries afterwards. OpenListArchive and
// CloseListArchive belong together, because a handle means something only to the side that gave it
// out.
inline ArchiveLibraryFunctions DoubleTable() {
    ArchiveLibraryFunctions t;
    t.Set7zipDllDirectory = &DoubleSetDirectory;
    t.OpenListArchive = &DoubleOpenList;
    t.CloseListArchive = &DoubleCloseList;
    t.ExtractArchive = &DoubleExtract;
    t.CreateArchive = &DoubleCreate;
    t.DeleteFromArchive = &DoubleDelete;
    t.TestArchive = &DoubleTest;
    t.GetLastArchiveError = &DoubleLastError;
    return t;
}

// Puts the double in force for a scope: a fresh record, the double's table,
// a counted working-set trim and the double's child; everything of the
// unit's state is restored at the end.
class ScopedLibraryDouble {
public:
    // saved_ is copied before the body changes the unit. Double() is only reset here, not restored
    // at the end: its records outlive the scope, and a nested scope would wipe those of the outer
    // one.
    ScopedLibraryDouble() : saved_(ArchiveUnit()) {
        Double() = LibraryDouble();
        ArchiveUnitState& unit = ArchiveUnit();
        unit.library = DoubleTable();
        unit.password.clear();
        unit.overwriteAll = false;
        unit.requestMode = false;
        unit.trimWorkingSet = [] { ++Double().trims; };
        unit.runChild = [](const Text& program, const Text& parameters) -> long {
            // Recorded before the child is called, so childRuns also counts starts that answer -1.
            Double().childRuns.push_back(ChildRun{program, parameters});
            return Double().child ? Double().child(program, parameters) : -1;
        };
    }
    ~ScopedLibraryDouble() { ArchiveUnit() = saved_; }
    // A copy would restore the saved state a second time, perhaps over the changes of a later
    // scope.
    ScopedLibraryDouble(const ScopedLibraryDouble&) = delete;
    ScopedLibraryDouble& operator=(const ScopedLibraryDouble&) = delete;

private:
    ArchiveUnitState saved_;
};

}  // namespace qiv::test
