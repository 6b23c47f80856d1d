// Setter tags: the texts that name the source of every script-variable
// write. Only the two inject tags change what a write does (they may write
// a variable that the command line fixed, see SetVariableChecked); every
// other tag is passed along unchanged and only names the writer.
// Portable: includes no OS header.
#pragma once

#include "core/text.h"

namespace qiv {

// The script check: predefined variables and declared output variables.
inline constexpr TextView kTagCompilation = u"Compilation";
// The executor's start section; "Initialization" also the instance
// bootstrap and the executor's loop head.
inline constexpr TextView kTagPreInitialization = u"Pre-Initialization";
inline constexpr TextView kTagInitialization = u"Initialization";
// The executor's start section, writing the NAME=VALUE and NAME:VALUE
// command-line pairs. Compared exactly (letter case counts).
inline constexpr TextView kTagInjectOverride = u"Inject Override Command Line";
inline constexpr TextView kTagInjectOverrideEx = u"Inject Override Command Line Ex";

// A statement writing its result variables tags the write with its command
// name followed by this suffix (see ActionTag).
inline constexpr TextView kTagActionSuffix = u" Action";

// Set Variable passing a value on to a second variable.
inline constexpr TextView kTagSetVariableTrickle = u"Set Variable Trickle";

// Cancel protocol and the statements that notice a cancel while they wait.
inline constexpr TextView kTagCancelState = u"Cancel State";
inline constexpr TextView kTagCancelAtPlugInTime = u"Cancel at Plug-In Time";
inline constexpr TextView kTagCancelAtFindHotfixesTime = u"Cancel at Find-Hotfixes Time";
inline constexpr TextView kTagCancelAtRestartManagerTime = u"Cancel at Restart Manager Time";
inline constexpr TextView kTagCancelAtRunAsTime = u"Cancel at Run-As Time";
inline constexpr TextView kTagCancelAtRunProgramTime = u"Cancel at Run-Program Time";
inline constexpr TextView kTagCancelAtExtract7ZipTime = u"Cancel at Extract-7Zip Time";
inline constexpr TextView kTagCancelAtCompress7ZipTime = u"Cancel at Compress-7Zip Time";
inline constexpr TextView kTagCancelAtDelete7ZipTime = u"Cancel at Delete-7Zip Time";
inline constexpr TextView kTagCancelAtLightModeTime = u"Cancel at Light-Mode Time";
inline constexpr TextView kTagCancelAtFindFilesTime = u"Cancel at Find-Files Time";

// The executor, when an OVERRIDECACHE folder cannot be used.
inline constexpr TextView kTagFailedCacheOverride = u"Failed Cache Override";
// Web media handling.
inline constexpr TextView kTagWeblockAbort = u"Weblock Abort";

// Installation-state statements.
inline constexpr TextView kTagIsFileLocked = u"Is File Locked";
inline constexpr TextView kTagMsiQueryProductState = u"MsiQueryProductState";
inline constexpr TextView kTagNativeQueryProductState = u"NativeQueryProductState";

// Apply Changes and Apply Patch.
inline constexpr TextView kTagNativeForeignLogProcessor = u"Native Foreign Log Processor";

// The dialog statements.
inline constexpr TextView kTagDisplayDialog = u"Display Dialog";
inline constexpr TextView kTagHideDialog = u"Hide Dialog";

// The instance bootstrap and the setup state file reader.
inline constexpr TextView kTagBootstrap = u"Bootstrap";
inline constexpr TextView kTagLoadComponents = u"LoadComponents";

// Media acquisition.
inline constexpr TextView kTagGrabMediaExExtractFailureCancelTrickle =
    u"GrabMediaEx Extract Failure Cancel Trickle";
inline constexpr TextView kTagCancelAtDeferredExtractionTime = u"Cancel at Deferred Extraction Time";

// The native installation engine.
inline constexpr TextView kTagNativeEngineSourceAcquisition = u"Native Engine Source Acquisition";
inline constexpr TextView kTagNativeSpooler = u"Native Spooler";
inline constexpr TextView kTagNativeErrorProcessor = u"Native Error Processor";
inline constexpr TextView kTagNativeOverwriteProcessor = u"Native Overwrite Processor";
inline constexpr TextView kTagCancelAtNativeEngineTime = u"Cancel at Native Engine Time";

// The wizard dialog runtime tags a control's write with the control event
// that made it.
inline constexpr TextView kTagEdit1Change = u"Edit1Change";
inline constexpr TextView kTagCheckBox1Click = u"CheckBox1Click";
inline constexpr TextView kTagRadioButton1Click = u"RadioButton1Click";
inline constexpr TextView kTagListBox1Click = u"ListBox1Click";
inline constexpr TextView kTagComboBox1Click = u"ComboBox1Click";
inline constexpr TextView kTagComboBox1Change = u"ComboBox1Change";
inline constexpr TextView kTagMaskEdit1Change = u"MaskEdit1Change";
inline constexpr TextView kTagTrackBar1Change = u"TrackBar1Change";
inline constexpr TextView kTagCheckListBox1ClickCheck = u"CheckListBox1ClickCheck";
inline constexpr TextView kTagTreeView1Change = u"TreeView1Change";
inline constexpr TextView kTagFileListBox1Change = u"FileListBox1Change";
inline constexpr TextView kTagDirectoryListBox1Change = u"DirectoryListBox1Change";
inline constexpr TextView kTagDriveComboBox1Change = u"DriveComboBox1Change";
inline constexpr TextView kTagPTShellTree1Change = u"PTShellTree1Change";
inline constexpr TextView kTagPTShellList1Change = u"PTShellList1Change";
inline constexpr TextView kTagPTShellList1FolderChanged = u"PTShellList1FolderChanged";
inline constexpr TextView kTagPTShellCombo1Change = u"PTShellCombo1Change";
inline constexpr TextView kTagMemo1Change = u"Memo1Change";
inline constexpr TextView kTagRichEdit1Change = u"RichEdit1Change";
inline constexpr TextView kTagSetCustomDirectoryEditText = u"SetCustomDirectoryEditText";
inline constexpr TextView kTagShowDesign = u"ShowDesign";

// The tag of a statement's own writes: its command name followed by
// " Action", e.g. "Set Variable Action".
inline Text ActionTag(TextView commandName) {
    Text tag(commandName);
    tag.append(kTagActionSuffix);
    return tag;
}

}  // namespace qiv
