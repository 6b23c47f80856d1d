// The native engine's undo journals. Every change the engine makes is
// recorded as an undo element: the action that reverses it, that action's
// data items, a progress weight and the platform ("Win32" or "x64") it was
// made in. The elements of a run are held in memory (PendingNativeLog) and
// appended to four parallel UTF-8 files at a common base path:
//   B + ".native.elements.log"  element names
//   B + ".native.data.log"      comma text of the data items
//   B + ".native.weight.log"    weights, decimal
//   B + ".native.bitness.log"   platforms
// Line i of the four files is element i, oldest first. Every reader cuts
// the four line lists to the shortest, so a torn append loses at most the
// last incomplete elements; an append replaces each file whole (the new
// content written beside it, flushed, and renamed over it), so no file is
// ever left torn. A line break inside an item is stored as "$NEWLINE$".
//
// Also here: the functions that locate, create and test the journals, the
// product-state queries built on them, and the file helpers the
// interpreter and the uninstall share (files in use, reboot-time renames,
// registration at the next logon, the search for the setup's sources).
//
// Portable: includes no OS header; the system calls go through
// NativeJournalSystem() (engines/win/native_journal_win.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"
#include "engines/native_permissions.h"

namespace qiv {

// The undo elements' names.
inline constexpr TextView kUndoDeleteRegistry = u"Delete Registry";
inline constexpr TextView kUndoDeleteFile = u"Delete File";
inline constexpr TextView kUndoUnregisterFile = u"Unregister File";
inline constexpr TextView kUndoUnshareFile = u"Unshare File";
inline constexpr TextView kUndoUnshareSelfRegisteringFile = u"Unshare Self Registering File";
inline constexpr TextView kUndoRemoveAssembly = u"Remove Assembly";
inline constexpr TextView kUndoDeleteService = u"Delete Service";
inline constexpr TextView kUndoDeleteOdbcDriver = u"Delete ODBC Driver";
inline constexpr TextView kUndoRemoveOdbcDsn = u"Remove ODBC DSN";
inline constexpr TextView kUndoDeleteEnvironment = u"Delete Environment";
inline constexpr TextView kUndoRemoveIniEntry = u"Remove INI Entry";
inline constexpr TextView kUndoDeleteFolder = u"Delete Folder";

// The four line lists of a journal.
struct NativeLogLists {
    TStringList Elements;
    TStringList Data;
    TStringList Weights;
    TStringList Bitness;
    int Count() const;  // after equalising: the number of elements
};

// The four file names of base `base`.
struct NativeLogFiles {
    Text Elements, Data, Weights, Bitness;
};
NativeLogFiles NativeLogFileNames(const Text& base);

// The elements recorded in this run and not yet appended.
NativeLogLists& PendingNativeLog();
// The journal loaded by OpenNativeLogs, and its base.
NativeLogLists& OpenedNativeLog();

// Records the undo element of forward action `action` ("Write Registry",
// "Create Folder", "Create File", ...) with `data`. Nothing when
// NATIVE_LOGGING is "FALSE" (any case). "Write Registry" walks up the key
// and lists the keys that do not exist yet; "Create Folder" lists the
// missing folders and records nothing when the folder exists.
void NativeLogElement(const Text& action, const Text& data);
// Removes the element recorded last (unless NATIVE_LOGGING is "FALSE").
void DropLastNativeLogElement();

// Appends the pending elements to the four files at `base` and clears
// them; `createdFolder` is the folder it had to create (with a trailing
// backslash), else empty. File errors raise.
void AppendNativeLogs(const Text& base, Text& createdFolder);
// Appends the pending elements at GetNativeLogBase(), when there are any.
void FlushPendingNativeLogs();

// Cuts the four lists to the shortest; true when anything was cut.
bool EqualizeNativeLogs(NativeLogLists& logs);
// Loads the four files that exist and, when equalising cut anything,
// writes them back (UTF-8) and, unless `second`, checks once more.
void RepairNativeLogFiles(const Text& elementsFile, const Text& dataFile, const Text& weightFile,
                          const Text& bitnessFile, bool second);
// The four files at `base` loaded (with or without byte-order mark; text
// that is not valid UTF-8 in the system code page) and equalised.
NativeLogLists ReadNativeLogs(const Text& base);
// The lines of one journal file's bytes.
std::vector<Text> ParseNativeLogLines(const std::string& bytes);

// The data items of one element's data line: split as comma text, and
// split again while the list has exactly one item that splits into more
// (nested data) -- never more than once per nesting level, so a single
// plain token ends the splitting. Items are returned with "$NEWLINE$"
// decoded.
std::vector<Text> SplitNativeLogData(const Text& dataLine);
// The data line of `items` (comma text, line breaks encoded).
Text JoinNativeLogData(const std::vector<Text>& items);

void OpenNativeLogs();
void SaveNativeLogs();

// The journals' base path: NATIVE_LOGGING when it is set, not "FALSE", its
// folder exists and its four files exist; else the engine cache folder +
// REVISIONCODE + "\" + PRODUCTCODE.
Text GetNativeLogBase();
// All four files exist at `base`; with `createIfNone` and none of them
// present, four empty files are created (false when that fails).
bool NativeLogsExist(const Text& base, bool createIfNone);
// A native installation of this product and revision is present.
bool IsNativeInstallPresent();

// Installation states: 5 installed, 2 absent, or what the installer says.
int32_t QueryProductState(const Text& productCode);
int32_t QueryMsiProductState(const Text& productCode);
int32_t NativeQueryProductState(const Text& productName);

// True when the file still stands at `path` (in use). With `moveIfLocked`
// a file in use is moved aside to path + "." + N (scheduled for deletion
// at restart), answering false with `moved` set.
bool DeleteOrMoveAside(const Text& path, bool moveIfLocked, bool& moved, SavedPermissionsPtr& permissions);
// A new empty file "move." + N in the revision's cache folder.
Text NewRebootMoveFile();
// The engine cache folder + REVISIONCODE + "\" (created when missing).
Text RevisionCacheFolder();
// Schedules `oldPath` to replace `newPath` at restart (an empty `newPath`
// schedules a deletion). False when the scheduling failed.
bool RenameOnReboot(const Text& oldPath, const Text& newPath);
// A RunOnce value that registers `filePath` at the next logon.
void RegisterAtNextLogon(const Text& registrationProgram, const Text& filePath);
bool FolderIsEmpty(const Text& folder);
bool RegKeyIsEmpty(uint32_t root, const Text& key, const Text& machine);
// Makes sure the setup's media are at hand before a statement installs
// files from them; false with LASTERROR set when they cannot be found.
bool AcquireNativeSource();

}  // namespace qiv
