// The worker mailbox: how worker threads tell the user interface what they
// are doing, and how the main thread shows it on the page and the taskbar.
//
// Workers never touch a window. They write reserved variables of the
// variable store (every read and write holds the store's lock):
//   QUAV_LastDelegateTick  heartbeat: the tick count at the last report
//   QUAV_LastActiveTick    the heartbeat seen at the last look (wait loop,
//                          watchdogs)
//   QUAV_thProgress, QUAV_thMax, QUAV_thMin   position and range, 64-bit
//   QUAV_thProgressText    the current step
//   PROGRESS, PROGRESSTEXT the same for the page (PROGRESS a percentage)
//   QUAV_IsCancelled       the user asked to cancel ("TRUE"/"FALSE")
//   QUAV_thCancelled       the copy of it that workers poll
// DlgSetProgress writes them (any thread); DlgRefreshProgress reads them
// on the main thread and refreshes the page on screen and the taskbar
// button (dialogs/taskbar_state.h).
//
// What the refresh needs of the rest of the dialogs (the form of the page
// on screen, the cached design texts, the page's rules) comes through
// ProgressHooks(); an empty hook leaves its step out.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"
#include "ui/component.h"

namespace qiv {

// Progress texts with a meaning of their own.
inline constexpr TextView kProgressFromMailbox = u"$QUAV$";
inline constexpr TextView kProgressKeepText = u"$IGNORE$";

struct ProgressHookFunctions {
    // Milliseconds since the system started, wrapping at 2^32 (the
    // heartbeat); the platform's clock unless a test replaces it.
    std::function<uint32_t()> tickCount;
    // The form of the registered dialog `name` (the current dialog); null
    // when it has none.
    std::function<ui::Form*(const Text& name)> dialogForm;
    // The window of the wizard on screen (0: none); the taskbar button's.
    std::function<intptr_t()> wizardWindow;
    // The design-time text of control `name` of the page whose Hint is
    // `formHint`; false when the cache holds none.
    std::function<bool(const Text& formHint, const Text& name, Text& text)> cachedText;
    // Applies the page's rules once.
    std::function<void(ui::Form& page)> evaluateRules;
};
ProgressHookFunctions& ProgressHooks();

// The platform's tick count (GetTickCount on Windows).
uint32_t PlatformTickCount();

// The percentage PROGRESS shows for a position: the position itself when
// `max` is 100, else position * 100 div (max - min). A range that is empty
// or negative has no percentage: 100 once the position reached `max`,
// else 0.
int64_t ProgressPercent(int64_t position, int64_t max, int64_t min);

// Publishes progress; any thread.
//  1. QUAV_LastDelegateTick := the tick count.
//  2. Text "$QUAV$": text, position, max and min are taken from the
//     mailbox instead (a number that does not read raises EConvertError).
//  3. Position not -1: QUAV_thMax, QUAV_thMin, QUAV_thProgress := the
//     numbers, PROGRESS := ProgressPercent.
//  4. Text not "$IGNORE$": QUAV_thProgressText and PROGRESSTEXT := text.
void DlgSetProgress(const Text& text, int64_t position, int64_t max, int64_t min);

// Main thread. Answers whether QUAV_IsCancelled reads true; with
// `publishCancel` QUAV_thCancelled becomes "TRUE" or "FALSE" after it.
// Outside a silent run, when a dialog is current, it refreshes that page:
// text "$QUAV$" reads text and numbers from the mailbox (a number that does
// not read stops the reading, what was read stays), ranges of 2^31 or more
// are divided by 1024 until they fit, the taskbar button follows, then the
// page's captions and progress controls, and the page's rules run once.
bool DlgRefreshProgress(const Text& text, bool publishCancel, int64_t position, int64_t max, int64_t min);

// The same for a page given by the caller (the page's own timer).
bool DlgRefreshProgressOn(ui::Form& page, const Text& text, bool publishCancel, int64_t position, int64_t max,
                          int64_t min);

}  // namespace qiv
