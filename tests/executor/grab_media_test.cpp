// The web media download thread through RunGrabMedia, with the downloads,
// the downloader library and the signer check replaced by doubles: the
// mirror order, the library followed by the engine's own download, the
// signer check, the progress it publishes and the cancel answer. The real
// download runs under Wine (tests/executor/win/grab_media_served.cpp).
#include "executor/grab_media.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/variable_access.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// Runs RunGrabMedia with every system entry it is given here replaced by a double, and checks the
// result, the job's fields, the published variables and the sequence of calls. The doubles write
// to calls_ through Note, and the two download doubles also call the progress callback and keep
// its answer in answers_. A test steers them beforehand: good_ and libraryGood_ name the mirrors
// that succeed, and the remaining flags and texts control loading, signing and the library's
// progress text. Job builds the work item that carries the mirrors and settings into the run.
class GrabMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        // Both cancel variables start as FALSE, so a callback answers "go on" unless a test sets
        // one to TRUE.
        SetVariable(u"QUAV_IsCancelled", u"FALSE", u"Test");
        SetVariable(u"QUAV_thCancelled", u"FALSE", u"Test");
        GrabMediaFunctions& table = GrabMediaSystem();
        table.ForceDirectories = [this](const Text& folder) {
            Note("folder " + ToUtf8(folder));
            return true;
        };
        table.WakeApplication = [] {};
        table.Download = [this](const Text& url, const Text& target, const Text& proxy, const Text& port,
                                const Text& user, const Text& password, bool resume,
                                const DownloadCallbackCall& callback) {
            Note("engine " + ToUtf8(url) + " " + ToUtf8(target) + " " + ToUtf8(proxy + u":" + port + u" " + user +
                                                                                 u"/" + password) +
                 (resume ? " resume" : ""));
            // Each download reports progress exactly once, before its result is known, so a
            // failing mirror publishes progress too.
            answers_.push_back(callback(50, u"half"));
            return good_.count(url) != 0;
        };
        table.LoadDownloader = [this](const Text& path) -> std::unique_ptr<DownloaderLibrary> {
            Note("load " + ToUtf8(path));
            // A null library stands for a DLL that does not load; the run is then expected to go
            // straight to the engine's download.
            if (!libraryLoads_) return nullptr;
            return std::make_unique<Library>(*this);
        };
        // The two signer checks are steered separately, so a file can carry the right signer name
        // and still fail verification.
        table.IsFileSigned = [this](const Text&) { return signed_; };
        table.IsFileSignedBy = [this](const Text&, const Text& signer) { return signer == signer_; };
    }
    void TearDown() override { ClearVariables(); }

    // Stands in for the loaded DLL. Its destructor notes "free", which makes the moment of release
    // visible among the other calls: after the last download, including engine downloads that
    // follow a failed library.
    class Library : public DownloaderLibrary {
    public:
        explicit Library(GrabMediaTest& test) : test_(test) {}
        ~Library() override { test_.Note("free"); }
        int32_t RunTimeDownload(intptr_t, const Text& url, const Text&, const Text&, const Text&, const Text&,
                                const Text&, const Text& data, bool, const DownloadCallbackCall& callback) override {
            test_.Note("library " + ToUtf8(url) + " " + ToUtf8(data));
            test_.answers_.push_back(callback(30, test_.libraryText_));
            // Zero means success; 5 is just a nonzero code, which the run has to treat as a failed
            // mirror.
            return test_.libraryGood_.count(url) != 0 ? 0 : 5;
        }

    private:
        GrabMediaTest& test_;
    };

    // The lock lets a double be called from a thread other than the test's own while calls_ grows.
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(call);
    }

    // Fills a job that can run as it is. DownloaderDll, RequiredSigner and Resume keep the values
    // GrabMediaJob gives them; a test that needs others sets them on the returned job before the
    // run.
    std::shared_ptr<GrabMediaJob> Job(std::initializer_list<Text> mirrors) {
        auto job = std::make_shared<GrabMediaJob>();
        for (const Text& mirror : mirrors) job->Mirrors.Add(mirror);
        job->Target = u"C:\\cache\\web\\a.7z";
        job->ProxyServer = u"proxy";
        job->ProxyPort = u"8080";
        job->ProxyUser = u"pu";
        job->ProxyPassword = u"pp";
        job->ProgressPrefix = u"Downloading Web Media: Main";
        job->DownloaderData = u"data";
        return job;
    }

    // Taken before SetUp fills the table and put back with the fixture, because the doubles
    // capture this and must not remain callable after it.
    ScopedValue<GrabMediaFunctions> saved_{GrabMediaSystem()};
    std::mutex lock_;
    std::vector<std::string> calls_;
    std::vector<bool> answers_;
    // Mirrors that succeed, by exact URL: good_ for the engine's download, libraryGood_ for the
    // library's.
    std::set<Text> good_, libraryGood_;
    bool libraryLoads_ = true;
    bool signed_ = true;
    Text signer_ = u"Example Signer";
    Text libraryText_ = u"library step";
};

// Each row offers the mirrors a, b and c in that order. A download that succeeds but fails the
// signer check counts as a failed mirror: with "another signer", a and c both download, yet all
// three are tried and the result is false. An empty required signer accepts the file without a
// match. With a library, all mirrors go through it first, and only when none succeeds does the
// engine start again from a.
TEST_F(GrabMediaTest, MirrorsLibraryAndSignerDecideTheOutcome) {
    const struct {
        const char* name;
        Text dll;
        bool libraryLoads;
        std::set<Text> good, libraryGood;
        Text requiredSigner;
        bool isSigned;
        bool result;
        Text fetched;
        std::vector<std::string> calls;
    } rows[] = {
        {"second of three mirrors", u"", true, {u"http://b/"}, {}, u"", true, true, u"http://b/",
         {"folder C:\\cache\\web\\", "engine http://a/ C:\\cache\\web\\a.7z proxy:8080 pu/pp",
          "engine http://b/ C:\\cache\\web\\a.7z proxy:8080 pu/pp"}},
        {"none good", u"", true, {}, {}, u"", true, false, u"",
         {"folder C:\\cache\\web\\", "engine http://a/ C:\\cache\\web\\a.7z proxy:8080 pu/pp",
          "engine http://b/ C:\\cache\\web\\a.7z proxy:8080 pu/pp",
          "engine http://c/ C:\\cache\\web\\a.7z proxy:8080 pu/pp"}},
        {"another signer", u"", true, {u"http://a/", u"http://c/"}, {}, u"Someone Else", true, false, u"",
         {"folder C:\\cache\\web\\", "engine http://a/ C:\\cache\\web\\a.7z proxy:8080 pu/pp",
          "engine http://b/ C:\\cache\\web\\a.7z proxy:8080 pu/pp",
          "engine http://c/ C:\\cache\\web\\a.7z proxy:8080 pu/pp"}},
        {"not verified", u"", true, {u"http://a/"}, {}, u"Example Signer", false, false, u"",
         {"folder C:\\cache\\web\\", "engine http://a/ C:\\cache\\web\\a.7z proxy:8080 pu/pp",
          "engine http://b/ C:\\cache\\web\\a.7z proxy:8080 pu/pp",
          "engine http://c/ C:\\cache\\web\\a.7z proxy:8080 pu/pp"}},
        {"right signer", u"", true, {u"http://a/"}, {}, u"Example Signer", true, true, u"http://a/",
         {"folder C:\\cache\\web\\", "engine http://a/ C:\\cache\\web\\a.7z proxy:8080 pu/pp"}},
        {"library succeeds", u"C:\\dl.dll", true, {}, {u"http://b/"}, u"", true, true, u"http://b/",
         {"folder C:\\cache\\web\\", "load C:\\dl.dll", "library http://a/ data", "library http://b/ data",
          "free"}},
        {"library fails, engine after it", u"C:\\dl.dll", true, {u"http://b/"}, {}, u"", true, true, u"http://b/",
         {"folder C:\\cache\\web\\", "load C:\\dl.dll", "library http://a/ data", "library http://b/ data",
          "library http://c/ data", "engine http://a/ C:\\cache\\web\\a.7z proxy:8080 pu/pp",
          "engine http://b/ C:\\cache\\web\\a.7z proxy:8080 pu/pp", "free"}},
        {"library does not load", u"C:\\dl.dll", false, {u"http://a/"}, {u"http://a/"}, u"", true, true,
         u"http://a/",
         {"folder C:\\cache\\web\\", "load C:\\dl.dll", "engine http://a/ C:\\cache\\web\\a.7z proxy:8080 pu/pp"}},
    };
    for (const auto& r : rows) {
        calls_.clear();
        good_ = r.good;
        libraryGood_ = r.libraryGood;
        libraryLoads_ = r.libraryLoads;
        signed_ = r.isSigned;
        // A new job for each row, so that the finished state, outcome and URL of an earlier row
        // cannot satisfy the checks below.
        auto job = Job({u"http://a/", u"http://b/", u"http://c/"});
        job->DownloaderDll = r.dll;
        job->RequiredSigner = r.requiredSigner;
        EXPECT_EQ(RunGrabMedia(job), r.result) << r.name;
        EXPECT_TRUE(job->Finished()) << r.name;
        EXPECT_EQ(job->Outcome, r.result) << r.name;
        EXPECT_EQ(job->FetchedUrl, r.fetched) << r.name;
        EXPECT_EQ(calls_, r.calls) << r.name;
    }
}

TEST_F(GrabMediaTest, EmptyTargetFinishesAtOnceWithFalse) {
    // The mirror would succeed, so the false result can only come from the empty target. No folder
    // is made and no download starts.
    good_ = {u"http://a/"};
    auto job = Job({u"http://a/"});
    job->Target.clear();
    EXPECT_FALSE(RunGrabMedia(job));
    EXPECT_TRUE(job->Finished());
    EXPECT_TRUE(calls_.empty());
}

TEST_F(GrabMediaTest, ResumeAndWindowReachTheDownload) {
    good_ = {u"http://a/"};
    auto job = Job({u"http://a/"});
    job->Resume = true;
    EXPECT_TRUE(RunGrabMedia(job));
    EXPECT_EQ(calls_.back(), "engine http://a/ C:\\cache\\web\\a.7z proxy:8080 pu/pp resume");
}

TEST_F(GrabMediaTest, ProgressIsPublishedAndACancelIsAnswered) {
    auto job = Job({u"http://a/"});
    // No mirror is marked good, so the run fails, but the callback has already published its
    // values: the prefix, a carriage return and the step text, with 50 as the position.
    EXPECT_FALSE(RunGrabMedia(job));
    EXPECT_EQ(GetVariable(u"QUAV_thProgressText"), u"Downloading Web Media: Main\rhalf");
    EXPECT_EQ(GetVariable(u"QUAV_thProgress"), u"50");
    EXPECT_EQ(answers_, std::vector<bool>{true});

    // The same download now gets false from its callback, the answer that tells a downloader to
    // stop. answers_ is emptied first so that only this run's answer is compared.
    SetVariable(u"QUAV_thCancelled", u"TRUE", u"Test");
    answers_.clear();
    EXPECT_FALSE(RunGrabMedia(Job({u"http://a/"})));
    EXPECT_EQ(answers_, std::vector<bool>{false});
}

TEST_F(GrabMediaTest, LibraryProgressFromTheMailbox) {
    // With this text the library signals that it has filled the progress variables itself. The run
    // must then leave text, maximum and minimum as they are and publish only the position, 30.
    libraryText_ = u"$QUAV$";
    auto job = Job({u"http://a/"});
    job->DownloaderDll = u"C:\\dl.dll";
    libraryGood_ = {u"http://a/"};
    SetVariable(u"QUAV_thProgressText", u"library's own text", u"Test");
    SetVariable(u"QUAV_thMax", u"200", u"Test");
    SetVariable(u"QUAV_thMin", u"10", u"Test");
    EXPECT_TRUE(RunGrabMedia(job));
    EXPECT_EQ(GetVariable(u"QUAV_thProgressText"), u"library's own text");
    EXPECT_EQ(GetVariable(u"QUAV_thProgress"), u"30");
    EXPECT_EQ(GetVariable(u"QUAV_thMax"), u"200");
    EXPECT_EQ(GetVariable(u"QUAV_thMin"), u"10");

    // The same job with an ordinary text goes back to the usual form: prefix and step are joined,
    // and the maximum returns from 200 to 100.
    libraryText_ = u"step";
    EXPECT_TRUE(RunGrabMedia(job));
    EXPECT_EQ(GetVariable(u"QUAV_thProgressText"), u"Downloading Web Media: Main\rstep");
    EXPECT_EQ(GetVariable(u"QUAV_thMax"), u"100");
}

}  // namespace
}  // namespace qiv
