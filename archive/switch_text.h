// The switch text of an archive creation, as 7-Zip's command line writes
// it: "-ssw -mhe=on -mmt=2 -ms=on -m0=BCJ2 -m1=LZMA2 -m1d=26 -mb0:1 ...".
// Every "-mNAME[=VALUE]" becomes one property for the format handler's
// property interface, all of them handed over in one call; "-ssw" is no
// property but asks for the files to be opened shared for writing.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace qiv {

struct SwitchProperty {
    // The value as the handler receives it: nothing ("-mb0:1", "-mx="),
    // a Boolean (a name ending in "+" or "-" without a value, the sign
    // removed from the name), a number (a value of decimal digits only;
    // 32-bit when it fits) or a text ("on", "LZMA2", "bt4").
    enum class Kind { Empty, Boolean, Number, Text };

    Text name;
    Kind kind = Kind::Empty;
    bool boolean = false;
    uint64_t number = 0;
    Text text;
};

struct SwitchText {
    bool shareForWrite = false;
    // In the order of the text; of several properties with the same name
    // (ignoring ASCII case) only the last stays, at its own place.
    std::vector<SwitchProperty> properties;
};

// Parses the text; items are separated by blanks, tabs and line breaks, and
// double quotes group an item that holds blanks. Raises ArchiveFailure with
// kArchiveErrorSwitches on an item that is neither "-ssw" nor "-m" with a
// name.
SwitchText ParseSwitchText(TextView text);

}  // namespace qiv
