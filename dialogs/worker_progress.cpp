#include "dialogs/worker_progress.h"

#include <exception>

#include "core/case_map.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/taskbar_state.h"

namespace qiv {

namespace {

// The values of a refresh: what the caller gave, or what the mailbox holds.
struct ProgressValues {
    Text text;
    int64_t position = 0;
    int64_t max = 0;
    int64_t min = 0;
};

// Reads text, position, max and min from the mailbox, in that order. A
// number that does not read raises; the values read before it stay.
void ReadMailbox(TVariableManager& store, ProgressValues& values) {
    values.text = store.GetItem(u"QUAV_thProgressText");
    values.position = StrToInt64(store.GetItem(u"QUAV_thProgress"));
    values.max = StrToInt64(store.GetItem(u"QUAV_thMax"));
    values.min = StrToInt64(store.GetItem(u"QUAV_thMin"));
}

void RefreshTaskbar(const ProgressValues& values) {
    TaskbarButton* button = ActiveTaskbarButton();
    try {
        if (!button || !button->Ready()) return;
        const Text mode = GetVariable(u"PROGRESSMODE");
        if (mode == u"MARQUEE") {
            button->SetProgressState(kTaskbarIndeterminate);
            return;
        }
        button->SetProgressState(kTaskbarNormal);
        if (TextEqual(GetVariable(u"CUSTOM_TASKBAR_PROGRESS_ENABLED"), u"TRUE", true)) {
            int32_t completed = 0;
            int32_t total = 0;
            if (TryStrToInt(GetVariable(u"CUSTOM_TASKBAR_PROGRESS_PERCENT"), completed) &&
                TryStrToInt(GetVariable(u"CUSTOM_TASKBAR_PROGRESS_MAX"), total))
                button->SetProgressValue(static_cast<uint64_t>(completed), static_cast<uint64_t>(total));
        } else {
            button->SetProgressValue(static_cast<uint64_t>(values.position), static_cast<uint64_t>(values.max));
        }
        if (mode == u"ERROR") button->SetProgressState(kTaskbarError);
        if (mode == u"PAUSE") button->SetProgressState(kTaskbarPaused);
    } catch (const std::exception&) {
        // The taskbar stays as it was.
    }
}

// The control's design-time caption with the variables expanded, written
// when the control has a caption and it differs.
void RefreshCaption(ui::Form& page, ui::Component& control) {
    const ProgressHookFunctions& hooks = ProgressHooks();
    if (!hooks.cachedText || !control.FindProperty(u"Caption")) return;
    Text cached;
    if (!hooks.cachedText(page.String(u"Hint"), control.Name(), cached)) return;
    const Text caption = ExpandVariables(cached);
    if (control.String(u"Caption") != caption) control.SetString(u"Caption", caption);
}

// The position of a control bound to a variable (Tag 100): the variable
// named by its Hint as an integer; raises when it is none.
int64_t BoundPosition(const ui::Component& control) {
    return StrToInt64(ExpandVariables(u"$" + control.String(u"Hint") + u"$"));
}

// The range properties of the two progress classes.
struct RangeProperties {
    TextView max, min, position;
};
constexpr RangeProperties kBarRange{u"Max", u"Min", u"Position"};
constexpr RangeProperties kGaugeRange{u"MaxValue", u"MinValue", u"Progress"};

void SetRange(ui::Component& control, const RangeProperties& names, int64_t max, int64_t min, int64_t position) {
    control.SetNumber(names.max, max);
    control.SetNumber(names.min, min);
    control.SetNumber(names.position, position);
}

// Tag 1 follows the worker's values and PROGRESSMODE, Tag 100 the variable
// it is bound to; any error shows the maximum.
void RefreshRange(ui::Component& control, const RangeProperties& names, const ProgressValues& values) {
    const bool bar = &names == &kBarRange;
    try {
        if (control.Tag() == 100) return SetRange(control, names, 100, 0, BoundPosition(control));
        if (control.Tag() != 1) return;
        const Text mode = ReadVariableRef(u"PROGRESSMODE");
        if (bar) {
            control.SetText(u"Style", mode == u"MARQUEE" ? u"pbstMarquee" : u"pbstNormal");
            control.SetText(u"State", mode == u"ERROR" ? u"pbsError" : mode == u"PAUSE" ? u"pbsPaused" : u"pbsNormal");
            if (mode == u"MARQUEE") return control.SetNumber(u"MarqueeInterval", 40);
        } else if (mode == u"MARQUEE") {
            // A gauge has no marquee of its own: it moves one step a tick.
            const int64_t next = control.Number(names.position) + 1;
            return control.SetNumber(names.position, next > control.Number(names.max) ? control.Number(names.min) : next);
        }
        SetRange(control, names, values.max, values.min, values.position);
    } catch (const std::exception&) {
        control.SetNumber(names.position, control.Number(names.max));
    }
}

// How each class is refreshed: the first row whose class the control is
// of wins. A row with a click handler binds the control's OnClick to it
// again.
enum class RefreshKind { Caption, TextOrCaption, ProgressBar, Gauge };
struct RefreshRow {
    TextView className;
    TextView clickHandler;
    RefreshKind kind;
};
constexpr RefreshRow kRefreshRows[] = {
    {u"TLabel", u"Label1Click", RefreshKind::Caption},
    {u"TGlowLabel", {}, RefreshKind::TextOrCaption},
    {u"TStaticText", {}, RefreshKind::TextOrCaption},
    {u"TPanel", {}, RefreshKind::Caption},
    {u"TTabSheet", {}, RefreshKind::Caption},
    {u"TAeroButton", u"AeroButton1Click", RefreshKind::Caption},
    {u"TButton", u"Button1Click", RefreshKind::Caption},
    {u"TRzBmpButton", u"Button1Click", RefreshKind::Caption},
    {u"TAeroBackButton", u"AeroBackButton1Click", RefreshKind::Caption},
    {u"TAeroPngButton", u"AeroPngButton1Click", RefreshKind::Caption},
    {u"TProgressBar", {}, RefreshKind::ProgressBar},
    {u"TGauge", {}, RefreshKind::Gauge},
};

void RefreshControl(ui::Form& page, ui::Component& c, const ProgressValues& values) {
    for (const RefreshRow& row : kRefreshRows) {
        if (!c.IsA(row.className)) continue;
        if (!row.clickHandler.empty()) page.BindEvent(c, u"OnClick", Text(row.clickHandler));
        switch (row.kind) {
            case RefreshKind::Caption:
                return RefreshCaption(page, c);
            case RefreshKind::TextOrCaption:
                if (c.Tag() != 1) return RefreshCaption(page, c);
                if (c.String(u"Caption") != values.text) c.SetString(u"Caption", values.text);
                return;
            case RefreshKind::ProgressBar:
                return RefreshRange(c, kBarRange, values);
            case RefreshKind::Gauge:
                return RefreshRange(c, kGaugeRange, values);
        }
    }
}

bool Refresh(ui::Form* page, const Text& text, bool publishCancel, int64_t position, int64_t max, int64_t min) {
    TVariableManager& store = ScriptVariables();
    const bool cancelled = TextToBoolean(store.GetItem(u"QUAV_IsCancelled"));
    if (publishCancel) store.SetItem(u"QUAV_thCancelled", cancelled ? u"TRUE" : u"FALSE");
    if (Run().SilentMode) return cancelled;

    ProgressValues values{text, position, max, min};
    if (text == kProgressFromMailbox) {
        try {
            ReadMailbox(store, values);
        } catch (const std::exception&) {
            // What was read before the bad number stays.
        }
    }
    if (page == nullptr) {
        const Text& current = DialogRuntime().CurrentDialogName;
        if (current.empty()) return cancelled;
        if (ProgressHooks().dialogForm) page = ProgressHooks().dialogForm(current);
    }
    // 32-bit controls take no larger range.
    while (values.max >= (int64_t{1} << 31)) {
        values.max /= 1024;
        values.min /= 1024;
        values.position /= 1024;
    }
    RefreshTaskbar(values);
    if (page == nullptr) return cancelled;
    for (const auto& c : page->Components()) {
        if (TextEqual(c->Name(), u"cmpFormDesigner", true)) continue;
        RefreshControl(*page, *c, values);
    }
    if (ProgressHooks().evaluateRules) ProgressHooks().evaluateRules(*page);
    return cancelled;
}

}  // namespace

ProgressHookFunctions& ProgressHooks() {
    static ProgressHookFunctions hooks{PlatformTickCount, {}, {}, {}, {}};
    return hooks;
}

int64_t ProgressPercent(int64_t position, int64_t max, int64_t min) {
    if (max == 100) return position;
    if (max - min <= 0) return position >= max ? 100 : 0;
    return position * 100 / (max - min);
}

void DlgSetProgress(const Text& text, int64_t position, int64_t max, int64_t min) {
    TVariableManager& store = ScriptVariables();
    store.SetItem(u"QUAV_LastDelegateTick", IntToText(ProgressHooks().tickCount()));
    ProgressValues values{text, position, max, min};
    if (text == kProgressFromMailbox) ReadMailbox(store, values);
    if (values.position != -1) {
        store.SetItem(u"QUAV_thMax", IntToText(values.max));
        store.SetItem(u"QUAV_thMin", IntToText(values.min));
        store.SetItem(u"QUAV_thProgress", IntToText(values.position));
        store.SetItem(u"PROGRESS", IntToText(ProgressPercent(values.position, values.max, values.min)));
    }
    if (values.text != kProgressKeepText) {
        store.SetItem(u"QUAV_thProgressText", values.text);
        store.SetItem(u"PROGRESSTEXT", values.text);
    }
}

bool DlgRefreshProgress(const Text& text, bool publishCancel, int64_t position, int64_t max, int64_t min) {
    return Refresh(nullptr, text, publishCancel, position, max, min);
}

bool DlgRefreshProgressOn(ui::Form& page, const Text& text, bool publishCancel, int64_t position, int64_t max,
                          int64_t min) {
    return Refresh(&page, text, publishCancel, position, max, min);
}

}  // namespace qiv
