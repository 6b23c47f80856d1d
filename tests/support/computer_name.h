// The name of the computer the tests run on, as the remote registry calls
// reach it (without the two leading backslashes): under Windows the
// system's name, on the host the in-memory registry's own computer.
// Portable: includes no OS header.
#pragma once

#include <cstdlib>
#include <string>

#include "core/text.h"

namespace qiv::test {

inline Text OwnComputerName() {
#ifdef _WIN32
    const char* name = std::getenv("COMPUTERNAME");
    return name == nullptr ? Text() : Text(name, name + std::char_traits<char>::length(name));
#else
    return u"HOSTREG";
#endif
}

}  // namespace qiv::test
