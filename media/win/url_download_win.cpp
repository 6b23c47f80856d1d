// Win32 back-end of the URL-moniker downloader: urlmon.dll bound from the
// system folder for each download, TUrlCallBack (the binding status
// callback, which also answers the service's request for credentials), and
// the Internet settings of the current user.
#include <windows.h>
#include <urlmon.h>

#include <atomic>

#include "core/scope_exit.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "media/url_download.h"

namespace qiv {

namespace {

constexpr wchar_t kInternetSettings[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr REGSAM kSettingsAccess = 0x2001F;

UniqueRegKey OpenSettings() {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, kSettingsAccess, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return UniqueRegKey();
    return UniqueRegKey(key);
}

// A copy of `text` in memory the service frees (CoTaskMemFree); null for
// an empty text.
wchar_t* ServiceText(const Text& text) {
    if (text.empty()) return nullptr;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
    if (copy) ::memcpy(copy, W(text), bytes);
    return copy;
}

// The binding status callback handed to the service; each call goes to the
// portable sink. It also serves IAuthenticate, so that credentials taken
// out of the URL reach the server when it asks for them, and
// IHttpNegotiate, through which the service reports the HTTP status.
class TUrlCallBack final : public IBindStatusCallback, public IAuthenticate, public IHttpNegotiate {
public:
    explicit TUrlCallBack(UrlBindSink& sink) : sink_(sink) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
            *object = static_cast<IBindStatusCallback*>(this);
        } else if (iid == IID_IAuthenticate && !sink_.User.empty()) {
            *object = static_cast<IAuthenticate*>(this);
        } else if (iid == IID_IHttpNegotiate) {
            *object = static_cast<IHttpNegotiate*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // The object lives on the stack of the download for the whole call;
    // the count only tells the service's references apart.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    // IBindStatusCallback, in the interface's order.
    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return sink_.OnStartBinding(); }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return sink_.OnLowResource(); }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                         LPCWSTR statusText) override {
        return sink_.OnProgress(progress, progressMax, statusCode, statusText ? FromW(statusText) : Text());
    }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR) override {
        sink_.OnStopBinding(result, SystemErrorText(static_cast<DWORD>(result)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }

    // IAuthenticate
    HRESULT STDMETHODCALLTYPE Authenticate(HWND* window, LPWSTR* user, LPWSTR* password) override {
        if (!window || !user || !password) return E_INVALIDARG;
        *window = nullptr;
        *user = ServiceText(sink_.User);
        *password = ServiceText(sink_.Password);
        return S_OK;
    }

    // IHttpNegotiate: no headers of our own; the answer's status goes to
    // the sink.
    HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additionalHeaders) override {
        if (additionalHeaders) *additionalHeaders = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnResponse(DWORD statusCode, LPCWSTR, LPCWSTR, LPWSTR* additionalHeaders) override {
        if (additionalHeaders) *additionalHeaders = nullptr;
        sink_.OnHttpResponse(statusCode);
        return S_OK;
    }

private:
    UrlBindSink& sink_;
    std::atomic<ULONG> references_{1};
};

using DownloadToFileCall = HRESULT WINAPI(LPUNKNOWN, LPCWSTR, LPCWSTR, DWORD, LPBINDSTATUSCALLBACK);
using DownloadToCacheCall = HRESULT WINAPI(LPUNKNOWN, LPCWSTR, LPWSTR, DWORD, DWORD, LPBINDSTATUSCALLBACK);

int32_t BindUrl(const UrlMonikerRequest& request, UrlBindSink& sink, Text& cacheFile, bool& available) {
    const HRESULT com = ::CoInitialize(nullptr);
    const auto uninitialize = MakeScopeExit([com] {
        if (SUCCEEDED(com)) ::CoUninitialize();
    });
    const UINT errorMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    const auto restoreMode = MakeScopeExit([errorMode] { ::SetErrorMode(errorMode); });
    const UniqueModule urlmon = LoadSystemLibrary(L"urlmon.dll");
    auto* toFile = BindProc<DownloadToFileCall>(urlmon.Get(), "URLDownloadToFileW");
    auto* toCache = BindProc<DownloadToCacheCall>(urlmon.Get(), "URLDownloadToCacheFileW");
    if (!toFile || !toCache) {
        available = false;
        return kHrFail;
    }
    TUrlCallBack callback(sink);
    if (request.ToCache) {
        wchar_t buffer[MAX_PATH] = {};
        const HRESULT result = toCache(nullptr, W(request.Url), buffer, MAX_PATH, 0, &callback);
        cacheFile = FromW(buffer);
        return result;
    }
    return toFile(nullptr, W(request.Url), W(request.Target), 0, &callback);
}

}  // namespace

UrlDownloadFunctions PlatformUrlDownloadCalls() {
    UrlDownloadFunctions table;
    table.ReadSetting = [](TextView name, std::optional<uint32_t>& value) {
        const UniqueRegKey key = OpenSettings();
        if (!key) return false;
        DWORD data = 0, type = 0, size = sizeof(data);
        if (::RegQueryValueExW(key.Get(), W(Text(name)), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            value = data;
        return true;
    };
    table.WriteSetting = [](TextView name, uint32_t value) {
        const UniqueRegKey key = OpenSettings();
        if (!key) return;
        const DWORD data = value;
        ::RegSetValueExW(key.Get(), W(Text(name)), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
    };
    table.DeleteSetting = [](TextView name) {
        const UniqueRegKey key = OpenSettings();
        if (key) ::RegDeleteValueW(key.Get(), W(Text(name)));
    };
    table.Bind = BindUrl;
    table.ErrorText = [](int32_t code) { return SystemErrorText(static_cast<DWORD>(code)); };
    return table;
}

}  // namespace qiv
