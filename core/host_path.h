// Engine paths (backslashes) as paths of the host's file system (slashes),
// for the host back-ends and tests.
// Portable: includes no OS header.
#pragma once

#include <filesystem>

#include "core/text.h"

namespace qiv {

// A "\\?\" prefix is dropped: the host takes long paths as they are.
inline std::filesystem::path HostPath(const Text& path) {
    Text p = path.compare(0, 4, u"\\\\?\\") == 0 ? path.substr(4) : path;
    for (char16_t& c : p)
        if (c == u'\\') c = u'/';
    return std::filesystem::path(p);
}

}  // namespace qiv
