#include "executor/loop_state.h"

#include <array>
#include <memory>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/file_utils.h"
#include "core/number_text.h"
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

// The loop head's variables (the prologue's included), by index.
enum LoopVariable : size_t {
    kLogged,
    kSilent,
    kTitle,
    kQuavLogo,
    kOverrideCache,
    kDateSeparator,
    kTimeSeparator,
    kDateFormat,
    kTimeFormat,
    kLanguage,
    kAllUsers,
    kCancelled,
    kProgressText,
    kProgress,
    kDate,
    kTime,
    kUninstallLink,
    kEngineCache,
    kAbort,
    kLoopVariableCount,
};

constexpr std::array<TextView, kLoopVariableCount> kLoopVariableNames = {
    u"LOGGED",        u"SILENT",        u"TITLE",          u"QUAVLOGO",    u"OVERRIDECACHE",
    u"DATESEPARATOR", u"TIMESEPARATOR", u"DATEFORMAT",     u"TIMEFORMAT",  u"LANGUAGE",
    u"ALLUSERS",      u"QUAV_IsCancelled", u"PROGRESSTEXT", u"PROGRESS",   u"DATE",
    u"TIME",          u"UNINSTALLLINK", u"ENGINECACHE",    u"ABORT",
};

// A stamp no variable ever has: the value is still to be read.
constexpr uint64_t kNotRead = ~uint64_t{0};

// Before the first statement and after the clock was read, the loop head
// reads it again once the tick count reaches the end of the second it
// read, less this much (the tick count of some systems moves in steps of
// about 16 ms); from there on before every statement until the second
// turned.
constexpr int32_t kClockSlackMs = 20;

}  // namespace

// What the loop head knows of its variables between statements of one run.
class LoopHeadState {
public:
    LoopHeadState() {
        for (size_t i = 0; i < kLoopVariableCount; ++i) {
            variables_[i] = std::make_unique<ScriptVariable>(kLoopVariableNames[i]);
            slots_[i] = &variables_[i]->Slot();
        }
    }

    // Brings the variables' values up to date: when one of them may have
    // changed since the last look (the store's WatchedChanges moved), the
    // stamps of all of them are read under one lock, and the value of each
    // whose stamp moved is read again.
    void Refresh() {
        TVariableManager& store = ScriptVariables();
        const uint64_t changes = store.WatchedChanges();
        if (changes == seenChanges_) return;
        ++epoch_;
        std::array<uint64_t, kLoopVariableCount> stamps;
        growthDue_ = store.WatchStamps(slots_, stamps);
        // Taken before the values are read: a write in between shows at
        // the next look.
        seenChanges_ = changes;
        for (size_t i = 0; i < kLoopVariableCount; ++i) {
            Watched& w = watched_[i];
            if (stamps[i] == w.stamp) continue;
            GetVariable(*variables_[i]).swap(w.value);
            w.stamp = stamps[i];
            ++w.reads;
        }
    }

    // Looks at the inputs that decide whether the command-line overrides
    // refuse a write (the silent mode, the override lists); true when they
    // changed since the last look. Called before publishing, once the
    // silent mode is set.
    bool NoteRefusalInputs() {
        if (run_.SilentMode == silent_ && run_.CmdLineOverrides.Revision() == overrides_ &&
            run_.CmdLineOverridesEx.Revision() == overridesEx_)
            return false;
        silent_ = run_.SilentMode;
        overrides_ = run_.CmdLineOverrides.Revision();
        overridesEx_ = run_.CmdLineOverridesEx.Revision();
        ++refusalInputs_;
        ++epoch_;
        return true;
    }

    // True when no watched variable changed and the refusal inputs neither
    // since the last call with the same mark.
    bool QuietSince(uint64_t& mark) const {
        const bool quiet = mark == epoch_;
        mark = epoch_;
        return quiet;
    }

    const Text& Value(LoopVariable v) const { return watched_[v].value; }
    // Counts the reads of the variable's value: a derived value keeps the
    // count it was made from and is made again when it moved.
    uint64_t Reads(LoopVariable v) const { return watched_[v].reads; }

    // SetVariableChecked(v, value, tag), left out when it would write what
    // the variable already holds: the last write here had the same value
    // and tag, the variable was not written since, and the command-line
    // overrides and the silent mode that decide a refusal are unchanged.
    // A caller that counts the changes of its value passes the count as
    // `made` (never 0): the value then counts as the same while it is.
    void Publish(LoopVariable v, TextView value, TextView tag, uint64_t made = 0) {
        Published& p = published_[v];
        const bool sameValue = made != 0 ? made == p.made : SameUnits(value, p.value);
        // Within one epoch (no watched variable changed, the refusal inputs
        // neither) a check that passed holds. The stamp is the one the last
        // Refresh read: the loop head's own writes change no other variable.
        if (p.written && sameValue && SameUnits(tag, p.tag) &&
            (p.epoch == epoch_ || (watched_[v].stamp == p.stamp && p.refusalInputs == refusalInputs_))) {
            p.epoch = epoch_;
            if (p.allowed && growthDue_) {
                ScriptVariables().GrowLikeAWrite();
                growthDue_ = false;
            }
            return;
        }
        p.allowed = SetVariableChecked(*variables_[v], value, tag);
        p.written = true;
        p.made = made;
        p.value.assign(value);
        p.tag = tag;
        p.refusalInputs = refusalInputs_;
        p.stamp = ScriptVariables().Stamp(*slots_[v]);
        p.epoch = epoch_;
    }

    // Derived values and the clock, kept by the routines below.
    struct Derived {
        uint64_t loopMark = 0, prologueMark = 0;  // for QuietSince
        uint64_t loggedReads = kNotRead, titleReads = kNotRead, languageReads = kNotRead;
        std::array<uint64_t, 3> linkInputReads{kNotRead, kNotRead, kNotRead};
        uint64_t silentReads = kNotRead, logoReads = kNotRead;
        bool silent = false, titleOnly = false;
        // DATE and TIME: the format variables' reads they were made from.
        std::array<uint64_t, 4> formatReads{kNotRead, kNotRead, kNotRead, kNotRead};
        bool clockRead = false;
        bool showsMilliseconds = false;  // the formats may show the milliseconds
        uint32_t nextClockTick = 0;
        CivilDateTime now;
        Text date, time;
        uint64_t dateMade = 0;  // counts the times date and time were made
        uint64_t linkMade = 0;  // counts the lookups of the uninstall link
        uint64_t cancelledReads = kNotRead;
        bool cancelled = false;
        uint64_t progressReads = kNotRead;
        int64_t progress = 0;
    } derived;

private:
    struct Watched {
        uint64_t stamp = kNotRead;
        uint64_t reads = 0;
        Text value;
    };
    struct Published {
        bool written = false;
        bool allowed = false;  // the last write was not refused
        uint64_t made = 0;
        uint64_t stamp = 0;    // the variable's stamp after the last write
        Text value;
        TextView tag;
        uint64_t refusalInputs = 0;
        uint64_t epoch = 0;    // the epoch of the last write or passed check
    };

    RunState& run_ = Run();
    // What decides a refusal of the overrides, and a count of its changes.
    bool silent_ = false;
    uint64_t overrides_ = 0, overridesEx_ = 0;
    uint64_t refusalInputs_ = 0;
    // Moves whenever a watched variable may have changed or the refusal
    // inputs changed.
    uint64_t epoch_ = 1;

    std::array<std::unique_ptr<ScriptVariable>, kLoopVariableCount> variables_;
    std::array<const TVariableSlot*, kLoopVariableCount> slots_{};
    std::array<Watched, kLoopVariableCount> watched_;
    std::array<Published, kLoopVariableCount> published_;
    uint64_t seenChanges_ = kNotRead;
    bool growthDue_ = false;
};

namespace {

LoopHeadState& LoopHead(ExecutorRun& run) {
    if (!run.LoopHead) run.LoopHead = std::make_shared<LoopHeadState>();
    return *run.LoopHead;
}

// Sets a field from a variable when the variable was read again since the
// field was last set (`reads` keeps the count). The loop head is the only
// writer of these fields while statements run.
void Mirror(Text& target, const LoopHeadState& head, LoopVariable v, uint64_t& reads) {
    if (reads == head.Reads(v)) return;
    if (!SameUnits(target, head.Value(v))) target = head.Value(v);
    reads = head.Reads(v);
}

uint32_t PumpWhenDue(ExecutorRun& run) {
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    const uint32_t now = platform.TickCount();
    if (static_cast<uint32_t>(now - run.LastPumpTick) > kPumpIntervalMs) {
        platform.ProcessMessages();
        run.LastPumpTick = now;
    }
    return now;
}

// True when the value was applied or refused anew (variables may have
// changed).
bool ApplyCacheOverride(ExecutorRun& run, const Text& value) {
    if (value.empty() || value == run.AppliedCacheOverride) return false;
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
    return true;
}

bool SameMoment(const CivilDateTime& a, const CivilDateTime& b, bool toTheMillisecond) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.DayOfWeek == b.DayOfWeek &&
           a.Hour == b.Hour && a.Minute == b.Minute && a.Second == b.Second &&
           (!toTheMillisecond || a.Millisecond == b.Millisecond);
}

// A format that may show the milliseconds: one with a "z" anywhere (an
// over-estimate: a quoted "z" counts too, which only costs a clock read).
bool MayShowMilliseconds(const DateTimeFormats& formats) {
    for (const Text* format : {&formats.ShortDateFormat, &formats.LongDateFormat, &formats.ShortTimeFormat,
                               &formats.LongTimeFormat})
        if (format->find_first_of(u"zZ") != Text::npos) return true;
    return false;
}

// Reads the clock when its second may have turned since the last read
// (before every statement while the formats may show the milliseconds);
// true when the moment (to the second, or to the millisecond then)
// differs from the last one read.
bool ClockMoved(LoopHeadState::Derived& d, uint32_t tick) {
    if (!d.showsMilliseconds && d.clockRead && static_cast<int32_t>(tick - d.nextClockTick) < 0) return false;
    const CivilDateTime now = ExecutorPlatform().Now();
    const int32_t left = 1000 - now.Millisecond - kClockSlackMs;
    d.nextClockTick = tick + static_cast<uint32_t>(left > 0 ? left : 0);
    const bool moved = !d.clockRead || !SameMoment(now, d.now, d.showsMilliseconds);
    d.clockRead = true;
    d.now = now;
    return moved;
}

// DATE and TIME in the formats the script asks for; the process's own
// formats are used as they stand (the script's formats apply to this call
// only). The texts are made again only when the time (to the second, or
// to the millisecond while a format may show it) or a format variable
// changed.
void PublishDateAndTime(LoopHeadState& head, uint32_t tick, bool quiet) {
    LoopHeadState::Derived& d = head.derived;
    const auto formats = [&head] {
        DateTimeFormats f = ProcessDateTimeFormats();
        const Text& dateSeparator = head.Value(kDateSeparator);
        const Text& timeSeparator = head.Value(kTimeSeparator);
        if (!dateSeparator.empty()) f.DateSeparator = dateSeparator[0];
        if (!timeSeparator.empty()) f.TimeSeparator = timeSeparator[0];
        if (!head.Value(kDateFormat).empty()) f.ShortDateFormat = head.Value(kDateFormat);
        if (!head.Value(kTimeFormat).empty()) f.LongTimeFormat = head.Value(kTimeFormat);
        return f;
    };
    const std::array<uint64_t, 4> formatReads{head.Reads(kDateSeparator), head.Reads(kTimeSeparator),
                                              head.Reads(kDateFormat), head.Reads(kTimeFormat)};
    const bool formatsChanged = formatReads != d.formatReads;
    if (formatsChanged) d.showsMilliseconds = MayShowMilliseconds(formats());
    const bool moved = ClockMoved(d, tick);
    if (quiet && !moved) return;
    if (moved || formatsChanged) {
        const DateTimeFormats f = formats();
        d.date = FormatDateTimeText(f.ShortDateFormat, d.now, f);
        d.time = FormatDateTimeText(f.LongTimeFormat, d.now, f);
        d.formatReads = formatReads;
        ++d.dateMade;
    }
    head.Publish(kDate, d.date, kTagInitialization, d.dateMade);
    head.Publish(kTime, d.time, kTagInitialization, d.dateMade);
}

void LoadLines(const Text& path, TStringList& list) {
    TextReader reader = TextReader::FromFile(path);
    TStringList lines;
    while (!reader.AtEnd()) lines.Add(reader.ReadLine());
    list = lines;
}

void LoadLanguage(ExecutorRun& run, LoopHeadState& head) {
    RunState& state = Run();
    Mirror(state.CurrentLanguage, head, kLanguage, head.derived.languageReads);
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
        head.Refresh();
    }
    head.Publish(kLanguage, state.CurrentLanguage, kTagInitialization);
}

// UNINSTALLLINK and ENGINECACHE come from the registry and the shell's
// folders (each a few system calls); they are looked up again only when a
// variable they depend on changed or the statement before may have changed
// the system.
void PublishUninstallLink(ExecutorRun& run, LoopHeadState& head) {
    ExecutorRun::UninstallLinkCache& known = run.UninstallLinkValues;
    const Text& allUsers = head.Value(kAllUsers);
    const Text& overrideCache = head.Value(kOverrideCache);
    const Text& title = head.Value(kTitle);
    // Variables not read again since the last look still equal what the
    // look found.
    std::array<uint64_t, 3>& seen = head.derived.linkInputReads;
    const std::array<uint64_t, 3> reads{head.Reads(kAllUsers), head.Reads(kOverrideCache), head.Reads(kTitle)};
    const bool inputsRead = reads != seen;
    seen = reads;
    if (!known.valid || run.SystemMayHaveChanged ||
        (inputsRead && (allUsers != known.allUsers || overrideCache != known.overrideCache || title != known.title))) {
        known.link.clear();
        known.cache.clear();
        try {
            ExecutorPlatform().UninstallLink(known.link, known.cache);
        } catch (const Exception&) {
            known.link.clear();
            known.cache.clear();
        }
        known.allUsers = allUsers;
        known.overrideCache = overrideCache;
        known.title = title;
        known.valid = true;
        ++head.derived.linkMade;
    }
    head.Publish(kUninstallLink, known.link, kTagInitialization, head.derived.linkMade);
    head.Publish(kEngineCache, known.cache, kTagInitialization, head.derived.linkMade);
}

}  // namespace

void RebootstrapAfterCacheOverride(ExecutorRun& run) { Bootstrap(run.MsiPath); }

void RefreshLoopState(ExecutorRun& run) {
    const uint32_t tick = PumpWhenDue(run);
    LoopHeadState& head = LoopHead(run);
    head.Refresh();
    LoopHeadState::Derived& d = head.derived;
    RunState& state = Run();
    // Nothing the steps below depend on changed (the applied cache
    // override and the loaded language change only here): each would find
    // what it found before the previous statement.
    bool quiet = head.QuietSince(d.loopMark);
    if (!quiet) {
        Mirror(state.LogFileName, head, kLogged, d.loggedReads);
        if (d.silentReads != head.Reads(kSilent)) {
            d.silent = TextToBoolean(head.Value(kSilent));
            d.silentReads = head.Reads(kSilent);
        }
        Mirror(Language().CaptionTitle, head, kTitle, d.titleReads);
        if (d.logoReads != head.Reads(kQuavLogo)) {
            d.titleOnly = TextEqual(head.Value(kQuavLogo), u"TRUE", true);
            d.logoReads = head.Reads(kQuavLogo);
        }
    }
    state.SilentMode = d.silent;
    Language().CaptionTitleOnly = d.titleOnly;
    if (head.NoteRefusalInputs()) quiet = false;
    if (!quiet && ApplyCacheOverride(run, head.Value(kOverrideCache))) head.Refresh();
    PublishDateAndTime(head, tick, quiet);
    if (!quiet) LoadLanguage(run, head);
    if (!quiet || run.SystemMayHaveChanged) PublishUninstallLink(run, head);
    // The loop head's own writes show as changes at the next statement.
    head.QuietSince(d.loopMark);
}

void PublishPrologueState(ExecutorRun& run) {
    LoopHeadState& head = LoopHead(run);
    head.Refresh();
    LoopHeadState::Derived& d = head.derived;
    head.NoteRefusalInputs();
    if (!head.QuietSince(d.prologueMark)) {
        if (d.cancelledReads != head.Reads(kCancelled)) {
            d.cancelled = TextToBoolean(head.Value(kCancelled));
            d.cancelledReads = head.Reads(kCancelled);
        }
        head.Publish(kAbort, d.cancelled ? u"TRUE" : u"FALSE", kTagCancelState);
    }
    ExecutorPlatformFunctions& platform = ExecutorPlatform();
    if (platform.WizardOnScreen()) {
        if (d.progressReads != head.Reads(kProgress)) {
            d.progress = StrToInt64Def(head.Value(kProgress), 0);
            d.progressReads = head.Reads(kProgress);
        }
        const Text& text = head.Value(kProgressText);
        if (text != run.LastProgressText || d.progress != run.LastProgressPosition) {
            run.LastProgressText = text;
            run.LastProgressPosition = d.progress;
            platform.PushDialogProgress(text, d.progress);
        }
    }
}

}  // namespace qiv
