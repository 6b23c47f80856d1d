/*
 * Runs one installer job, an install, a removal or a patch, on a worker thread while the calling
 * thread keeps handling messages. RunMsiOperation fills the shared MsiJob, resets the script
 * variables that serve as finished and cancelled flags, starts TMSIThread and pumps until the
 * finished flag reads TRUE. The thread readies the folders, the hand-off file and the package,
 * builds the property line, calls the installer and leaves the outcome in the job. RunMsiOperation
 * turns that outcome into its answer. There is a single job object, so runs must follow one
 * another and never overlap.
 */
#include "engines/msi_run.h"

#include <algorithm>
#include <string>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/script_model.h"
#include "core/setup_log.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "engines/msi_api.h"
#include "engines/msi_package.h"
#include "engines/msi_ui.h"
#include "system/shell_pinning.h"

namespace qiv {

namespace {

constexpr TextView kWindowsInstaller = u"Windows Installer";
// Closes an entry of the hand-off file, after the line with its name and the line with its value.
constexpr TextView kEntryEnd = u"$ex";
// The same length for every value, so the log does not show how long a hidden one is.
constexpr TextView kMasked = u"********";

bool HasExtension(const Text& path, TextView extension) {
    // Looks at the file name alone, so the dot in "C:\v1.2\setup" is not taken for an extension.
    // `extension` is given with its dot.
    const Text name = ExtractFileName(path);
    const size_t dot = name.rfind(u'.');
    return dot != Text::npos && TextEqual(TextView(name).substr(dot), extension, true);
}

// Compares exactly: "true" or "1" does not count here, unlike where TextToBoolean is used.
bool ExactlyTrue(TextView name) { return GetVariable(name) == u"TRUE"; }
bool Cancelled() { return GetVariable(u"QUAV_thCancelled") == u"TRUE"; }

void Progress(const Text& text, int64_t position) {
    // The position runs from 0 to 100. Without a SetProgress entry the call does nothing.
    MsiRunFunctions& system = MsiRunSystem();
    if (system.SetProgress) system.SetProgress(text, position, 100, 0);
}

// The short form of `folder` (with a trailing backslash); `needsQuotes`
// when there is none or it still holds a blank.
Text ShortFolder(const Text& folder, bool& needsQuotes) {
    const Text shortForm = MsiRunSystem().ShortPathName ? MsiRunSystem().ShortPathName(folder) : Text();
    // Without a short form the folder comes back just as it was given, with no backslash added.
    if (shortForm.empty()) {
        needsQuotes = true;
        return folder;
    }
    // The flag is only ever raised here, never lowered, so several folders can share one.
    // RunMsiOperation clears both flags before a run.
    if (shortForm.find(u' ') != Text::npos) needsQuotes = true;
    return IncludeBackslash(shortForm);
}

// Reads "name,value,name,value": names sit at even positions, values at odd ones.
TStringList Pairs(const Text& commaText) {
    TStringList list;
    list.SetCommaText(commaText);
    return list;
}

bool IsHiddenName(const Text& name, const TStringList& hiddenNames) {
    // The same rule QueueMsiProperty applies, so such a name is masked even when no list mentions
    // it.
    if (UpperCase(name).find(u"PASSWORD") != Text::npos) return true;
    for (int i = 0; i < hiddenNames.Count(); ++i)
        if (TextEqual(hiddenNames[i], name, true)) return true;
    return false;
}

// The names the package lists in its MsiHiddenProperties property (split
// at ";"), read through the installer; none when the package cannot be read.
TStringList PackageHiddenProperties(const Text& packagePath) {
    TStringList names;
    MsiApiFunctions& msi = MsiApi();
    // These entries are needed to read the property; ViewClose is tested on its own further down
    // because the reading works without it.
    if (!msi.OpenDatabase || !msi.DatabaseOpenView || !msi.ViewExecute || !msi.ViewFetch || !msi.RecordGetString)
        return names;
    UniqueMsiHandle database;
    // Read-only, since the package is merely looked at here. Each early return leaves the open
    // handles to their owners, which release them.
    if (msi.OpenDatabase(packagePath, kMsiDbReadOnly, database.Out()) != kMsiSuccess) return names;
    UniqueMsiHandle view;
    if (msi.DatabaseOpenView(database.Get(),
                             u"SELECT `Value` FROM `Property` WHERE `Property`='MsiHiddenProperties'",
                             view.Out()) != kMsiSuccess ||
        msi.ViewExecute(view.Get(), 0) != kMsiSuccess)
        return names;
    UniqueMsiHandle record;
    Text value;
    if (msi.ViewFetch(view.Get(), record.Out()) == kMsiSuccess) msi.RecordGetString(record.Get(), 1, value);
    if (msi.ViewClose) msi.ViewClose(view.Get());
    size_t start = 0;
    // "A;;B" gives A and B, as empty parts are skipped. Without a further ";" the end becomes the
    // size of the text and `start` passes it, which ends the loop; an empty value ends after one
    // round.
    while (start <= value.size()) {
        const size_t end = std::min(value.find(u';', start), value.size());
        if (end > start) names.Add(value.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace

// Has to be set before RunMsiOperation, which copies it into the job as the patch source folder.
Text& MsiSourceFolder() {
    static Text folder;
    return folder;
}

// Shared by the starting thread and the worker. RunMsiOperation sets the inputs before the thread
// starts and reads the outcome after it has ended; the worker records failures, error text and the
// need to reboot under job.lock.
MsiJobState& MsiJob() {
    static MsiJobState job;
    return job;
}

// Names that a script variable must not carry into the hand-off file; BuildHandOffLines drops
// them. The spellings mix letter cases, so they are compared through IsReservedMsiProperty, not by
// plain equality. The list is built once, on first use.
const TStringList& ReservedMsiProperties() {
    static const TStringList list = [] {
        TStringList names;
        names.SetCommaText(
            u"MSIFASTINSTALL,MSIINSTALLPERUSER,MSIDISABLEEEUI,MSIUNINSTALLSUPERSEDEDCOMPONENTS,"
            u"MSIRESTARTMANAGERCONTROL,MSIARPSETTINGSIDENTIFIER,MsiLogging,MsiLogFileLocation,"
            u"MsiSystemRebootPending,MsiRunningElevated,MsiRestartManagerSessionKey,MSIDISABLERMRESTART,"
            u"MSIRMSHUTDOWN,MSIUSEREALADMINDETECTION,MinorUpdateTargetRTM,MSIDISABLELUAPATCHING,"
            u"MSIENFORCEUPGRADECOMPONENTRULES,MSIPATCHREMOVE,MsiPatchRemovalList,MsiUISourceResOnly,"
            u"MsiUIHideCancel,MsiUIProgressOnly,ACTION,ALLUSERS,ARPAUTHORIZEDCDFPREFIX,ARPCOMMENTS,ARPCONTACT,"
            u"ARPINSTALLLOCATION,ARPNOMODIFY,ARPNOREMOVE,ARPNOREPAIR,ARPPRODUCTICON,ARPREADME,ARPSIZE,"
            u"ARPSYSTEMCOMPONENT,ARPURLINFOABOUT,ARPURLUPDATEINFO,AVAILABLEFREEREG,CCP_DRIVE,DEFAULTUIFONT,"
            u"DISABLEADVTSHORTCUTS,DISABLEMEDIA,DISABLEROLLBACK,EXECUTEACTION,EXECUTEMODE,FASTOEM,INSTALLLEVEL,"
            u"LIMITUI,LOGACTION,MEDIAPACKAGEPATH,MSINODISABLEMEDIA,PRIMARYFOLDER,PRIVILEGED,PROMPTROLLBACKCOST,"
            u"REBOOT,REBOOTPROMPT,ROOTDRIVE,SEQUENCE,SHORTFILENAMES,TRANSFORMS,TRANSFORMSATSOURCE,"
            u"TRANSFORMSSECURE,DATE,TIME,ADDDEFAULT,ADDLOCAL,ADDSOURCE,ADVERTISE,COMPADDLOCAL,COMPADDSOURCE,"
            u"FILEADDDEFAULT,FILEADDLOCAL,FILEADDSOURCE,PATCH,REINSTALL,REINSTALLMODE,REMOVE,ALPHA,BORDERSIDE,"
            u"BORDERTOP,CAPTIONHEIGHT,COLORBITS,INTEL,INTEL64,MSIAMD64,PHYSICALMEMORY,SCREENX,SCREENY,"
            u"TEXTHEIGHT,VIRTUALMEMORY,AFTERREBOOT,COSTINGCOMPLETE,INSTALLED,MSICHECKCRCS,MSIUIHIDECANCEL,"
            u"MSIUIPROGRESSONLY,MSIUISOURCERESONLY,NOCOMPANYNAME,NOUSERNAME,OUTOFDISKSPACE,OUTOFNORBDISKSPACE,"
            u"PRESELECTED,PRIMARYVOLUMEPATH,PRIMARYVOLUMESPACEAVAILABLE,PRIMARYVOLUMESPACEREMAINING,"
            u"PRIMARYVOLUMESPACEREQUIRED,PRODUCTLANGUAGE,REPLACEINUSEFILES,RESUME,ROLLBACKDISABLED,UILEVEL,"
            u"UPDATESTARTED,UPGRADINGPRODUCTCODE,VERSIONMSI,ADMINPROPERTIES,COMPANYNAME,LOGONUSER,"
            u"MSIHIDDENPROPERTIES,PIDKEY,PRODUCTID,USERLANGUAGEID,USERNAME,USERSID,ADMINTOOLSFOLDER,"
            u"APPDATAFOLDER,COMMONAPPDATAFOLDER,COMMONFILES64FOLDER,COMMONFILESFOLDER,DESKTOPFOLDER,"
            u"FAVORITESFOLDER,FONTSFOLDER,LOCALAPPDATAFOLDER,MYPICTURESFOLDER,PERSONALFOLDER,"
            u"PROGRAMFILES64FOLDER,PROGRAMFILESFOLDER,PROGRAMMENUFOLDER,SENDTOFOLDER,STARTMENUFOLDER,"
            u"STARTUPFOLDER,SYSTEM16FOLDER,SYSTEM64FOLDER,SYSTEMFOLDER,TEMPFOLDER,TEMPLATEFOLDER,WINDOWSFOLDER,"
            u"WINDOWSVOLUME,PATCHNEWPACKAGECODE,PATCHNEWSUMMARYCOMMENTS,PATCHNEWSUMMARYSUBJECT,ARPHELPLINK,"
            u"ARPHELPTELEPHONE,DISKPROMPT,ISADMINPACKAGE,LEFTUNI,MANUFACTURER,MediaSourceDir,MSIINSTANCEGUID,"
            u"MSINEWINSTANCE,PIDTEMPLATE,PRODUCTCODE,PRODUCTNAME,PRODUCTSTATE,PRODUCTVERSION,UPGRADECODE,"
            u"ADMINUSER,COMPUTERNAME,MSINTPRODUCTTYPE,MSINTSUITEBACKOFFICE,MSINTSUITEDATACENTER,"
            u"MSINTSUITEENTERPRISE,MSINTSUITESMALLBUSINESS,MSINTSUITESMALLBUSINESSRESTRICTED,MSINTSUITEWEBSERVER,"
            u"MSINTSUITEPERSONAL,MSINETASSEMBLYSUPPORT,MSIWIN32ASSEMBLYSUPPORT,OLEADVTSUPPORT,"
            u"REDIRECTEDDLLSUPORT,REMOTEADMINTS,SERVICEPACKLEVEL,SERVICEPACKLEVELMINOR,SHAREDWINDOWS,"
            u"SHELLADVTSUPPORT,SYSTEMLANGUAGEID,TERMINALSERVER,TTCSUPPORT,VERSION9X,VERSIONDATABASE,VERSIONNT,"
            u"VERSIONNT64,WINDOWSBUILD,ORIGINALDATABASE,SourceDir,SRCDIR,CLEANUPUNINSTALLROLLBACK,"
            u"CLIENTPROCESSID,CLIENTUILEVEL,CURRENTDIRECTORY,DATABASE,SUPPORTDIR,PACKAGECODE,"
            u"PACKAGECODECHANGING,SOURCEDIRPRODUCT");
        return names;
    }();
    return list;
}

bool IsReservedMsiProperty(const Text& name) {
    const TStringList& list = ReservedMsiProperties();
    for (int i = 0; i < list.Count(); ++i)
        if (TextEqual(list[i], name, true)) return true;
    return false;
}

Text MsiErrorText(uint32_t code) {
    // "Access denied.\r\n" becomes "Access denied": line ends, blanks and dots go from the end.
    // Without a system text the answer is empty, and Execute falls back on other messages.
    Text text = MsiRunSystem().SystemErrorText ? MsiRunSystem().SystemErrorText(code) : Text();
    while (!text.empty() && (text.back() <= u' ' || text.back() == u'.')) text.pop_back();
    return text;
}

// True means stop, false means call the installer again. Any code other than "another installation
// is running" stops at once.
bool RetryWhileInstallerBusy(uint32_t code) {
    if (code != kMsiInstallAlreadyRunning) return true;
    Text& dots = MsiJob().Dots;
    // The dots cycle through one, two and three and then start again at one, so the waiting shows
    // as movement.
    dots = dots.size() >= 3 ? Text(u".") : dots + u".";
    Progress(Text(kWindowsInstaller) + dots, 100);
    if (MsiRunSystem().Sleep) MsiRunSystem().Sleep(kMsiBusyPauseMs);
    // A cancel during the wait stops the loop with the busy code still in hand, which HandleCode
    // then records as a failure. Otherwise the number of rounds has no limit.
    return Cancelled();
}

// The token ends with a blank, so tokens can be strung together. An unquoted value goes in
// unchanged; the caller must know that it holds no blank.
Text MsiValueToken(TextView name, TextView value, bool quoted) {
    if (!quoted) return Text(name) + u"=" + Text(value) + u" ";
    // A double quote inside the value is doubled: it cannot end the value
    // and start further properties.
    Text inner;
    // The value a"b comes out as NAME="a""b".
    for (char16_t c : value) {
        inner += c;
        if (c == u'"') inner += u'"';
    }
    return Text(name) + u"=\"" + inner + u"\" ";
}

Text BuildMsiPropertyLine(const MsiJobState& job, bool installed, bool advertisedInstance, uint32_t windowsMajor) {
    // An empty ALLUSERS asks for a per-user installation. It is written out rather than left off,
    // which overrides a value set in the package.
    const Text allUsers = ExactlyTrue(u"ALLUSERS") ? Text(u"ALLUSERS=1 ") : Text(u"ALLUSERS=\"\" ");
    Text line = allUsers;
    if (ExactlyTrue(u"QUAV_DISABLE_ROLLBACK")) line += u"DISABLEROLLBACK=1 ";
    if (ExactlyTrue(u"QUAV_DISABLE_VISTA_RESTART_MANAGER")) line += u"MSIRESTARTMANAGERCONTROL=Disable ";

    // A patch returns from this block, so the install, advertise and removal cases below do not
    // concern it.
    if (job.Patch) {
        line = u"ADDLOCAL=ALL " + line;
        const Text& source = job.PatchSourceFolder;
        // On major version 5 the folder itself decides, by holding a blank. Later versions go by
        // the flag ShortFolder raised.
        const bool quoted =
            windowsMajor == 5 ? source.find(u' ') != Text::npos : job.NeedsQuotes2;
        line += MsiValueToken(u"SRCDIR", source, quoted);
        line += MsiValueToken(u"SRCDIREX", source, quoted);
        return line;
    }
    // The media folder comes first in the list. If either folder needs quotes, the whole list is
    // quoted as one value.
    Text sourceList = job.MediaFolder + u";" + job.PackageFolder;
    // With an empty name the token is ="media;package" and a blank. Cutting the first character
    // drops the equals sign, and the next line drops the blank.
    if (job.NeedsQuotes1 || job.NeedsQuotes2) sourceList = MsiValueToken(u"", sourceList, true).substr(1);
    if (!sourceList.empty() && sourceList.back() == u' ') sourceList.pop_back();
    // REBOOT=R keeps the installer from restarting the machine itself; the need for a restart
    // comes back as a return code that HandleCode notes.
    const Text sources = MsiValueToken(u"SRCDIR", job.MediaFolder, job.NeedsQuotes2) + u"SOURCELIST=" + sourceList +
                         u" " + MsiValueToken(u"MEDIAPACKAGEPATH", job.MediaPackagePath, job.NeedsQuotes2) +
                         u"REBOOT=R ";
    if (job.Install) {
        // Hides the package's own entry in the list of installed programs and disables its remove,
        // change and repair actions.
        line += u"ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 ";
        // Quoted in any case, because this path does not go through ShortFolder and may hold
        // blanks.
        line += MsiValueToken(u"ARPINSTALLLOCATION", job.InstallLocation, true);
        Text front;
        // A product already there is reinstalled, where "v" in vomus makes the installer run from
        // the new package and cache it again. If it was only advertised before, its features are
        // added locally instead. A product not there is either advertised or installed in full.
        if (installed)
            front = advertisedInstance ? Text(u"ADDLOCAL=ALL ") + MsiValueToken(u"ADVERTISE", u"", true)
                                       : Text(u"REINSTALL=ALL REINSTALLMODE=vomus ");
        else
            front = job.Advertise ? u"ADVERTISE=ALL " : u"ADDLOCAL=ALL ";
        return front + line + sources;
    }
    // REMOVE and ALLUSERS appear twice with the same value each time, so it makes no difference
    // which of the two the installer takes.
    return u"REMOVE=ALL " + line + allUsers + u"REMOVE=ALL " + sources;
}

Text MaskedPairs(const Text& commaText, const TStringList& hiddenNames) {
    TStringList pairs = Pairs(commaText);
    TStringList out;
    for (int i = 0; i < pairs.Count(); ++i) {
        // "DB_PASSWORD,abc,SIZE,5" becomes "DB_PASSWORD,********,SIZE,5". A value's name stands
        // one position before it; the parity test comes first, so position 0 never looks at
        // position -1.
        const bool value = i % 2 == 1;
        out.Add(value && IsHiddenName(pairs[i - 1], hiddenNames) ? Text(kMasked) : pairs[i]);
    }
    return out.CommaText();
}

std::vector<Text> BuildHandOffLines(const MsiJobState& job) {
    MsiRunFunctions& system = MsiRunSystem();
    // The first entry is started by hand: its name is already in the list, and both branches below
    // add the value and the end mark.
    std::vector<Text> lines{u"SourceDir"};
    const auto entry = [&lines](const Text& name, const Text& value) {
        lines.push_back(name);
        lines.push_back(value);
        lines.push_back(Text(kEntryEnd));
    };
    if (job.Patch) {
        lines.push_back(job.PatchSourceFolder);
        lines.push_back(Text(kEntryEnd));
        entry(u"SRCDIREX", job.PatchSourceFolder);
    } else {
        lines.push_back(job.MediaFolder);
        lines.push_back(Text(kEntryEnd));
        entry(u"MEDIAPACKAGEPATH", job.MediaPackagePath);
    }
    const bool removal = !job.Install && !job.Patch;
    const TStringList properties = Pairs(job.PropertiesText);
    // Goes by whole pairs; a last name without a value is left out.
    for (int i = 0; i + 1 < properties.Count(); i += 2) {
        Text value = ExpandPath(properties[i + 1]);
        // On a removal, a value with a drive that exists neither as a file nor as a folder gives
        // way to the media folder. A path from the time of the install may be gone by then.
        if (removal && !DrivePart(value).empty() && !system.FileExists(value) && !system.FolderExists(value))
            value = job.MediaFolder;
        entry(properties[i], value);
    }
    const TStringList variables = Pairs(job.VariablesText);
    MsiUiState& ui = MsiUi();
    for (int i = 0; i + 1 < variables.Count(); i += 2) {
        const Text& name = variables[i];
        const Text value = ExpandPath(variables[i + 1]);
        const Text upper = UpperCase(name);
        // Besides building lines, this loop sets the silent mode and the title of the message
        // handling. It therefore has to run before the installer can send messages.
        if (upper == u"SILENT") ui.Silent = UpperCase(value) == u"TRUE";
        if (upper == u"TITLE") ui.Title = value;
        // The reserved names are held back from the variables only; the properties above are
        // written without this test.
        if (!IsReservedMsiProperty(name)) entry(name, value);
    }
    return lines;
}

std::vector<Text> BuildApplyingChangesBlock(const MsiJobState& job, const Text& caption, const Text& now) {
    // Only the two lists of pairs are masked, so job.HiddenNames must be complete before this is
    // called. The closing empty lines set the block apart from what the installer logs after it.
    return {u"=== " + caption + u": Applying Changes @" + now + u" ===",
            u"",
            u"*** Variables ***",
            MaskedPairs(job.VariablesText, job.HiddenNames),
            u"",
            u"*** Properties ***",
            MaskedPairs(job.PropertiesText, job.HiddenNames),
            u"",
            u"*** MSI Database ***",
            job.PackagePath,
            u"",
            u"*** GUID ***",
            job.ProductCode,
            u"",
            u"*** Data Directory ***",
            job.MediaFolder,
            u"",
            u"*** Media Directory ***",
            job.MediaPackagePath,
            u"",
            u"*** MSI Directory ***",
            job.PackageFolder,
            u"",
            u""};
}

bool IsAdvertisedInstance(bool advertise) {
    // A run that advertises is not asked about an earlier advertisement.
    if (advertise) return false;
    MsiRunFunctions& system = MsiRunSystem();
    if (!system.EngineCacheFolder || !system.FolderExists) return false;
    // ALLUSERS that is not a Boolean text counts as per user.
    const Text cache = system.EngineCacheFolder(TextToBoolean(GetVariable(u"ALLUSERS")));
    // The folder "__ad" in the setup's cache folder marks an instance that was only advertised. No
    // separator is added, so the cache path has to end in a backslash.
    return system.FolderExists(cache + Script().SetupCacheName + u"\\__ad");
}

Text GetCurrentUserName() { return MsiRunSystem().UserName ? MsiRunSystem().UserName() : Text(); }

void TMSIThread::ShortcutStep(bool afterRun, const TStringList* pins) {
    MsiRunFunctions& system = MsiRunSystem();
    if (!system.ShortcutJobs) return;
    const TStringList empty;
    // Pins of an earlier install are handed over only before the run. Without `pins`, the current
    // setup's own list is used.
    const TStringList& earlier = afterRun ? empty : Globals().InstalledPinJobs;
    const TStringList& list = pins ? *pins : Globals().PinJobs;
    // Runs on the main thread, which must be pumping meanwhile, as RunMsiOperation does. The lists
    // are captured by reference, so this relies on Synchronize waiting until the call is done.
    TThread::Synchronize([&] { system.ShortcutJobs(afterRun, earlier, list); });
}

uint32_t TMSIThread::HandleCode(uint32_t code) {
    MsiJobState& job = MsiJob();
    const std::lock_guard<std::mutex> hold(job.lock);
    // Both codes mean that the work was done and a restart is outstanding, so they raise the flag
    // without counting as failure.
    if (code == kMsiRebootInitiated || code == kMsiRebootRequired) {
        job.RebootNeeded = true;
    } else if (code != kMsiSuccess) {
        job.Failed = true;
        job.ErrorText = MsiErrorText(code);
    }
    return code;
}

void TMSIThread::Work() {
    MsiJobState& job = MsiJob();
    MsiRunFunctions& system = MsiRunSystem();
    MsiApiFunctions& msi = MsiApi();
    // Done before the package is touched, so that entries left under this product code do not meet
    // the new run.
    ClearTempPackages(job.ProductCode);
    job.PackageFolder = ShortFolder(ExtractFilePath(job.PackagePath), job.NeedsQuotes1);
    // Goes by the file's extension, not by job.Patch, and decides which folder is prepared.
    const bool patchPackage = HasExtension(job.PackagePath, u".msp");
    if (!patchPackage) {
        // The folder is created first because a short name can be had only for one that exists.
        system.ForceFolders(job.MediaFolder);
    } else if (system.FolderExists(job.PatchSourceFolder)) {
        job.PatchSourceFolder = ShortFolder(job.PatchSourceFolder, job.NeedsQuotes2);
    }
    if (system.FolderExists(job.MediaFolder)) job.MediaFolder = ShortFolder(job.MediaFolder, job.NeedsQuotes2);
    {
        const Text parent = IncludeBackslash(ExtractFilePath(RemoveBackslash(job.MediaFolder)));
        job.MediaPackagePath = parent.substr(DrivePart(parent).size());
    }
    Progress(Text(kWindowsInstaller), 0);

    // The hand-off file carries the values: the user's own folder, owner only.
    const std::vector<Text> lines = BuildHandOffLines(job);
    // Built after the folders were shortened, so the file and the property line name the same
    // paths.
    std::string bytes;
    for (const Text& line : lines) bytes += ToUtf8(line) + "\r\n";
    // Noted in the job before the file is written, so Execute removes it even when the writing
    // breaks off halfway.
    job.HandOffFile = system.UserTempFolder() + job.ProductCode;
    system.WriteOwnerOnlyFile(job.HandOffFile, bytes);

    Progress(Text(kWindowsInstaller), 50);
    // A patch file has no Property table to fill, so the queue is left untouched for it.
    if (!job.Patch) ApplyQueuedMsiProperties(job.PackagePath);
    Progress(Text(kWindowsInstaller), 100);
    SetPackagePlatform(job.PackagePath, qiv::Run().PlatformName);
    MarkPackageNoElevation(job.PackagePath);
    // Only the installed state counts; a product that is advertised or unknown to the installer
    // reads as not installed.
    const bool installed = msi.QueryProductState && msi.QueryProductState(job.ProductCode) == kMsiInstallStateDefault;
    // The last point at which a cancel keeps the installer from starting. PackageRan, set right
    // after it, tells RunMsiOperation on which side of this point the run ended.
    if (Cancelled()) return;
    job.PackageRan = true;

    const Text& logFile = qiv::Run().LogFileName;
    if (!logFile.empty()) {
        // Read after the queued properties were applied, so names they added to
        // MsiHiddenProperties are included, and before the block is built, which masks by them.
        const TStringList hidden = PackageHiddenProperties(job.PackagePath);
        for (int i = 0; i < hidden.Count(); ++i) job.HiddenNames.Add(hidden[i]);
        system.ForceFolders(ExtractFilePath(logFile));
        const Text now = system.NowText ? system.NowText() : Text();
        Text block;
        for (const Text& line : BuildApplyingChangesBlock(job, WizardCaption(), now)) block += line + u"\r\n";
        // Drops the line end after the last line. The block is never empty, so there are always
        // two characters to take.
        block.resize(block.size() - 2);
        AppendLogText(block);
        ClearLogFirstWrite();
        // The installer appends to the same file, so the block written above stays at its head.
        if (msi.EnableLog) msi.EnableLog(kMsiLogMode, logFile, kMsiLogAppendFlush);
    }
    if (msi.SetInternalUI) msi.SetInternalUI(kMsiUiNoneSourceResOnly);
    // The same variable also adds MSIRESTARTMANAGERCONTROL=Disable to the property line, so the
    // message filter and that switch change together.
    const uint32_t filter =
        ExactlyTrue(u"QUAV_DISABLE_VISTA_RESTART_MANAGER") ? kMsiFilterNoFilesInUse : kMsiFilterNormal;
    if (msi.SetExternalUI)
        msi.SetExternalUI(
            filter,
            [](uint32_t type, const Text& message) { return MsiUiHandler(ReportMsiProgress, type, message); },
            [](uint32_t type, MsiHandle record) { return MsiUiRecordHandler(type, record); });
    // Takes the handlers off on each way out from here, including the early return of a patch and
    // an exception, so no later installer call reaches them.
    const ScopeExit handlersOff([&msi] {
        if (msi.SetExternalUI) msi.SetExternalUI(0, nullptr, nullptr);
    });

    // A removal may need the package again after the place it came from is gone, so the product's
    // source list is pointed at the present folders first. With false, the numbered sources stay
    // and two are added.
    if (!job.Install && !job.Patch)
        UpdateMsiSourceList(job.ProductCode, job.PackageFolder, job.MediaFolder, job.MediaPackagePath, false);
    // 601 gives 6; a missing entry gives 0, which is treated like the later versions when quoting.
    const uint32_t major = system.WindowsVersion ? system.WindowsVersion() / 100 : 0;
    const Text line = BuildMsiPropertyLine(job, installed, job.Install && installed && IsAdvertisedInstance(job.Advertise), major);
    const auto succeeded = [](uint32_t code) {
        return code == kMsiSuccess || code == kMsiRebootInitiated || code == kMsiRebootRequired;
    };
    if (job.Patch) {
        if (msi.SourceListAddSource) {
            // An empty user name means the per-machine installation; the second call covers one
            // made for the current user.
            msi.SourceListAddSource(job.ProductCode, Text(), job.PatchSourceFolder);
            msi.SourceListAddSource(job.ProductCode, GetCurrentUserName(), job.PatchSourceFolder);
        }
        // Shortcuts are unpinned before the patch and pinned again only after it succeeded.
        ShortcutStep(false, nullptr);
        const uint32_t code = HandleCode(msi.ApplyPatch(job.PackagePath, line));
        if (succeeded(code)) ShortcutStep(true, nullptr);
        return;
    }
    ShortcutStep(false, nullptr);
    // The installer allows one installation at a time, so a busy answer repeats the same call with
    // the same line. Only the last code is recorded.
    uint32_t code = 0;
    do {
        code = msi.InstallProduct(job.PackagePath, line);
    } while (!RetryWhileInstallerBusy(code));
    HandleCode(code);
    if (job.Install) {
        if (succeeded(code)) ShortcutStep(true, nullptr);
    } else if (!succeeded(code)) {
        // The unpinned shortcuts of a removal that failed are pinned again.
        ShortcutStep(true, &Globals().InstalledPinJobs);
    }
}

void TMSIThread::Execute() {
    MsiJobState& job = MsiJob();
    MsiRunFunctions& system = MsiRunSystem();
    try {
        // Nothing may escape the thread: an exception becomes a failed job, and the cleanup and
        // the finished flag below still follow.
        Work();
    } catch (const std::exception& failure) {
        const std::lock_guard<std::mutex> hold(job.lock);
        job.Failed = true;
        // The program's own exceptions carry their text directly; others give a narrow text that
        // is converted from UTF-8.
        const auto* own = dynamic_cast<const Exception*>(&failure);
        job.ErrorText = own ? own->Message() : FromUtf8(failure.what());
    } catch (...) {
        const std::lock_guard<std::mutex> hold(job.lock);
        // Nothing is known about such a failure, so the text is left for the fallbacks below.
        job.Failed = true;
    }
    {
        const std::lock_guard<std::mutex> hold(job.lock);
        // The text of the error code or exception comes first, then the installer's last message,
        // then the general one, so a failure has a reason to show.
        if (job.Failed && job.ErrorText.empty()) job.ErrorText = job.LastMsiMessage;
        if (job.Failed && job.ErrorText.empty()) job.ErrorText = Messages().MsgGeneralFailure;
        // Only a dot that is the first and the last one goes: "It failed." loses it, while "It
        // failed. Try again." stays whole.
        const size_t dot = job.ErrorText.find(u'.');
        if (dot != Text::npos && dot + 1 == job.ErrorText.size()) job.ErrorText.pop_back();
    }
    // Before the finished flag, so the file with the values is gone by the time the waiting thread
    // goes on.
    if (!job.HandOffFile.empty() && system.DeleteFile) system.DeleteFile(job.HandOffFile);
    job.HandOffFile.clear();
    // The finished flag, on every way out: the wait ends only with it.
    try {
        TThread::Synchronize([] { ImportVariables(u"QUAV_thFinished,TRUE"); });
    } catch (...) {
        // If the main thread cannot be reached, the flag is set from here; otherwise
        // RunMsiOperation would wait without end.
        ImportVariables(u"QUAV_thFinished,TRUE");
    }
}

MsiRunFunctions& MsiRunSystem() {
    static MsiRunFunctions table = [] {
        MsiRunFunctions calls = PlatformMsiRun();
        // The same on every platform: the shell's pinning layer, each verb
        // tried shown on the worker progress.
        calls.ShortcutJobs = [](bool afterRun, const TStringList& earlierPins, const TStringList& pins) {
            const PinProgress progress = [](const Text& text, int position, int minimum, int maximum) {
                // The two calls order their bounds differently: minimum before maximum comes in,
                // maximum before minimum goes out.
                if (MsiRunSystem().SetProgress) MsiRunSystem().SetProgress(text, position, maximum, minimum);
                // The jobs occupy the main thread, so messages are handled between steps to keep
                // the dialog drawn.
                ShellPinningSystem().ProcessMessages();
            };
            ProcessShortcutJobs(afterRun ? PinMode::Pin : PinMode::Unpin, earlierPins, pins, progress);
        };
        return calls;
    }();
    return table;
}

// Answers 1 for success, 2 for success with a restart outstanding, -1 for failure and 0 for a
// cancelled run that did not succeed. The call blocks until the worker has ended, and errorText is
// set in each case.
int8_t RunMsiOperation(bool patch, const Text& packagePath, const Text& dialogFile, const Text& variablesText,
                       const Text& propertiesText, const Text& productCode, bool install, bool advertise,
                       Text& errorText, const Text& installLocation) {
    MsiRunFunctions& system = MsiRunSystem();
    const Text previousFolder = system.CurrentFolder ? system.CurrentFolder() : Text();
    if (system.SetCurrentFolder && !dialogFile.empty()) system.SetCurrentFolder(ExtractFilePath(dialogFile));
    MsiJobState& job = MsiJob();
    job.ParentWindow = system.CurrentDialogWindow ? system.CurrentDialogWindow() : 0;
    job.InstallLocation = installLocation;
    job.PackagePath = packagePath;
    job.Patch = patch;
    job.VariablesText = variablesText;
    job.PropertiesText = propertiesText;
    job.ProductCode = productCode;
    job.Advertise = advertise;
    // Advertising counts as an install, so a removal is a run with neither of the two and no
    // patch.
    job.Install = install || advertise;
    job.MediaFolder = Run().MediaFolder;
    job.PatchSourceFolder = MsiSourceFolder();
    // The single job object still holds the last run's outcome, so each result field is cleared
    // before the thread starts.
    job.PackageRan = false;
    job.NeedsQuotes1 = job.NeedsQuotes2 = false;
    job.Failed = job.RebootNeeded = false;
    job.ErrorText.clear();
    job.LastMsiMessage.clear();
    job.Dots.clear();
    // Starts afresh from the sealed names, so names Work added from the previous package do not
    // carry over.
    job.HiddenNames = job.SealedNames;
    // Must come before the thread starts: a TRUE left from the last run would end the waiting loop
    // at once.
    ImportVariables(u"QUAV_thFinished,FALSE,QUAV_thCancelled,FALSE");
    if (system.SetProgress) system.SetProgress(Text(), -1, 0, 0);

    if (system.SetWorkerBusy) system.SetWorkerBusy(true);
    auto thread = std::make_unique<TMSIThread>();
    thread->Start();
    while (GetVariable(u"QUAV_thFinished") != u"TRUE") {
        // Pumping also carries out what the worker hands over through Synchronize; without it both
        // threads would wait for each other.
        if (system.PumpStep) system.PumpStep(thread.get());
        else CheckSynchronize();
        // Terminate is a request. The loop goes on until the worker itself reports that it has
        // finished.
        if (TextToBoolean(GetVariable(u"QUAV_IsCancelled"))) thread->Terminate();
    }
    // The flag is set shortly before the thread ends. Waiting here makes it certain that the
    // worker no longer writes to the job, which is read below without the lock.
    thread->WaitFor();
    if (system.SetWorkerBusy) system.SetWorkerBusy(false);
    if (system.SetCurrentFolder && !dialogFile.empty()) system.SetCurrentFolder(previousFolder);

    errorText = job.ErrorText;
    if (GetVariable(u"QUAV_thCancelled") == u"TRUE") {
        // Cancelled before the package ran: nothing was installed, which
        // is no success (no cache and no entry for it).
        if (!job.PackageRan) return 0;
        // A cancel that came too late to stop the package reports what really happened: a
        // completed run is a success, and a failed one counts as cancelled, not as an error.
        return job.Failed ? 0 : (job.RebootNeeded ? 2 : 1);
    }
    return job.Failed ? -1 : (job.RebootNeeded ? 2 : 1);
}

}  // namespace qiv
