// The native operations that install and remove files: "Install Files",
// "Install Assembly", "Create Folder" (also the nested operation of the
// others for a missing folder) and "Delete Files". Each runs on the record
// loaded into NativeParamList (fields as engines/native_records.cpp lays
// them out) and answers true for a normal end, false to stop. The rows of
// the dispatcher (engines/native_operations.cpp) call them.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"
#include "engines/native_copy.h"
#include "engines/native_permissions.h"

namespace qiv {

class TNativeThread;

bool RunInstallFilesOperation(TNativeThread& thread);
bool RunInstallAssemblyOperation(TNativeThread& thread);
bool RunCreateFolderOperation(TNativeThread& thread);
bool RunDeleteFilesOperation(TNativeThread& thread);

// What the file-installing core did with one file.
enum class FileCoreOutcome {
    Installed,  // the copy worked
    Skipped,    // the overwrite rule kept the existing file
    Failed,     // the copy failed and the error processing went on without it
    Stop,       // the operation stops (false)
};

// The files of the statement file table `key`, each installed into
// `folder` (with a trailing backslash or without) by the core that the
// file-installing kinds share: a step for the target, the overwrite
// decision, a target in use, the missing folder, the "Create File" element
// and the copy without a second, plain attempt. `each` learns what
// happened to every file that did not stop the operation and answers false
// to stop it. False when the operation stops.
struct NativeFileEntry;
bool InstallTableFiles(TNativeThread& thread, const Text& key, const Text& folder,
                       const std::function<bool(const NativeFileEntry& entry, const Text& target,
                                                FileCoreOutcome outcome)>& each);

// The nested "Create Folder" of `folder`: replaces the thread's Kind,
// Parameters and NativeParamList.
bool CreateFolderNested(TNativeThread& thread, const Text& folder);

// Where a file that replaces `target` is written. An existing target
// (`targetExists`, as the overwrite check found it) is deleted or moved
// aside; one in use where it stands stays, and the new file goes to a new
// file of the engine cache that replaces it at the next restart (`Locked`,
// a reboot is then required). `Permissions` holds the owner and access
// list taken over from the old target, for the new file. False when the
// replacement could not be scheduled (`stop` when the error processing
// aborted).
struct CopyTarget {
    bool Locked = false;
    Text CopyPath;
    SavedPermissionsPtr Permissions;
};
bool PrepareCopyTarget(TNativeThread& thread, const Text& target, bool targetExists, CopyTarget& slot, bool& stop);

// The transfer of one file to `copyPath` in the thread's retry loop: the
// progress saved, the copy counters zeroed and a step for the path, then
// the transfer with byte progress; when that fails, the progress put back
// and, with `Plain`, a step of `PlainWeight` and one plain attempt. A
// failure of both counts as done only when `FailureLeftTarget` says so.
// A failure's question names `Detail`, or the copy path when it is empty.
// `stop` is set when a step answered false (the operation stops).
struct FileTransfer {
    std::function<bool(const NativeCopyProgressRoutine& progress, uint32_t& code)> WithProgress;
    std::function<bool(uint32_t& code)> Plain;
    int64_t PlainWeight = 0;
    std::function<bool()> FailureLeftTarget;
    Text Detail;
};
enum class ChangeOutcome;
ChangeOutcome TransferInRetryLoop(TNativeThread& thread, const Text& copyPath, const FileTransfer& transfer,
                                  bool recorded, bool& stop);

// HKEY_LOCAL_MACHINE's key of the shared-file counts.
inline constexpr TextView kSharedDllsKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

}  // namespace qiv
