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

void PublishDateAndTime() {
    DateTimeFormats& process = ProcessDateTimeFormats();
    const DateTimeFormats saved = process;
    const Text dateSeparator = GetVariable(u"DATESEPARATOR");
    const Text timeSeparator = GetVariable(u"TIMESEPARATOR");
    const Text dateFormat = GetVariable(u"DATEFORMAT");
    const Text timeFormat = GetVariable(u"TIMEFORMAT");
    if (!dateSeparator.empty()) process.DateSeparator = dateSeparator[0];
    if (!timeSeparator.empty()) process.TimeSeparator = timeSeparator[0];
    if (!dateFormat.empty()) process.ShortDateFormat = dateFormat;
    if (!timeFormat.empty()) process.LongTimeFormat = timeFormat;
    const CivilDateTime now = ExecutorPlatform().Now();
    SetVariableChecked(u"DATE", FormatDateTimeText(process.ShortDateFormat, now, process), kTagInitialization);
    SetVariableChecked(u"TIME", FormatDateTimeText(process.LongTimeFormat, now, process), kTagInitialization);
    process = saved;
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

void PublishUninstallLink() {
    Text link, cache;
    try {
        ExecutorPlatform().UninstallLink(link, cache);
    } catch (const Exception&) {
        link.clear();
        cache.clear();
    }
    SetVariableChecked(u"UNINSTALLLINK", link, kTagInitialization);
    SetVariableChecked(u"ENGINECACHE", cache, kTagInitialization);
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
    PublishUninstallLink();
}

}  // namespace qiv
