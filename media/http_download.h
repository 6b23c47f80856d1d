// One URL fetched into one file for the web media download thread
// (executor/grab_media.h). The URL-moniker downloader (media/url_download.h)
// is used while the system has it; otherwise the HTTP road: a HEAD request
// for the size, then a GET that continues a partial file. Both roads report
// a percentage and a text through a callback that can cancel, and post
// WM_NULL to the notify window after each report. Nothing here pumps
// messages: the download blocks its own thread only.
//
// A ranged GET continues the file only when the server answers 206 with a
// Content-Range that starts at the requested offset; any other answer
// writes the file again from byte 0, so a server that ignores Range never
// leaves a file made of two copies reported as downloaded.
//
// Portable: includes no OS header. The HTTP client and the files are a
// back-end (media/win/http_download_win.cpp on WinHTTP;
// media/http_download_host.cpp: files of the host, no network).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/text.h"

namespace qiv {

// (Percent, Text) -> true to go on.
using DownloadCallbackCall = std::function<bool(int32_t percent, const Text& text)>;

// The download state of the process, used by the download thread only.
struct TqivWebForm {
    DownloadCallbackCall DownloadCallback;
    // Set by the download thread; copied into NotifyWindow at the start of
    // each download.
    intptr_t DownloadWindow = 0;
    intptr_t NotifyWindow = 0;
    int64_t DownloadedBytes = 0;
    int64_t DownloadTotal = 0;  // 0: not known
    // Cleared for the rest of the run once the moniker service is found
    // missing.
    bool LiteDownloadAvailable = true;
    // The Internet-cache file of the last moniker download; it survives
    // between downloads so that a later one without resume removes it.
    Text LiteCacheFile;
    Text LiteTarget;
};
TqivWebForm& WebForm();

// Fetches `url` into `fileName` (empty: a temporary file, deleted at the
// end). `resume` continues a partial file. True when the whole file
// arrived with a success status.
bool HttpDownloadFile(const Text& url, const Text& fileName, const Text& proxy, const Text& proxyPort,
                      const Text& proxyUser, const Text& proxyPassword, bool resume,
                      const DownloadCallbackCall& callback);

// ---- Rules of the download -------------------------------------------------

// The decimal digits of `value` with a comma between every group of
// `groupSize` digits counted from the right: 1234567 -> "1,234,567".
Text FormatThousands(int64_t value, int groupSize);

// done * 100 div total + 1, at most 100; 1 while the total is not known.
int32_t DownloadPercent(int64_t done, int64_t total);

// "<done> bytes received", followed by ", <percent>% complete" when the
// total is known.
Text DownloadProgressText(int64_t done, int64_t total);

// Where a GET continues a partial file of `existingSize` bytes: its last
// 2048 bytes are fetched again; a file of 2048 bytes or less, or no
// resume, starts at 0.
int64_t ResumeOffset(bool resume, int64_t existingSize);

// The Content-Length of raw header lines (CRLF-separated, name in any
// case); 0 when there is none or its number does not convert to a 32-bit
// count.
int64_t ContentLengthOf(TextView headers);

// What a GET answer means for the file.
enum class RangeAnswer {
    Continue,    // 206 from the requested offset: written after the kept part
    WriteWhole,  // the whole file (200, or 206 from byte 0): written from 0
    Refetch,     // 206 from another offset: asked again without a range
};
RangeAnswer DecideRangeAnswer(int64_t requestedOffset, int32_t status, TextView headers);

// One block of `length` received bytes: the counters moved, the percentage
// and text reported through the callback (when set), the notify window
// woken. False when the callback asks to stop.
bool HttpDocData(TqivWebForm& form, size_t length);

// One status report of the moniker downloader (its OnProgress).
void LightProgress(TqivWebForm& form, int32_t position, int32_t max, int32_t status, const Text& extraInfo,
                   bool& cancel);

// ---- The platform ---------------------------------------------------------

struct HttpRequest {
    Text Method;  // "HEAD" or "GET"
    Text Url;     // without credentials
    Text Proxy;   // host name; empty: the system's settings
    Text ProxyPort;
    Text ProxyUser;
    Text ProxyPassword;
    // Credentials taken out of the URL, for the server.
    Text User;
    Text Password;
    int64_t RangeBegin = 0;  // 0: no Range header
};

struct HttpAnswer {
    int32_t Status = 0;  // 0: no answer
    Text Headers;        // raw, CRLF-separated
};

// A target file opened for writing.
class DownloadFile {
public:
    virtual ~DownloadFile() = default;
    virtual bool Write(const char* data, size_t length) = 0;
};

struct HttpDownloadFunctions {
    // Sends `request` and reads its answer: `answer` is filled and `headers`
    // called once the headers are in (false stops there), then `data` for
    // each block of the body (false aborts). True when the exchange ran to
    // its end; false on a network error or an abort.
    std::function<bool(const HttpRequest& request, HttpAnswer& answer,
                       const std::function<bool(const HttpAnswer&)>& headers,
                       const std::function<bool(const char*, size_t)>& data)>
        Exchange;
    // The size of a file; -1 when it does not exist.
    std::function<int64_t(const Text& path)> FileSize;
    // Opens (creating it when missing, others may read) `path`, cut at
    // `offset` and positioned there; null when it cannot be opened.
    std::function<std::unique_ptr<DownloadFile>(const Text& path, int64_t offset)> OpenTarget;
    // A new path in the user's temporary folder named after a new GUID.
    std::function<Text()> NewTemporaryFile;
    std::function<bool(const Text& path)> DeleteFile;
    std::function<bool(const Text& folder)> ForceDirectories;
    std::function<bool(const Text& from, const Text& to)> CopyFile;
    // WM_NULL posted to `window` when it is not 0.
    std::function<void(intptr_t window)> WakeWindow;
};
HttpDownloadFunctions& HttpDownloadSystem();
HttpDownloadFunctions PlatformHttpDownloadCalls();

}  // namespace qiv
