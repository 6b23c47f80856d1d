/*
 * Gives a window the blurred accent background and an edit window folder auto-completion. Both
 * system functions are looked up at run time, so where one is absent the call simply has no
 * effect. For the blur, the menu colours come from the current user's registry, are turned into a
 * policy together with the build number, and go to user32.
 */
#include "dialogs/win/dialog_window_win.h"

#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/system_library.h"

namespace qiv {

namespace {

// True only for an existing REG_DWORD; a value of another type counts as missing. value may have
// been written even then, so callers must go by the result.
bool ReadDword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0, size = sizeof(value);
    return ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

}  // namespace

AccentPolicy AccentPolicyFor(DWORD build, const DWORD* startColour, const DWORD* accentColour) {
    AccentPolicy policy;
    policy.state = build >= 17134 ? 4 : 3;
    const DWORD* colour = startColour ? startColour : accentColour;
    if (colour) {
        // The mask clears bit 31 only: 0xFFD47800 becomes 0x7FD47800.
        policy.gradientColour = *colour & 0x7FFFFFFF;
        policy.flags = build >= 17134 ? 0x1E0 : 2;
    }
    return policy;
}

void ApplyAccentBlur(HWND window) {
    const WindowsVersion v = Facts().version();
    if (v.major < 10) return;
    struct CompositionData {
        DWORD attribute;
        void* data;
        ULONG size;
    };
    using SetAttribute = BOOL(WINAPI)(HWND, CompositionData*);
    auto* set = BindProc<SetAttribute>(::GetModuleHandleW(L"user32.dll"), "SetWindowCompositionAttribute");
    if (!set) return;
    DWORD start = 0, accent = 0;
    bool hasStart = false, hasAccent = false;
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent", 0,
                        KEY_READ, key.Put()) == ERROR_SUCCESS) {
        hasStart = ReadDword(key.Get(), L"StartColorMenu", start);
        if (!hasStart) hasAccent = ReadDword(key.Get(), L"AccentColorMenu", accent);
    }
    AccentPolicy policy = AccentPolicyFor(v.build, hasStart ? &start : nullptr, hasAccent ? &accent : nullptr);
    // The system reads the policy as raw memory of the given size, so it must stay four DWORDs
    // without padding.
    static_assert(sizeof(AccentPolicy) == 16);
    CompositionData data{19 /* WCA_ACCENT_POLICY */, &policy, sizeof(AccentPolicy)};
    set(window, &data);
}

void EnableFolderAutoComplete(HWND editWindow) {
    using AutoComplete = HRESULT(WINAPI)(HWND, DWORD);
    // Bound once, at the first call. The module is static too, so the library stays loaded and the
    // pointer stays valid.
    static AutoComplete* const autoComplete = [] {
        static UniqueModule shlwapi = LoadSystemLibrary(L"shlwapi.dll");
        return BindProc<AutoComplete>(shlwapi.Get(), "SHAutoComplete");
    }();
    if (autoComplete) autoComplete(editWindow, 0x20 /* SHACF_FILESYS_DIRS */);
}

}  // namespace qiv
