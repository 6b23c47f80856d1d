// Window utilities of the dialog registry that the page form and the
// start-up's preparing window share.
#pragma once

#include <windows.h>

namespace qiv {

// A blurred window background on Windows 10 and later, where user32
// exports SetWindowCompositionAttribute: acrylic blur behind (state 4)
// from build 17134, else blur behind (3), tinted with the user's start or
// accent menu colour (top bit cleared) when the registry holds one.
void ApplyAccentBlur(HWND window);

// Folder auto-completion (SHAutoComplete with SHACF_FILESYS_DIRS) for an
// edit window; nothing where shlwapi has no SHAutoComplete.
void EnableFolderAutoComplete(HWND editWindow);

// The accent policy ApplyAccentBlur hands to the system.
struct AccentPolicy {
    DWORD state = 0;
    DWORD flags = 0;
    DWORD gradientColour = 0;
    DWORD animationId = 0;
};

// The policy for `build` with the registry's menu colours: `startColour`
// (StartColorMenu) before `accentColour` (AccentColorMenu); each null when
// the value does not exist. Without either the flags and the colour are 0.
AccentPolicy AccentPolicyFor(DWORD build, const DWORD* startColour, const DWORD* accentColour);

}  // namespace qiv
