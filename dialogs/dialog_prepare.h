// The preparation of a wizard page before each display: every control
// gets its text (design-time, translated, variables expanded), the
// controls bound to variables their values, folder controls the target
// folder, special controls their files (readme, licence, movie), the page
// form's handlers are attached by name, and glass, colours and double
// buffering follow the system. Controls of classes without a window in
// this runtime are prepared on the model, where it carries the property.
// Portable: includes no OS header.
#pragma once

#include <vector>

#include "core/string_list.h"
#include "core/text.h"
#include "dialogs/dialog_runtime.h"

namespace qiv {

// DlgPrepare: the page of `name` (DlgGetForm with retry) made ready to be
// shown; nothing in silent mode. Raises EDialogError for a dialog that is
// not registered or cannot be loaded, and EConvertError for a bound track
// bar whose variable is not an integer.
void DlgPrepare(const Text& name);

// TARGETDIR ($TARGETDIR$ read, doubled backslashes collapsed) walked up
// one folder at a time until an existing folder is reached or the walk
// changes nothing.
Text ResolvedTargetFolder();

// The first of DialogsFolder + base + "." + language + extension and
// DialogsFolder + base + extension that exists; empty when neither does.
Text SpecialDialogFile(const Text& base, const Text& extension);

// PROGRESS as the position of a progress bar: the integer clamped to
// 0 .. 100; a text that is no integer gives 100.
int ProgressPosition(const Text& value);

// Scroll styles of a memo (TScrollStyle).
enum MemoScrollStyle { ssNone = 0, ssHorizontal = 1, ssVertical = 2, ssBoth = 3 };

// The scroll bars a memo needs: without word wrap, a longest line of
// `longestLine` characters of `averageWidth` pixels (the needed width
// truncated, plus 1) at least as wide as the client turns none into
// horizontal and vertical into both; then `lineCount` lines of
// `lineHeight` pixels (truncated) whose height + 1 is at least the client
// height turn none into vertical and horizontal into both.
int FittedScrollStyle(int designStyle, bool wordWrap, size_t longestLine, size_t lineCount, double averageWidth,
                      int lineHeight, int clientWidth, int clientHeight);

// Round half to even of numerator / denominator (denominator > 0).
int64_t RoundHalfEven(int64_t numerator, int64_t denominator);

}  // namespace qiv
