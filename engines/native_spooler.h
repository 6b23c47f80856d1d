// The native spooler: the one entry of the native engine. A statement is
// either collected (its record appended to NativeSpoolList, its estimated
// cost added to the spool cost) or run at once on a TNativeThread while the
// main thread keeps pumping; the same entry replays the collection
// ("DELAYEDINSTALL"), uninstalls ("UNINSTALL"), rolls back ("ROLLBACK") and
// runs the shortcut pin jobs ("PIN", "UNPIN").
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

inline constexpr TextView kNativePin = u"PIN";
inline constexpr TextView kNativeUnpin = u"UNPIN";

// True, except False when a run was cancelled while ABORTONERROR is true.
// The requests pass no lists (null), collect false and index 0.
bool NativeSpool(const Text& kind, const std::vector<const TStringList*>* parameterLists,
                 const TStringList* statementList, bool collect, int32_t statementIndex);

// The cost estimate of a collected statement of `kind` whose parameter
// text is `parameters`: the fixed cost of its name (exact, first match),
// the sizes of the source files of a file-installing statement (its media
// files) and of a "Copy/Move Local Files" (the files its mask matches).
uint64_t NativeSpoolCost(const Text& kind, const Text& parameters);

}  // namespace qiv
