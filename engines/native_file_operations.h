// The native operations that install and remove files: "Install Files",
// "Install Assembly", "Create Folder" (also the nested operation of the
// others for a missing folder) and "Delete Files". Each runs on the record
// loaded into NativeParamList (fields as engines/native_records.cpp lays
// them out) and answers true for a normal end, false to stop. The rows of
// the dispatcher (engines/native_operations.cpp) call them.
// Portable: includes no OS header.
#pragma once

#include "core/text.h"
#include "engines/native_permissions.h"

namespace qiv {

class TNativeThread;

bool RunInstallFilesOperation(TNativeThread& thread);
bool RunInstallAssemblyOperation(TNativeThread& thread);
bool RunCreateFolderOperation(TNativeThread& thread);
bool RunDeleteFilesOperation(TNativeThread& thread);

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

// HKEY_LOCAL_MACHINE's key of the shared-file counts.
inline constexpr TextView kSharedDllsKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

}  // namespace qiv
