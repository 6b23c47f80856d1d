// Host back-end of the URL-moniker downloader: the host has no moniker
// service and no Internet settings, so every download reports the service
// as missing.
#include "media/url_download.h"

namespace qiv {

UrlDownloadFunctions PlatformUrlDownloadCalls() {
    UrlDownloadFunctions table;
    table.ReadSetting = [](TextView, std::optional<uint32_t>&) { return false; };
    table.WriteSetting = [](TextView, uint32_t) {};
    table.DeleteSetting = [](TextView) {};
    table.Bind = [](const UrlMonikerRequest&, UrlBindSink&, Text&, bool& available) {
        available = false;
        return kHrFail;
    };
    table.ErrorText = [](int32_t) { return Text(); };
    return table;
}

}  // namespace qiv
