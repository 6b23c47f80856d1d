// The web download's rules (thousands, percent and text, resume offsets,
// header and Content-Range decisions) and HttpDownloadFile over both roads
// with the client, the files and the moniker service replaced by doubles:
// an in-memory server that answers ranges right, ignores them, answers them
// from byte 0 or elsewhere, drops a connection or refuses the HEAD. The
// real client runs under Wine against a loopback server
// (tests/media/win/http_download_served.cpp).
#include "media/http_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "media/url_download.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

TEST(FormatThousands, CommaBetweenGroupsFromTheRight) {
    const struct {
        int64_t value;
        int group;
        Text text;
    } rows[] = {
        {1234567, 3, u"1,234,567"}, {0, 3, u"0"},         {999, 3, u"999"},       {1000, 3, u"1,000"},
        {123456, 3, u"123,456"},    {12345, 2, u"1,23,45"}, {-1234, 3, u"-1,234"},
        {int64_t{5000000000}, 3, u"5,000,000,000"},
    };
    for (const auto& r : rows) EXPECT_EQ(FormatThousands(r.value, r.group), r.text) << r.value;
}

TEST(DownloadProgress, PercentAndText) {
    const struct {
        int64_t done, total;
        int32_t percent;
        Text text;
    } rows[] = {
        {0, 1000, 1, u"0 bytes received, 1% complete"},
        {500, 1000, 51, u"500 bytes received, 51% complete"},
        {1000, 1000, 100, u"1,000 bytes received, 100% complete"},
        // No total: only the bytes, percent 1.
        {1234567, 0, 1, u"1,234,567 bytes received"},
        {int64_t{3} << 32, int64_t{4} << 32, 76, u"12,884,901,888 bytes received, 76% complete"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(DownloadPercent(r.done, r.total), r.percent) << r.done << "/" << r.total;
        EXPECT_EQ(DownloadProgressText(r.done, r.total), r.text) << r.done << "/" << r.total;
    }
}

TEST(ResumeOffset, LastTwoKilobytesFetchedAgain) {
    const struct {
        bool resume;
        int64_t size, offset;
    } rows[] = {{true, 10000, 7952}, {true, 2049, 1}, {true, 2048, 0}, {true, 100, 0},
                {true, 0, 0},        {false, 10000, 0}};
    for (const auto& r : rows) EXPECT_EQ(ResumeOffset(r.resume, r.size), r.offset) << r.size << " " << r.resume;
}

TEST(ContentLengthOf, FirstLineIgnoringCaseAndOnly32BitCounts) {
    const struct {
        Text headers;
        int64_t length;
    } rows[] = {
        {u"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 1234},
        {u"HTTP/1.1 200 OK\r\ncontent-length:99\r\n", 99},
        {u"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:  7 \r\n", 7},
        {u"HTTP/1.1 200 OK\r\nContent-Type: x\r\n", 0},
        {u"HTTP/1.1 200 OK\r\nContent-Length: many\r\n", 0},
        {u"HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n", 0},
        {u"", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(ContentLengthOf(r.headers), r.length) << ToUtf8(r.headers);
}

TEST(DecideRangeAnswer, ContinuesOnlyFromTheRequestedOffset) {
    const struct {
        int64_t offset;
        int32_t status;
        Text headers;
        RangeAnswer answer;
    } rows[] = {
        {7952, 206, u"Content-Range: bytes 7952-9999/10000\r\n", RangeAnswer::Continue},
        {7952, 206, u"content-range: Bytes 7952-9999/*\r\n", RangeAnswer::Continue},
        {7952, 200, u"Content-Length: 10000\r\n", RangeAnswer::WriteWhole},
        {7952, 206, u"Content-Range: bytes 0-9999/10000\r\n", RangeAnswer::WriteWhole},
        {7952, 206, u"Content-Range: bytes 4000-9999/10000\r\n", RangeAnswer::Refetch},
        {7952, 206, u"Content-Length: 2048\r\n", RangeAnswer::Refetch},
        {0, 200, u"", RangeAnswer::WriteWhole},
        {0, 206, u"Content-Range: bytes 0-9/10\r\n", RangeAnswer::WriteWhole},
    };
    for (const auto& r : rows)
        EXPECT_EQ(DecideRangeAnswer(r.offset, r.status, r.headers), r.answer) << ToUtf8(r.headers);
}

// ---- HttpDownloadFile -------------------------------------------------------

// How the in-memory server answers.
enum class Serve { Right, IgnoreRange, RangeFromZero, RangeFromElsewhere, DropFirstGet, HeadNotFound, NoLength };

class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        form_ = TqivWebForm();
        WebForm().LiteDownloadAvailable = false;
        for (int i = 0; i < 10000; ++i) source_.push_back(static_cast<char>('A' + (i * 7) % 26));
        HttpDownloadFunctions& table = HttpDownloadSystem();
        table.Exchange = [this](const HttpRequest& request, HttpAnswer& answer,
                                const std::function<bool(const HttpAnswer&)>& headers,
                                const std::function<bool(const char*, size_t)>& data) {
            return Answer(request, answer, headers, data);
        };
        table.FileSize = [this](const Text& path) -> int64_t {
            const auto found = files_.find(path);
            return found == files_.end() ? -1 : static_cast<int64_t>(found->second.size());
        };
        table.OpenTarget = [this](const Text& path, int64_t offset) -> std::unique_ptr<DownloadFile> {
            std::string& file = files_[path];
            file.resize(static_cast<size_t>(offset));
            return std::make_unique<MemoryFile>(file);
        };
        table.NewTemporaryFile = [] { return Text(u"C:\\temp\\{guid}.tmp"); };
        table.DeleteFile = [this](const Text& path) {
            calls_.push_back("delete " + ToUtf8(path));
            return files_.erase(path) != 0;
        };
        table.ForceDirectories = [this](const Text& folder) {
            calls_.push_back("folder " + ToUtf8(folder));
            return true;
        };
        table.CopyFile = [this](const Text& from, const Text& to) {
            calls_.push_back("copy " + ToUtf8(from) + " " + ToUtf8(to));
            return true;
        };
        table.WakeWindow = [this](intptr_t window) { wakes_ += window == 77 ? 1 : 0; };
        WebForm().DownloadWindow = 77;
    }

    class MemoryFile : public DownloadFile {
    public:
        explicit MemoryFile(std::string& file) : file_(file) {}
        bool Write(const char* data, size_t length) override {
            file_.append(data, length);
            return true;
        }

    private:
        std::string& file_;
    };

    bool Answer(const HttpRequest& request, HttpAnswer& answer, const std::function<bool(const HttpAnswer&)>& headers,
                const std::function<bool(const char*, size_t)>& data) {
        requests_.push_back(ToUtf8(request.Method) + " " + std::to_string(request.RangeBegin));
        credentials_ = ToUtf8(request.User + u":" + request.Password);
        lastUrl_ = request.Url;
        const bool head = request.Method == u"HEAD";
        if (head && serve_ == Serve::HeadNotFound) {
            answer.Status = 404;
            answer.Headers = u"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
            return headers(answer);
        }
        size_t start = 0;
        answer.Status = 200;
        if (!head && request.RangeBegin > 0 && serve_ != Serve::IgnoreRange) {
            answer.Status = 206;
            start = static_cast<size_t>(request.RangeBegin);
            if (serve_ == Serve::RangeFromZero) start = 0;
            if (serve_ == Serve::RangeFromElsewhere) start = 4000;
        }
        const std::string body = source_.substr(start);
        answer.Headers = u"HTTP/1.1 " + IntToText(answer.Status) + u" X\r\n";
        if (serve_ != Serve::NoLength) answer.Headers += u"Content-Length: " + IntToText(body.size()) + u"\r\n";
        if (answer.Status == 206)
            answer.Headers += u"Content-Range: bytes " + IntToText(start) + u"-" + IntToText(source_.size() - 1) +
                              u"/" + IntToText(source_.size()) + u"\r\n";
        if (!headers(answer)) return false;
        if (head) return true;
        size_t limit = body.size();
        const bool drop = serve_ == Serve::DropFirstGet && !dropped_;
        if (drop) {
            dropped_ = true;
            limit = body.size() * 6 / 10;
        }
        for (size_t sent = 0; sent < limit; sent += 1000) {
            if (!data(body.data() + sent, std::min<size_t>(1000, limit - sent))) return false;
        }
        return !drop;
    }

    bool Fetch(const Text& target, bool resume) {
        percents_.clear();
        return HttpDownloadFile(u"http://host/a.7z", target, u"", u"", u"", u"", resume,
                                [this](int32_t percent, const Text& text) {
                                    percents_.push_back(percent);
                                    texts_.push_back(text);
                                    return percent < stopAt_;
                                });
    }

    ScopedValue<HttpDownloadFunctions> savedCalls_{HttpDownloadSystem()};
    ScopedValue<UrlDownloadFunctions> savedService_{UrlDownloadSystem()};
    ScopedValue<TqivWebForm> savedForm_{WebForm()};
    TqivWebForm form_;
    std::string source_;
    std::map<Text, std::string> files_;
    Serve serve_ = Serve::Right;
    bool dropped_ = false;
    int32_t stopAt_ = 1000;
    std::vector<std::string> requests_, calls_;
    std::string credentials_;
    Text lastUrl_;
    std::vector<int32_t> percents_;
    std::vector<Text> texts_;
    int wakes_ = 0;
};

TEST_F(HttpDownloadTest, PartialFilesAndServersThatIgnoreRanges) {
    const struct {
        const char* name;
        Serve serve;
        size_t kept;  // bytes of a partial file before the call
        bool resume;
        std::vector<std::string> requests;
    } rows[] = {
        {"fresh", Serve::Right, 0, true, {"HEAD 0", "GET 0"}},
        {"resume", Serve::Right, 10000, true, {"HEAD 0", "GET 7952"}},
        {"resume a 6000-byte part", Serve::Right, 6000, true, {"HEAD 0", "GET 3952"}},
        {"2048 bytes start again", Serve::Right, 2048, true, {"HEAD 0", "GET 0"}},
        {"no resume", Serve::Right, 6000, false, {"HEAD 0", "GET 0"}},
        {"range ignored", Serve::IgnoreRange, 6000, true, {"HEAD 0", "GET 3952"}},
        {"range from zero", Serve::RangeFromZero, 6000, true, {"HEAD 0", "GET 3952"}},
        {"range from elsewhere", Serve::RangeFromElsewhere, 6000, true, {"HEAD 0", "GET 3952", "GET 0"}},
    };
    for (const auto& r : rows) {
        serve_ = r.serve;
        requests_.clear();
        files_.clear();
        if (r.kept) files_[u"C:\\t\\a.7z"] = source_.substr(0, r.kept);
        // A kept part that differs from the source in its last 2048 bytes
        // is mended by the overlap.
        if (r.kept > 2048) files_[u"C:\\t\\a.7z"][r.kept - 1] = '#';
        EXPECT_TRUE(Fetch(u"C:\\t\\a.7z", r.resume)) << r.name;
        EXPECT_EQ(requests_, r.requests) << r.name;
        EXPECT_TRUE(files_[u"C:\\t\\a.7z"] == source_) << r.name;
        // The total is the file's size: the last report is 100 %.
        ASSERT_FALSE(percents_.empty()) << r.name;
        EXPECT_EQ(percents_.back(), 100) << r.name;
        EXPECT_EQ(texts_.back(), u"10,000 bytes received, 100% complete") << r.name;
    }
}

TEST_F(HttpDownloadTest, ADroppedConnectionFailsAndTheResumeCompletesTheFile) {
    serve_ = Serve::DropFirstGet;
    EXPECT_FALSE(Fetch(u"C:\\t\\a.7z", true));
    EXPECT_EQ(files_[u"C:\\t\\a.7z"].size(), 6000u);
    EXPECT_TRUE(Fetch(u"C:\\t\\a.7z", true));
    EXPECT_EQ(requests_, (std::vector<std::string>{"HEAD 0", "GET 0", "HEAD 0", "GET 3952"}));
    EXPECT_TRUE(files_[u"C:\\t\\a.7z"] == source_);
    EXPECT_EQ(percents_.front(), 50);  // 3952 + 1000 of 10000
}

TEST_F(HttpDownloadTest, HeadNotFoundFailsWithoutGet) {
    serve_ = Serve::HeadNotFound;
    files_[u"C:\\t\\a.7z"] = "kept";
    EXPECT_FALSE(Fetch(u"C:\\t\\a.7z", true));
    EXPECT_EQ(requests_, (std::vector<std::string>{"HEAD 0"}));
    EXPECT_EQ(files_[u"C:\\t\\a.7z"], "kept");
}

TEST_F(HttpDownloadTest, NoAnswerAtAllIsAFailure) {
    HttpDownloadSystem().Exchange = [](const HttpRequest&, HttpAnswer& answer,
                                       const std::function<bool(const HttpAnswer&)>&,
                                       const std::function<bool(const char*, size_t)>&) {
        answer = HttpAnswer();
        return false;
    };
    EXPECT_FALSE(Fetch(u"C:\\t\\a.7z", false));
    EXPECT_TRUE(percents_.empty());
}

TEST_F(HttpDownloadTest, UnknownTotalShowsBytesThenHundredPercent) {
    serve_ = Serve::NoLength;
    EXPECT_TRUE(Fetch(u"C:\\t\\a.7z", false));
    EXPECT_TRUE(files_[u"C:\\t\\a.7z"] == source_);
    ASSERT_GE(percents_.size(), 2u);
    EXPECT_EQ(percents_.front(), 1);
    EXPECT_EQ(texts_.front(), u"1,000 bytes received");
    EXPECT_EQ(percents_.back(), 100);
    EXPECT_EQ(texts_.back(), u"10,000 bytes received");
    EXPECT_EQ(wakes_, static_cast<int>(percents_.size()));
}

TEST_F(HttpDownloadTest, ACancelStopsAndKeepsThePart) {
    stopAt_ = 50;
    EXPECT_FALSE(Fetch(u"C:\\t\\a.7z", false));
    EXPECT_EQ(percents_.back(), 51);
    EXPECT_EQ(files_[u"C:\\t\\a.7z"].size(), 5000u);
}

TEST_F(HttpDownloadTest, CredentialsOfTheUrlGoWithTheRequestNotInIt) {
    EXPECT_TRUE(HttpDownloadFile(u"http://ann:secret@host/a.7z", u"C:\\t\\a.7z", u"", u"", u"", u"", false, nullptr));
    EXPECT_EQ(credentials_, "ann:secret");
    EXPECT_EQ(lastUrl_, u"http://host/a.7z");
}

TEST_F(HttpDownloadTest, WithoutAFileNameATemporaryFileIsUsedAndRemoved) {
    EXPECT_TRUE(Fetch(u"", false));
    EXPECT_EQ(files_.count(u"C:\\temp\\{guid}.tmp"), 0u);
    EXPECT_EQ(calls_, (std::vector<std::string>{"delete C:\\temp\\{guid}.tmp"}));
}

// The moniker road comes first while the service is there.
TEST_F(HttpDownloadTest, MonikerRoadFirstHttpRoadOnlyWithoutTheService) {
    const struct {
        const char* name;
        bool serviceThere;
        int32_t result;
        bool answer;
        bool stillAvailable;
        size_t httpRequests;
    } rows[] = {
        {"moniker succeeds", true, kHrOk, true, true, 0},
        {"moniker fails", true, static_cast<int32_t>(0x800C0005u), false, true, 0},
        {"no service", false, kHrFail, true, false, 2},
    };
    for (const auto& r : rows) {
        WebForm().LiteDownloadAvailable = true;
        requests_.clear();
        UrlDownloadFunctions& service = UrlDownloadSystem();
        service.ReadSetting = [](TextView, std::optional<uint32_t>&) { return false; };
        service.Bind = [&r](const UrlMonikerRequest& request, UrlBindSink&, Text& cacheFile, bool& available) {
            EXPECT_TRUE(request.ToCache);
            available = r.serviceThere;
            cacheFile = u"C:\\cache\\a.7z";
            return r.result;
        };
        EXPECT_EQ(Fetch(u"C:\\t\\a.7z", false), r.answer) << r.name;
        EXPECT_EQ(WebForm().LiteDownloadAvailable, r.stillAvailable) << r.name;
        EXPECT_EQ(requests_.size(), r.httpRequests) << r.name;
        EXPECT_EQ(WebForm().LiteTarget, u"C:\\t\\a.7z") << r.name;
    }
}

TEST_F(HttpDownloadTest, LightProgressTextsCacheFileAndCopy) {
    TqivWebForm& form = WebForm();
    form.LiteTarget = u"C:\\t\\a.7z";
    std::vector<std::pair<int32_t, Text>> reports;
    form.DownloadCallback = [&](int32_t percent, const Text& text) {
        reports.push_back({percent, text});
        return true;
    };
    bool cancel = false;
    LightProgress(form, 0, 0, dsFindingResource, u"host", cancel);
    LightProgress(form, 0, 0, dsCacheFileNameAvailable, u"C:\\cache\\a[1].7z", cancel);
    LightProgress(form, 0, 0, dsNULL, u"only extra", cancel);
    LightProgress(form, 2500, 10000, dsDownloadingData, u"", cancel);
    LightProgress(form, 2500, 0, dsDownloadingData, u"http://host/a.7z", cancel);
    EXPECT_TRUE(calls_.empty());
    LightProgress(form, 10000, 10000, dsEndDownloadData, u"", cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(reports, (std::vector<std::pair<int32_t, Text>>{
                           {1, u"Locating resource host"},
                           {1, u"Saving download information C:\\cache\\a[1].7z"},
                           {1, u"only extra"},
                           {26, u"2,500 bytes received, 26% complete"},
                           {1, u"2,500 bytes received"},
                           {100, u"Finishing data transfer"},
                       }));
    EXPECT_EQ(form.LiteCacheFile, u"C:\\cache\\a[1].7z");
    EXPECT_EQ(form.DownloadedBytes, 10000);
    EXPECT_EQ(calls_, (std::vector<std::string>{"delete C:\\t\\a.7z", "folder C:\\t\\",
                                                "copy C:\\cache\\a[1].7z C:\\t\\a.7z"}));

    // The cache file is the target itself: nothing is copied.
    calls_.clear();
    form.LiteCacheFile = u"c:\\T\\A.7z";
    LightProgress(form, 10000, 10000, dsEndDownloadData, u"", cancel);
    EXPECT_TRUE(calls_.empty());

    // A cancel answer is handed back and ends the report.
    form.DownloadCallback = [](int32_t, const Text&) { return false; };
    form.LiteCacheFile = u"C:\\cache\\a[1].7z";
    LightProgress(form, 10000, 10000, dsEndDownloadData, u"", cancel);
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace qiv
