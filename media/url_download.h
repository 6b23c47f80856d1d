// The URL-moniker downloader: one URL fetched through the system's URL
// moniker service (urlmon), into a named file or into the Internet cache,
// with the binding's progress reported through events. It is the first
// choice of the web download (media/http_download.h); when the service is
// missing it says so through `available`, and the caller falls back to its
// HTTP client.
//
// While a download runs, the receive time-out of the Internet settings is
// set to DownloadTimeout() and the "do not cache SSL pages" switch is
// turned off; both come back afterwards. Credentials written into the URL
// (http://user:password@host/...) are taken out of it and handed to the
// service when it asks for them; they are never written anywhere.
//
// Portable: includes no OS header. The service is a back-end
// (media/win/url_download_win.cpp: TUrlCallBack, the binding status
// callback object; media/url_download_host.cpp: no service).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "core/text.h"

namespace qiv {

// HRESULT values the downloader tells apart.
inline constexpr int32_t kHrOk = 0;
inline constexpr int32_t kHrFalse = 1;
inline constexpr int32_t kHrNotImplemented = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t kHrAbort = static_cast<int32_t>(0x80004004u);
inline constexpr int32_t kHrFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kHrOutOfMemory = static_cast<int32_t>(0x8007000Eu);
inline constexpr int32_t kHrInvalidArg = static_cast<int32_t>(0x80070057u);

// The binding status numbers of the moniker service (0 to 33).
enum TDownloadStatus : int32_t {
    dsNULL = 0,
    dsFindingResource = 1,
    dsConnecting = 2,
    dsRedirecting = 3,
    dsBeginDownloadData = 4,
    dsDownloadingData = 5,
    dsEndDownloadData = 6,
    dsCacheFileNameAvailable = 14,
    dsAcceptranges = 33,
};
inline constexpr int32_t kDownloadStatusCount = 34;

// The downloader's own name of a status ("NULL", "Finding resource", ...);
// a status outside 0 .. 33 reads as 0.
Text DownloadStatusText(int32_t status);

// Takes "user:password@" out of an http:// or https:// URL (scheme in any
// case): after the "://" the URL must hold "@", ":" and "/", with its first
// ":" before its first "@" and that before its first "/". True with `url`
// rebuilt without the credentials; false, everything untouched, otherwise.
bool ExtractUrlCredentials(Text& url, Text& user, Text& password);

// The receive time-out of the moniker downloads in seconds (0: left as the
// system has it). Default 10; the executor sets it from QUAV_TIMEOUT.
int32_t DownloadTimeout();
// A decimal number, or 10 for a text that is not one.
void SetDownloadTimeout(TextView seconds);

class TLiteWeightDownLoader;

// What the binding status callback object does with each call of the
// service; the Win32 COM object (TUrlCallBack) forwards to it. Errors of
// the downloader's events never escape into the service: the first one is
// kept and raised again by Download after the call.
class UrlBindSink {
public:
    explicit UrlBindSink(TLiteWeightDownLoader& owner) : owner_(owner) {}

    int32_t OnStartBinding();
    int32_t OnLowResource();
    int32_t OnProgress(uint32_t progress, uint32_t progressMax, uint32_t statusCode, const Text& statusText);
    void OnStopBinding(int32_t result, const Text& errorText);
    // The status code of an HTTP answer, as the service reports it.
    void OnHttpResponse(uint32_t statusCode);

    // The credentials the service is given when it asks (empty: none).
    Text User;
    Text Password;

    int32_t StopResult() const noexcept { return stopResult_; }
    std::exception_ptr CapturedError() const { return captured_; }
    // True when the end of the data was reported short of the size the
    // server announced (a connection that closed early).
    bool EndedShort() const noexcept { return endedShort_; }
    // True when the server answered with an HTTP error status (400 and
    // above): the file then holds its error page, not the download.
    bool ServerRefused() const noexcept { return httpStatus_ >= 400; }

private:
    void Capture();

    TLiteWeightDownLoader& owner_;
    bool downloadingReported_ = false;
    bool endedShort_ = false;
    uint32_t httpStatus_ = 0;
    int32_t stopResult_ = kHrOk;
    std::exception_ptr captured_;
};

// One request to the moniker service.
struct UrlMonikerRequest {
    Text Url;     // without credentials
    Text Target;  // the file (not used with ToCache)
    bool ToCache = false;
};

// What the downloader needs of the platform; tests replace entries.
struct UrlDownloadFunctions {
    // A DWORD value of the current user's Internet Settings key (opened
    // with create): false when the key cannot be opened, else true with
    // `value` empty when it is absent.
    std::function<bool(TextView name, std::optional<uint32_t>& value)> ReadSetting;
    std::function<void(TextView name, uint32_t value)> WriteSetting;
    std::function<void(TextView name)> DeleteSetting;
    // The service's download with `sink` as the binding's callback: the
    // HRESULT of the call, `cacheFile` set for a cache download. `available`
    // false (and kHrFail) when the service or its functions are missing.
    std::function<int32_t(const UrlMonikerRequest& request, UrlBindSink& sink, Text& cacheFile, bool& available)>
        Bind;
    // The system's message for an HRESULT.
    std::function<Text(int32_t code)> ErrorText;
};
UrlDownloadFunctions& UrlDownloadSystem();
UrlDownloadFunctions PlatformUrlDownloadCalls();

class TLiteWeightDownLoader {
public:
    virtual ~TLiteWeightDownLoader() = default;

    Text Url;                // may carry "user:password@" before the host
    Text DestinationFolder;  // the file's folder when FilePath is empty
    Text FilePath;           // the target; after a cache download the cache file

    std::function<void()> OnLowResource;
    std::function<void()> OnBegin;
    std::function<void(int32_t size, bool& cancel)> OnDownloading;
    std::function<void(int32_t position, int32_t max, int32_t status, const Text& statusText,
                       const Text& extraInfo, bool& cancel)>
        OnProgress;
    std::function<void(bool aborted, bool error, int32_t errorCode, const Text& errorText)> OnEnd;

    virtual void DoLowResource();
    virtual void DoBegin();
    virtual void DoEnd(bool aborted, bool error, int32_t errorCode, const Text& errorText);
    virtual void DoProgress(int32_t position, int32_t max, int32_t status, const Text& statusText,
                            const Text& extraInfo, bool& cancel);
    // Fetches Url; true when the file arrived. `available` false (result
    // false, nothing raised) when the service is missing. Raises EOSError
    // on E_OUTOFMEMORY, and raises again an error of an event handler.
    virtual bool Download(bool useCache, bool& available);
};

// The file name a download without FilePath gets: the last "/"-separated
// field of the URL with its %XX escapes decoded.
Text UrlFileName(TextView url);

}  // namespace qiv
