// A setup made by the setup builder with the native engine on, run
// silently under Wine (tests/engines/fixtures/native/registry.setup): its
// "Write Registry" statements leave values of every type, its "Delete
// Registry" statements take some away again, as the prefix's reg.exe and
// the registry calls read them; and the journals in the engine cache hold,
// line by line, the elements that undo exactly the writes it recorded.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "engines/native_journal.h"
#include "tests/engines/win/native_run_support.h"

namespace qiv {
namespace {

using namespace native_run;

constexpr char16_t kMachineKey[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\QivNative\\E2E";
constexpr char16_t kUserKey[] = u"HKEY_CURRENT_USER\\Software\\QivNative\\E2E\\User";
constexpr char16_t kRevision[] = u"{C65024A9-6758-4CE7-8714-1E50D4EA92EF}";
constexpr char16_t kProduct[] = u"{1001821B-CDBA-4A8D-8013-1D926E991CD8}";

void ClearTestKeys() {
    for (View view : {View::Bits32, View::Bits64}) {
        DeleteKeyTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QivNative", view);
        DeleteKeyTree(HKEY_CURRENT_USER, u"Software\\QivNative", view);
    }
}

class NativeRegistryRun : public ::testing::Test {
protected:
    void SetUp() override { ClearTestKeys(); }
    void TearDown() override { ClearTestKeys(); }
    NativeSetupFolder folder_{u"native-registry"};
};

TEST_F(NativeRegistryRun, WritesEveryTypeDeletesSomeAndJournalsTheUndoOfEachRecordedWrite) {
    const Text program = folder_.Make(u"registry", Fixture("registry.setup"));
    const test::SetupRun run = test::RunSetup(folder_.CommandLine(program, u"/S"), folder_.Root());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty());

    // As reg.exe shows them, in the 32-bit view of a 32-bit run.
    const struct {
        const char16_t* key;
        const char16_t* name;
        const char* type;
        const char* data;
    } written[] = {
        {kMachineKey, u"Text", "REG_SZ", "plain text"},
        {kMachineKey, u"Number", "REG_DWORD", "0x12345678"},
        {kMachineKey, u"Expand", "REG_EXPAND_SZ", "%SystemRoot%\\qiv"},
        {kMachineKey, u"Bytes", "REG_BINARY", "00FF10A5"},
        {kMachineKey, u"", "REG_SZ", "the default value"},
        {kMachineKey, u"Expanded", "REG_SZ", "from a variable"},
        {kMachineKey, u"Unrecorded", "REG_SZ", "kept for good"},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\QivNative\\E2E\\Lists", u"Multi", "REG_MULTI_SZ", "first\\0middle\\0last"},
        {kUserKey, u"Who", "REG_SZ", "the user"},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(ToUtf8(Text(w.key) + u"\\" + w.name));
        const std::optional<RegLine> line = RegQuery(w.key, w.name, View::Bits32);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->type, w.type);
        EXPECT_EQ(line->data, w.data);
    }
    EXPECT_FALSE(RegQuery(kMachineKey, u"Gone", View::Bits32).has_value()) << "the deleted value";
    EXPECT_FALSE(RegQuery(kMachineKey, u"Text", View::Bits64).has_value()) << "a 32-bit run writes the 32-bit view";

    // The same through the registry calls, with the exact bytes.
    const std::optional<Value> number = ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QivNative\\E2E", u"Number", View::Bits32);
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(number->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(number->bytes, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    const std::optional<Value> bytes = ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QivNative\\E2E", u"Bytes", View::Bits32);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->bytes, (std::vector<uint8_t>{0x00, 0xFF, 0x10, 0xA5}));
    const std::optional<Value> multi =
        ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QivNative\\E2E\\Lists", u"Multi", View::Bits32);
    ASSERT_TRUE(multi.has_value());
    EXPECT_EQ(multi->type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(TextOf(*multi), Text(u"first\0middle\0last\0\0", 19));
    const std::optional<Value> expand = ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QivNative\\E2E", u"Expand", View::Bits32);
    ASSERT_TRUE(expand.has_value());
    EXPECT_EQ(expand->type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QivNative\\E2E", u"Gone", View::Bits32).has_value());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QivNative\\E2E\\Doomed", View::Bits32))
        << "the deleted key with its subkey";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QivNative", View::Bits64));

    // The journals, line by line: one "Delete Registry" element per
    // recorded write, in the order of the writes, listing the keys that
    // the write made, deepest first.
    const Text machine = u"-2147483646|", user = u"-2147483647|";
    const Text e2e = u"SOFTWARE\\QivNative\\E2E";
    const struct {
        std::vector<Text> items;
        const char16_t* weight;
    } expected[] = {
        {{machine, e2e, u"Text", e2e, u"SOFTWARE\\QivNative"}, u"1536"},
        {{machine, e2e, u"Number"}, u"512"},
        {{machine, e2e, u"Expand"}, u"512"},
        {{machine, e2e, u"Bytes"}, u"512"},
        {{machine, e2e, u""}, u"512"},
        {{machine, e2e, u"Expanded"}, u"512"},
        {{machine, e2e + u"\\Lists", u"Multi", e2e + u"\\Lists"}, u"1024"},
        {{machine, e2e + u"\\Lists", u"Multi"}, u"512"},
        {{machine, e2e + u"\\Lists", u"Multi"}, u"512"},
        {{user, u"Software\\QivNative\\E2E\\User", u"Who", u"Software\\QivNative\\E2E\\User",
          u"Software\\QivNative\\E2E", u"Software\\QivNative"},
         u"2048"},
        {{machine, e2e, u"Gone"}, u"512"},
        {{machine, e2e + u"\\Doomed\\Inner", u"Value", e2e + u"\\Doomed\\Inner", e2e + u"\\Doomed"}, u"1536"},
    };
    const NativeLogFiles files = NativeLogFileNames(folder_.JournalBase(kRevision, kProduct));
    const std::vector<Text> elements = JournalLines(files.Elements), data = JournalLines(files.Data),
                            weights = JournalLines(files.Weights), bitness = JournalLines(files.Bitness);
    ASSERT_EQ(elements.size(), std::size(expected)) << ToUtf8(files.Elements);
    ASSERT_EQ(data.size(), elements.size());
    ASSERT_EQ(weights.size(), elements.size());
    ASSERT_EQ(bitness.size(), elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(ToUtf8(data[i]));
        EXPECT_EQ(elements[i], kUndoDeleteRegistry);
        EXPECT_EQ(SplitNativeLogData(data[i]), expected[i].items);
        EXPECT_EQ(weights[i], expected[i].weight);
        EXPECT_EQ(bitness[i], u"Win32");
    }
}

}  // namespace
}  // namespace qiv
