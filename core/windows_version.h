// The Windows version that the system reports to the process (the fields of
// OSVERSIONINFOEXW that the engine reads), as a plain record that portable
// code can take from the version provider (core/win/platform_facts.h).
// Portable: includes no OS header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/text.h"

namespace qiv {

// Platform ids of the record (VER_PLATFORM_WIN32_WINDOWS, VER_PLATFORM_WIN32_NT).
inline constexpr uint32_t kPlatformWindows9x = 1;
inline constexpr uint32_t kPlatformWindowsNt = 2;
// Product type of a workstation (VER_NT_WORKSTATION); the others are servers
// and domain controllers.
inline constexpr uint8_t kProductWorkstation = 1;

struct WindowsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint16_t servicePackMajor = 0;
    uint8_t productType = kProductWorkstation;
    // The family; a failed query leaves 0, which is neither.
    uint32_t platformId = kPlatformWindowsNt;
    // The service-pack text (szCSDVersion, such as "Service Pack 1"),
    // zero-terminated, held in the record itself: the version is asked for
    // on many threads, and a plain record is copied without the heap.
    char16_t servicePack[128] = {};
    bool AtLeast(uint32_t maj, uint32_t min) const { return major > maj || (major == maj && minor >= min); }
    bool IsNt() const { return platformId == kPlatformWindowsNt; }
    Text ServicePackText() const {
        size_t length = 0;
        while (length < std::size(servicePack) && servicePack[length] != 0) ++length;
        return Text(servicePack, length);
    }
    // Sets the text, cut to what the record holds.
    void SetServicePackText(TextView text) {
        const size_t length = std::min(text.size(), std::size(servicePack) - 1);
        std::copy_n(text.data(), length, servicePack);
        servicePack[length] = 0;
    }
};

}  // namespace qiv
