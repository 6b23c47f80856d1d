#include "executor/loop_state.h"

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/file_utils.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/setter_tags.h"
#include "core/text_file.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "executor/bootstrap.h"
#include "executor/date_time_format.h"
#include "executor/executor_platform.h"

namespace qiv {

namespace {

constexpr uint32_t kPumpIntervalMs = 314;

void PumpWhenDue(ExecutorRun& run) {
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    const uint32_t now = platform.TickCount();
    if (static_cast<uint32_t>(now - run.LastPumpTick) > kPumpIntervalMs) {
        platform.ProcessMessages();
        run.LastPumpTick = now;
    }
}

void ApplyCacheOverride(ExecutorRun& run) {
    const Text value = GetVariable(u"OVERRIDECACHE");
    if (value.empty() || value == run.AppliedCacheOverride) return;
    const Text path = value + u"\\";
    TStringList created;
    bool made = false;
    try {
        made = ExecutorPlatform().ForceDirectoriesRecorded(path, created);
    } catch (const Exception&) {
        made = false;
    }
    if (made) {
        const Text withBackslash = IncludeBackslash(value);
        SetVariableChecked(u"OVERRIDECACHE", withBackslash, kTagInjectOverride);
        RebootstrapAfterCacheOverride(run);
        run.AppliedCacheOverride = GetVariable(u"OVERRIDECACHE");
    } else {
        SetVariableChecked(u"OVERRIDECACHE", u"", kTagFailedCacheOverride);
        run.AppliedCacheOverride.clear();
    }
    // The chain only had to be creatable: the folders made here go again,
    // the last created first.
    for (int i = created.Count() - 1; i >= 0; --i) ExecutorPlatform().RemoveFolder(created[i]);
}

bool SameMoment(const CivilDateTime& a, const CivilDateTime& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.DayOfWeek == b.DayOfWeek &&
           a.Hour == b.Hour && a.Minute == b.Minute && a.Second == b.Second && a.Millisecond == b.Millisecond;
}

// DATE and TIME in the formats the script asks for; the process's own
// formats are used as they stand (the script's formats apply to this call
// only). The texts are made again only when the time (to the millisecond,
// which a format may show) or a format changed since the last statement:
// the loop head runs before every statement.
void PublishDateAndTime() {
    struct Published {
        bool valid = false;
        Text dateSeparator, timeSeparator, dateFormat, timeFormat;
        DateTimeFormats process;
        CivilDateTime now;
        Text date, time;
    };
    static Published last;  // main thread only

    const DateTimeFormats& process = ProcessDateTimeFormats();
    const Text dateSeparator = GetVariable(u"DATESEPARATOR");
    const Text timeSeparator = GetVariable(u"TIMESEPARATOR");
    const Text dateFormat = GetVariable(u"DATEFORMAT");
    const Text timeFormat = GetVariable(u"TIMEFORMAT");
    const CivilDateTime now = ExecutorPlatform().Now();
    const bool same = last.valid && SameMoment(last.now, now) && last.dateSeparator == dateSeparator &&
                      last.timeSeparator == timeSeparator && last.dateFormat == dateFormat &&
                      last.timeFormat == timeFormat && last.process == process;
    if (!same) {
        DateTimeFormats formats = process;
        if (!dateSeparator.empty()) formats.DateSeparator = dateSeparator[0];
        if (!timeSeparator.empty()) formats.TimeSeparator = timeSeparator[0];
        if (!dateFormat.empty()) formats.ShortDateFormat = dateFormat;
        if (!timeFormat.empty()) formats.LongTimeFormat = timeFormat;
        last.date = FormatDateTimeText(formats.ShortDateFormat, now, formats);
        last.time = FormatDateTimeText(formats.LongTimeFormat, now, formats);
        last.dateSeparator = dateSeparator;
        last.timeSeparator = timeSeparator;
        last.dateFormat = dateFormat;
        last.timeFormat = timeFormat;
        last.process = process;
        last.now = now;
        last.valid = true;
    }
    SetVariableChecked(u"DATE", last.date, kTagInitialization);
    SetVariableChecked(u"TIME", last.time, kTagInitialization);
}

void LoadLines(const Text& path, TStringList& list) {
    TextReader reader = TextReader::FromFile(path);
    TStringList lines;
    while (!reader.AtEnd()) lines.Add(reader.ReadLine());
    list = lines;
}

void LoadLanguage(ExecutorRun& run) {
    RunState& state = Run();
    state.CurrentLanguage = GetVariable(u"LANGUAGE");
    if (!state.CurrentLanguage.empty() && state.CurrentLanguage != run.LoadedLanguage) {
        run.LoadedLanguage = state.CurrentLanguage;
        try {
            const Text& folder = state.SupportDir;
            LoadLines(folder + u"translations.Map", state.TranslationMapList);
            LoadLines(folder + u"translations." + state.CurrentLanguage, state.TranslationLanguageList);
            LoadLines(folder + u"translations.Original", state.TranslationOriginalList);
            LoadLines(folder + Script().InitialTitle + u".mtx", state.TranslationSetupList);
            const Text shared = folder + u"shared.translations." + state.CurrentLanguage;
            if (ExecutorPlatform().FileExists(shared)) LoadLanguageFile(shared);
        } catch (const std::exception&) {
            state.CurrentLanguage.clear();
        }
    }
    SetVariableChecked(u"LANGUAGE", state.CurrentLanguage, kTagInitialization);
}

// UNINSTALLLINK and ENGINECACHE come from the registry and the shell's
// folders (each a few system calls); they are looked up again only when a
// variable they depend on changed or the statement before may have changed
// the system.
void PublishUninstallLink(ExecutorRun& run) {
    ExecutorRun::UninstallLinkCache& known = run.UninstallLinkValues;
    Text allUsers = GetVariable(u"ALLUSERS");
    Text overrideCache = GetVariable(u"OVERRIDECACHE");
    Text title = GetVariable(u"TITLE");
    if (!known.valid || run.SystemMayHaveChanged || allUsers != known.allUsers ||
        overrideCache != known.overrideCache || title != known.title) {
        known.link.clear();
        known.cache.clear();
        try {
            ExecutorPlatform().UninstallLink(known.link, known.cache);
        } catch (const Exception&) {
            known.link.clear();
            known.cache.clear();
        }
        known.allUsers = std::move(allUsers);
        known.overrideCache = std::move(overrideCache);
        known.title = std::move(title);
        known.valid = true;
    }
    SetVariableChecked(u"UNINSTALLLINK", known.link, kTagInitialization);
    SetVariableChecked(u"ENGINECACHE", known.cache, kTagInitialization);
}

}  // namespace

void RebootstrapAfterCacheOverride(ExecutorRun& run) { Bootstrap(run.MsiPath); }

void RefreshLoopState(ExecutorRun& run) {
    PumpWhenDue(run);
    RunState& state = Run();
    state.LogFileName = GetVariable(u"LOGGED");
    state.SilentMode = TextToBoolean(GetVariable(u"SILENT"));
    Language().CaptionTitle = GetVariable(u"TITLE");
    Language().CaptionTitleOnly = TextEqual(GetVariable(u"QUAVLOGO"), u"TRUE", true);
    ApplyCacheOverride(run);
    PublishDateAndTime();
    LoadLanguage(run);
    PublishUninstallLink(run);
}

}  // namespace qiv
