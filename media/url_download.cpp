/*
 * Downloads a URL through the system's moniker service, reached through the UrlDownloadSystem
 * table. TLiteWeightDownLoader::Download adjusts the Internet settings, starts the binding and
 * waits for its result, while the service reports to a UrlBindSink, which passes the events to the
 * downloader's handlers. The sink also keeps what the result code may hide: a captured exception,
 * a short body and the server's status. Download examines these after Bind returns. The timeout is
 * shared by the whole process.
 */
#include "media/url_download.h"

#include <array>
#include <atomic>
#include <utility>

#include "core/case_map.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/file_utils.h"
#include "core/text_helpers.h"

namespace qiv {

namespace {

// Indexed by status number, so the order of the entries matters and a new text must go at its
// status value.
constexpr std::array<TextView, kDownloadStatusCount> kStatusTexts = {
    u"NULL",
    u"Finding resource",
    u"Connecting",
    u"Redirecting",
    u"Begin download data",
    u"Downloading data",
    u"End download data",
    u"Begin download components",
    u"Installing components",
    u"End download components",
    u"Using cached copy",
    u"Sending request",
    u"Classid available",
    u"Mime type available",
    u"Cache filename available",
    u"Begin sync operation",
    u"End sync operation",
    u"Begin upload data",
    u"Uploading data",
    u"End uploading data",
    u"Protocol classid",
    u"Encoding",
    u"Verfied mime type available",
    u"Class install location",
    u"Decoding",
    u"Loading mime handler",
    u"Content disposition attach",
    u"Filter report mime type",
    u"Clsid can instantiate",
    u"Iunknown available",
    u"Direct bind",
    u"Raw mime type",
    u"Proxy detecting",
    u"Accept ranges",
};

// In seconds; atomic so that it can be set while another thread starts a download.
std::atomic<int32_t> downloadTimeout{10};

constexpr TextView kReceiveTimeout = u"ReceiveTimeout";
constexpr TextView kDisableSslCaching = u"DisableCachingOfSSLPages";

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// %XX escapes decoded as UTF-8 bytes; a malformed escape stays as it is.
Text UrlDecode(TextView text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        // "a%20b" becomes "a b", while "%4" at the end and "%zz" are copied unchanged. Bytes are
        // gathered first and converted together because one character may need several escapes:
        // "%C3%A9" is a single letter.
        if (text[i] == u'%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
        } else {
            bytes += ToUtf8(text.substr(i, 1));
        }
    }
    return FromUtf8(bytes);
}

// The Internet settings changed for one download and put back afterwards.
class SettingsForDownload {
public:
    SettingsForDownload() {
        UrlDownloadFunctions& system = UrlDownloadSystem();
        const int32_t timeout = DownloadTimeout();
        std::optional<uint32_t> value;
        // A timeout of 0 leaves the setting alone. A successful read may still leave value empty,
        // so success is recorded separately from the old value.
        if (timeout != 0 && system.ReadSetting(kReceiveTimeout, value)) {
            timeoutSaved_ = true;
            timeout_ = value;
            // The setting is in milliseconds: 10 seconds are written as 10000.
            system.WriteSetting(kReceiveTimeout, static_cast<uint32_t>(timeout) * 1000u);
        }
        // Clears the timeout value so that it cannot pass for the result of the next read.
        value.reset();
        // Changed, and later restored, just when it was present and not 0.
        if (system.ReadSetting(kDisableSslCaching, value) && value && *value != 0) {
            sslCaching_ = value;
            system.WriteSetting(kDisableSslCaching, 0);
        }
    }
    ~SettingsForDownload() {
        UrlDownloadFunctions& system = UrlDownloadSystem();
        if (timeoutSaved_) {
            // An empty old value means the setting did not exist, so it is deleted rather than
            // written back.
            if (timeout_) {
                system.WriteSetting(kReceiveTimeout, *timeout_);
            } else {
                system.DeleteSetting(kReceiveTimeout);
            }
        }
        if (sslCaching_) system.WriteSetting(kDisableSslCaching, *sslCaching_);
    }
    // A copy would restore the settings a second time, possibly while another download is using
    // them.
    SettingsForDownload(const SettingsForDownload&) = delete;
    SettingsForDownload& operator=(const SettingsForDownload&) = delete;

private:
    bool timeoutSaved_ = false;
    std::optional<uint32_t> timeout_;
    std::optional<uint32_t> sslCaching_;
};

}  // namespace

Text DownloadStatusText(int32_t status) {
    // Unknown numbers share the text of status 0, which also keeps the index within the table.
    if (status < 0 || status >= kDownloadStatusCount) status = 0;
    return Text(kStatusTexts[static_cast<size_t>(status)]);
}

bool ExtractUrlCredentials(Text& url, Text& user, Text& password) {
    const Text lower = LowerCase(url);
    size_t start = 0;
    if (lower.starts_with(u"http://")) {
        start = 7;
    } else if (lower.starts_with(u"https://")) {
        start = 8;
    } else {
        return false;
    }
    const TextView rest = TextView(url).substr(start);
    const size_t at = rest.find(u'@');
    const size_t colon = rest.find(u':');
    const size_t slash = rest.find(u'/');
    // The slash is required, so an address that ends right after the host is left untouched.
    if (at == TextView::npos || colon == TextView::npos || slash == TextView::npos) return false;
    // Accepts "u:p@h/f" after the scheme, giving user "u" and password "p" and leaving "h/f". In
    // "h:80/a@b" the @ comes after the slash, so the colon is taken as a port and nothing changes.
    if (!(colon < at && at < slash)) return false;
    user = Text(rest.substr(0, colon));
    password = Text(rest.substr(colon + 1, at - colon - 1));
    url = url.substr(0, start) + Text(rest.substr(at + 1));
    return true;
}

int32_t DownloadTimeout() { return downloadTimeout.load(); }

void SetDownloadTimeout(TextView seconds) {
    int32_t value = 0;
    // Text that is not a number restores the default of 10 seconds; "0" is accepted and turns the
    // timeout change off.
    downloadTimeout.store(TryStrToInt(TrimText(seconds), value) ? value : 10);
}

Text UrlFileName(TextView url) {
    // Decoding comes before the search, so an escaped slash also separates: "a%2Fb" gives "b" and
    // the name holds no slash.
    const Text decoded = UrlDecode(url);
    const size_t slash = decoded.rfind(u'/');
    return slash == Text::npos ? decoded : decoded.substr(slash + 1);
}

// ---- The binding callback ---------------------------------------------------

void UrlBindSink::Capture() {
    // The first exception is kept, since later ones may just follow from it.
    if (!captured_) captured_ = std::current_exception();
}

// Like the other callbacks, turns an exception from a handler into a result code, so that it does
// not unwind through the service; Download rethrows it later.
int32_t UrlBindSink::OnStartBinding() {
    try {
        owner_.DoBegin();
        return kHrOk;
    } catch (...) {
        Capture();
        return kHrInvalidArg;
    }
}

int32_t UrlBindSink::OnLowResource() {
    try {
        owner_.DoLowResource();
        return kHrOk;
    } catch (...) {
        Capture();
        return kHrFail;
    }
}

int32_t UrlBindSink::OnProgress(uint32_t progress, uint32_t progressMax, uint32_t statusCode,
                                const Text& statusText) {
    bool cancel = false;
    // A maximum of 0 means the size is unknown and proves nothing. An end report of 500 out of
    // 1000 marks the body as short.
    if (statusCode == dsEndDownloadData) endedShort_ = progressMax > 0 && progress < progressMax;
    try {
        // The service reports this status repeatedly; the flag makes OnDownloading run once per
        // sink, before the first matching OnProgress.
        if (statusCode == dsDownloadingData && !downloadingReported_) {
            downloadingReported_ = true;
            if (owner_.OnDownloading) owner_.OnDownloading(static_cast<int32_t>(progressMax), cancel);
            if (cancel) return kHrAbort;
        }
        // The comparison is unsigned, so large codes become 0 before the narrowing cast.
        const int32_t status = statusCode >= static_cast<uint32_t>(kDownloadStatusCount)
                                   ? 0
                                   : static_cast<int32_t>(statusCode);
        owner_.DoProgress(static_cast<int32_t>(progress), static_cast<int32_t>(progressMax), status,
                          DownloadStatusText(status), statusText, cancel);
    } catch (...) {
        Capture();
        // A handler that throws also stops the download.
        cancel = true;
    }
    return cancel ? kHrAbort : kHrOk;
}

void UrlBindSink::OnHttpResponse(uint32_t statusCode) { httpStatus_ = statusCode; }

void UrlBindSink::OnStopBinding(int32_t result, const Text& errorText) {
    stopResult_ = result;
    try {
        const bool aborted = result == kHrAbort;
        // An abort is passed on as its own flag, not as an error, and kHrFalse counts as success
        // here.
        const bool error = result != kHrOk && result != kHrFalse && !aborted;
        owner_.DoEnd(aborted, error, result, errorText);
    } catch (...) {
        Capture();
    }
}

// ---- The downloader ---------------------------------------------------------

void TLiteWeightDownLoader::DoLowResource() {
    if (OnLowResource) OnLowResource();
}

void TLiteWeightDownLoader::DoBegin() {
    if (OnBegin) OnBegin();
}

void TLiteWeightDownLoader::DoEnd(bool aborted, bool error, int32_t errorCode, const Text& errorText) {
    if (OnEnd) OnEnd(aborted, error, errorCode, errorText);
}

void TLiteWeightDownLoader::DoProgress(int32_t position, int32_t max, int32_t status, const Text& statusText,
                                       const Text& extraInfo, bool& cancel) {
    if (OnProgress) OnProgress(position, max, status, statusText, extraInfo, cancel);
}

bool TLiteWeightDownLoader::Download(bool useCache, bool& available) {
    UrlDownloadFunctions& system = UrlDownloadSystem();
    // Lives until the function ends, so the settings are put back on each return and when an
    // exception leaves.
    const SettingsForDownload settings;
    available = true;

    UrlBindSink sink(*this);
    UrlMonikerRequest request;
    request.Url = Url;
    // The sink holds the credentials, and the service is given the address without them.
    ExtractUrlCredentials(request.Url, sink.User, sink.Password);
    request.ToCache = useCache;
    if (!useCache) {
        request.Target = FilePath;
        // A folder "C:\d" and an address ending in "/x.zip" give "C:\d\x.zip".
        if (request.Target.empty())
            request.Target = IncludeBackslash(TrimText(DestinationFolder)) + UrlFileName(request.Url);
    }
    Text cacheFile;
    const int32_t result = system.Bind(request, sink, cacheFile, available);
    // Tested first: without the service the result code says nothing about the download, and the
    // caller may choose another road.
    if (!available) return false;
    if (result == kHrOutOfMemory)
        throw EOSError(system.ErrorText(result), static_cast<uint32_t>(result));
    // With kHrFail, FilePath keeps its value and a captured exception is not rethrown; the answer
    // is false.
    if (result != kHrFail) {
        // In cache mode the service chooses the path, and the caller reads it from FilePath.
        if (useCache) FilePath = cacheFile;
        if (sink.CapturedError()) std::rethrow_exception(sink.CapturedError());
    }
    // The service may answer success for a body that the server cut short,
    // or for the error page of a refused request; such a file is not the
    // download.
    return result == kHrOk && !sink.EndedShort() && !sink.ServerRefused();
}

UrlDownloadFunctions& UrlDownloadSystem() {
    static UrlDownloadFunctions table = PlatformUrlDownloadCalls();
    return table;
}

}  // namespace qiv
