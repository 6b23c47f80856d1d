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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"
#include "engines/native_permissions.h"

namespace qiv {

// ---- The system calls of the journals and their file helpers -----------

// Every call the journals and the helpers below make of the file system,
// the registry (beyond system/registry.h), Windows Installer, the shell and
// the user, behind one replaceable table. Win32: engines/win/native_journal_win.cpp;
// host: engines/native_journal_host.cpp (the host's file system, no
// registry, no installer, no user). Tests replace entries to watch them or
// to make them fail.
struct NativeJournalFunctions {
    // ---- Files and folders (paths with backslashes) ----
    std::function<bool(const Text& path)> FileExists;
    std::function<bool(const Text& folder)> FolderExists;
    // Every byte of the file; raises EFileStreamError when it cannot be read.
    std::function<std::string(const Text& path)> ReadFile;
    // Creates or overwrites the file with `bytes` and flushes it to the
    // disk before it answers; raises EFileStreamError on any failure.
    std::function<void(const Text& path, const std::string& bytes)> WriteFileFlushed;
    // Moves `from` over `to` in one rename that replaces an existing `to`
    // and reaches the disk before it answers; raises EOSError on failure.
    std::function<void(const Text& from, const Text& to)> ReplaceFile;
    // Creates the folder chain; false when a level cannot be created.
    std::function<bool(const Text& folder)> ForceFolders;
    std::function<bool(const Text& path)> DeleteFile;
    // Sets the file's attributes to normal.
    std::function<bool(const Text& path)> SetNormalAttributes;
    // The file opens for reading and writing with no sharing (it exists and
    // nobody else holds it); the handle is closed at once.
    std::function<bool(const Text& path)> OpenExclusive;
    std::function<bool(const Text& from, const Text& to)> MoveFile;
    // MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT: `to` empty schedules a
    // deletion, else a replacing move. False when the scheduling failed.
    std::function<bool(const Text& from, const Text& to)> MoveAtRestart;
    // The entry names of a folder listing of `mask` ("." and ".." included
    // as the system gives them); false when the listing cannot start.
    std::function<bool(const Text& mask, std::vector<Text>& names)> ListFolder;

    // ---- Engine cache and installer state ----
    // The engine cache folder (with a trailing backslash).
    std::function<Text(bool perMachine)> EngineCacheFolder;
    // The per-machine flag of the engine cache for the setup's package.
    std::function<bool(const Text& packagePath)> EngineCacheUsable;
    // The engine cache registered for a product, followed by its name.
    std::function<Text(const Text& productName)> RegisteredEngineCache;
    // The default value of the Ident.Cache key of `productCode` under
    // HKLM (`machine`) or HKCU, opened for reading; false when the key does
    // not open.
    std::function<bool(bool machine, const Text& productCode, Text& folder)> ReadIdentCache;
    // MsiQueryProductStateW (-1 when the installer cannot be asked).
    std::function<int32_t(const Text& productCode)> MsiQueryProductState;

    // ---- Texts ----
    // Bytes in the system code page as text.
    std::function<Text(const std::string& bytes)> CodePageToText;
    // A new GUID in registry form ("{...}", upper case).
    std::function<Text()> NewGuid;

    // ---- The user and the media (filled by the executor) ----
    // The folder picker owned by the wizard window; false when dismissed.
    std::function<bool(const Text& title, Text& folder)> BrowseForFolder;
    // The taskbar progress in its error state (true) or back as it was.
    std::function<void(bool error)> TaskbarErrorState;
    // The deferred extraction of the setup's package is still to be made.
    std::function<bool()> DeferredExtractionPending;
    // Waits for the deferred extraction; false when it failed.
    std::function<bool()> WaitDeferredExtraction;
};

// The table in force.
NativeJournalFunctions& NativeJournalSystem();
// The back-end's own calls (engines/win/native_journal_win.cpp or
// engines/native_journal_host.cpp).
NativeJournalFunctions PlatformNativeJournalCalls();

// ---- Undo elements ------------------------------------------------------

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
// backslash), else empty. A journal torn by an earlier run is cut to its
// shortest file first, so that the new lines line up. File errors raise,
// and the elements stay pending: the next append adds them once.
void AppendNativeLogs(const Text& base, Text& createdFolder);
// Appends the pending elements at GetNativeLogBase(), when there are any.
void FlushPendingNativeLogs();

// Cuts the four lists to the shortest; true when anything was cut.
bool EqualizeNativeLogs(NativeLogLists& logs);
// Loads the four files that exist and, when cutting them to the shortest
// of them cut anything, writes the cut ones back (UTF-8, each replaced
// whole) and, unless `second`, checks once more. A missing file is not
// created.
void RepairNativeLogFiles(const Text& elementsFile, const Text& dataFile, const Text& weightFile,
                          const Text& bitnessFile, bool second);
// The four files at `base` loaded (with or without byte-order mark; text
// that is not valid UTF-8 in the system code page) and equalised.
NativeLogLists ReadNativeLogs(const Text& base);
// The lines of one journal file's bytes.
std::vector<Text> ParseNativeLogLines(const std::string& bytes);

// The data items of one element's data line: split as comma text, and
// split again while the list has exactly one item and the split changes
// it (nested data; a single plain token ends the splitting, and so does a
// bound of a few levels). Items are returned with their line breaks
// decoded. For the elements whose data nest (NativeLogDataNests); a plain
// path of one item would be cut at its blanks.
std::vector<Text> SplitNativeLogData(const Text& dataLine);
// The items of a data line split once, line breaks decoded.
std::vector<Text> SplitNativeLogDataOnce(const Text& dataLine);
// The readers split the data of `element` again while it has one item:
// "Delete Registry" and the elements whose one item is a comma text.
bool NativeLogDataNests(TextView element);
// The data items of `element`: SplitNativeLogData or SplitNativeLogDataOnce.
std::vector<Text> NativeLogDataItems(TextView element, const Text& dataLine);
// The data line of `items` (comma text). Every line break inside an item
// is encoded (CR LF as "$NEWLINE$", a lone CR or LF and a literal
// "$NEWLINE" by tokens of their own), so that each item stays on its line
// and decodes back to itself. Items hold no U+0000 (comma text ends there).
Text JoinNativeLogData(const std::vector<Text>& items);

// Loads the journal at GetNativeLogBase() into OpenedNativeLog (equalised)
// and keeps the base; SaveNativeLogs writes the lists back there (UTF-8
// with byte-order mark, each file replaced whole) and frees them.
void OpenNativeLogs();
void SaveNativeLogs();
const Text& OpenedNativeLogBase();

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
// The name of the file whose presence marks a folder as the setup's
// sources: the product code.
Text NativeSourceMarkerName();
// Makes sure the setup's media are at hand before a statement installs
// files from them; false with LASTERROR set when they cannot be found.
bool AcquireNativeSource();

}  // namespace qiv
