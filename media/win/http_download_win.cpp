// Win32 back-end of the web download: the HTTP road on WinHTTP (the
// system's proxy settings or a named proxy with its credentials, redirects
// followed up to five times, HTTPS), the target files, and WM_NULL posted
// to the notify window.
#include <windows.h>
#include <winhttp.h>

#include <type_traits>
#include <vector>

#include "core/file_utils.h"
#include "core/text_helpers.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "media/http_download.h"

namespace qiv {

namespace {

// winhttp.dll is no KnownDLL: it is bound at run time from the system
// folder, and without it (or one of its entries) the HTTP road fails.
struct WinHttpFunctions {
    // Holds the library loaded for as long as the pointers below are used.
    UniqueModule Module;
    // decltype only takes the type from the SDK header; the function is not referenced, so no
    // static import of winhttp.dll arises.
    decltype(&::WinHttpAddRequestHeaders) AddRequestHeaders = nullptr;
    decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;
    decltype(&::WinHttpConnect) Connect = nullptr;
    decltype(&::WinHttpCrackUrl) CrackUrl = nullptr;
    decltype(&::WinHttpOpen) Open = nullptr;
    decltype(&::WinHttpOpenRequest) OpenRequest = nullptr;
    decltype(&::WinHttpQueryAuthSchemes) QueryAuthSchemes = nullptr;
    decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
    decltype(&::WinHttpReadData) ReadData = nullptr;
    decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
    decltype(&::WinHttpSendRequest) SendRequest = nullptr;
    decltype(&::WinHttpSetCredentials) SetCredentials = nullptr;
    decltype(&::WinHttpSetOption) SetOption = nullptr;
    decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
    // True only when all the entries above were found. Exchange tests it once at its start, and
    // the helpers it calls rely on that and use the pointers unchecked.
    bool Complete = false;
};

const WinHttpFunctions& WinHttpApi() {
    // Filled once, on the first call; C++ makes other threads wait until the initialization of a
    // local static is done.
    static const WinHttpFunctions api = [] {
        WinHttpFunctions api;
        api.Module = LoadSystemLibrary(L"winhttp.dll");
        // BindProc is given the function type, so the pointer is stripped from the member's type.
        // A new entry needs its member, a line here and a term in Complete.
        api.AddRequestHeaders = BindProc<std::remove_pointer_t<decltype(api.AddRequestHeaders)>>(api.Module.Get(), "WinHttpAddRequestHeaders");
        api.CloseHandle = BindProc<std::remove_pointer_t<decltype(api.CloseHandle)>>(api.Module.Get(), "WinHttpCloseHandle");
        api.Connect = BindProc<std::remove_pointer_t<decltype(api.Connect)>>(api.Module.Get(), "WinHttpConnect");
        api.CrackUrl = BindProc<std::remove_pointer_t<decltype(api.CrackUrl)>>(api.Module.Get(), "WinHttpCrackUrl");
        api.Open = BindProc<std::remove_pointer_t<decltype(api.Open)>>(api.Module.Get(), "WinHttpOpen");
        api.OpenRequest = BindProc<std::remove_pointer_t<decltype(api.OpenRequest)>>(api.Module.Get(), "WinHttpOpenRequest");
        api.QueryAuthSchemes = BindProc<std::remove_pointer_t<decltype(api.QueryAuthSchemes)>>(api.Module.Get(), "WinHttpQueryAuthSchemes");
        api.QueryHeaders = BindProc<std::remove_pointer_t<decltype(api.QueryHeaders)>>(api.Module.Get(), "WinHttpQueryHeaders");
        api.ReadData = BindProc<std::remove_pointer_t<decltype(api.ReadData)>>(api.Module.Get(), "WinHttpReadData");
        api.ReceiveResponse = BindProc<std::remove_pointer_t<decltype(api.ReceiveResponse)>>(api.Module.Get(), "WinHttpReceiveResponse");
        api.SendRequest = BindProc<std::remove_pointer_t<decltype(api.SendRequest)>>(api.Module.Get(), "WinHttpSendRequest");
        api.SetCredentials = BindProc<std::remove_pointer_t<decltype(api.SetCredentials)>>(api.Module.Get(), "WinHttpSetCredentials");
        api.SetOption = BindProc<std::remove_pointer_t<decltype(api.SetOption)>>(api.Module.Get(), "WinHttpSetOption");
        api.SetTimeouts = BindProc<std::remove_pointer_t<decltype(api.SetTimeouts)>>(api.Module.Get(), "WinHttpSetTimeouts");
        api.Complete = api.AddRequestHeaders && api.CloseHandle && api.Connect && api.CrackUrl && api.Open && api.OpenRequest && api.QueryAuthSchemes && api.QueryHeaders && api.ReadData && api.ReceiveResponse && api.SendRequest && api.SetCredentials && api.SetOption && api.SetTimeouts;
        return api;
    }();
    return api;
}

struct InternetHandleTraits {
    using Type = HINTERNET;
    static constexpr Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    // A valid handle can only come from this table after the Complete test, so CloseHandle is
    // bound by the time one is closed.
    static void Close(Type h) noexcept { WinHttpApi().CloseHandle(h); }
};
using UniqueInternet = UniqueHandle<InternetHandleTraits>;

constexpr wchar_t kAgent[] = L"Mozilla/3.0 (compatible)";
constexpr int kTimeoutMs = 30000;
constexpr DWORD kMaxRedirects = 5;

// Reads a header of unknown length in two calls: the first, without a buffer, is expected to fail
// and report the size needed, the second fetches the text. An absent header or any other failure
// gives an empty text.
Text QueryText(HINTERNET request, DWORD what) {
    DWORD size = 0;
    WinHttpApi().QueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return Text();
    // Sizes are in bytes. For "OK" the first call reports 6, terminator included, which makes a
    // buffer of 4 characters; the second sets size to 4, without the terminator, so 2 characters
    // are returned.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    if (!WinHttpApi().QueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                               WINHTTP_NO_HEADER_INDEX))
        return Text();
    return FromW(buffer.data(), size / sizeof(wchar_t));
}

// The NUMBER flag makes WinHTTP convert the status to a DWORD. 0 stands for a status that could
// not be read; it matches neither challenge in Exchange and so ends up in the answer.
int32_t StatusOf(HINTERNET request) {
    DWORD status = 0, size = sizeof(status);
    if (!WinHttpApi().QueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return 0;
    return static_cast<int32_t>(status);
}

// Credentials for the server (401) or the proxy (407), in the strongest
// scheme both sides have.
bool AnswerChallenge(HINTERNET request, DWORD target, const Text& user, const Text& password) {
    // Without a user name there is nothing to answer with; false lets the 401 or 407 reach the
    // caller as the final status.
    if (user.empty()) return false;
    DWORD supported = 0, first = 0, asked = 0;
    // Valid only after a response with a challenge was received on this request, which is why
    // Exchange calls this between two sends.
    if (!WinHttpApi().QueryAuthSchemes(request, &supported, &first, &asked)) return false;
    DWORD scheme = 0;
    // The order is the preference, and the first scheme the other side offers wins: with Digest
    // and Basic on offer, Digest is taken.
    for (DWORD candidate : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM, WINHTTP_AUTH_SCHEME_DIGEST,
                            WINHTTP_AUTH_SCHEME_BASIC}) {
        if (supported & candidate) {
            scheme = candidate;
            break;
        }
    }
    if (scheme == 0) return false;
    // This only stores the credentials in the request handle; they go out when Exchange sends the
    // request again.
    return WinHttpApi().SetCredentials(request, target, scheme, W(user), W(password), nullptr) != FALSE;
}

// Runs one request from URL to last byte. The headers callback sees the answer before any of the
// body, then data gets the body block by block; false from either ends the exchange with false. An
// HTTP error status is not a failure here: true means the body was read to its end, and the caller
// judges answer.Status.
bool Exchange(const HttpRequest& request, HttpAnswer& answer, const std::function<bool(const HttpAnswer&)>& headers,
              const std::function<bool(const char*, size_t)>& data) {
    answer = HttpAnswer();
    if (!WinHttpApi().Complete) return false;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 with a null pointer asks CrackUrl for a pointer into the URL and a length
    // instead of a copy. These parts are not zero-terminated, so the texts below are built with
    // their lengths.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpApi().CrackUrl(W(request.Url), 0, 0, &parts)) return false;
    const Text host = FromW(parts.lpszHostName, parts.dwHostNameLength);
    Text path = FromW(parts.lpszUrlPath, parts.dwUrlPathLength) + FromW(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = u"/";

    // WinHTTP takes the proxy as host:port in one text: "cache" without a port becomes "cache:80",
    // with port 3128 "cache:3128". An empty text selects the system's settings below.
    const Text proxy = request.Proxy.empty() ? Text()
                                             : request.Proxy + (request.ProxyPort.empty() ? Text(u":80")
                                                                                          : u":" + request.ProxyPort);
    // The session, connection and request handles are declared in order of dependence, so they are
    // closed in reverse, each child before its parent.
    const UniqueInternet session(proxy.empty() ? WinHttpApi().Open(kAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                                               : WinHttpApi().Open(kAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, W(proxy),
                                                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return false;
    // The limits apply to resolving, connecting, sending and receiving separately, 30 seconds
    // each, not to the download as a whole.
    WinHttpApi().SetTimeouts(session.Get(), kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
    DWORD redirects = kMaxRedirects;
    WinHttpApi().SetOption(session.Get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof(redirects));
    const UniqueInternet connection(WinHttpApi().Connect(session.Get(), W(host), parts.nPort, 0));
    if (!connection) return false;
    // The scheme decides on TLS; the port number alone does not switch it on.
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    const UniqueInternet exchange(WinHttpApi().OpenRequest(connection.Get(), W(request.Method), W(path), nullptr,
                                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!exchange) return false;
    // Resumes a download: RangeBegin 1000 asks for "bytes=1000-", everything from the 1001st byte
    // on. A server may ignore the range and send the whole file with status 200 instead of 206, so
    // the headers callback has to look at the status.
    if (request.RangeBegin > 0) {
        const Text range = u"Range: bytes=" + IntToText(request.RangeBegin) + u"-";
        WinHttpApi().AddRequestHeaders(exchange.Get(), W(range), static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
    }
    // Basic credentials for the proxy are set before the first send; if the proxy still answers
    // 407, the loop below picks a scheme from those it offers.
    if (!request.ProxyUser.empty())
        WinHttpApi().SetCredentials(exchange.Get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                W(request.ProxyUser), W(request.ProxyPassword), nullptr);

    // One answer to each kind of challenge, then the status stands.
    bool serverAnswered = false, proxyAnswered = false;
    // At most three sends: the first, one after a 401 and one after a 407. The two flags keep
    // rejected credentials from being sent over and over.
    for (;;) {
        if (!WinHttpApi().SendRequest(exchange.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpApi().ReceiveResponse(exchange.Get(), nullptr))
            return false;
        const int32_t status = StatusOf(exchange.Get());
        if (status == HTTP_STATUS_DENIED && !serverAnswered &&
            AnswerChallenge(exchange.Get(), WINHTTP_AUTH_TARGET_SERVER, request.User, request.Password)) {
            serverAnswered = true;
            continue;
        }
        if (status == HTTP_STATUS_PROXY_AUTH_REQ && !proxyAnswered &&
            AnswerChallenge(exchange.Get(), WINHTTP_AUTH_TARGET_PROXY, request.ProxyUser, request.ProxyPassword)) {
            proxyAnswered = true;
            continue;
        }
        answer.Status = status;
        break;
    }
    // Read after the loop, so the headers belong to the final answer and not to a challenge that
    // was answered.
    answer.Headers = QueryText(exchange.Get(), WINHTTP_QUERY_RAW_HEADERS_CRLF);
    if (!headers(answer)) return false;
    std::vector<char> block(64 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!WinHttpApi().ReadData(exchange.Get(), block.data(), static_cast<DWORD>(block.size()), &read)) return false;
        // A successful read of zero bytes marks the end of the body.
        if (read == 0) return true;
        if (!data(block.data(), read)) return false;
    }
}

class Win32DownloadFile : public DownloadFile {
public:
    explicit Win32DownloadFile(UniqueKernelHandle file) : file_(std::move(file)) {}
    bool Write(const char* data, size_t length) override {
        DWORD written = 0;
        // A short write counts as a failure too. The bytes land at the file pointer, which
        // OpenTarget has placed, so successive blocks follow one another.
        return ::WriteFile(file_.Get(), data, static_cast<DWORD>(length), &written, nullptr) && written == length;
    }

private:
    UniqueKernelHandle file_;
};

}  // namespace

HttpDownloadFunctions PlatformHttpDownloadCalls() {
    HttpDownloadFunctions table;
    table.Exchange = Exchange;
    table.FileSize = [](const Text& path) -> int64_t {
        WIN32_FILE_ATTRIBUTE_DATA facts{};
        if (!::GetFileAttributesExW(W(path), GetFileExInfoStandard, &facts) ||
            (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return -1;
        // The high half is widened before the shift, which would otherwise overflow 32 bits: high
        // 1 and low 5 give 4294967301.
        return (static_cast<int64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    };
    table.OpenTarget = [](const Text& path, int64_t offset) -> std::unique_ptr<DownloadFile> {
        // OPEN_ALWAYS keeps the content of an existing file, which a resumed download needs, and
        // creates a missing one. Other programs may read the file meanwhile but not write it.
        UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return nullptr;
        LARGE_INTEGER where{};
        where.QuadPart = offset;
        // Cuts the file at the offset and leaves the pointer there: with offset 3000, a file of
        // 5000 bytes keeps its first 3000 and the next block follows them. Offset 0 empties it.
        if (!::SetFilePointerEx(file.Get(), where, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.Get()))
            return nullptr;
        return std::make_unique<Win32DownloadFile>(std::move(file));
    };
    table.NewTemporaryFile = [] {
        wchar_t folder[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, folder);
        GUID guid{};
        ::CoCreateGuid(&guid);
        // Only a name is made here, no file. The GUID in braces takes 38 characters and a
        // terminator, so 64 are enough.
        wchar_t name[64] = {};
        ::StringFromGUID2(guid, name, 64);
        return IncludeBackslash(FromW(folder)) + FromW(name);
    };
    table.DeleteFile = [](const Text& path) { return ::DeleteFileW(W(path)) != FALSE; };
    table.ForceDirectories = [](const Text& folder) { return ForceDirectoriesLong(folder); };
    // FALSE lets the copy replace an existing target.
    table.CopyFile = [](const Text& from, const Text& to) { return ::CopyFileW(W(from), W(to), FALSE) != FALSE; };
    // WM_NULL asks nothing of the window, but its arrival wakes a message loop that is waiting.
    // Posting does not wait for the window's thread; 0 means there is no window to wake.
    table.WakeWindow = [](intptr_t window) {
        if (window != 0) ::PostMessageW(reinterpret_cast<HWND>(window), WM_NULL, 0, 0);
    };
    return table;
}

}  // namespace qiv
