// Plug-in statements run by the executor over a fake plug-in library: the
// command found in any letter case, the DLL taken from the support folder,
// the answer imported, a missing DLL skipped with or without its box, and
// an empty answer under ABORTONERROR.
#include "executor/plugin_statements.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "engines/plugin_calls.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// A wide plug-in that answers `answer` and records the path it was loaded
// from and the variables it was handed.
class AnsweringLibrary : public PluginLibrary {
public:
    AnsweringLibrary(Text answer, Text& variables) : answer_(std::move(answer)), variables_(variables) {}
    bool HasExport(TextView name) override { return name == kPluginWideExport; }
    int32_t CallWide(int32_t, const char16_t* variables, const char16_t*, PluginCallbackW, void*, char16_t* buffer,
                     size_t) override {
        variables_ = variables;
        // "-" stands for a failing call: the answer stays empty.
        if (answer_ == u"-") return -1;
        if (buffer == nullptr) return static_cast<int32_t>(answer_.size());
        std::copy(answer_.begin(), answer_.end(), buffer);
        buffer[answer_.size()] = 0;
        return 0;
    }
    int32_t CallAnsi(int32_t, const char*, const char*, PluginCallbackA, void*, char*, size_t) override { return -1; }

private:
    Text answer_;
    Text& variables_;
};

struct PluginCase {
    const char* what;
    bool dllThere;
    bool silent;
    bool abortOnError;
    const char16_t* answer;
    bool runOk;
    size_t boxes;
    const char16_t* outValue;  // OUT after the run
};

TEST(PluginStatementsTest, Runs) {
    const PluginCase cases[] = {
        {"answer imported", true, false, false, u"OUT,done,SECOND,2", true, 0, u"done"},
        {"missing DLL, silent", false, true, false, u"OUT,done", true, 0, u"before"},
        {"missing DLL shows its box", false, false, false, u"OUT,done", true, 1, u"before"},
        {"failed call changes nothing", true, false, false, u"-", true, 0, u"before"},
        {"failed call under ABORTONERROR", true, false, true, u"-", false, 1, u"before"},
    };
    for (const PluginCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedValue<PluginCallFunctions> calls(PluginCallSystem());
        ScopedValue<bool> silent(qiv::Run().SilentMode);
        qiv::Run().SilentMode = c.silent;
        std::vector<Text> loaded;
        Text handed;
        PluginCallSystem().Load = [&](const Text& path) -> std::unique_ptr<PluginLibrary> {
            loaded.push_back(path);
            return std::make_unique<AnsweringLibrary>(c.answer, handed);
        };
        ExecutorRunner runner("plugin = Do Step\n> Set Variable \"OUT\" \"before\"\n"
                              "> Set Variable \"ABORTONERROR\" \"" + std::string(c.abortOnError ? "TRUE" : "FALSE") +
                              "\"\n> do STEP \"x\" \"C:\\elsewhere\\step.dll\"\n");
        runner.DoubleSetVariable();
        const Text expectedPath = qiv::Run().SupportDir + u"step.dll";
        ExecutorPlatform().FileExists = [&](const Text& path) { return c.dllThere && path == expectedPath; };
        runner.Run(false);
        bool reported = false;
        for (const Text& line : runner.LogLines()) reported |= line.find(u"General setup failure") != Text::npos;
        for (const Text& box : runner.Boxes()) reported |= box.find(u"General setup failure") != Text::npos;
        EXPECT_EQ(reported, !c.runOk);
        EXPECT_EQ(runner.Boxes().size(), c.boxes);
        if (c.boxes > 0 && c.runOk) EXPECT_EQ(runner.Boxes()[0], MissingPluginMessage());
        EXPECT_EQ(GetVariable(u"OUT"), c.outValue);
        if (c.dllThere) {
            ASSERT_FALSE(loaded.empty());
            EXPECT_EQ(loaded[0], expectedPath);
            EXPECT_NE(handed.find(u"OUT,before"), Text::npos);
        } else {
            EXPECT_TRUE(loaded.empty());
        }
        if (Text(c.answer).find(u"SECOND") != Text::npos) EXPECT_EQ(GetVariable(u"SECOND"), u"2");
    }
}

}  // namespace
}  // namespace qiv
