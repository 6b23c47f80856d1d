// HttpDownloadFile under Wine against the loopback HTTP server: the HTTP
// road on WinHTTP (byte-exact files, a cut download resumed from the right
// offset, servers that ignore ranges or answer them from byte 0, 404 on
// HEAD, a redirect, Basic credentials from the URL) and the URL-moniker
// road of the system's urlmon.
#include "media/http_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/url_download.h"
#include "tests/media/win/download_served.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

using test::ReadAll;
using test::ScopedValue;
using test::ServedUrl;
using test::ServerLogFor;

class HttpDownloadServed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::ServerPort().empty()) << "run beside tests/support/with_http_server.sh";
        folder_ = test::TempFolder() + u"qiv-download-served\\";
        test::DeleteTree(folder_);
        ::CreateDirectoryW(W(folder_), nullptr);
        WebForm().LiteDownloadAvailable = false;
    }
    void TearDown() override { test::DeleteTree(folder_); }

    bool Fetch(const Text& url, const Text& target, bool resume) {
        percents_.clear();
        return HttpDownloadFile(url, target, u"", u"", u"", u"", resume, [this](int32_t percent, const Text&) {
            percents_.push_back(percent);
            return true;
        });
    }

    ScopedValue<TqivWebForm> savedForm_{WebForm()};
    Text folder_;
    std::vector<int32_t> percents_;
};

TEST_F(HttpDownloadServed, PlainDownloadIsByteExact) {
    const std::string source = test::MakeServedFile(u"plain.bin", 300000);
    const Text target = folder_ + u"plain.bin";
    ASSERT_TRUE(Fetch(ServedUrl(u"plain.bin"), target, false));
    EXPECT_TRUE(ReadAll(target) == source);
    ASSERT_FALSE(percents_.empty());
    EXPECT_EQ(percents_.back(), 100);
    EXPECT_EQ(ServerLogFor("/plain.bin"), (std::vector<std::string>{"HEAD /plain.bin - 200 0",
                                                                    "GET /plain.bin - 200 300000"}));
}

TEST_F(HttpDownloadServed, ACutDownloadResumesFromTheRightOffset) {
    const size_t size = 500000;
    const std::string source = test::MakeServedFile(u"dropped.bin", size);
    const Text target = folder_ + u"dropped.bin";
    EXPECT_FALSE(Fetch(ServedUrl(u"dropped.bin"), target, true));
    const size_t kept = ReadAll(target).size();
    EXPECT_EQ(kept, size * 6 / 10);
    ASSERT_TRUE(Fetch(ServedUrl(u"dropped.bin"), target, true));
    EXPECT_TRUE(ReadAll(target) == source);
    EXPECT_EQ(percents_.back(), 100);
    const std::vector<std::string> log = ServerLogFor("/dropped.bin");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], "GET /dropped.bin bytes=" + std::to_string(kept - 2048) + "- 206 " +
                          std::to_string(size - kept + 2048));
}

TEST_F(HttpDownloadServed, ServersThatMishandleRangesStillGiveTheRightFile) {
    for (const Text name : {u"ignored.bin", u"badrange.bin"}) {
        const std::string source = test::MakeServedFile(name, 200000);
        const Text target = folder_ + name;
        // A partial file whose kept part differs from the source.
        test::WriteAll(target, std::string(100000, 'x'));
        ASSERT_TRUE(Fetch(ServedUrl(name), target, true)) << ToUtf8(name);
        EXPECT_TRUE(ReadAll(target) == source) << ToUtf8(name);
        EXPECT_EQ(percents_.back(), 100) << ToUtf8(name);
    }
}

TEST_F(HttpDownloadServed, NotFoundOnHeadGivesFalseWithoutGet) {
    const Text target = folder_ + u"missing.bin";
    EXPECT_FALSE(Fetch(ServedUrl(u"missing.bin"), target, false));
    EXPECT_EQ(ServerLogFor("/missing.bin"), (std::vector<std::string>{"HEAD /missing.bin - 404 0"}));
}

TEST_F(HttpDownloadServed, ARedirectIsFollowed) {
    const std::string source = test::MakeServedFile(u"target.bin", 50000);
    const Text target = folder_ + u"moved.bin";
    ASSERT_TRUE(Fetch(ServedUrl(u"moved.bin"), target, false));
    EXPECT_TRUE(ReadAll(target) == source);
}

TEST_F(HttpDownloadServed, CredentialsOfTheUrlReachTheServerOnly) {
    const std::string source = test::MakeServedFile(u"secret.bin", 40000);
    const Text target = folder_ + u"secret.bin";
    const Text url = u"http://ann:s3cret@127.0.0.1:" + test::ServerPort() + u"/secret.bin";
    ASSERT_TRUE(Fetch(url, target, false));
    EXPECT_TRUE(ReadAll(target) == source);
    const std::vector<std::string> log = ServerLogFor("/secret.bin");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "GET /secret.bin - 200 40000");
    EXPECT_EQ(test::ServerLog().find("s3cret"), std::string::npos);
}

TEST_F(HttpDownloadServed, ARefusedConnectionIsAFailure) {
    EXPECT_FALSE(Fetch(test::ClosedUrl(u"plain.bin"), folder_ + u"refused.bin", false));
}

// The moniker road: the system's urlmon fetches into its cache and the
// cache file is copied over the target.
TEST_F(HttpDownloadServed, MonikerRoadFetchesThroughTheSystemService) {
    const std::string source = test::MakeServedFile(u"moniker.bin", 120000);
    const Text target = folder_ + u"moniker.bin";
    WebForm().LiteDownloadAvailable = true;
    ASSERT_TRUE(Fetch(ServedUrl(u"moniker.bin"), target, false));
    EXPECT_TRUE(WebForm().LiteDownloadAvailable);
    EXPECT_FALSE(WebForm().LiteCacheFile.empty());
    EXPECT_TRUE(ReadAll(target) == source);
    EXPECT_EQ(ServerLogFor("/moniker.bin").size(), 1u);
}

// The service writes the error page of a refused request as if it were
// the file and answers success: the status of the answer makes it a
// failure.
TEST_F(HttpDownloadServed, MonikerRoadCountsAnErrorStatusAsAFailure) {
    const Text target = folder_ + u"gone.bin";
    WebForm().LiteDownloadAvailable = true;
    EXPECT_FALSE(Fetch(ServedUrl(u"gone.bin"), target, false));
    EXPECT_TRUE(WebForm().LiteDownloadAvailable);
    const std::vector<std::string> log = ServerLogFor("/gone.bin");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "GET /gone.bin - 404 0");
}

}  // namespace
}  // namespace qiv
