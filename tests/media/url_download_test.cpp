// The URL-moniker downloader with the service and the Internet settings
// replaced by doubles: the credentials taken out of the URL, the settings
// changed for a download and put back, the status reports of the binding
// callback, and the results of Download. The real service runs under Wine
// (tests/media/win/http_download_served.cpp).
#include "media/url_download.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

TEST(ExtractUrlCredentials, TakesUserAndPasswordOutOfHttpUrls) {
    const struct {
        Text url;
        bool taken;
        Text rebuilt, user, password;
    } rows[] = {
        {u"http://ann:secret@host/media/a.7z", true, u"http://host/media/a.7z", u"ann", u"secret"},
        {u"HTTPS://ann:secret@host:8443/a.7z", true, u"HTTPS://host:8443/a.7z", u"ann", u"secret"},
        // The first ":" splits: the password keeps later ones.
        {u"http://ann:se:cret@host/a", true, u"http://host/a", u"ann", u"se:cret"},
        {u"http://:@host/a", true, u"http://host/a", u"", u""},
        {u"ftp://ann:secret@host/a", false, u"ftp://ann:secret@host/a", u"", u""},
        {u"http://host/a", false, u"http://host/a", u"", u""},
        // A user without a password: its ":" is the port's, after the "@".
        {u"http://ann@host:80/a", false, u"http://ann@host:80/a", u"", u""},
        {u"http://ann:secret@host", false, u"http://ann:secret@host", u"", u""},
        // "@" and ":" only in the path.
        {u"http://host/a:b@c", false, u"http://host/a:b@c", u"", u""},
    };
    for (const auto& r : rows) {
        Text url = r.url, user, password;
        EXPECT_EQ(ExtractUrlCredentials(url, user, password), r.taken) << ToUtf8(r.url);
        EXPECT_EQ(url, r.rebuilt) << ToUtf8(r.url);
        EXPECT_EQ(user, r.user) << ToUtf8(r.url);
        EXPECT_EQ(password, r.password) << ToUtf8(r.url);
    }
}

TEST(DownloadStatusText, NamesEachStatusAndReadsOthersAsNull) {
    EXPECT_EQ(DownloadStatusText(0), u"NULL");
    EXPECT_EQ(DownloadStatusText(dsDownloadingData), u"Downloading data");
    EXPECT_EQ(DownloadStatusText(dsCacheFileNameAvailable), u"Cache filename available");
    EXPECT_EQ(DownloadStatusText(dsAcceptranges), u"Accept ranges");
    EXPECT_EQ(DownloadStatusText(34), u"NULL");
    EXPECT_EQ(DownloadStatusText(-1), u"NULL");
}

TEST(DownloadTimeout, NumbersAreTakenOthersGiveTen) {
    const int32_t saved = DownloadTimeout();
    for (const auto& [text, seconds] : std::vector<std::pair<Text, int32_t>>{
             {u"30", 30}, {u" 5 ", 5}, {u"0", 0}, {u"abc", 10}, {u"", 10}}) {
        SetDownloadTimeout(u"77");
        SetDownloadTimeout(text);
        EXPECT_EQ(DownloadTimeout(), seconds) << ToUtf8(text);
    }
    SetDownloadTimeout(IntToText(saved));
}

TEST(UrlFileName, LastFieldDecoded) {
    EXPECT_EQ(UrlFileName(u"http://host/media/My%20Data.7z"), u"My Data.7z");
    EXPECT_EQ(UrlFileName(u"http://host/caf%C3%A9.bin"), u"caf\u00E9.bin");
    EXPECT_EQ(UrlFileName(u"http://host/100%.bin"), u"100%.bin");
}

// One call of the service double: what it was asked, and what the
// settings were while it ran.
struct BindSeen {
    UrlMonikerRequest request;
    Text user, password;
    std::map<Text, uint32_t> settings;
};

class UrlDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDownloadTimeout(u"10");
        UrlDownloadFunctions& table = UrlDownloadSystem();
        table.ReadSetting = [this](TextView name, std::optional<uint32_t>& value) {
            if (!keyOpens_) return false;
            const auto found = settings_.find(Text(name));
            if (found != settings_.end()) value = found->second;
            return true;
        };
        table.WriteSetting = [this](TextView name, uint32_t value) { settings_[Text(name)] = value; };
        table.DeleteSetting = [this](TextView name) { settings_.erase(Text(name)); };
        table.ErrorText = [](int32_t code) { return u"message " + IntToText(code); };
        table.Bind = [this](const UrlMonikerRequest& request, UrlBindSink& sink, Text& cacheFile, bool& available) {
            seen_.push_back({request, sink.User, sink.Password, settings_});
            if (!serviceThere_) {
                available = false;
                return kHrFail;
            }
            int32_t result = sink.OnStartBinding();
            if (httpStatus_ != 0) sink.OnHttpResponse(httpStatus_);
            for (const auto& [progress, status] : reports_) {
                if (result != kHrOk) break;
                result = sink.OnProgress(progress, 100, status, u"extra");
            }
            sink.OnStopBinding(result == kHrOk ? finalResult_ : result, u"");
            cacheFile = u"C:\\cache\\a[1].7z";
            return result == kHrOk ? finalResult_ : result;
        };
    }
    void TearDown() override { SetDownloadTimeout(u"10"); }

    ScopedValue<UrlDownloadFunctions> saved_{UrlDownloadSystem()};
    std::map<Text, uint32_t> settings_;
    bool keyOpens_ = true;
    bool serviceThere_ = true;
    std::vector<std::pair<uint32_t, uint32_t>> reports_;  // (progress, status)
    int32_t finalResult_ = kHrOk;
    uint32_t httpStatus_ = 0;  // reported by the service when not 0
    std::vector<BindSeen> seen_;
};

TEST_F(UrlDownloadTest, SettingsAreChangedForTheCallAndPutBack) {
    const struct {
        const char* name;
        std::map<Text, uint32_t> before;
        bool keyOpens;
        Text timeout;
        std::map<Text, uint32_t> during;
    } rows[] = {
        // No time-out value before: set for the call, deleted afterwards.
        {"absent", {}, true, u"10", {{u"ReceiveTimeout", 10000}}},
        {"present", {{u"ReceiveTimeout", 5000}}, true, u"30", {{u"ReceiveTimeout", 30000}}},
        {"ssl caching off",
         {{u"DisableCachingOfSSLPages", 1}},
         true,
         u"10",
         {{u"ReceiveTimeout", 10000}, {u"DisableCachingOfSSLPages", 0}}},
        {"ssl caching already on", {{u"DisableCachingOfSSLPages", 0}}, true, u"10",
         {{u"ReceiveTimeout", 10000}, {u"DisableCachingOfSSLPages", 0}}},
        // A time-out of 0 leaves the system's value alone.
        {"no time-out", {{u"ReceiveTimeout", 5000}}, true, u"0", {{u"ReceiveTimeout", 5000}}},
        {"key does not open", {{u"ReceiveTimeout", 5000}}, false, u"10", {{u"ReceiveTimeout", 5000}}},
    };
    for (const auto& r : rows) {
        settings_ = r.before;
        keyOpens_ = r.keyOpens;
        seen_.clear();
        SetDownloadTimeout(r.timeout);
        TLiteWeightDownLoader light;
        light.Url = u"http://host/a.7z";
        light.FilePath = u"C:\\t\\a.7z";
        bool available = false;
        EXPECT_TRUE(light.Download(false, available)) << r.name;
        EXPECT_TRUE(available) << r.name;
        ASSERT_EQ(seen_.size(), 1u) << r.name;
        EXPECT_EQ(seen_[0].settings, r.during) << r.name;
        EXPECT_EQ(settings_, r.before) << r.name;
    }
}

TEST_F(UrlDownloadTest, CredentialsReachTheServiceNotTheUrl) {
    TLiteWeightDownLoader light;
    light.Url = u"http://ann:secret@host/a.7z";
    light.FilePath = u"C:\\t\\a.7z";
    bool available = false;
    EXPECT_TRUE(light.Download(false, available));
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].request.Url, u"http://host/a.7z");
    EXPECT_EQ(seen_[0].user, u"ann");
    EXPECT_EQ(seen_[0].password, u"secret");
    EXPECT_EQ(light.Url, u"http://ann:secret@host/a.7z");
}

TEST_F(UrlDownloadTest, TargetsAndResults) {
    const struct {
        const char* name;
        bool useCache;
        Text filePath;
        int32_t finalResult;
        bool result;
        Text target;    // what the service is asked to write
        Text filePathAfter;
    } rows[] = {
        {"named file", false, u"C:\\t\\a.7z", kHrOk, true, u"C:\\t\\a.7z", u"C:\\t\\a.7z"},
        {"folder and url name", false, u"", kHrOk, true, u"C:\\dest\\My Data.7z", u""},
        {"cache", true, u"C:\\t\\a.7z", kHrOk, true, u"", u"C:\\cache\\a[1].7z"},
        {"cache, failed", true, u"C:\\t\\a.7z", static_cast<int32_t>(0x800C0005u), false, u"", u"C:\\cache\\a[1].7z"},
        // E_FAIL leaves FilePath as it was.
        {"cache, E_FAIL", true, u"C:\\t\\a.7z", kHrFail, false, u"", u"C:\\t\\a.7z"},
        {"S_FALSE", false, u"C:\\t\\a.7z", kHrFalse, false, u"C:\\t\\a.7z", u"C:\\t\\a.7z"},
    };
    for (const auto& r : rows) {
        seen_.clear();
        finalResult_ = r.finalResult;
        TLiteWeightDownLoader light;
        light.Url = u"http://host/media/My%20Data.7z";
        light.DestinationFolder = u" C:\\dest ";
        light.FilePath = r.filePath;
        bool available = false;
        EXPECT_EQ(light.Download(r.useCache, available), r.result) << r.name;
        ASSERT_EQ(seen_.size(), 1u) << r.name;
        EXPECT_EQ(seen_[0].request.ToCache, r.useCache) << r.name;
        EXPECT_EQ(seen_[0].request.Target, r.target) << r.name;
        EXPECT_EQ(light.FilePath, r.filePathAfter) << r.name;
    }
}

TEST_F(UrlDownloadTest, MissingServiceIsReportedNotRaised) {
    serviceThere_ = false;
    settings_ = {{u"ReceiveTimeout", 5000}};
    TLiteWeightDownLoader light;
    light.Url = u"http://host/a.7z";
    bool available = true;
    EXPECT_FALSE(light.Download(true, available));
    EXPECT_FALSE(available);
    EXPECT_EQ(settings_, (std::map<Text, uint32_t>{{u"ReceiveTimeout", 5000}}));
}

TEST_F(UrlDownloadTest, OutOfMemoryRaisesTheSystemMessage) {
    finalResult_ = kHrOutOfMemory;
    TLiteWeightDownLoader light;
    light.Url = u"http://host/a.7z";
    bool available = false;
    try {
        light.Download(false, available);
        ADD_FAILURE() << "no exception";
    } catch (const EOSError& error) {
        EXPECT_EQ(error.Message(), u"message " + IntToText(kHrOutOfMemory));
    }
}

TEST_F(UrlDownloadTest, ProgressReportsAndCancels) {
    reports_ = {{0, dsFindingResource}, {10, dsDownloadingData}, {50, dsDownloadingData}, {100, 40}};
    std::vector<std::string> events;
    bool cancelAt50 = false;
    bool cancelDownloading = false;
    TLiteWeightDownLoader light;
    light.Url = u"http://host/a.7z";
    light.FilePath = u"C:\\t\\a.7z";
    light.OnBegin = [&] { events.push_back("begin"); };
    light.OnDownloading = [&](int32_t size, bool& cancel) {
        events.push_back("downloading " + std::to_string(size));
        cancel = cancelDownloading;
    };
    light.OnProgress = [&](int32_t position, int32_t max, int32_t status, const Text& statusText,
                           const Text& extra, bool& cancel) {
        events.push_back(std::to_string(position) + "/" + std::to_string(max) + " " + std::to_string(status) + " " +
                         ToUtf8(statusText) + " " + ToUtf8(extra));
        cancel = cancelAt50 && position == 50;
    };
    light.OnEnd = [&](bool aborted, bool error, int32_t code, const Text&) {
        events.push_back(std::string("end") + (aborted ? " aborted" : "") + (error ? " error" : "") + " " +
                         std::to_string(code));
    };
    bool available = false;
    EXPECT_TRUE(light.Download(false, available));
    // The downloading event comes once, before the first status 5; a
    // status above 33 reads as 0.
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "0/100 1 Finding resource extra", "downloading 100",
                                                "10/100 5 Downloading data extra", "50/100 5 Downloading data extra",
                                                "100/100 0 NULL extra", "end 0"}));

    events.clear();
    cancelAt50 = true;
    EXPECT_FALSE(light.Download(false, available));
    EXPECT_EQ(events.back(), "end aborted " + std::to_string(kHrAbort));

    events.clear();
    cancelAt50 = false;
    cancelDownloading = true;
    EXPECT_FALSE(light.Download(false, available));
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "0/100 1 Finding resource extra", "downloading 100",
                                                "end aborted " + std::to_string(kHrAbort)}));
}

// A connection that closes early can end the binding with success: the end
// of the data reported short of the announced size makes it a failure.
TEST_F(UrlDownloadTest, DataEndingShortOfTheAnnouncedSizeIsAFailure) {
    const struct {
        std::vector<std::pair<uint32_t, uint32_t>> reports;
        bool downloaded;
    } cases[] = {
        {{{10, dsDownloadingData}, {100, dsEndDownloadData}}, true},
        {{{10, dsDownloadingData}, {60, dsEndDownloadData}}, false},
        {{{10, dsDownloadingData}, {60, dsDownloadingData}}, true},  // no end reported: the service decides
    };
    for (const auto& c : cases) {
        reports_ = c.reports;
        TLiteWeightDownLoader light;
        light.Url = u"http://host/a.7z";
        light.FilePath = u"C:\\t\\a.7z";
        bool available = false;
        EXPECT_EQ(light.Download(false, available), c.downloaded) << c.reports.back().first;
        EXPECT_TRUE(available);
    }
}

// The service answers success for the error page of a refused request: the
// answer's status decides.
TEST_F(UrlDownloadTest, AnHttpErrorStatusIsAFailureThoughTheServiceAnswersSuccess) {
    reports_ = {{10, dsDownloadingData}, {100, dsEndDownloadData}};
    for (const auto& [status, downloaded] : {std::pair<uint32_t, bool>{200, true}, {206, true}, {304, true},
                                             {401, false}, {404, false}, {500, false}}) {
        httpStatus_ = status;
        TLiteWeightDownLoader light;
        light.Url = u"http://host/a.7z";
        light.FilePath = u"C:\\t\\a.7z";
        bool available = false;
        EXPECT_EQ(light.Download(false, available), downloaded) << status;
    }
}

TEST_F(UrlDownloadTest, AnErrorOfAHandlerIsRaisedAgainAfterTheCall) {
    reports_ = {{10, dsDownloadingData}};
    TLiteWeightDownLoader light;
    light.Url = u"http://host/a.7z";
    light.FilePath = u"C:\\t\\a.7z";
    int ends = 0;
    light.OnProgress = [](int32_t, int32_t, int32_t, const Text&, const Text&, bool&) {
        throw EConvertError(u"handler failed");
    };
    light.OnEnd = [&](bool aborted, bool, int32_t, const Text&) {
        EXPECT_TRUE(aborted);
        ++ends;
    };
    bool available = false;
    EXPECT_THROW(
        {
            try {
                light.Download(false, available);
            } catch (const EConvertError& error) {
                EXPECT_EQ(error.Message(), u"handler failed");
                throw;
            }
        },
        EConvertError);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(settings_.count(u"ReceiveTimeout"), 0u);
}

}  // namespace
}  // namespace qiv
