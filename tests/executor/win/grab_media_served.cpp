// The web media download thread under Wine against the loopback HTTP
// server: a mirror list whose first mirror refuses connections, and a
// downloader library that fails on every mirror followed by the engine's
// own download.
#include "executor/grab_media.h"

#include <gtest/gtest.h>

#include <string>

#include "core/variable_access.h"
#include "tests/media/win/download_served.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

using test::ReadAll;
using test::ServedUrl;

class GrabMediaServed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::ServerPort().empty()) << "run beside tests/support/with_http_server.sh";
        folder_ = test::TempFolder() + u"qiv-grab-served\\";
        test::DeleteTree(folder_);
        SetVariable(u"QUAV_IsCancelled", u"FALSE", u"Test");
        SetVariable(u"QUAV_thCancelled", u"FALSE", u"Test");
        WebForm().LiteDownloadAvailable = false;
    }
    void TearDown() override { test::DeleteTree(folder_); }

    std::shared_ptr<GrabMediaJob> Job(const Text& name) {
        auto job = std::make_shared<GrabMediaJob>();
        job->Mirrors.Add(test::ClosedUrl(name));
        job->Mirrors.Add(ServedUrl(name));
        job->Target = folder_ + u"media\\" + name;
        job->ProgressPrefix = u"Downloading Web Media: Main";
        return job;
    }

    test::ScopedValue<TqivWebForm> savedForm_{WebForm()};
    Text folder_;
};

TEST_F(GrabMediaServed, FirstMirrorRefusesTheSecondDelivers) {
    const std::string source = test::MakeServedFile(u"grab.bin", 150000);
    auto job = Job(u"grab.bin");
    ASSERT_TRUE(RunGrabMedia(job));
    EXPECT_EQ(job->FetchedUrl, ServedUrl(u"grab.bin"));
    EXPECT_TRUE(ReadAll(job->Target) == source);
}

TEST_F(GrabMediaServed, AFailingLibraryIsFollowedByTheEngineDownload) {
    const std::string source = test::MakeServedFile(u"library.bin", 80000);
    auto job = Job(u"library.bin");
    job->DownloaderDll = test::WinePathOf("QIV_DOWNLOAD_FIXTURES") + u"\\failing_downloader.dll";
    job->DownloaderData = folder_ + u"library-calls.txt";
    job->Resume = true;
    ASSERT_TRUE(RunGrabMedia(job));
    EXPECT_EQ(job->FetchedUrl, ServedUrl(u"library.bin"));
    EXPECT_TRUE(ReadAll(job->Target) == source);
    // The library saw every mirror, in order, with the target and resume.
    const std::string calls = ReadAll(job->DownloaderData);
    const Text expected = test::ClosedUrl(u"library.bin") + u" " + job->Target + u" 1\r\n" +
                          ServedUrl(u"library.bin") + u" " + job->Target + u" 1\r\n";
    EXPECT_TRUE(calls == std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));
}

}  // namespace
}  // namespace qiv
