/*
 * Holds the built-in statements as one constant table and finds a row by its command name. A row
 * ties the name to its role, handler, script-check rule and flags, so that the facts about a
 * statement are changed in one place. StatementTable gives the rows in table order, while
 * FindStatement goes through a hash index that it builds from the same rows at its first call.
 * Both lead to the same static objects, so a row pointer may be kept, as StatementLookups does. A
 * null handler is a normal value in a row and has to be tested for before a call.
 */
#include "executor/statement_table.h"

#include <iterator>
#include <unordered_map>

#include "executor/apply_changes.h"
#include "executor/archive_statements.h"
#include "executor/component_statements.h"
#include "executor/control_flow.h"
#include "executor/dialog_statements.h"
#include "executor/file_change_statements.h"
#include "executor/file_read_statements.h"
#include "executor/message_statements.h"
#include "executor/native_statements.h"
#include "executor/prompt_statements.h"
#include "executor/registry_statements.h"
#include "executor/file_compression.h"
#include "executor/games_statements.h"
#include "executor/install_state_statements.h"
#include "executor/run_ending.h"
#include "executor/run_statements.h"
#include "executor/script_statements.h"
#include "executor/search_statements.h"
#include "executor/restart_statements.h"
#include "executor/service_statements.h"
#include "executor/shell_system_statements.h"
#include "executor/shell_statements.h"
#include "executor/signature_statements.h"
#include "executor/sleep_statement.h"
#include "executor/variable_statements.h"
#include "executor/xml_statements.h"

namespace qiv {

namespace {

using enum StatementRole;
using enum ControlWord;

// The handler of a control-flow word's row.
template <ControlWord word>
constexpr StatementOutcome (*Flow)(ExecutorRun&) = RunControlWordOf<word>;

// The handler of a command that this build does not have yet.
constexpr StatementOutcome (*kNotBuilt)(ExecutorRun&) = nullptr;

// Gives the "Comment" and "Ignore" rows a handler that can be called, since a null one would mark
// them as kNotBuilt. It leaves the run untouched, and its Next lets the executor's loop go on.
// Advance steps over "Ignore" statements, yet one can still reach the dispatcher, because Advance
// takes the last statement as it is: with 5 statements and the index at 4, it steps to 5, the test
// 5 < 5 fails, and an "Ignore" there is not skipped. "Comment" is not part of that test at all, so
// an enabled comment is stepped onto like other statements.
StatementOutcome DoNothing(ExecutorRun&) { return StatementOutcome::Next; }

// One row a statement: name, role, handler (kNotBuilt: the error naming
// the command), script-check rule ({}: nothing to check), flags. A new
// built-in statement is one row, among the commands at its place in the
// chain's comparison order, with its handler in the file of its family.
constexpr StatementRow kStatements[] = {
    // The control-flow words.
    {u"Web Media Block",              ControlFlow, Flow<WebMediaBlock>,       CheckWebMediaBlock,      kSystemNeutral},
    {u"Return from Include Script",   ControlFlow, Flow<ReturnFromInclude>,   {},                      kSystemNeutral},
    {u"If",                           ControlFlow, Flow<If>,                  CheckCondition,          kSystemNeutral},
    {u"Else If",                      ControlFlow, Flow<ElseIf>,              CheckCondition,          kSystemNeutral},
    {u"While",                        ControlFlow, Flow<While>,               CheckCondition,          kSystemNeutral},
    {u"Until",                        ControlFlow, Flow<Until>,               CheckCondition,          kSystemNeutral},
    {u"Wend",                         ControlFlow, Flow<Wend>,                {},                      kSystemNeutral},
    {u"Repeat",                       ControlFlow, Flow<Repeat>,              {},                      kSystemNeutral},
    {u"For Each",                     ControlFlow, Flow<ForEach>,             CheckForEach,            kSystemNeutral},
    {u"Next",                         ControlFlow, Flow<Next>,                CheckNext,               kSystemNeutral},
    {u"Break",                        ControlFlow, Flow<Break>,               {},                      kSystemNeutral},
    {u"Continue",                     ControlFlow, Flow<Continue>,            {},                      kSystemNeutral},
    {u"Wizard Loop",                  ControlFlow, Flow<WizardLoop>,          {},                      kSystemNeutral},
    {u"GoTo Label",                   ControlFlow, Flow<GoToLabel>,           CheckGoToLabel,          kSystemNeutral},
    {u"End",                          ControlFlow, Flow<End>,                 {},                      kSystemNeutral},
    {u"Else",                         ControlFlow, Flow<Else>,                {},                      kSystemNeutral},
    // The command chain in its comparison order.
    {u"Create Group",                 Command,     kNotBuilt,                 {},                      0},
    {u"Create User",                  Command,     kNotBuilt,                 {},                      0},
    {u"Delete User",                  Command,     kNotBuilt,                 {},                      0},
    {u"Delete Group",                 Command,     kNotBuilt,                 {},                      0},
    {u"Create Media Center",          Command,     RunCreateMediaCenter,      {},                      0},
    {u"Delete Media Center",          Command,     RunDeleteMediaCenter,      {},                      0},
    {u"Create Games Explorer",        Command,     RunCreateGamesExplorer,    {},                      0},
    {u"Delete Games Explorer",        Command,     RunDeleteGamesExplorer,    {},                      0},
    {u"Create Share",                 Command,     kNotBuilt,                 {},                      0},
    {u"Set Access Control",           Command,     kNotBuilt,                 {},                      0},
    {u"Delete Share",                 Command,     kNotBuilt,                 {},                      0},
    {u"Check Process",                Command,     kNotBuilt,                 RequiresOutput(2),       0},
    {u"Check Computer",               Command,     RunCheckComputer,          RequiresOutput(2),       0},
    {u"System Restore",               Command,     kNotBuilt,                 CheckSystemRestore,      0},
    {u"Terminate Process",            Command,     kNotBuilt,                 MayOutput(2),            0},
    {u"Check Service",                Command,     kNotBuilt,                 RequiresOutput(3),       0},
    {u"Delete Registry",              Command,     RunDeleteRegistry,         {},                      0},
    {u"Is File Locked",               Command,     RunIsFileLocked,           RequiresOutput(2),       0},
    {u"Is MSI Setup Installed",       Command,     RunIsMsiSetupInstalled,    RequiresOutput(2),       0},
    {u"Is Native Setup Installed",    Command,     RunIsNativeSetupInstalled, RequiresOutput(2),       0},
    {u"Is Hotfix Installed",          Command,     RunIsHotfixInstalled,      RequiresOutput(2),       0},
    {u"Write Registry",               Command,     RunWriteRegistry,          {},                      kInstallation},
    {u"Create File Type",             Command,     RunCreateFileType,         {},                      kInstallation},
    {u"Advertised File Type",         Command,     RunAdvertisedFileType,     {},                      kInstallation},
    {u"Terminate Program",            Command,     kNotBuilt,                 {},                      0},
    {u"Create Folder",                Command,     RunCreateFolder,           {},                      kInstallation},
    {u"Create Shortcut",              Command,     kNotBuilt,                 {},                      kSharesNext | kInstallation},
    {u"Advertised Shortcut",          Command,     RunShortcutStatement,      {},                      kInstallation},
    {u"Copy/Move Local Files",        Command,     RunCopyMoveLocalFiles,     {},                      kInstallation},
    {u"Delete Files",                 Command,     RunDeleteFiles,            CheckDeleteFiles,        kInstallation},
    {u"Edit INI File",                Command,     RunEditIniFile,            {},                      kInstallation},
    {u"Edit XML File",                Command,     RunEditXmlFile,            {},                      0},
    {u"Set Environment",              Command,     RunSetEnvironment,         {},                      kInstallation},
    {u"Delete Scheduled Task",        Command,     kNotBuilt,                 {},                      0},
    {u"Schedule Task",                Command,     kNotBuilt,                 {},                      0},
    {u"Install Files",                Command,     RunInstallFiles,           CheckInstallFiles,       kInstallation},
    {u"Install Assembly",             Command,     RunInstallAssembly,        {},                      kInstallation},
    {u"Control Service",              Command,     RunControlService,         {},                      kInstallation},
    {u"Configure Service",            Command,     RunConfigureService,       {},                      kInstallation},
    {u"Accelerate Windows Installer", Command,     RunAccelerateWindowsInstaller, {},                      0},
    {u"Restart Applications",         Command,     RunRestartApplications,    MayOutput(5),            0},
    {u"Configure Service Failure",    Command,     RunConfigureServiceFailure, {},                      kInstallation},
    {u"Create ODBC DSN",              Command,     RunCreateOdbcDsn,          {},                      kInstallation},
    {u"Install ODBC Driver",          Command,     RunInstallOdbcDriver,      {},                      kInstallation},
    {u"Install Service",              Command,     RunInstallService,         {},                      kInstallation},
    {u"Generate Native Images",       Command,     RunGenerateNativeImages,   {},                      0},
    {u"Run .NET Installer Class",     Command,     RunDotNetInstallerClass,   {},                      0},
    {u"Register Assembly",            Command,     RunRegisterAssembly,       {},                      0},
    {u"Set 64 Bit Mode",              Command,     RunSet64BitMode,           {},                      0},
    {u"Transform Instance",           Command,     RunTransformInstance,      {},                      0},
    {u"Save Feature Selections",      Command,     RunSaveFeatureSelections,  {},                      0},
    {u"Load Feature Selections",      Command,     RunLoadFeatureSelections,  {},                      0},
    {u"Apply Changes",                Command,     kNotBuilt,                 MayOutput(2),            kSharesNext},
    {u"Apply Patch",                  Command,     RunApplyChanges,           MayOutput(1),            0},
    {u"Comment",                      Command,     DoNothing,                 {},                      kSystemNeutral},
    {u"Ignore",                       Command,     DoNothing,                 {},                      kSystemNeutral},
    {u"Get Environment",              Command,     RunGetEnvironment,         RequiresOutput(2),       kSystemNeutral},
    {u"Get String Length",            Command,     RunGetStringLength,        RequiresOutput(2),       kSystemNeutral},
    {u"Get String Position",          Command,     RunGetStringPosition,      RequiresOutput(1),       kSystemNeutral},
    {u"Match Regular Expression",     Command,     RunMatchRegularExpression, RequiresOutput(1),       kSystemNeutral},
    {u"Format String",                Command,     RunFormatString,           RequiresOutput(1),       kSystemNeutral},
    {u"Get IIS Site List",            Command,     kNotBuilt,                 RequiresOutput(1),       0},
    {u"Get IIS Site Index",           Command,     kNotBuilt,                 RequiresOutput(2),       0},
    {u"Get File Version",             Command,     RunGetFileVersion,         RequiresOutput(2),       0},
    {u"Get IIS Property",             Command,     kNotBuilt,                 RequiresOutput(1),       0},
    {u"Set IIS Property",             Command,     kNotBuilt,                 {},                      0},
    {u"Get Temporary File",           Command,     RunGetTemporaryFile,       RequiresOutput(1),       0},
    {u"Generate GUID",                Command,     RunGenerateGuid,           RequiresOutput(1),       kSystemNeutral},
    {u"Generate System ID",           Command,     kNotBuilt,                 RequiresOutput(1),       0},
    {u"Use Download Engine",          Command,     RunUseDownloadEngine,      {},                      0},
    {u"Set Variable",                 Command,     RunSetVariable,            CheckSetVariable,        kSystemNeutral},
    {u"Localization Variable",        Command,     RunLocalizationVariable,   RequiresOutput(1),       kSystemNeutral},
    {u"Does File/Folder Exist",       Command,     RunDoesFileFolderExist,    RequiresOutput(1),       0},
    {u"Run Program As",               Command,     RunRunProgramAs,           MayOutput(8),            0},
    {u"Extract 7Zip Archive",         Command,     RunExtract7ZipArchive,     MayOutput(3),            0},
    {u"Compress 7Zip Archive",        Command,     RunCompress7ZipArchive,    MayOutput(10),           0},
    {u"Delete 7Zip Archive",          Command,     RunDelete7ZipArchive,      MayOutput(4),            0},
    {u"Test 7Zip Archive",            Command,     RunTest7ZipArchive,        MayOutput(3),            0},
    {u"List 7Zip Archive",            Command,     RunList7ZipArchive,        MayOutput(3),            0},
    {u"Run Light Mode Setup",         Command,     RunRunLightModeSetup,      MayOutput(2),            0},
    {u"Run Program",                  Command,     RunRunProgram,             MayOutput(5),            0},
    {u"Prompt for Text",              Command,     RunPromptForText,          RequiresOutput(2),       0},
    {u"Read from Binary File",        Command,     RunReadFromBinaryFile,     CheckReadFromBinaryFile, 0},
    {u"Write to Binary File",         Command,     RunWriteToBinaryFile,      {},                      0},
    {u"Browse for Folder",            Command,     RunBrowseForFolder,        RequiresOutput(3),       0},
    {u"Browse for File",              Command,     RunBrowseForFile,          RequiresOutput(4),       0},
    {u"Run Script",                   Command,     RunScriptStatement,        MayOutput(6),            0},
    {u"Convert Path",                 Command,     RunConvertPath,            RequiresVariable(1),     kSystemNeutral},
    {u"Convert Case",                 Command,     RunConvertCase,            RequiresVariable(1),     kSystemNeutral},
    {u"Replace String",               Command,     RunReplaceString,          RequiresVariable(1),     kSystemNeutral},
    {u"Check Disk Space",             Command,     kNotBuilt,                 RequiresOutput(1),       0},
    {u"Delete Files Recursive",       Command,     RunDeleteFilesRecursive,   {},                      0},
    {u"Remove Directory",             Command,     RunRemoveDirectory,        {},                      0},
    {u"Find All Files",               Command,     RunFindAllFiles,           RequiresOutput(4),       0},
    {u"Find All Hotfixes",            Command,     RunFindAllHotfixes,        RequiresOutput(1),       0},
    {u"Extract Path",                 Command,     RunExtractPath,            RequiresVariable(1),     kSystemNeutral},
    {u"Get INI File Settings",        Command,     RunGetIniFileSettings,     RequiresOutput(1),       0},
    {u"Get XML File Settings",        Command,     RunGetXmlFileSettings,     RequiresOutput(1),       0},
    {u"Evaluate XPath Query",         Command,     RunEvaluateXPathQuery,     RequiresOutput(3),       0},
    {u"Create IIS Site",              Command,     kNotBuilt,                 {},                      0},
    {u"Create Virtual Folder",        Command,     kNotBuilt,                 {},                      0},
    {u"Delete IIS Site",              Command,     kNotBuilt,                 {},                      0},
    {u"Delete Virtual Folder",        Command,     kNotBuilt,                 {},                      0},
    {u"Control IIS Site",             Command,     kNotBuilt,                 {},                      0},
    {u"Remote Run Program",           Command,     RunRemoteRunProgram,       MayOutput(6),            0},
    {u"Find All Computers",           Command,     kNotBuilt,                 RequiresOutput(1),       0},
    {u"Find All Registry",            Command,     RunFindAllRegistry,        RequiresOutput(1),       0},
    {u"Read Registry",                Command,     kNotBuilt,                 CheckReadRegistry,       kSharesNext},
    {u"Check Registry",               Command,     RunCheckRegistry,          CheckReadRegistry,       0},
    {u"Get OS or SP Level",           Command,     kNotBuilt,                 RequiresOutput(1),       0},
    {u"Get System Settings",          Command,     kNotBuilt,                 RequiresOutput(1),       0},
    {u"Check File Version",           Command,     RunCheckFileVersion,       RequiresOutput(1),       0},
    {u"Parse String",                 Command,     RunParseString,            CheckParseString,        kSystemNeutral},
    {u"Read from Text File",          Command,     RunReadFromTextFile,       CheckReadFromTextFile,   0},
    {u"Write to Text File",           Command,     RunWriteToTextFile,        {},                      0},
    {u"Mathematics",                  Command,     RunMathematics,            CheckMathematics,        kSystemNeutral},
    {u"Verify Code Signature",        Command,     RunVerifyCodeSignature,    RequiresOutput(3),       0},
    {u"Get Folder Location",          Command,     kNotBuilt,                 RequiresOutput(1),       0},
    {u"Get Component Space",          Command,     RunGetComponentSpace,      RequiresOutput(2),       kSystemNeutral},
    {u"Get Component State",          Command,     RunGetComponentState,      RequiresOutput(2),       kSystemNeutral},
    {u"IIS Anonymous User",           Command,     kNotBuilt,                 RequiresOutput(1),       0},
    {u"Set Component State",          Command,     RunSetComponentState,      {},                      kSystemNeutral},
    {u"Set Component Space",          Command,     RunSetComponentSpace,      {},                      kSystemNeutral},
    {u"Set Component Choice",         Command,     RunSetComponentChoice,     {},                      kSystemNeutral},
    {u"Set Component Visibility",     Command,     RunSetComponentVisibility, {},                      kSystemNeutral},
    {u"Delete Component",             Command,     RunDeleteComponent,        {},                      kSystemNeutral},
    {u"Define Component",             Command,     RunDefineComponent,        {},                      kSystemNeutral},
    {u"Evaluate Expression",          Command,     RunEvaluateExpression,     CheckEvaluateExpression, kSystemNeutral},
    {u"Register Library",             Command,     RunRegisterLibrary,        MayOutput(3),            0},
    {u"System Tray",                  Command,     RunSystemTray,             {},                      0},
    {u"Get File Size",                Command,     RunGetFileSize,            CheckGetFileSize,        0},
    {u"Set File Attributes",          Command,     RunSetFileAttributes,      RequiresPath(1),         0},
    {u"Set File Compression",         Command,     RunSetFileCompression,     RequiresPath(1),         0},
    {u"Play Sound",                   Command,     RunPlaySound,              {},                      0},
    {u"Rename File/Folder",           Command,     RunRenameFileFolder,       {},                      0},
    {u"Sleep",                        Command,     RunSleep,                  {},                      0},
    {u"MessageBox",                   Command,     RunMessageBox,             MayOutput(5),            0},
    {u"Task Dialog",                  Command,     RunTaskDialog,             CheckTaskDialog,         0},
    {u"MessageBalloon",               Command,     RunMessageBalloon,         {},                      0},
    {u"Terminate Install",            Command,     RunTerminateInstall,       {},                      0},
    {u"Refresh Shell",                Command,     RunRefreshShell,           {},                      0},
    {u"Remove Assemblies",            Command,     RunRemoveAssemblies,       {},                      0},
    {u"Terminate with Exit Code",     Command,     RunTerminateWithExitCode,  {},                      0},
    {u"Reboot Computer",              Command,     RunRebootComputer,         {},                      0},
    {u"Reboot and Resume",            Command,     kNotBuilt,                 {},                      kSharesNext},
    {u"Reboot and Login",             Command,     RunRebootAndResume,        {},                      0},
    {u"Display Dialog",               Command,     RunDisplayDialog,          CheckDisplayDialog,      0},
    {u"Hide Dialog",                  Command,     RunHideDialog,             {},                      0},
    // Names that only the script check knows: they run nothing.
    {u"Label",                        CheckOnly,   nullptr,                   {},                      kSystemNeutral},
    {u"Halt Compilation",             CheckOnly,   nullptr,                   CheckHaltCompilation,    kSystemNeutral},
};

}  // namespace

// Returns a view, not a copy; the array is static and constant, so the span and pointers into it
// stay valid for the whole run of the program. A caller walking it meets null handlers in two
// kinds of row, which the role tells apart: Command rows marked kNotBuilt, and CheckOnly rows such
// as "Label". Position matters as well: each kSharesNext row has no handler of its own and stands
// directly before a row that has one, as "Create Shortcut" does before "Advertised Shortcut". A
// new row must not be put between such a pair, and the table must not be sorted by name.
std::span<const StatementRow> StatementTable() { return kStatements; }

// Finds rows of every role, so a result does not mean that the statement can be run: "Label" gives
// a CheckOnly row and "If" a ControlFlow row. The name has to be spelled as in the table, because
// nothing here folds case or trims spaces. Plug-in commands are not in this index; DispatchOf asks
// for them separately with IsPluginCommand and keeps both answers side by side. The returned
// pointer leads into the constant table and not into the index, and the caller neither owns nor
// frees it.
const StatementRow* FindStatement(TextView name) {
    // Keyed by the rows' own names, which live as long as the program.
    static const std::unordered_map<TextView, const StatementRow*> index = [] {
        // This body runs once, when FindStatement is first called; the language makes other
        // threads that arrive meanwhile wait for the finished map. Building it on demand also
        // means that a lookup made while other static objects are being initialised finds it
        // ready. Afterwards the map is const and calls only read it. Since it is never rebuilt, it
        // relies on the rows being constant: a table that could change at run time would need a
        // revision test like those in StatementLookups.
        std::unordered_map<TextView, const StatementRow*> rows;
        // Makes room for one element per row, so that the map does not rehash while it is being
        // filled. This affects speed only; the index would be the same without it.
        rows.reserve(std::size(kStatements));
        // The loop variable has to be a reference: with a copy, &row would be the address of a
        // temporary loop object and each stored pointer would dangle. emplace does not overwrite
        // an existing key, so if two rows had the same name, the first in table order would be
        // found here, while a walk over StatementTable would still meet both. Row names therefore
        // have to stay unique for the two ways of access to agree.
        for (const StatementRow& row : kStatements) rows.emplace(row.name, &row);
        // Handing the map over to the static does not affect the result, because its values point
        // at elements of kStatements and not at anything inside the map.
        return rows;
    }();
    // Uses find because the index is const and operator[] would need to insert a missing name. The
    // view passed in is only read during the call and is not stored, so the caller's text may
    // change or go away afterwards; DispatchOf keeps its own copy of the command for its later
    // comparison.
    const auto found = index.find(name);
    // Null means that the table has no such name, which differs from a row whose handler is null.
    // "Create Group" gives a row with a null handler, so its role, rule and flags can still be
    // read, while a name missing from the table gives no row at all. Callers therefore need two
    // tests in this order: first the row pointer, then its handler. An unknown name is not an
    // error here; DispatchOf keeps the null like another answer and does not search again until
    // the command or the plug-in names change.
    return found == index.end() ? nullptr : found->second;
}

}  // namespace qiv
