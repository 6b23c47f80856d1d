// Win32 back-end of the executor's platform table.
#include <windows.h>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/executor_globals.h"
#include "core/setup_log.h"
#include "core/setup_state.h"
#include "core/win/application_win.h"
#include "core/win/file_utils_win.h"
#include "core/win/text_helpers_win.h"
#include "core/win/variable_access_win.h"
#include "dialogs/dialog_runtime.h"
#include "executor/executor_run.h"
#include "core/win/engine_cache_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "executor/executor_platform.h"
#include "executor/start_section.h"
#include "executor/win/start_section_win.h"
#include "core/win/engine_image.h"
#include "core/win/run_program_win.h"
#include "dialogs/component_tree_menu.h"
#include "dialogs/taskbar_state.h"
#include "dialogs/worker_progress.h"
#include "engines/components.h"
#include "engines/native_journal.h"
#include "executor/worker_wait.h"
#include "ui/win/pool_template.h"
#include "dialogs/win/pool_components_win.h"

namespace qiv {

namespace {

Text LocaleText(LCTYPE item, const Text& fallback) {
    wchar_t buffer[256];
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, 256);
    // The count includes the terminating null: 0 is a failure and 1 an empty value, and both give
    // the fallback. For "/" the count is 2 and one character is kept.
    if (n <= 1) return fallback;
    return FromW(buffer, static_cast<size_t>(n - 1));
}

// The user locale's formats as the classic runtime library reads them: the
// short and long date formats as the locale writes them, the short and long
// time formats built from the clock kind and the leading-zero flag.
DateTimeFormats LocaleFormats() {
    DateTimeFormats formats;
    const Text dateSeparator = LocaleText(LOCALE_SDATE, u"/");
    const Text timeSeparator = LocaleText(LOCALE_STIME, u":");
    // Only the first character is used, so a separator of ". " becomes ".". Reading index 0 relies
    // on the non-empty fallbacks above.
    formats.DateSeparator = dateSeparator[0];
    formats.TimeSeparator = timeSeparator[0];
    formats.ShortDateFormat = LocaleText(LOCALE_SSHORTDATE, formats.ShortDateFormat);
    formats.LongDateFormat = LocaleText(LOCALE_SLONGDATE, formats.LongDateFormat);
    // The locale reports "0" for a 12-hour clock. Without a leading zero that gives "h:mm AMPM"; a
    // 24-hour clock with one gives "hh:mm" and "hh:mm:ss".
    const bool twelveHour = LocaleText(LOCALE_ITIME, u"0") == u"0";
    const bool leadingZero = LocaleText(LOCALE_ITLZERO, u"0") == u"1";
    const Text hour = leadingZero ? u"hh" : u"h";
    const Text clock = twelveHour ? u" AMPM" : u"";
    formats.ShortTimeFormat = hour + u":mm" + clock;
    formats.LongTimeFormat = hour + u":mm:ss" + clock;
    formats.TimeAMString = LocaleText(LOCALE_S1159, u"AM");
    formats.TimePMString = LocaleText(LOCALE_S2359, u"PM");
    for (int i = 0; i < 12; ++i) {
        // The locale constants for the twelve months are consecutive, so adding `i` to the January
        // constant reaches each month. A name the locale does not supply keeps its default.
        formats.ShortMonthNames[i] = LocaleText(LOCALE_SABBREVMONTHNAME1 + i, formats.ShortMonthNames[i]);
        formats.LongMonthNames[i] = LocaleText(LOCALE_SMONTHNAME1 + i, formats.LongMonthNames[i]);
    }
    // The locale counts days from Monday; the names here from Sunday.
    for (int i = 0; i < 7; ++i) {
        // Shifts the start of the week: i = 0 (Sunday) gives 6, the locale's seventh day, and i =
        // 1 (Monday) gives 0, its first.
        const int localeDay = (i + 6) % 7;
        formats.ShortDayNames[i] = LocaleText(LOCALE_SABBREVDAYNAME1 + localeDay, formats.ShortDayNames[i]);
        formats.LongDayNames[i] = LocaleText(LOCALE_SDAYNAME1 + localeDay, formats.LongDayNames[i]);
    }
    return formats;
}

CivilDateTime LocalNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    CivilDateTime when;
    when.Year = st.wYear;
    when.Month = st.wMonth;
    when.Day = st.wDay;
    // SYSTEMTIME counts the days from Sunday = 0, while the result counts from Sunday = 1.
    when.DayOfWeek = st.wDayOfWeek + 1;
    when.Hour = st.wHour;
    when.Minute = st.wMinute;
    when.Second = st.wSecond;
    when.Millisecond = st.wMilliseconds;
    return when;
}

Text ProgramFileName() { return ExtractFileName(ProgramFilePath()); }

// The uninstaller of the installed product that a patch setup works on.
Text InstalledUninstaller() {
    // Looks up the uninstall key by the product's title, in the machine or user hive according to
    // the kind of run. A missing key or value gives an empty text, which the caller treats as no
    // uninstaller.
    const Text key = UninstallKeyPath(GetVariable(u"TITLE"));
    if (key.empty()) return {};
    HKEY raw = nullptr;
    if (RegOpenKeyExW(PerMachineRun() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, W(key), 0, KEY_READ, &raw) !=
        ERROR_SUCCESS)
        return {};
    // Takes ownership of the key, so that every return below closes it.
    UniqueRegKey owned(raw);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(raw, L"UninstallString", nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    // The size is in bytes, so it is divided down to characters. The extra one stays null even if
    // the stored value has no terminator: 10 bytes give a buffer of 6 characters.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(raw, L"UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    // Passing data.c_str() cuts the text at its first null, dropping the unused end of the buffer.
    return UninstallProgram(FromW(data.c_str()));
}

// The removed-media end: the program file can no longer be paged in, so
// the cache and the state are finished here and the support folder goes.
void FinishRemovedMedia(ExecutorRun& run) {
    // With the engine cache already removed there is nothing to hide, compress or save a state
    // beside, so only the log and the support folder remain to be finished.
    if (!Globals().EngineCacheRemoved) {
        const Text name = Script().MediaKind == 3 ? Run().PatchCacheName : Script().SetupCacheName;
        const Text cache = EngineCacheFolder(EngineCacheUsable(run.MsiPath)) + name + u"\\";
        SetFileAttributesW(W(cache), FILE_ATTRIBUTE_HIDDEN);
        const bool compress = TextToBoolean(GetVariable(u"QUAV_COMPRESS_INSTALLER_CACHE"));
        SetCompression(cache, compress);
        // The state is written only if there are persisted variables or an installation was
        // applied; otherwise the cache gets no state file.
        if (!Globals().PersistedVariables.Empty() || Globals().ApplyInstallWasCalled) {
            const Text statePath = cache + FileTitle(run.MsiPath) + u".dat";
            const Text stateFolder = ExtractFilePath(statePath);
            TStringList created;
            try {
                // A folder that cannot be made is thrown into the same handler as a failed save,
                // so both end as a log entry and the clean-up below still runs.
                if (!ForceDirectoriesRecorded(stateFolder, created))
                    throw EInOutError(u"Unable to create directory " + stateFolder);
                SetCompression(stateFolder, compress);
                SaveSetupState(statePath, false, true);
            } catch (const Exception&) {
                // The process ends right after this: only the log can tell
                // of the failure.
                LogStateNotSaved(std::current_exception());
            }
        }
    }
    AppendLogLine(u"  </RunScript>");
    AppendLogLine(u"  <Free>");
    run.Commands->Clear();
    run.Guids->Clear();
    // The outer list hands out const pointers, so the const is cast away to empty each parameter
    // list in place.
    for (const TStringList* list : *run.ParameterLists) const_cast<TStringList*>(list)->Clear();
    Script().PluginCommandNames.Clear();
    AppendLogLine(u"  </Free>");
    AppendLogLine(u"  <CachedSupportDir>");
    const Text support = Run().SupportDir;
    // An empty path is turned into "not found" here, so the deletion below cannot start from an
    // empty folder name.
    const DWORD attributes = support.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(W(support));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // The deletion is repeated three times without looking at its result. RemoveDirectoryW
        // then succeeds only if the folder has been emptied.
        for (int i = 0; i < 3; ++i) DeleteTree(support, true);
        RemoveDirectoryW(W(support));
    }
    AppendLogLine(u"  </CachedSupportDir>");
    AppendLogLine(u"  <RemovableMediaPrematureEject>");
    AppendLogLine(u"  </RemovableMediaPrematureEject>");
    // Closes the outermost element of the log, so it must come after all the other markers.
    AppendLogLine(u"</Quillantrove>");
}

// What the dialogs need of the executor and of the component model.
void ConnectDialogs() {
    ComponentModelCalls& model = PoolComponentModel();
    model.setSelected = [](int32_t index, bool selected) { SetComponentSelectedAt(index, selected); };
    model.lockedOrParentLocked = [](int32_t index) {
        const auto& components = Globals().Components;
        // The range is tested before the component is read, so an index outside the list, such as
        // -1, answers false instead of reaching into the vector.
        return index >= 0 && index < static_cast<int32_t>(components.size()) &&
               IsComponentOrParentLocked(components[static_cast<size_t>(index)].Name);
    };
    ui::PageHooks().workerBusy = WorkerBusy;
    // The search for the setup's sources asks with the wizard as owner and
    // the taskbar in its error state.
    NativeJournalFunctions& journals = NativeJournalSystem();
    journals.BrowseForFolder = [](const Text& title, Text& folder) {
        return qiv::BrowseForFolder(title, Text(), folder, WizardOwnerWindow());
    };
    journals.TaskbarErrorState = [](bool error) { qiv::SetTaskbarProgressState(error, error, false); };
}

ExecutorPlatformFunctions MakeWinTable() {
    ExecutorPlatformFunctions table;
    table.ProcessMessages = [] { TApplication::ProcessMessages(); };
    // The counter wraps to 0 after about 49.7 days. Differences taken in unsigned 32-bit
    // arithmetic stay right across one wrap, comparisons of the raw values do not.
    table.TickCount = [] { return static_cast<uint32_t>(GetTickCount()); };
    // The wizard window does not exist yet: every box is without owner.
    table.ShowErrorBox = [](const Text& text, bool) {
        MessageBoxW(nullptr, W(text), W(WizardCaption()), MB_OK | MB_ICONERROR);
    };
    table.SetTaskbarProgressState = [](bool force, bool error, bool reapply) {
        qiv::SetTaskbarProgressState(force, error, reapply);
    };
    table.WizardOnScreen = [] { return DialogRuntime().WizardWindowHandle != 0; };
    table.PushDialogProgress = [](const Text& text, int64_t position) {
        DlgSetProgress(text, position, 100, 0);
        WaitThreadPumping(nullptr);
    };
    table.Now = LocalNow;
    table.SystemDateTimeFormats = LocaleFormats;
    table.ForceDirectoriesRecorded = [](const Text& folder, TStringList& created) {
        return qiv::ForceDirectoriesRecorded(folder, created);
    };
    table.RemoveFolder = [](const Text& folder) { RemoveDirectoryW(W(folder)); };
    table.FileExists = [](const Text& path) {
        const DWORD attributes = GetFileAttributesW(W(path));
        // A folder of that name does not count as a file, and neither does a path whose attributes
        // cannot be read.
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    };
    table.UninstallLink = [](Text& link, Text& cache) {
        link.clear();
        cache.clear();
        if (Script().MediaKind != 3) {
            cache = EngineCacheFolder(TextToBoolean(GetVariable(u"ALLUSERS"))) + Script().SetupCacheName + u"\\";
            link = cache + ProgramFileName();
            return;
        }
        link = InstalledUninstaller();
        if (!link.empty()) cache = IncludeBackslash(ExtractFilePath(link));
    };
    table.SetupMediaRemoved = [] { return IsSetupMediaRemoved(); };
    table.FinishWithRemovedMedia = FinishRemovedMedia;
    // Gets the table with the entries above already set and adds to it, so an entry assigned in
    // both places would end up with the value given there.
    AddStartSectionEntries(table);
    // Not part of the table: this fills the hooks of the dialogs and the journals, which therefore
    // are connected only once the table has been asked for.
    ConnectDialogs();
    return table;
}

}  // namespace

ExecutorPlatformFunctions& ExecutorPlatform() {
    // The table is made on the first call, and its side effects happen once with it. Later calls
    // return the same object, including entries replaced since.
    static ExecutorPlatformFunctions table = MakeWinTable();
    return table;
}

}  // namespace qiv
