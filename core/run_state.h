// Process-wide state of an engine run that is not part of the script
// model: what the command line asked for, the engine's folders, the run's
// mode and exit code. Filled by the start-up road on the main thread before
// any worker starts; later writes happen on the main thread only.
// Portable: includes no OS header.
#pragma once

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

struct RunState {
    // Command line and run switches.
    Text CommandLineTail;
    bool SilentMode = false;
    Text GpoPath;
    Text SfxPath;
    Text LogFileName;
    Text MaintenanceFolderOverride;
    TStringList CmdLineOverrides;    // NAME=VALUE: upper-cased name line, then value line
    TStringList CmdLineOverridesEx;  // NAME:VALUE, the same layout

    // Engine folders, each with a trailing backslash.
    Text ExeFolder;            // folder of the program file
    Text SetupBaseName;        // program file name without folder and extension
    Text TempBaseDir;          // the user's temporary folder, long form
    Text ResourceArchivePath;  // ExeFolder + SetupBaseName + ".res"
    Text SupportDir;           // the per-run support folder; empty until created
    Text MediaFolder;          // ExeFolder + "data\"
    Text StartMediaFolder;     // MediaFolder as the start-up set it

    // The engine-cache subfolder of the installed product that a patch
    // setup (media kind 3) works on, in place of SetupCacheName; set by the
    // patch start-up of the executor.
    Text PatchCacheName;

    // #CLOAK_DIALOG_LOADER# is "TRUE": no splash, no preparing window,
    // message boxes without owner.
    bool CloakDialogLoader = false;
    // Set by the executor when another instance of the same setup holds the
    // single-instance marker: the process then ends at once with exit code 0.
    bool AnotherInstanceRunning = false;

    // "Win32", "x64" or "ia64"; every value but "Win32" is 64-bit mode.
    Text PlatformName = u"Win32";

    // "Transform Instance" asked for a new instance of the product: the next
    // edit of the Windows Installer package renews its component codes once
    // (then ComponentIdsRegenerated) and writes the new product and package
    // codes into it.
    bool NewInstanceRequested = false;
    bool ComponentIdsRegenerated = false;

    int ExitCode = 0;

    // The language of the run (script variable LANGUAGE); parameters are
    // translated only while it is not empty.
    Text CurrentLanguage;
    // Set while the executor's start section collects the command headers
    // of all statements: a missing header is then no error.
    bool CommandHeaderPrepass = false;
    // The translation lists, loaded when the language changes: the setup's
    // own list (its ".mtx" file: statement GUID lines), the source texts
    // ("translations.Original") and the texts of the language
    // ("translations." + language), line for line.
    TStringList TranslationMapList;  // "translations.Map"
    TStringList TranslationSetupList;
    TStringList TranslationOriginalList;
    TStringList TranslationLanguageList;

    // Filled by the script check before the first statement: the upper-cased
    // name of every Label statement (the executor rebuilds it with the
    // statement indexes), and one line per statement, "FALSE" for an
    // installation statement that has not run yet, "SKIP" for every other
    // (an installation statement sets its line to "TRUE" when it runs).
    TStringList LabelTable;
    TStringList InstallStatementFlags;
};

// The one run of this process.
RunState& Run();

}  // namespace qiv
