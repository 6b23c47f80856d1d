// The engine's archive operations: the six wrappers over the archive
// library (create, delete, extract, test, list, switch texts), the default
// callbacks with the password hand-over and the overwrite-all answer, the
// library's work folder, and the extraction that is retried in a fresh copy
// of the engine when the library runs out of memory twice.
//
// The unit's state is process-wide and unlocked: only one archive
// operation runs at a time (the executor waits for each archive worker
// before the next statement).
#pragma once

#include <windows.h>

#include <functional>

#include "core/string_list.h"
#include "core/text.h"
#include "media/win/archive_library.h"

namespace qiv {

struct ArchiveUnitState {
    // The password waiting for the password callback; emptied by the first
    // request after it was stored.
    Text password;
    // The answer of the overwrite query: overwrite all.
    bool overwriteAll = false;
    // The folder handed to Set7zipDllDirectory ("ZIVUZ\" under the user's
    // data folder); empty until the work folder is initialised.
    Text workFolder;
    // The work folder waits for the first wrapper that calls into the
    // library (PrepareArchiveWorkFolderOnFirstUse); false once it is made.
    bool workFolderPending = false;
    // The library's entry points in force.
    ArchiveLibraryFunctions library;
    // This process is itself an out-of-process extraction child (parameter
    // 1 is exactly "OutOfProcessExtract"): it never starts a further child.
    bool requestMode = false;

    // Out-of-process extraction. The program started as the child; empty
    // means this process's own program file.
    Text childProgram;
    // Starts the child hidden and waits for it (pumping messages); answers
    // its exit code, -1 when it did not start.
    std::function<long(const Text& program, const Text& parameters)> runChild;
    // Trims the process's working set before the second extraction try and
    // before compressing; failures are ignored.
    std::function<void()> trimWorkingSet;
    // The processor count that the switch texts follow (GetSystemInfo).
    std::function<unsigned()> processorCount;
};

// The one state of this process; requestMode starts from the process's
// command line.
ArchiveUnitState& ArchiveUnit();

// Default callbacks.
int32_t WINAPI ArchiveNullProgress(const wchar_t* name, int64_t done, int64_t total);  // answers 1
// Copies the stored password into the buffer, empties the stored copy and
// answers 1; answers 0 when none is stored.
int32_t WINAPI ArchivePasswordCallback(wchar_t* buffer);
// kOverwriteAll when the overwrite-all flag is set, else kOverwriteYes; the
// paths, sizes and times are not read.
int32_t WINAPI ArchiveOverwriteCallback(const wchar_t* existingPath, uint32_t existingSizeLow,
                                        uint32_t existingSizeHigh, uint32_t existingTimeLow,
                                        uint32_t existingTimeHigh, const wchar_t* itemPath, uint32_t itemSizeLow,
                                        uint32_t itemSizeHigh, uint32_t itemTimeLow, uint32_t itemTimeHigh);
// Answers 1 (go on with the other items) whatever the kind and path.
int32_t WINAPI ArchiveQueryCallback(uint32_t kind, const wchar_t* path);

void SetArchivePassword(const Text& password);
void SetArchiveOverwriteAll(bool overwriteAll);

// Every wrapper empties errorText first, answers true on success and false
// on failure with errorText set: "#" and the library's error number, or the
// message of an exception raised inside the wrapper. A null callback means
// the default one.

// The switch text of a compression level for this machine's processors.
Text ArchiveSwitches(TextView level, bool headerEncryption);

// Creates or updates Archive from firstList (the library's first file list)
// and secondList (its second). Both lists lose their case-insensitive
// duplicates first (in place, the last occurrence staying); every entry is
// passed as a full path, its first "*.*" as "*". When Switches are the text
// of a known level and the library fails with 1018, the call is repeated
// with the lower levels of FallbackLevels.
bool ArchiveCreate(const Text& archive, const Text& password, const Text& switches, int32_t formatCode,
                   int32_t modeCode, Text& errorText, TStringList* secondList, TStringList* firstList,
                   ArchiveProgressProc progress = nullptr, ArchiveQueryProc query = nullptr);

// Deletes the entries of Files (each as a full path, "*.*" as "*").
bool ArchiveDelete(const Text& archive, const Text& password, Text& errorText, const TStringList* files,
                   ArchiveProgressProc progress = nullptr, ArchiveQueryProc query = nullptr);

// Extracts Items (all entries, as listed, when null) into TargetFolder.
// Flag true extracts with mode 0, false with mode 1. Error 1018 is tried
// once more after trimming the working set, and when that fails with 1018
// too (and this process is not itself a child), once more in a fresh copy
// of the engine; a child that does not reply gives "#1016".
bool ArchiveExtract(const Text& archive, const Text& password, const Text& targetFolder, bool flag,
                    bool overwriteAll, Text& errorText, const TStringList* items,
                    ArchiveProgressProc progress = nullptr, ArchiveOverwriteProc overwrite = nullptr,
                    ArchiveQueryProc query = nullptr, ArchivePasswordProc passwordCallback = nullptr);

bool ArchiveTest(const Text& archive, const Text& password, Text& errorText,
                 ArchiveProgressProc progress = nullptr, ArchivePasswordProc passwordCallback = nullptr);

// Lists the entries into the lists that are given (each emptied first):
// names, attributes, sizes and packed sizes as decimal numbers, times as
// local date-and-time texts of two-second resolution (ArchiveEntryTimeText).
// With normalisePath the archive path is rebuilt from its folder and name.
bool ArchiveList(const Text& archive, const Text& password, Text& errorText, TStringList* names,
                 TStringList* attributes, TStringList* sizes, TStringList* packedSizes, TStringList* times,
                 ArchivePasswordProc passwordCallback = nullptr, bool normalisePath = false);

// An entry's UTC time as a listing shows it: converted to local time,
// through a DOS date and time (two-second resolution), in the user's short
// date format followed by a blank and the long time format; the time is
// left out at midnight. Empty for a time the DOS form cannot hold (before
// 1980 or after 2107).
Text ArchiveEntryTimeText(const FILETIME& utc);

// Finds the user's data folder, creates "ZIVUZ\" in it, deletes a "7z.dll"
// left there, and hands the folder to the library (Set7zipDllDirectory).
// An elevated run (Facts()) makes the folder Administrators' and SYSTEM's
// alone, also when it exists already. Does nothing when no folder is
// found, and leaves workFolder empty and the library without a folder
// when it cannot be made so or the copy lock cannot be had; never raises.
void InitArchiveWorkFolder();

// Leaves InitArchiveWorkFolder to the first wrapper above that calls into
// the library, once: a run that never reaches an archive never writes
// 7-Zip's DLL.
void PrepareArchiveWorkFolderOnFirstUse();

// The child side of an out-of-process extraction: reads the request file,
// extracts, writes the reply, and answers the process exit code (0 done,
// 1 request file missing, 2 archive missing).
int RunExtractionRequest(const Text& requestPath);

}  // namespace qiv
