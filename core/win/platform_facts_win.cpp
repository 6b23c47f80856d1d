/*
 * Supplies the providers behind Facts() from live Win32 queries. The table is filled once, but
 * each call through it asks the system again. A failed query gives a fallback value and raises
 * nothing.
 */
#include "core/win/platform_facts.h"

#include <cwchar>
#include <iterator>

#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

WindowsVersion QueryVersion() {
    OSVERSIONINFOEXW info{};
    // GetVersionExW fails unless the size is set, and this size selects the extended structure
    // with the service pack and product type.
    info.dwOSVersionInfoSize = sizeof(info);
    WindowsVersion v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
#pragma GCC diagnostic pop
        v.major = info.dwMajorVersion;
        v.minor = info.dwMinorVersion;
        v.build = info.dwBuildNumber;
        v.servicePackMajor = info.wServicePackMajor;
        v.productType = info.wProductType;
        v.platformId = info.dwPlatformId;
        // Stops one element short of v.servicePack, so its last element is never written.
        const size_t length = ::wcsnlen(info.szCSDVersion, std::size(v.servicePack) - 1);
        for (size_t i = 0; i < length; ++i) v.servicePack[i] = static_cast<char16_t>(info.szCSDVersion[i]);
    } else {
        v.platformId = 0;
    }
    return v;
}

bool QueryElevated() {
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!::GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof(elevation), &size))
        return false;
    return elevation.TokenIsElevated != 0;
}

// A null root makes GetDriveTypeW answer for the root of the current folder.
UINT QueryDriveType(const Text& root) { return ::GetDriveTypeW(root.empty() ? nullptr : W(root)); }

}  // namespace

PlatformFacts SystemFacts() { return PlatformFacts{QueryVersion, QueryElevated, QueryDriveType}; }

PlatformFacts& Facts() {
    static PlatformFacts facts = SystemFacts();
    return facts;
}

}  // namespace qiv
