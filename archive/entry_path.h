// Where an archive item may be written: the item's path made relative to
// the target folder, or nothing when writing it would leave that folder.
// Portable: includes no OS header.
#pragma once

#include <optional>

#include "core/text.h"

namespace qiv {

// The item path with "\" between its parts, "." parts and empty parts
// dropped and ".." parts applied, or nullopt when the path is unsafe: it
// starts with a separator (rooted or UNC), holds a ":" anywhere (a drive
// letter or a data stream), climbs above its start with "..", has a part
// made only of dots and blanks other than "." and ".." (which Windows would
// shorten to a climbing or empty name), or has a part that names a device
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 in any letter case, alone
// or before an extension, with any dots and blanks after it). "/" and "\"
// both separate. An empty result names the target folder itself.
std::optional<Text> SafeEntryPath(TextView itemPath);

}  // namespace qiv
