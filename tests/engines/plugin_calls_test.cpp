// The plug-in call sequence over a fake library: which exports are called
// and how often, the buffer sizes, the answers taken back, the callback's
// answers to a cancel and the variables text handed back when no export
// could be called.
#include "engines/plugin_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/variable_manager.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

// One call the fake library saw.
struct SeenCall {
    // Set by which entry point the fake was called through, so a test can tell the wide call from
    // the ANSI one.
    bool wide;
    // False for the first call, which passes a null buffer and only asks for a length; true for
    // the second, which wants the text written.
    bool withBuffer;
    size_t bytes;
    // Both texts are kept as Text whichever export was called, so wide and ANSI calls compare
    // alike.
    Text variables;
    Text parameters;
    bool operator==(const SeenCall&) const = default;
};

// How one export of the fake behaves: its first answer, the text it
// writes in the second call, and whether a call raises.
struct FakeExport {
    // Returned as is and not derived from answer. When a second call follows, it must lead to a
    // buffer that holds answer and its terminator, because the fake copies without looking at
    // bytes.
    int32_t length = 0;
    Text answer;
    bool firstRaises = false;
    // Only CallWide acts on this; an ANSI export with it set still writes its answer.
    bool secondRaises = false;
};

class FakeLibrary : public PluginLibrary {
public:
    // An empty optional means the export is absent. The call log is held by reference because the
    // runner owns the library through a unique_ptr, while the test reads the log after the run.
    FakeLibrary(std::optional<FakeExport> wide, std::optional<FakeExport> ansi, std::vector<SeenCall>& seen)
        : wide_(std::move(wide)), ansi_(std::move(ansi)), seen_(seen) {}

    bool HasExport(TextView name) override {
        return name == kPluginWideExport ? wide_.has_value() : name == kPluginAnsiExport && ansi_.has_value();
    }
    // The call is logged before anything can raise, so a raising call still counts in seen.
    // Progress is reported in the first call only, giving one report per wide sequence.
    int32_t CallWide(int32_t, const char16_t* variables, const char16_t* parameters, PluginCallbackW callback,
                     void*, char16_t* buffer, size_t bytes) override {
        seen_.push_back({true, buffer != nullptr, bytes, variables, parameters});
        if (buffer == nullptr) {
            callback(50, u"working");
            if (wide_->firstRaises) throw EPluginFault();
            return wide_->length;
        }
        if (wide_->secondRaises) throw EPluginFault();
        std::copy(wide_->answer.begin(), wide_->answer.end(), buffer);
        // The terminator goes after the copied text: "X,abc" fills 5 characters and the zero is
        // the sixth, 12 bytes in all.
        buffer[wide_->answer.size()] = 0;
        return 0;
    }
    int32_t CallAnsi(int32_t, const char* variables, const char* parameters, PluginCallbackA callback, void*,
                     char* buffer, size_t bytes) override {
        seen_.push_back({false, buffer != nullptr, bytes, FromUtf8(variables), FromUtf8(parameters)});
        if (buffer == nullptr) {
            callback(50, "working");
            if (ansi_->firstRaises) throw EPluginFault();
            return ansi_->length;
        }
        // Converted before copying, so that the terminator lands after the last UTF-8 byte, not
        // after the character count.
        const std::string text = ToUtf8(ansi_->answer);
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return 0;
    }


private:
    std::optional<FakeExport> wide_, ansi_;
    std::vector<SeenCall>& seen_;
};

// A job that records its progress reports.
class RecordingJob : public PluginJob {
public:
    void ReportProgress(const Text& text, int32_t position) override {
        // Tenths of the position become one digit, so 50 is logged as "working@5". Positions must
        // stay within 0 to 99 for a digit to come out.
        reports.push_back(text + u"@" + Text(1, static_cast<char16_t>(u'0' + position / 10)));
    }
    std::vector<Text> reports;
};

class PluginCallsTest : public ::testing::Test {
protected:
    void Library(std::optional<FakeExport> wide, std::optional<FakeExport> ansi) {
        // The exports are captured by value because the parameters are gone once Library returns,
        // while Load runs later. Each load builds a new fake, but all of them log to the same
        // seen.
        PluginCallSystem().Load = [this, wide, ansi](const Text& path) -> std::unique_ptr<PluginLibrary> {
            loaded.push_back(path);
            return std::make_unique<FakeLibrary>(wide, ansi, seen);
        };
    }
    // Fills in the inputs but leaves Result alone, so a test can plant a stale value beforehand.
    void Run(RecordingJob& job) {
        job.DllPath = u"C:\\support\\step.dll";
        job.VariablesText = u"A,1,B,2";
        job.ParameterText = u"one two,three";
        RunPluginJob(job);
    }

    // Tests overwrite entries of this global table with lambdas that capture the fixture or
    // locals, so those entries must not be called once the test is over.
    ScopedValue<PluginCallFunctions> table_{PluginCallSystem()};
    std::vector<SeenCall> seen;
    std::vector<Text> loaded;
};

// The first call answers 5, the second gets 26 bytes, and the result comes from the buffer, since
// the second call itself returns 0.
TEST_F(PluginCallsTest, WideAnswerIsReadFromABufferSizedFromTheFirstAnswer) {
    Library(FakeExport{5, u"X,abc"}, std::nullopt);
    RecordingJob job;
    Run(job);
    EXPECT_EQ(job.Result, u"X,abc");
    // The parameters are normalised: blanks stay inside their item.
    const std::vector<SeenCall> expected{{true, false, 0, u"A,1,B,2", u"\"one two\",three"},
                                         {true, true, 26, u"A,1,B,2", u"\"one two\",three"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(loaded, (std::vector<Text>{u"C:\\support\\step.dll"}));
    EXPECT_EQ(job.reports, (std::vector<Text>{u"working@5"}));
}

TEST_F(PluginCallsTest, FirstAnswerZeroCallsTheAnsiExportToo) {
    Library(FakeExport{0, u""}, FakeExport{3, u"Y,1"});
    RecordingJob job;
    Run(job);
    EXPECT_EQ(job.Result, u"Y,1");
    // An assertion that stops the test, as the lines below index into seen.
    ASSERT_EQ(seen.size(), 4u);
    // An empty wide answer still gets room for its terminator.
    EXPECT_EQ(seen[1].bytes, 2u);
    EXPECT_FALSE(seen[2].wide);
    EXPECT_FALSE(seen[2].withBuffer);
    // The ANSI length 3 plus one byte for the terminator.
    EXPECT_EQ(seen[3].bytes, 4u);
}

// The ANSI export is present, yet is not tried: a raise in the wide export is not treated like a
// zero answer.
TEST_F(PluginCallsTest, WideFirstCallThatRaisesEndsTheSequence) {
    Library(FakeExport{5, u"X,1", true}, FakeExport{3, u"Y,1"});
    RecordingJob job;
    job.Result = u"OLD,stale";
    Run(job);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].wide);
    // Nothing of an earlier call is taken for this one's answer.
    EXPECT_EQ(job.Result, u"");
}

TEST_F(PluginCallsTest, SecondCallThatRaisesLeavesTheResultEmpty) {
    Library(FakeExport{5, u"X,1", false, true}, std::nullopt);
    RecordingJob job;
    job.Result = u"OLD,stale";
    Run(job);
    // The length query succeeded, so both calls are logged; the raise comes before anything is
    // written to the buffer.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(job.Result, u"");
}

// Without a wide export, an ANSI export that is absent, answers -1 or raises in its first call
// leaves the input variables as the result. A raising wide export gives an empty result instead.
TEST_F(PluginCallsTest, NoUsableExportHandsTheVariablesBack) {
    struct Case {
        const char* name;
        std::optional<FakeExport> ansi;
        size_t calls;
    };
    const Case cases[] = {
        {"no ANSI export", std::nullopt, 0},
        {"ANSI answers -1", FakeExport{-1, u"Z,1"}, 1},
        {"ANSI raises", FakeExport{3, u"Z,1", true}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log belongs to the fixture and would otherwise add up over the cases.
        seen.clear();
        Library(std::nullopt, c.ansi);
        RecordingJob job;
        Run(job);
        EXPECT_EQ(seen.size(), c.calls);
        EXPECT_EQ(job.Result, u"A,1,B,2");
    }
}

// Calls the two runners directly instead of going through RunPluginJob. Each asks Load for itself,
// hence two paths, and they report the failure differently: 0 for wide, -1 for ANSI.
TEST_F(PluginCallsTest, MissingLibraryIsTriedWideThenAnsi) {
    PluginCallSystem().Load = [this](const Text& path) -> std::unique_ptr<PluginLibrary> {
        loaded.push_back(path);
        return nullptr;
    };
    Text result = u"untouched";
    EXPECT_EQ(RunPlugin(0, u"C:\\x.dll", u"A,1", u"", PluginProgressCallback, nullptr, result), 0);
    EXPECT_EQ(RunPluginAnsi(0, u"C:\\x.dll", u"A,1", u"", PluginProgressCallbackAnsi, nullptr, result), -1);
    EXPECT_EQ(result, u"untouched");
    EXPECT_EQ(loaded.size(), 2u);
}

TEST_F(PluginCallsTest, CallbackStopsOnlyForExactlyTrue) {
    struct Case {
        const char16_t* cancelled;
        int32_t answer;
    };
    // An answer of 0 stops and 1 goes on. The comparison is case-sensitive, so "true" does not
    // cancel.
    const Case cases[] = {{u"TRUE", 0}, {u"true", 1}, {u"FALSE", 1}, {u"", 1}};
    TVariableManager& store = ScriptVariables();
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.cancelled));
        store.SetItem(u"QUAV_thCancelled", c.cancelled);
        EXPECT_EQ(PluginProgressCallback(10, u"step"), c.answer);
        EXPECT_EQ(PluginProgressCallbackAnsi(10, "step"), c.answer);
    }
    // The store is reached through a global accessor and not covered by table_, so the variable is
    // removed by hand.
    store.RemoveVariable(u"QUAV_thCancelled");
}

TEST_F(PluginCallsTest, BufferSizes) {
    struct Case {
        int32_t length;
        bool wide;
        size_t bytes;
    };
    // Negative lengths give 0 bytes in both forms, while length 0 still leaves room for a
    // terminator: 2 bytes wide, 1 byte ANSI.
    const Case cases[] = {{5, true, 26}, {0, true, 2}, {1, true, 6}, {5, false, 6}, {0, false, 1}, {-2, true, 0},
                          {-2, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(PluginBufferBytes(c.length, c.wide), c.bytes);
    }
}

TEST_F(PluginCallsTest, MsiExecPluginSwitchesRedirectionOnlyBeforeWindows7) {
    struct Case {
        const char16_t* path;
        bool windows7;
        bool switched;
    };
    // The first row also shows that the file name matches whatever its case.
    const Case cases[] = {{u"C:\\s\\MMSIEXEC.DLL", false, true},
                          {u"C:\\s\\mMSIExec.dll", true, false},
                          {u"C:\\s\\other.dll", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.path));
        std::vector<Text> switches;
        PluginCallSystem().IsWindows7OrLater = [&c] { return c.windows7; };
        // The exclamation mark records that force was passed as true.
        PluginCallSystem().DisableFsRedirection = [&](bool force) { switches.push_back(force ? u"off!" : u"off"); };
        PluginCallSystem().RevertFsRedirection = [&](bool force) { switches.push_back(force ? u"on!" : u"on"); };
        Library(FakeExport{1, u"A"}, std::nullopt);
        RecordingJob job;
        job.DllPath = c.path;
        // Run would overwrite DllPath with its own path, so the job is started directly.
        RunPluginJob(job);
        // Comparing the whole list checks the order too: redirection goes off first and is
        // restored once.
        EXPECT_EQ(switches, c.switched ? (std::vector<Text>{u"off!", u"on!"}) : std::vector<Text>{});
    }
}

}  // namespace
}  // namespace qiv
