/*
 * Downloads a URL to a file, first through the moniker downloader and, once that service proves
 * missing, through a HEAD and one or two GETs. HttpDownloadFile picks the road; LightProgress
 * serves the first, while HttpRoad and GetFile run the second with the range rules below. Both
 * roads keep their counters and callback in the one TqivWebForm, so downloads must not overlap.
 * Network, file and window calls go through the HttpDownloadSystem table, which can be replaced
 * entry by entry.
 */
#include "media/http_download.h"

#include <utility>

#include "core/case_map.h"
#include "core/engine_messages.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "media/url_download.h"

namespace qiv {

namespace {

constexpr int64_t kResumeOverlap = 2048;
constexpr int kFirstStatusMessageLine = 54;

// The value of the first header line named `name` (lower case, with its
// colon), trimmed; false when there is none.
bool HeaderValue(TextView headers, TextView name, Text& value) {
    // The name is matched on a lowered copy of the line, but the value is cut from the original,
    // so its letter case survives. Lines are split at LF; trimming removes the CR left at the end.
    // A last line without LF is still examined.
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find(u'\n', start);
        if (end == TextView::npos) end = headers.size();
        const Text line = LowerCase(headers.substr(start, end - start));
        if (line.starts_with(name)) {
            value = TrimText(headers.substr(start + name.size(), end - start - name.size()));
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The first byte of a "Content-Range: bytes <first>-<last>/<size>" line;
// -1 when there is none or it does not read.
int64_t ContentRangeStart(TextView headers) {
    Text value;
    if (!HeaderValue(headers, u"content-range:", value)) return -1;
    const Text lower = LowerCase(value);
    if (!lower.starts_with(u"bytes")) return -1;
    const Text range = TrimText(TextView(value).substr(5));
    const size_t dash = range.find(u'-');
    int64_t first = -1;
    if (dash == Text::npos || !TryStrToInt64(range.substr(0, dash), first) || first < 0) return -1;
    return first;
}

// The progress of the form reported: the callback's answer (true without
// one); the notify window woken unless it asked to stop.
bool Report(TqivWebForm& form, int32_t percent, const Text& text) {
    // Without a callback the window is not woken either.
    if (!form.DownloadCallback) return true;
    if (!form.DownloadCallback(percent, text)) return false;
    HttpDownloadSystem().WakeWindow(form.NotifyWindow);
    return true;
}

// One GET of the HTTP road into `fileName`: true when the whole body arrived
// with a success status.
bool GetFile(TqivWebForm& form, const HttpRequest& base, const Text& fileName, int64_t offset, bool& refetch) {
    HttpDownloadFunctions& system = HttpDownloadSystem();
    HttpRequest request = base;
    request.Method = u"GET";
    request.RangeBegin = offset;
    std::unique_ptr<DownloadFile> file;
    // These locals are shared with the two lambdas below, which Exchange calls while this function
    // waits for it.
    int64_t expected = 0;  // body bytes the answer announced (0: not said)
    int64_t received = 0;
    bool written = true;
    refetch = false;
    HttpAnswer answer;
    const auto headers = [&](const HttpAnswer& got) {
        // Refusing here, before OpenTarget, keeps an error page from cutting or overwriting the
        // partial file.
        if (got.Status < 200 || got.Status >= 300) return false;
        int64_t start = 0;
        switch (DecideRangeAnswer(offset, got.Status, got.Headers)) {
            case RangeAnswer::Continue:
                start = offset;
                break;
            case RangeAnswer::WriteWhole:
                start = 0;
                break;
            case RangeAnswer::Refetch:
                refetch = true;
                return false;
        }
        // Opening cuts the file at start, so the old overlap bytes are gone before the new ones
        // are written.
        file = system.OpenTarget(fileName, start);
        if (!file) return false;
        expected = ContentLengthOf(got.Headers);
        form.DownloadedBytes = start;
        // The announced length covers this answer's body alone. With start 7952 and a length of
        // 12048 the total becomes 20000. Without a length, the total found by HEAD stays.
        if (expected > 0) form.DownloadTotal = start + expected;
        return true;
    };
    const auto data = [&](const char* bytes, size_t length) {
        // A failed write is remembered in its own flag, so the result is false whatever Exchange
        // returns after the abort.
        if (!file->Write(bytes, length)) {
            written = false;
            return false;
        }
        received += static_cast<int64_t>(length);
        return HttpDocData(form, length);
    };
    const bool completed = system.Exchange(request, answer, headers, data);
    // A missing file means the headers were refused or the target did not open.
    if (!completed || !file || !written) return false;
    // A connection closed early can look like a normal end; the byte count tells them apart when a
    // length was announced.
    if (expected > 0 && received != expected) return false;
    // Closes the file before completion is reported, so the callback finds it released.
    file.reset();
    // The whole file is in: a total that was never known now reads 100 %.
    if (form.DownloadTotal == 0 && form.DownloadCallback)
        Report(form, 100, DownloadProgressText(form.DownloadedBytes, 0));
    return true;
}

bool HttpRoad(TqivWebForm& form, const Text& url, const Text& fileName, const Text& proxy, const Text& proxyPort,
              const Text& proxyUser, const Text& proxyPassword, bool resume) {
    HttpDownloadFunctions& system = HttpDownloadSystem();
    HttpRequest request;
    request.Url = url;
    // Takes the credentials out of request.Url before the first exchange; HEAD and GET both start
    // from this request.
    ExtractUrlCredentials(request.Url, request.User, request.Password);
    request.Proxy = proxy;
    request.ProxyPort = proxyPort;
    request.ProxyUser = proxyUser;
    request.ProxyPassword = proxyPassword;

    const int64_t existing = system.FileSize(fileName);
    // A missing file has size -1, which counts as 0 bytes here.
    form.DownloadedBytes = existing > 0 ? existing : 0;
    form.DownloadTotal = 0;

    request.Method = u"HEAD";
    HttpAnswer head;
    // The result is ignored on purpose of the rule below: a status of 400 or more ends the
    // download, while no answer at all (status 0) still lets the GET try.
    system.Exchange(request, head, [](const HttpAnswer&) { return true; },
                    [](const char*, size_t) { return true; });
    if (head.Status >= 400) return false;
    // The file's own size: on a resume the bytes kept are part of it.
    form.DownloadTotal = ContentLengthOf(head.Headers);

    const int64_t offset = ResumeOffset(resume, form.DownloadedBytes);
    form.DownloadedBytes = offset;
    bool refetch = false;
    // On false, refetch tells a range mismatch from a real failure.
    if (GetFile(form, request, fileName, offset, refetch)) return true;
    // A range the server answered from elsewhere: the whole file again.
    return refetch && GetFile(form, request, fileName, 0, refetch);
}

}  // namespace

TqivWebForm& WebForm() {
    static TqivWebForm form;
    return form;
}

Text FormatThousands(int64_t value, int groupSize) {
    const Text digits = IntToText(value);
    if (groupSize <= 0) return digits;
    // The sign is left out of the grouping, so -123 does not become "-,123".
    const size_t sign = !digits.empty() && digits[0] == u'-' ? 1 : 0;
    Text out;
    size_t count = 0;
    // Digits are collected from the right and reversed at the end. For 1234567 the buffer grows to
    // "765,432,1" and is returned as "1,234,567".
    for (size_t i = digits.size(); i-- > sign; ++count) {
        if (count != 0 && count % static_cast<size_t>(groupSize) == 0) out.push_back(u',');
        out.push_back(digits[i]);
    }
    if (sign) out.push_back(u'-');
    return Text(out.rbegin(), out.rend());
}

int32_t DownloadPercent(int64_t done, int64_t total) {
    if (total <= 0) return 1;
    // The added 1 makes a started download show at least 1 %: 50 of 200 bytes give 26, and 200 of
    // 200 give 101, cut to 100.
    const int64_t percent = done * 100 / total + 1;
    return static_cast<int32_t>(percent > 100 ? 100 : percent);
}

Text DownloadProgressText(int64_t done, int64_t total) {
    Text text = FormatThousands(done, 3) + u" " + Messages().MsgBytesReceived;
    if (total > 0) text += u", " + IntToText(DownloadPercent(done, total)) + Messages().MsgPercentComplete;
    return text;
}

int64_t ResumeOffset(bool resume, int64_t existingSize) {
    // A partial file of 10000 bytes continues at 7952; one of exactly 2048 starts again at 0.
    return resume && existingSize > kResumeOverlap ? existingSize - kResumeOverlap : 0;
}

int64_t ContentLengthOf(TextView headers) {
    Text value;
    int32_t length = 0;
    // A result of 0 means unknown to the callers: GetFile then skips its length comparison and the
    // progress text shows no percentage.
    if (!HeaderValue(headers, u"content-length:", value) || !TryStrToInt(value, length) || length < 0) return 0;
    return length;
}

RangeAnswer DecideRangeAnswer(int64_t requestedOffset, int32_t status, TextView headers) {
    // A status other than 206 carries the whole body even if a range was requested, so appending
    // it would duplicate the kept part.
    if (requestedOffset == 0 || status != 206) return RangeAnswer::WriteWhole;
    const int64_t start = ContentRangeStart(headers);
    // For a requested 7952, a 206 from 7952 continues and one from 0 rewrites the file. One from
    // 5000, or with an unreadable range (-1), is asked for again.
    if (start == requestedOffset) return RangeAnswer::Continue;
    return start == 0 ? RangeAnswer::WriteWhole : RangeAnswer::Refetch;
}

bool HttpDocData(TqivWebForm& form, size_t length) {
    form.DownloadedBytes += static_cast<int64_t>(length);
    const int32_t percent = DownloadPercent(form.DownloadedBytes, form.DownloadTotal);
    return Report(form, percent, DownloadProgressText(form.DownloadedBytes, form.DownloadTotal));
}

void LightProgress(TqivWebForm& form, int32_t position, int32_t max, int32_t status, const Text& extraInfo,
                   bool& cancel) {
    // The cache path arrives in a report of its own, before the end-of-data report that copies
    // from it.
    if (status == dsCacheFileNameAvailable) form.LiteCacheFile = extraInfo;
    // The message for a status is looked up by language line, 54 plus the status; a null field
    // leaves the extra information alone as the text.
    const MessageField field = LanguageLineField(kFirstStatusMessageLine + status);
    const Text message = field ? Messages().*field : Text();
    Text text = message.empty() ? extraInfo : extraInfo.empty() ? message : message + u" " + extraInfo;
    form.DownloadTotal = max;
    form.DownloadedBytes = position;
    const int32_t percent = DownloadPercent(position, max);
    // Reports that start with this message show the byte count in place of the moniker's own text.
    if (text.starts_with(Messages().MsgBindStatus5)) text = DownloadProgressText(position, max);
    if (form.DownloadCallback) {
        cancel = !form.DownloadCallback(percent, text);
        // A cancelled download leaves before the copy, so the target is not replaced.
        if (cancel) return;
        HttpDownloadSystem().WakeWindow(form.NotifyWindow);
    }
    // The moniker road downloads into the cache; this copy is what fills the caller's file. When
    // both paths are the same, deleting the target would destroy the source.
    if (status == dsEndDownloadData && !TextEqual(form.LiteCacheFile, form.LiteTarget, true)) {
        HttpDownloadFunctions& system = HttpDownloadSystem();
        system.DeleteFile(form.LiteTarget);
        system.ForceDirectories(ExtractFilePath(form.LiteTarget));
        system.CopyFile(form.LiteCacheFile, form.LiteTarget);
    }
}

bool HttpDownloadFile(const Text& url, const Text& fileName, const Text& proxy, const Text& proxyPort,
                      const Text& proxyUser, const Text& proxyPassword, bool resume,
                      const DownloadCallbackCall& callback) {
    HttpDownloadFunctions& system = HttpDownloadSystem();
    TqivWebForm& form = WebForm();
    Text target = fileName;
    const bool temporary = target.empty();
    if (temporary) target = system.NewTemporaryFile();
    // Runs on each way out, including exceptions, and leaves a file named by the caller alone.
    const auto removeTemporary = MakeScopeExit([&] {
        if (temporary) system.DeleteFile(target);
    });
    form.DownloadCallback = callback;
    form.NotifyWindow = form.DownloadWindow;

    if (form.LiteDownloadAvailable) {
        TLiteWeightDownLoader light;
        light.Url = url;
        light.FilePath = target;
        light.OnProgress = [&form](int32_t position, int32_t max, int32_t status, const Text&,
                                   const Text& extraInfo, bool& cancel) {
            LightProgress(form, position, max, status, extraInfo, cancel);
        };
        form.LiteTarget = target;
        // Removing the previous cache file makes a download without resume start afresh; with
        // resume it is kept.
        if (!resume && !form.LiteCacheFile.empty()) system.DeleteFile(form.LiteCacheFile);
        bool available = true;
        const bool done = light.Download(true, available);
        if (done) return true;
        // The service was there but the download failed or was cancelled, so the HTTP road is not
        // tried. A missing service instead clears the flag and falls through to it.
        if (available) return false;
        form.LiteDownloadAvailable = false;
    }
    return HttpRoad(form, url, target, proxy, proxyPort, proxyUser, proxyPassword, resume);
}

HttpDownloadFunctions& HttpDownloadSystem() {
    // Filled from the platform on first use; later calls return the same table, so a replaced
    // entry stays in force.
    static HttpDownloadFunctions table = PlatformHttpDownloadCalls();
    return table;
}

}  // namespace qiv
