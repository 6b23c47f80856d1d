// "Set File Compression" and its two functions: which file-system controls
// each mode sends to a file or folder in each state of its external
// backing, and how the statement picks its mode. The controls go to a
// recording fake of the system table (the real system is exercised under
// Wine, where every one of them fails).
#include "executor/file_compression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// The state of the one file the fake system knows.
struct FakeFile {
    bool folder = false;
    bool wof = true;           // Windows 8 or later
    bool opens = true;
    uint32_t backing = 0;      // provider of its external backing; 0 none
    uint32_t algorithm = 0;    // of a file-provider backing
    uint32_t deleteError = 0;  // answer of FSCTL_DELETE_EXTERNAL_BACKING
};

// Writes the bytes in memory order, high half of each byte first, so on little-endian Windows a
// 32-bit 2 reads "02000000" and a 16-bit 2 reads "0200". With size 0 the pointer is not touched
// and the text is empty, which leaves the two blanks in entries such as "get  out 48".
std::string Hex(const void* data, uint32_t size) {
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < size; ++i) {
        static const char kDigits[] = "0123456789abcdef";
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

class FileCompressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The entries are bound to this fixture and read file_ at the time of the call, so a test
        // can assign another FakeFile between two calls without running SetUp again.
        FileCompressionFunctions& table = FileCompressionSystem();
        table.wofAvailable = [this] { return file_.wof; };
        table.isFolder = [this](const Text&) { return file_.folder; };
        table.open = [this](const Text& path, bool forChange) -> intptr_t {
            calls_.push_back("open " + ToUtf8(path) + (forChange ? " change" : " query"));
            // An open that fails is still recorded above. Successful opens share the handle 7, so
            // where two are open at once "close 7" does not tell which one was closed; only the
            // position in the list does.
            return file_.opens ? 7 : 0;
        };
        table.close = [this](intptr_t file) { calls_.push_back("close " + std::to_string(file)); };
        table.control = [this](intptr_t, uint32_t code, const void* in, uint32_t inSize, void* out,
                               uint32_t outSize) -> uint32_t {
            static const std::map<uint32_t, std::string> kNames = {
                {kFsctlGetExternalBacking, "get"},
                {kFsctlSetExternalBacking, "set-backing"},
                {kFsctlDeleteExternalBacking, "delete-backing"},
                {kFsctlSetCompression, "set-compression"}};
            // A control code that is not in kNames makes at() throw, so a control newly used by
            // the tested code has to be added to the map first.
            calls_.push_back(kNames.at(code) + " " + Hex(in, inSize) + " out " + std::to_string(outSize));
            if (code == kFsctlGetExternalBacking) {
                // The order of these two checks is what lets a call with no output buffer work as
                // a yes-or-no question: a plain file answers kErrorNotExternallyBacked, a backed
                // one kErrorInsufficientBuffer.
                if (file_.backing == 0) return kErrorNotExternallyBacked;
                if (outSize == 0) return kErrorInsufficientBuffer;
                // The provider is the second and the algorithm the fourth of five 32-bit values,
                // the same places they have in the input of "set-backing". The 20 bytes fit in the
                // 48 that the full query offers.
                const uint32_t info[5] = {1, file_.backing, 1, file_.algorithm, 0};
                std::memcpy(out, info, sizeof(info));
                return 0;
            }
            if (code == kFsctlDeleteExternalBacking) return file_.deleteError;
            return 0;
        };
        // The flag tells the two users of redirection apart in the list: true is recorded as the
        // worker, false as the statement's handler.
        table.redirectionOff = [this](bool force) { calls_.push_back(force ? "worker off" : "off"); };
        table.redirectionBack = [this](bool force) { calls_.push_back(force ? "worker back" : "back"); };
    }

    ScopedValue<FileCompressionFunctions> table_{FileCompressionSystem()};
    FakeFile file_;
    std::vector<std::string> calls_;
};

TEST_F(FileCompressionTest, ModesAndWofAlgorithmsMatchBothWays) {
    // Pairs of mode and WOF algorithm. The algorithm cannot be computed as mode minus 3: mode 4 is
    // algorithm 2, and mode 6 is algorithm 1.
    const std::pair<int, int> rows[] = {{3, 0}, {4, 2}, {5, 3}, {6, 1}};
    for (const auto& [mode, algorithm] : rows) {
        EXPECT_EQ(WofAlgorithmOfMode(mode), algorithm);
        EXPECT_EQ(ModeOfWofAlgorithm(static_cast<uint32_t>(algorithm)), mode);
    }
    // Modes without a WOF algorithm give -1 and not 0, because 0 is a real algorithm, that of mode
    // 3.
    for (const int mode : {-1, 0, 1, 2, 7}) EXPECT_EQ(WofAlgorithmOfMode(mode), -1) << mode;
    EXPECT_EQ(ModeOfWofAlgorithm(4), -1);
}

TEST_F(FileCompressionTest, GetAnswersTheBackingOfFilesOnWindows8AndLater) {
    struct Case {
        const char* what;
        FakeFile file;
        // With true, the answer says whether a provider other than the file provider backs the
        // file, and a file-provider backing is reported through the mode instead. With false, the
        // answer is true for a backing of either kind and the mode is not written.
        bool query;
        bool answer;
        int mode;  // -9: left alone
    };
    // The folder, the old Windows and the file that cannot be opened have provider 1 set, which
    // gives true in the "another provider" row. Their false therefore shows that the backing was
    // not consulted.
    const Case cases[] = {
        {"WOF LZX file", {.backing = kWofProviderFile, .algorithm = 1}, true, false, kCompressionLzx},
        {"WOF XPRESS 8K file", {.backing = kWofProviderFile, .algorithm = 2}, true, false, kCompressionXpress8k},
        {"another provider", {.backing = 1}, true, true, -9},
        {"no backing", {}, true, false, -9},
        {"has a backing", {.backing = kWofProviderFile}, false, true, -9},
        {"has none", {}, false, false, -9},
        {"a folder", {.folder = true, .backing = 1}, true, false, -9},
        {"before Windows 8", {.wof = false, .backing = 1}, true, false, -9},
        {"cannot be opened", {.opens = false, .backing = 1}, true, false, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file_ = c.file;
        int mode = -9;
        EXPECT_EQ(GetFileCompression(u"C:\\f.bin", mode, c.query), c.answer);
        EXPECT_EQ(mode, c.mode);
    }
}

TEST_F(FileCompressionTest, EachModeSendsItsControlsForTheStateOfTheFile) {
    const std::string queryOpen = "open \\\\?\\C:\\f.bin query";
    const std::string changeOpen = "open \\\\?\\C:\\f.bin change";
    // The full query. The shorter "get  out 0" in the lists below asks merely whether there is a
    // backing.
    const std::string query = "get  out 48";
    struct Case {
        const char* what;
        FakeFile file;
        bool applyToFolders;
        int mode;
        bool answer;
        std::vector<std::string> calls;
    };
    // Files on Windows 8 and later are queried first, and another provider's backing ends the work
    // before the file is opened for change. A WOF mode then sends one "set-backing". An NTFS mode
    // checks for a backing again while the change handle is open, deletes it if present, and sends
    // the mode as two bytes, 2 becoming "0200". Delete error 5 stops before that last step but
    // still closes the handle; an already missing backing does not stop it.
    const Case cases[] = {
        {"mode 3 asks the file provider for XPRESS 4K",
         {},
         false,
         kCompressionXpress4k,
         true,
         {queryOpen, query, "close 7", changeOpen, "set-backing 0100000002000000010000000000000000000000 out 0",
          "close 7"}},
        {"mode 6 asks for LZX",
         {},
         false,
         kCompressionLzx,
         true,
         {queryOpen, query, "close 7", changeOpen, "set-backing 0100000002000000010000000100000000000000 out 0",
          "close 7"}},
        {"mode 0 on a WOF file removes the backing, then NTFS compression",
         {.backing = kWofProviderFile, .algorithm = 1},
         true,
         kCompressionOff,
         true,
         {queryOpen, query, "close 7", changeOpen, queryOpen, "get  out 0", "close 7", "delete-backing  out 0",
          "set-compression 0000 out 0", "close 7"}},
        {"mode 2 on a plain file",
         {},
         true,
         kCompressionNtfs,
         true,
         {queryOpen, query, "close 7", changeOpen, queryOpen, "get  out 0", "close 7", "set-compression 0200 out 0",
          "close 7"}},
        {"a backing that was already gone",
         {.backing = kWofProviderFile, .deleteError = kErrorNotExternallyBacked},
         true,
         kCompressionNtfs,
         true,
         {queryOpen, query, "close 7", changeOpen, queryOpen, "get  out 0", "close 7", "delete-backing  out 0",
          "set-compression 0200 out 0", "close 7"}},
        {"a backing that cannot be removed",
         {.backing = kWofProviderFile, .deleteError = 5},
         true,
         kCompressionOff,
         false,
         {queryOpen, query, "close 7", changeOpen, queryOpen, "get  out 0", "close 7", "delete-backing  out 0",
          "close 7"}},
        {"another provider's file is left alone by WOF modes", {.backing = 1}, true, kCompressionXpress16k, false,
         {queryOpen, query, "close 7"}},
        {"another provider's file is left alone by NTFS modes", {.backing = 1}, true, kCompressionNtfs, false,
         {queryOpen, query, "close 7"}},
        {"a folder with folders included", {.folder = true}, true, kCompressionNtfs, true,
         {"open \\\\?\\C:\\f.bin change", "set-compression 0200 out 0", "close 7"}},
        {"a folder without folders", {.folder = true}, false, kCompressionNtfs, false,
         {"open \\\\?\\C:\\f.bin change", "close 7"}},
        {"before Windows 8 nothing is WOF-backed", {.wof = false, .backing = kWofProviderFile}, false,
         kCompressionOff, true, {changeOpen, "set-compression 0000 out 0", "close 7"}},
        {"a file that cannot be opened", {.opens = false}, true, kCompressionNtfs, false,
         {queryOpen, changeOpen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file_ = c.file;
        // The lists are compared whole, so entries left from the previous case would make this one
        // fail.
        calls_.clear();
        EXPECT_EQ(SetFileCompression(c.applyToFolders, u"C:\\f.bin", c.mode), c.answer);
        EXPECT_EQ(calls_, c.calls);
    }
}

class SetFileCompressionStatementTest : public FileCompressionTest {
protected:
    void SetUp() override {
        // Without the base step the statement would reach the real system table and calls_ would
        // stay empty.
        FileCompressionTest::SetUp();
        ClearVariables();
        qiv::Run().SilentMode = true;
    }
    void TearDown() override { ClearVariables(); }

    // Runs the statement on `path` with the flags of parameters 4 to 9 and
    // answers the mode the worker used (from its control), -1 for none.
    int RunWith(const Text& path, std::initializer_list<Text> flags) {
        // Parameters 1 to 3; the flags that follow start at parameter 4. Fewer than six flags may
        // be given.
        std::vector<Text> params{path, u"", u""};
        params.insert(params.end(), flags);
        OneStatement statement(u"Set File Compression", {});
        for (const Text& p : params) statement.block.Add(p);
        calls_.clear();
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        for (const std::string& call : calls_) {
            // The prefix is 16 characters long and the next two digits are the low byte of the
            // mode: "set-compression 0200" gives 2.
            if (call.rfind("set-compression ", 0) == 0) return std::stoi(call.substr(16, 2), nullptr, 16);
            // The algorithm is the fourth 32-bit value, so it starts after 12 characters of prefix
            // and 24 hex digits, at 36. For LZX the digits there are "01", algorithm 1, which maps
            // back to mode 6.
            if (call.rfind("set-backing ", 0) == 0) return ModeOfWofAlgorithm(std::stoi(call.substr(36, 2), nullptr, 16));
        }
        return -1;
    }

    ScopedValue<bool> silent_{qiv::Run().SilentMode};
    // The first row of the flag test has no true flag and expects kCompressionOff, so it depends
    // on this starting value and not on what an earlier test left behind.
    ScopedValue<int> lastMode_{LastFileCompressionMode(), kCompressionOff};
};

TEST_F(SetFileCompressionStatementTest, TheFirstTrueFlagPicksTheModeAndNoFlagRepeatsThePreviousOne) {
    struct Case {
        std::initializer_list<Text> flags;
        int mode;
    };
    // The order of the rows matters, since the last mode carries over from one to the next: the
    // all-FALSE row near the end gives LZX because the row before it chose LZX. "true" and "-1"
    // count as true, an empty flag does not. In the last row three flags are true and the first of
    // them wins.
    const Case cases[] = {
        {{u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE"}, kCompressionOff},
        {{u"FALSE", u"TRUE", u"FALSE", u"FALSE", u"FALSE", u"FALSE"}, kCompressionNtfs},
        {{u"", u"", u"", u"", u"", u""}, kCompressionNtfs},
        {{u"FALSE", u"FALSE", u"true", u"TRUE", u"FALSE", u"FALSE"}, kCompressionXpress4k},
        {{u"FALSE", u"FALSE", u"FALSE", u"TRUE", u"FALSE", u"FALSE"}, kCompressionXpress8k},
        {{u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"-1", u"FALSE"}, kCompressionXpress16k},
        {{u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"TRUE"}, kCompressionLzx},
        {{u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE"}, kCompressionLzx},
        {{u"TRUE", u"TRUE", u"FALSE", u"FALSE", u"FALSE", u"TRUE"}, kCompressionOff},
    };
    for (const Case& c : cases) EXPECT_EQ(RunWith(u"C:\\f.bin", c.flags), c.mode);
}

TEST_F(SetFileCompressionStatementTest, ThePathIsExpandedAndRedirectionIsOffForTheHandlerAndTheWorker) {
    // The value ends in a backslash and the parameter continues with one, yet the expected path
    // has a single separator between App and data.bin.
    SetVariable(u"APPDIR", u"C:\\App\\", u"Test");
    RunWith(u"$APPDIR$\\data.bin", {u"FALSE", u"TRUE"});
    // The worker's switch is nested inside the handler's, and both are undone in reverse order
    // after the last handle is closed. The four flags left out count as not true, so the second
    // one selects NTFS compression.
    const std::vector<std::string> expected = {
        "off",
        "worker off",
        "open \\\\?\\C:\\App\\data.bin query",
        "get  out 48",
        "close 7",
        "open \\\\?\\C:\\App\\data.bin change",
        "open \\\\?\\C:\\App\\data.bin query",
        "get  out 0",
        "close 7",
        "set-compression 0200 out 0",
        "close 7",
        "worker back",
        "back",
    };
    EXPECT_EQ(calls_, expected);
}

}  // namespace
}  // namespace qiv
