/*
 * Binds functions of the window manager and the common controls at run time and answers small
 * queries about the system's state. Each table is filled on first use and handed out by reference,
 * so an entry replaced by a caller stays replaced for later calls. An entry can be null where the
 * system lacks the function, so the helpers here test the pointer before calling it.
 */
#include "ui/win/system_calls.h"

#include "core/win/system_library.h"
#include "core/win/wide.h"

namespace qiv::ui {

DwmFunctions& DwmApi() {
    // Static and declared before the table: the library must be loaded before its functions are
    // looked up, and must stay loaded while the pointers are in use.
    static UniqueModule module = LoadSystemLibrary(L"dwmapi.dll");
    static DwmFunctions table = [] {
        DwmFunctions t;
        t.DwmSetWindowAttribute = BindProc<HRESULT WINAPI(HWND, DWORD, LPCVOID, DWORD)>(module.Get(), "DwmSetWindowAttribute");
        t.DwmExtendFrameIntoClientArea =
            BindProc<HRESULT WINAPI(HWND, const MARGINS*)>(module.Get(), "DwmExtendFrameIntoClientArea");
        t.DwmIsCompositionEnabled = BindProc<HRESULT WINAPI(BOOL*)>(module.Get(), "DwmIsCompositionEnabled");
        return t;
    }();
    return table;
}

CommonControlsFunctions& CommonControlsApi() {
    // By name, not by path: the activation context of the manifest
    // redirects the name to the version 6 assembly.
    static UniqueModule module(::LoadLibraryW(L"comctl32.dll"));
    static CommonControlsFunctions table = [] {
        CommonControlsFunctions t;
        t.InitCommonControlsEx = BindProc<BOOL WINAPI(const INITCOMMONCONTROLSEX*)>(module.Get(), "InitCommonControlsEx");
        t.TaskDialogIndirect =
            BindProc<HRESULT WINAPI(const TASKDIALOGCONFIG*, int*, int*, BOOL*)>(module.Get(), "TaskDialogIndirect");
        t.ImageList_Create = BindProc<HIMAGELIST WINAPI(int, int, UINT, int, int)>(module.Get(), "ImageList_Create");
        t.ImageList_Destroy = BindProc<BOOL WINAPI(HIMAGELIST)>(module.Get(), "ImageList_Destroy");
        t.ImageList_AddMasked = BindProc<int WINAPI(HIMAGELIST, HBITMAP, COLORREF)>(module.Get(), "ImageList_AddMasked");
        t.ImageList_GetImageCount = BindProc<int WINAPI(HIMAGELIST)>(module.Get(), "ImageList_GetImageCount");
        t.ImageList_GetIcon = BindProc<HICON WINAPI(HIMAGELIST, int, UINT)>(module.Get(), "ImageList_GetIcon");
        t.ImageList_Draw = BindProc<BOOL WINAPI(HIMAGELIST, int, HDC, int, int, UINT)>(module.Get(), "ImageList_Draw");
        return t;
    }();
    return table;
}

void EnsureCommonControls() {
    // The static's initializer runs once, even with several threads, so later calls cost only a
    // check.
    static const bool done = [] {
        INITCOMMONCONTROLSEX init{sizeof(init), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS |
                                                    ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS |
                                                    ICC_USEREX_CLASSES};
        if (auto fn = CommonControlsApi().InitCommonControlsEx) fn(&init);
        return true;
    }();
    (void)done;
}

bool ThemesEnabled() {
    using Fn = BOOL(WINAPI*)();
    static const Fn isThemeActive = [] {
        // A copy already in the process is used first; the library is loaded only when there is
        // none.
        HMODULE ux = ::GetModuleHandleW(L"uxtheme.dll");
        if (!ux) ux = ::LoadLibraryW(L"uxtheme.dll");
        return ux ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ux, "IsThemeActive"))) : nullptr;
    }();
    // Only the function's address is kept. The question is asked anew on each call, because the
    // user can switch themes while the program runs.
    return isThemeActive && isThemeActive();
}

bool CompositionEnabled() {
    BOOL on = FALSE;
    const auto fn = DwmApi().DwmIsCompositionEnabled;
    // Three things must hold: the function exists, the call succeeded and the answer is on.
    // Otherwise composition counts as off.
    return fn && SUCCEEDED(fn(&on)) && on;
}

Text CurrentFolder() {
    wchar_t buffer[MAX_PATH * 4] = {};
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH * 4, buffer);
    // On success the count leaves out the terminator; when the buffer is too small it is the size
    // needed. With 1040 characters, 1039 is the longest folder accepted, and zero means failure.
    return n && n < MAX_PATH * 4 ? FromW(buffer) : Text();
}

}  // namespace qiv::ui
