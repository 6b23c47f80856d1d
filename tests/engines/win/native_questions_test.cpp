// The native engine's retry question in a running setup
// (tests/engines/fixtures/native/questions.setup): its first "Write
// Registry" meets a key whose access list denies writes, the question
// appears under Xvfb, is answered with a real click, and each answer does
// what it should to this write, the next statements and NATIVE_ERROR; a
// silent run follows the policy without a question.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "dialogs/win/native_question_win.h"
#include "tests/dialogs/win/setup_run_support.h"
#include "tests/engines/win/native_run_support.h"

namespace qiv {
namespace {

using namespace native_run;
using setup_run::FindControl;
using setup_run::FindProcessWindow;
using setup_run::WaitUntil;

constexpr char16_t kAsk[] = u"Software\\QivNative\\Ask";
constexpr char16_t kDenied[] = u"Software\\QivNative\\Ask\\Denied";
constexpr char16_t kDenied2[] = u"Software\\QivNative\\Ask\\Denied2";
constexpr char16_t kOpen[] = u"Software\\QivNative\\Ask\\Open";
constexpr long kRunEnded = 40;  // the script's own end

// Creates the key and gives it an access list that lets everyone do
// everything, or everything but set values and create subkeys.
void SetWritesDenied(const Text& key, bool denied) {
    UniqueRegKey k;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, W(key), 0, nullptr, 0, WRITE_DAC | READ_CONTROL, nullptr, k.Put(),
                                nullptr),
              ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        denied ? L"D:(D;;0x6;;;WD)(A;;KA;;;WD)" : L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    const UniqueLocalMemory owned(sd);
    ASSERT_EQ(::RegSetKeySecurity(k.Get(), DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
}

std::optional<Text> OpenValue(const Text& key, const Text& name) {
    const std::optional<Value> v = ReadValue(HKEY_CURRENT_USER, key, name, View::Bits32);
    if (!v) return std::nullopt;
    Text text = TextOf(*v);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

class NativeQuestionRun : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteKeyTree(HKEY_CURRENT_USER, kAsk, View::Bits32);
        program_ = folder_.Make(u"questions", Fixture("questions.setup"));
    }
    void TearDown() override {
        if (setup_.process && ::WaitForSingleObject(setup_.process.Get(), 0) == WAIT_TIMEOUT)
            ::TerminateProcess(setup_.process.Get(), 1);
        setup_ = {};
        DeleteKeyTree(HKEY_CURRENT_USER, kAsk, View::Bits32);
    }

    // A fresh start: both keys denied or open as the case wants, an empty
    // engine cache, no log.
    void Prepare(bool secondDenied) {
        DeleteKeyTree(HKEY_CURRENT_USER, kAsk, View::Bits32);
        SetWritesDenied(kDenied, true);
        SetWritesDenied(kDenied2, secondDenied);
        folder_.ClearCache();
        ::DeleteFileW(W(folder_.Log()));
    }
    void Start(const Text& switches) {
        setup_ = test::StartSetup(folder_.CommandLine(program_, switches), folder_.Root());
        ASSERT_TRUE(setup_.process);
    }
    HWND Question() const { return FindProcessWindow(setup_.processId, kNativeQuestionClass, u"Error"); }
    HWND WaitForQuestion(DWORD milliseconds = setup_run::kPageTimeoutMs) {
        HWND question = nullptr;
        WaitUntil([&] { return (question = Question()) != nullptr || Ended(); }, milliseconds);
        if (question) ::Sleep(500);  // it paints and takes the focus
        return question;
    }
    bool Ended() const { return ::WaitForSingleObject(setup_.process.Get(), 0) != WAIT_TIMEOUT; }
    // Answers every message box of the run with its first button until the
    // run ends; answers the exit code.
    long WaitForEnd() {
        const DWORD start = ::GetTickCount();
        while (!Ended() && ::GetTickCount() - start < 60000) {
            if (HWND box = FindProcessWindow(setup_.processId, L"#32770", Text())) {
                wchar_t text[512] = {};
                ::GetDlgItemTextW(box, 0xFFFF, text, 512);
                boxes_.push_back(FromW(text));
                ::Sleep(300);
                setup_run::Click(FindControl(box, L"Button"));
                WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, 5000);
            }
            ::Sleep(100);
        }
        DWORD code = 0;
        if (!Ended()) ADD_FAILURE() << "the run did not end";
        ::GetExitCodeProcess(setup_.process.Get(), &code);
        return static_cast<long>(code);
    }

    NativeSetupFolder folder_{u"native-questions"};
    Text program_;
    test::StartedSetup setup_;
    std::vector<Text> boxes_;
};

TEST_F(NativeQuestionRun, EachAnswerRetriesIgnoresOrCancelsAndTheToAllAnswersBecomeThePolicy) {
    const struct {
        const char* what;
        bool secondDenied;
        const wchar_t* button;
        bool openFirstBeforeAnswer;
        bool laterRetriedUnasked;  // the later failing write is retried without a question
        bool ranToTheEnd;
        bool before, first, after, second;
        const char16_t* policy;  // null: not written
    } cases[] = {
        {"Yes retries", false, L"&Yes", true, false, true, true, true, true, true, u"PROMPT"},
        {"No ignores", false, L"&No", false, false, true, true, false, true, true, u"PROMPT"},
        {"Cancel aborts", false, L"Cancel", false, false, false, false, false, false, false, nullptr},
        {"Yes to All retries from now on", true, L"Yes to &All", true, true, true, true, true, true, true, u"RETRY"},
        {"No to All ignores from now on", true, L"N&o to All", false, false, true, true, false, true, false, u"IGNORE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare(c.secondDenied);
        boxes_.clear();
        Start(Text());
        HWND question = WaitForQuestion();
        ASSERT_NE(question, nullptr) << "no question on screen";
        const Text text = setup_run::ControlText(FindControl(question, L"Static"));
        EXPECT_NE(text.find(u"HKEY_CURRENT_USER\\Software\\QivNative\\Ask\\Denied\\First\\the first write"), Text::npos)
            << ToUtf8(text);
        EXPECT_TRUE(text.ends_with(u"\r\rWould you like to try again?")) << ToUtf8(text);
        EXPECT_EQ(setup_run::ControlText(question), u"Error");
        if (c.openFirstBeforeAnswer) SetWritesDenied(kDenied, false);
        setup_run::Click(FindControl(question, L"Button", c.button));
        EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(question) || !::IsWindowVisible(question); }, 10000));
        if (c.laterRetriedUnasked) {
            // The engine keeps trying the second denied key; nobody is asked.
            EXPECT_TRUE(WaitUntil([&] { return OpenValue(kOpen, u"After").has_value(); }, 20000));
            ::Sleep(2000);
            EXPECT_EQ(Question(), nullptr) << "a retry policy asks nothing";
            EXPECT_FALSE(Ended());
            SetWritesDenied(kDenied2, false);
        }
        const long exitCode = WaitForEnd();
        EXPECT_EQ(exitCode == kRunEnded, c.ranToTheEnd) << exitCode;
        EXPECT_EQ(OpenValue(kOpen, u"Before").has_value(), c.before) << "a cancel rolls the run back";
        EXPECT_EQ(OpenValue(kDenied, u"First").has_value(), c.first);
        EXPECT_EQ(OpenValue(kOpen, u"After").has_value(), c.after);
        EXPECT_EQ(OpenValue(kDenied2, u"Second").has_value(), c.second);
        const std::optional<Text> policy = OpenValue(kOpen, u"Policy");
        EXPECT_EQ(policy.has_value(), c.policy != nullptr);
        if (policy && c.policy) EXPECT_EQ(*policy, c.policy);
        // The cancel is reported once; the rollback that follows shows nothing.
        EXPECT_EQ(boxes_, c.ranToTheEnd ? std::vector<Text>{} : std::vector<Text>{u"Setup cancelled"});
    }
}

TEST_F(NativeQuestionRun, ASilentRunFollowsThePolicyWithoutAQuestion) {
    // NATIVE_ERROR as the command line sets it (nothing: the start value
    // "PROMPT", which a silent run treats as "IGNORE").
    const struct {
        const char* what;
        const char16_t* setting;
        bool ranToTheEnd;
        bool before, after;
        long records;  // error records in the log
        const char16_t* policy;
    } cases[] = {
        {"a question is an ignore", u"", true, true, true, 2, u"PROMPT"},
        {"ignore in any case", u" NATIVE_ERROR=ignore", true, true, true, 2, u"ignore"},
        {"abort ends and rolls back", u" NATIVE_ERROR=ABORT", false, false, false, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare(true);
        boxes_.clear();
        Start(Text(u"/S") + c.setting);
        EXPECT_EQ(WaitForQuestion(3000), nullptr);
        EXPECT_EQ(WaitForEnd() == kRunEnded, c.ranToTheEnd);
        EXPECT_TRUE(boxes_.empty()) << "a silent run shows nothing";
        EXPECT_EQ(OpenValue(kOpen, u"Before").has_value(), c.before);
        EXPECT_FALSE(OpenValue(kDenied, u"First").has_value());
        EXPECT_EQ(OpenValue(kOpen, u"After").has_value(), c.after);
        EXPECT_FALSE(OpenValue(kDenied2, u"Second").has_value());
        const std::optional<Text> policy = OpenValue(kOpen, u"Policy");
        EXPECT_EQ(policy.has_value(), c.policy != nullptr);
        if (policy && c.policy) EXPECT_EQ(*policy, c.policy);
        const std::vector<Text> lines = test::ReadLogLines(folder_.Log());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), u"        <NATIVE ERROR>"), c.records);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), u"        </NATIVE ERROR>"), c.records);
    }
}

}  // namespace
}  // namespace qiv
