// The instance bootstrap: in which situation the setup was started (first
// installation, maintenance of the installed product, upgrade of an older
// revision, a new instance), answered from the instance record
// "instance.dat" beside the program, the engine cache and Windows
// Installer, and published in the predefined variables PRODUCTCODE,
// REVISIONCODE, UNINSTALLLINK, ENGINECACHE, DATADIR, NEEDSUPGRADE,
// MAINTENANCE, NATIVE_OLDLOG, RECOMMENDEDUPGRADE (tag "Bootstrap"),
// TARGETDIR, STARTMENU, ALLUSERS on a first installation, and NEWINSTANCE
// (tag "Initialization"). It also loads the saved selection, install
// parameters and shortcut records of an installed product. An instance
// record whose product code, cache name or title is not a single path
// component is refused, with a line in the setup log, and counts as none.
// The machine is reached only through the executor's platform table.
// Portable: includes no OS header.
#pragma once

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// The values the bootstrap keeps for the rest of the run.
struct BootstrapValues {
    // The default installation folder: DefaultInstallRoot + SetupTitle + "\".
    Text DefaultTargetDir;
    // MediaFolder as the bootstrap leaves it.
    Text SavedMediaFolder;
    // StartMediaFolder, kept for web media.
    Text WebMediaSourceFolder;
    // The shortcut records of the installed product (its ".lnk" file).
    TStringList ShortcutRecords;
};

// The values of this process.
BootstrapValues& BootstrapState();

// Runs the bootstrap for the setup's package `packagePath` (its ".msi"
// path in the support folder, whose file title names the state file).
void Bootstrap(const Text& packagePath);

// Reads the UTF-8 lines of `path` into `list` (replacing its content).
void LoadTextLines(const Text& path, TStringList& list);

}  // namespace qiv
