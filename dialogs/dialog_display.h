// Putting a prepared wizard page on the screen and waiting for its answer,
// the step between two pages (an animated transition later; now the new
// page shows at once), hiding pages, and detaching a page's control
// handlers when the wizard leaves it.
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"
#include "dialogs/dialog_runtime.h"

namespace qiv {

// The page results (TDialogResult).
inline constexpr int kDialogNext = 6;
inline constexpr int kDialogBack = 7;
inline constexpr int kDialogCancel = 2;
inline constexpr int kDialogCustom = 12;

// DlgShow: the page of `name` on screen, in the dialogs folder. Modal: the
// page's result once it is decided (messages handled one at a time until
// then), `customButton` its button's name for kDialogCustom and empty
// otherwise. Modeless: the page's window handle. Silent: kDialogNext at
// once, nothing shown. A page the size of the last centred one opens where
// the last page was; one of another size opens centred.
int64_t DlgShow(const Text& name, Text& customButton, bool modal);

// DlgRunTransition: brings the page being shown on screen after
// `oldPage` (none for the first). While the wizard sits in the tray the
// page only waits as DeferredDialog. FX "SLIDE" or "FADE" (exactly) runs
// the steps of a transition around showing the page; anything else shows
// it at once.
void DlgRunTransition(DialogPage& page, DialogPage* oldPage);

// DlgHide: the page of the current dialog and the page of `name` hidden
// and forgotten as the page on screen; their position is remembered.
void DlgHide(const Text& name);

// DlgDetach: the handlers the preparation attached are taken off the
// controls of `name`'s page, then its computed texts and rules are applied
// once more; nothing in silent mode.
void DlgDetach(const Text& name);

// FX names a transition: exactly "SLIDE" or "FADE".
bool TransitionRequested();
// FXTIME as milliseconds; 1000 when it is no integer.
int TransitionDuration();

}  // namespace qiv
