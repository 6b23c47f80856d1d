// The Windows side of the engine messages: the system's answers about its
// user-interface languages, and the Windows version test they depend on.
#pragma once

#include <windows.h>

namespace qiv {

// The major Windows version (Facts().version()) is below 6.
bool IsWindowsBeforeVista();

// kernel32 entry points for the user-interface languages that Windows
// before Vista lacks; bound once at first use, replaceable by tests.
struct UILanguageFunctions {
    BOOL(WINAPI* GetSystemPreferredUILanguages)(DWORD flags, PULONG languageCount, PWSTR languages,
                                                PULONG bufferSize) = nullptr;
};

UILanguageFunctions& UILanguageApi();

// MUI_LANGUAGE_ID: languages as hexadecimal identifiers ("0409").
inline constexpr DWORD kMuiLanguageId = 0x4;

}  // namespace qiv
