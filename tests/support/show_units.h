// A text's UTF-16 units in hexadecimal ("0041 00DF "), for test messages
// about texts whose characters do not print.
// Portable: includes no OS header.
#pragma once

#include <cstdio>
#include <string>

#include "core/text.h"

namespace qiv::test {

inline std::string ShowUnits(TextView t) {
    std::string out;
    for (char16_t c : t) {
        char buf[8];
        std::snprintf(buf, sizeof(buf), "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

}  // namespace qiv::test
