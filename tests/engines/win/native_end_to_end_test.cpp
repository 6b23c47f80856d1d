// A setup made by the setup builder with the native engine on, run
// silently under Wine (tests/engines/fixtures/native/registry.setup): its
// "Write Registry" statements leave values of every type in both registry
// views, its "Delete Registry" statements take some away again, as the prefix's reg.exe and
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

// The bytes of a text value as the registry keeps them.
std::vector<uint8_t> BytesOf(const Text& text) {
    const auto* first = reinterpret_cast<const uint8_t*>(text.data());
    return std::vector<uint8_t>(first, first + text.size() * sizeof(char16_t));
}

const char* ViewName(View view) { return view == View::Bits64 ? " in the 64-bit view" : " in the 32-bit view"; }

class NativeRegistryRun : public ::testing::Test {
protected:
    void SetUp() override { ClearTestKeys(); }
    void TearDown() override { ClearTestKeys(); }
    NativeSetupFolder folder_{u"native-registry"};
};

TEST_F(NativeRegistryRun, WritesEveryTypeInBothViewsDeletesSomeAndJournalsTheUndoOfEachRecordedWrite) {
    const Text program = folder_.Make(u"registry", Fixture("registry.setup"));
    const test::SetupRun run = test::RunSetup(folder_.CommandLine(program, u"/S"), folder_.Root());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty());

    // As reg.exe shows them in each view: the same names hold other data in
    // the 64-bit view, written after "Set 64 Bit Mode" chose x64.
    const char16_t* const lists = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\QivNative\\E2E\\Lists";
    const struct {
        View view;
        const char16_t* key;
        const char16_t* name;
        const char* type;
        const char* data;
    } written[] = {
        {View::Bits32, kMachineKey, u"Text", "REG_SZ", "plain text"},
        {View::Bits32, kMachineKey, u"Number", "REG_DWORD", "0x12345678"},
        {View::Bits32, kMachineKey, u"Expand", "REG_EXPAND_SZ", "%SystemRoot%\\qiv"},
        {View::Bits32, kMachineKey, u"Bytes", "REG_BINARY", "00FF10A5"},
        {View::Bits32, kMachineKey, u"", "REG_SZ", "the default value"},
        {View::Bits32, kMachineKey, u"Expanded", "REG_SZ", "from a variable"},
        {View::Bits32, kMachineKey, u"Unrecorded", "REG_SZ", "kept for good"},
        {View::Bits32, lists, u"Multi", "REG_MULTI_SZ", "first\\0middle\\0last"},
        {View::Bits32, kUserKey, u"Who", "REG_SZ", "the user"},
        {View::Bits32, kMachineKey, u"Back", "REG_SZ", "in 32 bits again"},
        {View::Bits64, kMachineKey, u"Text", "REG_SZ", "plain text in 64 bits"},
        {View::Bits64, kMachineKey, u"Number", "REG_DWORD", "0xfffffffe"},
        {View::Bits64, kMachineKey, u"Expand", "REG_EXPAND_SZ", "%ProgramFiles%\\qiv64"},
        {View::Bits64, kMachineKey, u"Bytes", "REG_BINARY", "6400C0DE"},
        {View::Bits64, kMachineKey, u"", "REG_SZ", "the default value in 64 bits"},
        {View::Bits64, lists, u"Multi", "REG_MULTI_SZ", "a64\\0b64"},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(ToUtf8(Text(w.key) + u"\\" + w.name) + ViewName(w.view));
        const std::optional<RegLine> line = RegQuery(w.key, w.name, w.view);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->type, w.type);
        EXPECT_EQ(line->data, w.data);
    }
    // Deleted again, or written in the other view only.
    const struct {
        View view;
        const char16_t* name;
    } absent[] = {
        {View::Bits32, u"Gone"}, {View::Bits64, u"Gone64"}, {View::Bits32, u"Gone64"},
        {View::Bits64, u"Back"}, {View::Bits64, u"Expanded"},
    };
    for (const auto& a : absent) {
        SCOPED_TRACE(ToUtf8(a.name) + ViewName(a.view));
        EXPECT_FALSE(RegQuery(kMachineKey, a.name, a.view).has_value());
        EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QivNative\\E2E", a.name, a.view).has_value());
    }
    // The deleted keys with their subkeys, in the view they were made in;
    // neither was ever made in the other view.
    const struct {
        View view;
        const char16_t* key;
    } deletedKeys[] = {
        {View::Bits32, u"SOFTWARE\\QivNative\\E2E\\Doomed"},
        {View::Bits64, u"SOFTWARE\\QivNative\\E2E\\Doomed64"},
        {View::Bits64, u"SOFTWARE\\QivNative\\E2E\\Doomed"},
        {View::Bits32, u"SOFTWARE\\QivNative\\E2E\\Doomed64"},
    };
    for (const auto& d : deletedKeys) {
        SCOPED_TRACE(ToUtf8(d.key) + ViewName(d.view));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, d.key, d.view));
    }

    // The same through the registry calls, with the exact bytes (texts
    // with their NULs).
    const Text values = u"SOFTWARE\\QivNative\\E2E", listValues = values + u"\\Lists";
    const struct {
        View view;
        Text key;
        const char16_t* name;
        DWORD type;
        std::vector<uint8_t> bytes;
    } exact[] = {
        {View::Bits32, values, u"Number", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {View::Bits32, values, u"Bytes", REG_BINARY, {0x00, 0xFF, 0x10, 0xA5}},
        {View::Bits32, listValues, u"Multi", REG_MULTI_SZ, BytesOf(Text(u"first\0middle\0last\0\0", 19))},
        {View::Bits32, values, u"Expand", REG_EXPAND_SZ, BytesOf(Text(u"%SystemRoot%\\qiv\0", 17))},
        {View::Bits64, values, u"Number", REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}},
        {View::Bits64, values, u"Bytes", REG_BINARY, {0x64, 0x00, 0xC0, 0xDE}},
        {View::Bits64, listValues, u"Multi", REG_MULTI_SZ, BytesOf(Text(u"a64\0b64\0\0", 9))},
        {View::Bits64, values, u"Expand", REG_EXPAND_SZ, BytesOf(Text(u"%ProgramFiles%\\qiv64\0", 21))},
    };
    for (const auto& e : exact) {
        SCOPED_TRACE(ToUtf8(e.name) + ViewName(e.view));
        const std::optional<Value> value = ReadValue(HKEY_LOCAL_MACHINE, e.key, e.name, e.view);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, e.type);
        EXPECT_EQ(value->bytes, e.bytes);
    }

    // The journals, line by line: one "Delete Registry" element per
    // recorded write, in the order of the writes, listing the keys that
    // the write made in its view, deepest first, and that view's platform.
    const Text machine = u"-2147483646|", user = u"-2147483647|";
    const Text e2e = u"SOFTWARE\\QivNative\\E2E";
    const struct {
        std::vector<Text> items;
        const char16_t* weight;
        const char16_t* bitness;
    } expected[] = {
        {{machine, e2e, u"Text", e2e, u"SOFTWARE\\QivNative"}, u"1536", u"Win32"},
        {{machine, e2e, u"Number"}, u"512", u"Win32"},
        {{machine, e2e, u"Expand"}, u"512", u"Win32"},
        {{machine, e2e, u"Bytes"}, u"512", u"Win32"},
        {{machine, e2e, u""}, u"512", u"Win32"},
        {{machine, e2e, u"Expanded"}, u"512", u"Win32"},
        {{machine, e2e + u"\\Lists", u"Multi", e2e + u"\\Lists"}, u"1024", u"Win32"},
        {{machine, e2e + u"\\Lists", u"Multi"}, u"512", u"Win32"},
        {{machine, e2e + u"\\Lists", u"Multi"}, u"512", u"Win32"},
        {{user, u"Software\\QivNative\\E2E\\User", u"Who", u"Software\\QivNative\\E2E\\User",
          u"Software\\QivNative\\E2E", u"Software\\QivNative"},
         u"2048", u"Win32"},
        {{machine, e2e, u"Gone"}, u"512", u"Win32"},
        {{machine, e2e + u"\\Doomed\\Inner", u"Value", e2e + u"\\Doomed\\Inner", e2e + u"\\Doomed"}, u"1536", u"Win32"},
        {{machine, e2e, u"Text", e2e, u"SOFTWARE\\QivNative"}, u"1536", u"x64"},
        {{machine, e2e, u"Number"}, u"512", u"x64"},
        {{machine, e2e, u"Expand"}, u"512", u"x64"},
        {{machine, e2e, u"Bytes"}, u"512", u"x64"},
        {{machine, e2e, u""}, u"512", u"x64"},
        {{machine, e2e + u"\\Lists", u"Multi", e2e + u"\\Lists"}, u"1024", u"x64"},
        {{machine, e2e + u"\\Lists", u"Multi"}, u"512", u"x64"},
        {{machine, e2e, u"Gone64"}, u"512", u"x64"},
        {{machine, e2e + u"\\Doomed64", u"Value", e2e + u"\\Doomed64"}, u"1024", u"x64"},
        {{machine, e2e, u"Back"}, u"512", u"Win32"},
    };
    const NativeLogFiles files = NativeLogFileNames(folder_.JournalBase(kRevision, kProduct));
    const std::vector<Text> elements = JournalLines(files.Elements), data = JournalLines(files.Data),
                            weights = JournalLines(files.Weights), bitness = JournalLines(files.Bitness);
    ASSERT_EQ(elements.size(), std::size(expected)) << ToUtf8(files.Elements);
    ASSERT_EQ(data.size(), elements.size());
    ASSERT_EQ(weights.size(), elements.size());
    ASSERT_EQ(bitness.size(), elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(ToUtf8(data[i] + u" " + bitness[i]));
        EXPECT_EQ(elements[i], kUndoDeleteRegistry);
        EXPECT_EQ(SplitNativeLogData(data[i]), expected[i].items);
        EXPECT_EQ(weights[i], expected[i].weight);
        EXPECT_EQ(bitness[i], expected[i].bitness);
    }
}

}  // namespace
}  // namespace qiv
