// A setup of 200 "Write Registry" statements on the native engine, killed
// (TerminateProcess) at points of a seeded random schedule, each time from
// a clean registry subtree and engine cache. After every kill the journals
// still read, and every value the registry holds, but at most the one
// whose write was in flight, has its "Delete Registry" element: what a
// killed process handed to the file system is never lost.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>

#include "core/errors.h"
#include "engines/native_journal.h"
#include "tests/engines/win/native_run_support.h"

namespace qiv {
namespace {

using namespace native_run;

constexpr int kStatements = 200;
constexpr int kKills = 50;
constexpr int kPerKey = 20;  // a new key every twenty values
constexpr char16_t kKill[] = u"Software\\QivNative\\Kill";
constexpr char16_t kRevision[] = u"{D295910A-04FA-4362-8B46-991632E23468}";
constexpr char16_t kProduct[] = u"{2461C34B-E7A0-4FFA-8BE4-EB46572B654F}";
constexpr long kRunEnded = 41;

std::string KillScript() {
    std::string s = "title = Native Kill\nproduct code = " + ToUtf8(kProduct) + "\nrevision code = " +
                    ToUtf8(kRevision) + "\n> Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n";
    for (int i = 0; i < kStatements; ++i)
        s += "> Write Registry \"0\" \"1|\" \"Software\\QivNative\\Kill\\G" + std::to_string(i / kPerKey) + "\" \"V" +
             std::to_string(i) + "\" \"value " + std::to_string(i) + "\" \"TRUE\" \"FALSE\"\n";
    return s + "> Terminate with Exit Code \"" + std::to_string(kRunEnded) + "\"\n";
}

using Place = std::pair<Text, Text>;  // key, value name

// Every value below the test's key, with its key.
std::set<Place> ValuesInRegistry() {
    std::set<Place> found;
    for (int g = 0; g * kPerKey < kStatements; ++g) {
        const Text key = Text(kKill) + u"\\G" + IntToText(g);
        UniqueRegKey k;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, W(key), 0, KEY_READ, k.Put()) != ERROR_SUCCESS) continue;
        for (DWORD i = 0;; ++i) {
            wchar_t name[64];
            DWORD length = 64;
            if (::RegEnumValueW(k.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            found.insert({key, FromW(name)});
        }
    }
    return found;
}

// The places the journals hold an element for; a test failure for a line
// that does not read as one.
std::set<Place> PlacesInJournals(const Text& base, int& elementCount) {
    std::set<Place> places;
    NativeLogLists logs;
    try {
        logs = ReadNativeLogs(base);
    } catch (const Exception& e) {
        ADD_FAILURE() << "the journals do not read: " << ToUtf8(e.Message());
        return places;
    }
    elementCount = logs.Count();
    EXPECT_EQ(logs.Data.Count(), elementCount);
    EXPECT_EQ(logs.Weights.Count(), elementCount);
    EXPECT_EQ(logs.Bitness.Count(), elementCount);
    for (int i = 0; i < elementCount; ++i) {
        EXPECT_EQ(logs.Elements[i], kUndoDeleteRegistry) << i;
        const std::vector<Text> items = SplitNativeLogData(logs.Data[i]);
        if (items.size() < 3 || items[0] != u"-2147483647|") {
            ADD_FAILURE() << "element " << i << " reads " << ToUtf8(logs.Data[i]);
            continue;
        }
        places.insert({items[1], items[2]});
    }
    return places;
}

class NativeKill : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteKeyTree(HKEY_CURRENT_USER, kKill, View::Bits32);
        program_ = folder_.Make(u"kill", KillScript());
    }
    void TearDown() override { DeleteKeyTree(HKEY_CURRENT_USER, kKill, View::Bits32); }

    void Clean() {
        DeleteKeyTree(HKEY_CURRENT_USER, kKill, View::Bits32);
        folder_.ClearCache();
    }
    Text Base() const { return folder_.JournalBase(kRevision, kProduct); }

    NativeSetupFolder folder_{u"native-kill"};
    Text program_;
};

TEST_F(NativeKill, AKillAtAnyPointLeavesReadableJournalsThatHoldEveryWriteButTheOneInFlight) {
    // A whole run first: it measures how long the schedule may wait, and
    // shows the run that the kills interrupt.
    Clean();
    const DWORD start = ::GetTickCount();
    const test::SetupRun whole = test::RunSetup(folder_.CommandLine(program_, u"/S"), folder_.Root(), 120000);
    const DWORD duration = ::GetTickCount() - start;
    ASSERT_EQ(whole.exitCode, kRunEnded);
    int count = 0;
    const std::set<Place> all = PlacesInJournals(Base(), count);
    ASSERT_EQ(ValuesInRegistry().size(), static_cast<size_t>(kStatements));
    ASSERT_EQ(count, kStatements);
    ASSERT_EQ(all, ValuesInRegistry());

    std::mt19937 schedule(20240611);
    std::uniform_int_distribution<DWORD> delay(0, duration);
    int partial = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        Clean();
        const DWORD wait = delay(schedule);
        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(wait) + " ms");
        test::StartedSetup setup = test::StartSetup(folder_.CommandLine(program_, u"/S"), folder_.Root());
        ASSERT_TRUE(setup.process);
        ::Sleep(wait);
        ::TerminateProcess(setup.process.Get(), 13);
        ASSERT_EQ(::WaitForSingleObject(setup.process.Get(), 30000), WAIT_OBJECT_0);

        const std::set<Place> present = ValuesInRegistry();
        int elements = 0;
        const std::set<Place> recorded = PlacesInJournals(Base(), elements);
        int unrecorded = 0;
        for (const Place& p : present) unrecorded += recorded.count(p) == 0;
        EXPECT_LE(unrecorded, 1) << present.size() << " values, " << recorded.size() << " elements";
        partial += !present.empty() && present.size() < static_cast<size_t>(kStatements);
    }
    // The schedule is of use only when it hits runs in their middle.
    EXPECT_GT(partial, kKills / 4);
}

}  // namespace
}  // namespace qiv
