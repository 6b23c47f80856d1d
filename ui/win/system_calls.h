// Entry points of the desktop window manager and of the common controls,
// bound at run time (dwmapi.dll is missing before Vista; the common
// controls are the side-by-side version 6 that the program manifest asks
// for). Tests replace entries to record the calls: Wine's window manager
// calls are stubs with composition always off.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include "core/text.h"

namespace qiv::ui {

struct DwmFunctions {
    HRESULT(WINAPI* DwmSetWindowAttribute)(HWND window, DWORD attribute, LPCVOID value, DWORD size) = nullptr;
    HRESULT(WINAPI* DwmExtendFrameIntoClientArea)(HWND window, const MARGINS* margins) = nullptr;
    HRESULT(WINAPI* DwmIsCompositionEnabled)(BOOL* enabled) = nullptr;
};

// The table in force (bound from the system folder on first use).
DwmFunctions& DwmApi();

struct CommonControlsFunctions {
    BOOL(WINAPI* InitCommonControlsEx)(const INITCOMMONCONTROLSEX* init) = nullptr;
    // Version 6 only: empty where the program runs without the manifest's
    // side-by-side assembly.
    HRESULT(WINAPI* TaskDialogIndirect)(const TASKDIALOGCONFIG* config, int* button, int* radioButton,
                                        BOOL* verificationChecked) = nullptr;
    HIMAGELIST(WINAPI* ImageList_Create)(int width, int height, UINT flags, int initial, int grow) = nullptr;
    BOOL(WINAPI* ImageList_Destroy)(HIMAGELIST list) = nullptr;
    int(WINAPI* ImageList_AddMasked)(HIMAGELIST list, HBITMAP image, COLORREF mask) = nullptr;
    int(WINAPI* ImageList_GetImageCount)(HIMAGELIST list) = nullptr;
    HICON(WINAPI* ImageList_GetIcon)(HIMAGELIST list, int index, UINT flags) = nullptr;
    BOOL(WINAPI* ImageList_Draw)(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) = nullptr;
};

CommonControlsFunctions& CommonControlsApi();

// Registers the common control classes the runtime creates, once.
void EnsureCommonControls();

// Visual styles are on (IsThemeActive of uxtheme); DWM composition is on.
bool ThemesEnabled();
bool CompositionEnabled();

// The process's current folder; empty when it cannot be read.
Text CurrentFolder();

// DWMWA_WINDOW_CORNER_PREFERENCE of Windows 11.
inline constexpr DWORD kDwmWindowCornerPreference = 33;

}  // namespace qiv::ui
