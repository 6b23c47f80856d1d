// The edits of the setup's Windows Installer package copy before a run:
// the queued properties, new component codes for a new instance, the
// platform, the no-elevation mark, shortcut and ProgId renames; around a
// removal the installed product's source list and the installer's
// temporary-package entries. Every edit goes through the installer call
// table (engines/msi_api.h); none reports a failure: a package that cannot
// be opened stays as it is. Every value reaches the installer's SQL as a
// record field ("?" markers), never as part of the query text.
// Portable: includes no OS header.
#pragma once

#include <functional>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// What the edits need of the system besides the installer and the
// registry: new GUIDs. Win32 back-end engines/win/msi_package_win.cpp; the
// host's (engines/msi_package_host.cpp) has none to give.
struct MsiPackageFunctions {
    // A new GUID as upper-case braced text; raises when none can be made.
    std::function<Text()> NewGuid;
};
MsiPackageFunctions& MsiPackageSystem();
MsiPackageFunctions PlatformMsiPackage();

// Remembers a property for the next ApplyQueuedMsiProperties (line breaks
// of the value kept encoded as "$NEWLINE$"). A `hidden` property, and one
// whose name holds "PASSWORD" in any letter case, is also named in the
// package's MsiHiddenProperties, so that the installer's log masks it.
void QueueMsiProperty(const Text& name, const Text& value, bool hidden = false);
// Writes the queued properties into the package's Property table (every
// "'" of a value stored as "$QUOTE$"), first renewing the component codes
// once per new-instance request; the queue is emptied.
void ApplyQueuedMsiProperties(const Text& packagePath);
// Every Component row gets a new component code.
void RegenerateComponentIds(const Text& packagePath);
// The summary platform and the components' 64-bit bit for "Win32", "x64"
// or "ia64".
void SetPackagePlatform(const Text& packagePath, const Text& platform);
// The summary word count 8: elevated privileges not required.
void MarkPackageNoElevation(const Text& packagePath);
// The Shortcut and ProgId tables renamed by triples (directory key, name,
// description) and (old ProgId, new ProgId, description).
void RenameMsiShortcuts(const Text& packagePath, const TStringList& triples);
void RenameMsiProgIds(const Text& packagePath, const TStringList& triples);
// The installer's TempPackages values naming the product code removed.
void ClearTempPackages(const Text& productCode);
// The installed product's source list (per user and per machine) pointed
// at the package and media folders.
void UpdateMsiSourceList(const Text& productCode, const Text& packageFolder, const Text& mediaFolder,
                         const Text& mediaPackagePath, bool rewriteNet);
// The 32-character packed form of a braced GUID.
Text PackGuid(const Text& guid);
// Whether the machine is Arm64 (with `alsoWindows11`: and Windows 11).
bool IsArm64(bool alsoWindows11);
// The package that the edits for a new instance wrote; empty when none.
Text& TransformedPackagePath();

}  // namespace qiv
