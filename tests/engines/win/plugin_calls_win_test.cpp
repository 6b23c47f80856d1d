// The plug-in calls over real libraries (tests/engines/win/fixtures/
// plugin.cpp): the wide and the ANSI export with their two-call buffers,
// the ANSI fallback, an access violation inside a plug-in caught as a
// failed call with the engine going on, and the callback's cancel answer
// seen by the plug-in, on the worker thread.
#include "engines/plugin_calls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/variable_access.h"
#include "core/variable_manager.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

Text PluginPath(const char* variant) {
    return test::BuildPath(std::string("test-servers/qiv_test_plugin_") + variant + ".dll");
}

const Text kVariables = u"OTHER,\"a, b\",GREETING,hello";

// A job that records the progress reports of its plug-in.
class RecordingJob : public PluginJob {
public:
    void ReportProgress(const Text& text, int32_t position) override { reports.emplace_back(text, position); }
    std::vector<std::pair<Text, int32_t>> reports;
};

TEST(PluginCallsWin, CallSequencesOverRealLibraries) {
    struct Case {
        const char* what;
        const char* variant;  // nullptr: a library that is not there
        bool ansi;            // RunPluginAnsi, else RunPlugin
        const char16_t* result;  // null: left as it was
        int32_t answer;          // when the result is left: 0 not called, -1 failed
    };
    const Case cases[] = {
        {"wide export", "wide", false, u"ECHO,hello!,TOLD,alpha", 0},
        {"no wide export", "ansi", false, nullptr, 0},
        {"ANSI export", "ansi", true, u"ECHO,hello!,ROAD,ansi", 0},
        {"no ANSI export", "wide", true, nullptr, -1},
        {"access violation", "fault", false, nullptr, -1},
        {"missing library", nullptr, false, nullptr, 0},
        {"missing library, ANSI", nullptr, true, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Text path = c.variant == nullptr ? PluginPath("absent") : PluginPath(c.variant);
        Text result = u"untouched";
        const int32_t answer =
            c.ansi ? RunPluginAnsi(0, path, kVariables, u"alpha", PluginProgressCallbackAnsi, nullptr, result)
                   : RunPlugin(0, path, kVariables, u"alpha", PluginProgressCallback, nullptr, result);
        if (c.result != nullptr) {
            EXPECT_EQ(result, c.result);
            // The first call answers the length of the text the second wrote.
            EXPECT_EQ(answer, static_cast<int32_t>(result.size()));
        } else {
            EXPECT_EQ(result, u"untouched");
            EXPECT_EQ(answer, c.answer);
        }
    }
}

TEST(PluginCallsWin, AnAccessViolationIsAFailedCallAndTheEngineGoesOn) {
    for (int round = 0; round < 3; ++round) {
        Text result = u"untouched";
        EXPECT_EQ(RunPlugin(0, PluginPath("fault"), kVariables, u"", PluginProgressCallback, nullptr, result), -1);
        EXPECT_EQ(result, u"untouched");
    }
    Text result;
    EXPECT_EQ(RunPlugin(0, PluginPath("wide"), kVariables, u"beta", PluginProgressCallback, nullptr, result), 21);
    EXPECT_EQ(result, u"ECHO,hello!,TOLD,beta");
}

// One job through TScriptThread, waited for on this (the main) thread.
std::shared_ptr<RecordingJob> RunThread(const char* variant, const Text& stale) {
    auto job = std::make_shared<RecordingJob>();
    job->DllPath = PluginPath(variant);
    job->VariablesText = kVariables;
    job->ParameterText = u"alpha";
    job->Result = stale;
    TScriptThread thread(job);
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.FatalException(), nullptr);
    return job;
}

TEST(PluginCallsWin, ScriptThreadAnswers) {
    struct Case {
        const char* variant;
        const char16_t* result;
        bool reported;  // "Halfway" at 50 reached the job
    };
    const Case cases[] = {
        {"wide", u"ECHO,hello!,TOLD,alpha", true},
        // No wide export: the ANSI one answers, its callback reports too.
        {"ansi", u"ECHO,hello!,ROAD,ansi", true},
        // The fault leaves the answer empty, never the stale one.
        {"fault", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const auto job = RunThread(c.variant, u"STALE,1");
        EXPECT_TRUE(job->Finished());
        EXPECT_EQ(job->Result, c.result);
        const std::vector<std::pair<Text, int32_t>> reports =
            c.reported ? std::vector<std::pair<Text, int32_t>>{{u"Halfway", 50}}
                       : std::vector<std::pair<Text, int32_t>>{};
        EXPECT_EQ(job->reports, reports);
    }
}

TEST(PluginCallsWin, ThePluginSeesTheCancelThroughTheCallback) {
    struct Case {
        const char16_t* cancelled;
        const char16_t* result;
    };
    const Case cases[] = {{u"TRUE", u"ASKED,stop"}, {u"true", u"ASKED,go"}, {u"FALSE", u"ASKED,go"}};
    TVariableManager& store = ScriptVariables();
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.cancelled));
        store.SetItem(u"QUAV_thCancelled", c.cancelled);
        const auto job = RunThread("cancel", u"");
        EXPECT_EQ(job->Result, c.result);
        const std::vector<std::pair<Text, int32_t>> reports{{u"Asking", 10}};
        EXPECT_EQ(job->reports, reports);
    }
    store.RemoveVariable(u"QUAV_thCancelled");
}

}  // namespace
}  // namespace qiv
