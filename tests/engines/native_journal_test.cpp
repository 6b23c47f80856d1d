// The native undo journals: the golden journals of tests/engines/fixtures/
// journals read, repaired and equalised; the data line's encoding and its
// bounded re-split; the elements each forward action records; the append
// (and an append interrupted after any of its file operations); the base
// path, the existence test and the helpers over folders, registry keys,
// the setup's sources and the product state. Host: the host's file system
// and the in-memory registry; Wine: the prefix's files and registry.
#include "engines/native_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine_messages.h"
#include "core/errors.h"
#include "core/host_path.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "system/registry.h"
#include "tests/support/scoped_value.h"
#include "tests/support/scoped_variable.h"

namespace qiv {
namespace {

using test::ScopedVariable;
namespace fs = std::filesystem;
using Items = std::vector<Text>;

// Turns the engine's UTF-16 text into UTF-8, so that traces and failure messages print it
// readably.
std::string Show(TextView t) { return ToUtf8(t); }

std::vector<std::string> Shown(const std::vector<Text>& lines) {
    std::vector<std::string> out;
    for (const Text& line : lines) out.push_back(Show(line));
    return out;
}

// A path of the host's file system as the engine writes it (backslashes).
Text EnginePath(const fs::path& path) {
    // On a host with forward slashes, /tmp/x/journal becomes \tmp\x\journal. The tests go back
    // through HostPath when they open the file themselves.
    Text text = path.u16string();
    for (char16_t& c : text)
        if (c == u'/') c = u'\\';
    return text;
}

// The fixture folder of one golden journal: QIV_SOURCE_DIR, on Wine below
// the drive that maps the host's root.
fs::path FixtureFolder(const std::string& name) {
    const char* source = std::getenv("QIV_SOURCE_DIR");
    // An unset variable gives an empty path instead of building a std::string from a null pointer.
    // CopyFixture's directory check then fails with the fixture's name in its message.
    if (source == nullptr) return {};
#ifdef _WIN32
    const std::string root = std::string("Z:") + source;
#else
    const std::string root = source;
#endif
    return fs::path(root) / "tests" / "engines" / "fixtures" / "journals" / name;
}

// Reads in binary mode, so that CR LF is not turned into LF on Windows and byte comparisons hold.
// A file that cannot be opened gives an empty string, not an error.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content of the file. The assertion needs a function returning void and leaves
// just this helper, so a test that calls it carries on after a failed write.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path.string();
}

// Decodes and encodes again: only bytes that decode without loss come back the same. A lone byte
// E9, for instance, can never be the output of an encoder, so the comparison fails.
bool IsUtf8(const std::string& bytes) { return ToUtf8(FromUtf8(bytes)) == bytes; }


// One journal element put together from the same index of the four parallel lists, with its data
// line already split into items. The defaulted comparison lets whole vectors of elements be
// compared in one expectation.
struct Element {
    Text name;
    Items items;
    Text weight;
    Text bitness;
    bool operator==(const Element&) const = default;
};

// Found by the test framework when it prints a mismatch. Each item has its own angle brackets, so
// an empty item shows as <> and a blank inside an item cannot be taken for a separator.
std::ostream& operator<<(std::ostream& out, const Element& e) {
    out << Show(e.name) << " [";
    for (const Text& item : e.items) out << "<" << Show(item) << ">";
    return out << "] " << Show(e.weight) << " " << Show(e.bitness);
}

// Joins the four lists by index, so they must be of one length. The name goes along with the data
// line because it decides how that line is split: the data of some elements nest and are split
// again.
std::vector<Element> ElementsOf(const NativeLogLists& logs) {
    std::vector<Element> out;
    for (int i = 0; i < logs.Count(); ++i)
        out.push_back({logs.Elements[i], NativeLogDataItems(logs.Elements[i], logs.Data[i]), logs.Weights[i],
                       logs.Bitness[i]});
    return out;
}

// Replaces the pending lists directly instead of going through NativeLogElement, so no folder or
// key is looked up and the elements are exactly those given. The items are joined to one line
// each, the form that ElementsOf takes apart again.
void SetPending(const std::vector<Element>& elements) {
    NativeLogLists& pending = PendingNativeLog();
    pending = NativeLogLists();
    for (const Element& e : elements) {
        pending.Elements.Add(e.name);
        pending.Data.Add(JoinNativeLogData(e.items));
        pending.Weights.Add(e.weight);
        pending.Bitness.Add(e.bitness);
    }
}

// A scratch folder per test, the journal table, the pending elements and
// the run's platform put back afterwards.
class NativeJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // Two random numbers make it unlikely that test processes running side by side share a
        // folder.
        folder_ = fs::temp_directory_path() / ("qiv-journal-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so a file that is still held open cannot
        // turn a passed test into a failed one.
        fs::remove_all(folder_, ignored);
    }

    // The engine path of `relative` below the scratch folder.
    Text Path(const std::string& relative = "") const {
        // Joining an empty name would add a separator at the end, so the folder itself is answered
        // apart. Names with backslashes, as in "sub\\deeper\\journal", and a trailing backslash
        // pass through unchanged.
        return relative.empty() ? EnginePath(folder_) : EnginePath(folder_ / relative);
    }

    // Copies a golden journal into the scratch folder; its base path.
    Text CopyFixture(const std::string& name) {
        const fs::path source = FixtureFolder(name);
        EXPECT_TRUE(fs::is_directory(source)) << "fixture " << name << " at " << source.string();
        // copy_file without options throws when the target exists, and the fixtures share the base
        // name "journal". A test that goes through several fixtures must therefore remove the
        // files of one before it copies the next.
        for (const auto& entry : fs::directory_iterator(source)) fs::copy_file(entry.path(), folder_ / entry.path().filename());
        return Path("journal");
    }

    // The order is elements, data, weights, platforms. Tests rely on it when they pick a file by
    // index, such as 2 for the weights.
    std::vector<fs::path> JournalFiles(const Text& base) const {
        const NativeLogFiles files = NativeLogFileNames(base);
        return {HostPath(files.Elements), HostPath(files.Data), HostPath(files.Weights), HostPath(files.Bitness)};
    }

    fs::path folder_;
    // Holds a copy of the whole function table, so a test may replace entries of it without
    // undoing that itself.
    test::ScopedValue<NativeJournalFunctions> system_{NativeJournalSystem()};
    test::ScopedValue<NativeLogLists> pending_{PendingNativeLog(), NativeLogLists()};
    // The platform becomes the fourth field of a recorded element, so a fixed value keeps the
    // expectations the same on each host.
    test::ScopedValue<Text> platform_{qiv::Run().PlatformName, Text(u"Win32")};
    // An empty value leaves recording on, since it takes FALSE to turn it off, and names no
    // journal of its own.
    ScopedVariable logging_{u"NATIVE_LOGGING", u""};
};

// ---- Golden journals ----------------------------------------------------

struct GoldenCase {
    // The name of the fixture folder, also used as the trace of a failure.
    std::string name;
    // Whether a file that the repair cuts and writes back must start with a byte-order mark.
    bool bom;
    // What reading must give, both from the files as they are and after their repair.
    std::vector<Element> elements;
};

const Text kCodePageSample = u"\x00E9";  // replaced by the system's reading of byte 0xE9

std::vector<GoldenCase> GoldenCases() {
    const Element registry{u"Delete Registry",
                           {u"-2147483647|", u"Software\\QivFixture", u"Name", u"Software\\QivFixture"},
                           u"1024",
                           u"Win32"};
    const Element file{u"Delete File", {u"C:\\Program Files\\Fixture\\app.exe"}, u"1024", u"x64"};
    // E9 followed by a backslash is not valid UTF-8, so the file falls back to the system code
    // page. The expectation goes through the same conversion and thus holds whatever code page the
    // system has.
    const Text cafe = NativeJournalSystem().CodePageToText("C:\\Caf\xE9\\readme.txt");
    // The damaged journals are listed with the elements that survive, not with those once written.
    // In one_token_line the data is a single word and must come out as one item.
    return {
        {"with_bom", true, {registry, file}},
        {"without_bom", false, {registry, file}},
        {"unequal_lengths",
         false,
         {{u"Delete File", {u"C:\\Fixture\\one.txt"}, u"1024", u"Win32"},
          {u"Delete File", {u"C:\\Fixture\\two.txt"}, u"1024", u"Win32"}}},
        {"torn_last_line",
         false,
         {{u"Delete Registry", {u"-2147483647|", u"Software\\QivFixture", u"One"}, u"512", u"Win32"}}},
        {"one_token_line",
         false,
         {{u"Delete Registry", {u"torn"}, u"512", u"Win32"}, {u"Remove INI Entry", {u"quoted"}, u"10240", u"Win32"}}},
        {"line_break_item",
         false,
         {{u"Remove INI Entry", {u"C:\\Fixture\\app.ini", u"Section", u"Key", u"first\r\nsecond"}, u"10240", u"Win32"},
          {u"Delete File", {u"C:\\Fixture\\app.ini"}, u"1024", u"Win32"}}},
        {"non_ascii_utf8",
         false,
         {{u"Delete Folder", {u"C:\\Programme\\\u00DCbersicht"}, u"1024", u"Win32"},
          {u"Delete File", {u"C:\\Programme\\\u00DCbersicht\\\u65E5\u672C.txt"}, u"1024", u"Win32"}}},
        {"code_page", false, {{u"Delete File", {cafe}, u"1024", u"Win32"}}},
    };
}

TEST_F(NativeJournalTest, GoldenJournalsReadAsStated) {
    for (const GoldenCase& golden : GoldenCases()) {
        SCOPED_TRACE(golden.name);
        const Text base = CopyFixture(golden.name);
        // No repair runs first, so the damaged fixtures show that reading alone already gives the
        // stated elements.
        EXPECT_EQ(ElementsOf(ReadNativeLogs(base)), golden.elements);
        for (const fs::path& file : JournalFiles(base)) fs::remove(file);
    }
}

TEST_F(NativeJournalTest, GoldenJournalsRepairToEqualUtf8Files) {
    for (const GoldenCase& golden : GoldenCases()) {
        SCOPED_TRACE(golden.name);
        const Text base = CopyFixture(golden.name);
        // The repair writes in place, so the bytes have to be taken before it runs.
        std::vector<std::string> before;
        for (const fs::path& file : JournalFiles(base)) before.push_back(FileBytes(file));
        const NativeLogFiles files = NativeLogFileNames(base);
        RepairNativeLogFiles(files.Elements, files.Data, files.Weights, files.Bitness, false);

        size_t index = 0;
        for (const fs::path& file : JournalFiles(base)) {
            const std::string bytes = FileBytes(file);
            const std::vector<Text> lines = ParseNativeLogLines(bytes);
            EXPECT_EQ(lines.size(), golden.elements.size()) << file.string();
            // An unchanged number of lines tells that the file was not cut. It must then keep its
            // exact bytes, even in the code page, while a cut file is written anew as UTF-8 and
            // keeps or lacks its mark as before.
            if (lines.size() == ParseNativeLogLines(before[index]).size()) {
                EXPECT_EQ(bytes, before[index]) << "a file that was not cut stays as it was: " << file.string();
            } else {
                EXPECT_TRUE(IsUtf8(bytes)) << "written back as UTF-8: " << file.string();
                // Searching backwards from position 0 can match only at the start, so this is a
                // test for a prefix.
                EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0) == 0, golden.bom) << file.string();
            }
            ++index;
        }
        // The names read the same after the repair, in whatever encoding the
        // file had before.
        EXPECT_EQ(ElementsOf(ReadNativeLogs(base)), golden.elements);
        for (const fs::path& file : JournalFiles(base)) fs::remove(file);
    }
}

// The repair counts the lines as the readers split them (CR, LF or CR LF
// ends a line; a last line break opens none): files of one length stay
// byte for byte as they were, and a file with lines more is cut.
TEST_F(NativeJournalTest, RepairLeavesJournalsOfOneLengthAsTheyAre) {
    struct Case {
        const char* what;
        std::string elements, data;  // the weights and platforms have two lines
        int cut;                     // the file cut (0 elements, 1 data), -1 none
    };
    // Worked through the third case: in "Delete File\r\r\n" the first CR ends line one and the CR
    // LF ends an empty line two, so the file has two lines like the others. In the fourth case the
    // last CR LF ends an empty third line, which is cut.
    const Case cases[] = {
        {"CR LF", "Delete File\r\nDelete File\r\n", "C:\\a\r\nC:\\b\r\n", -1},
        {"lone LF and CR, no last break", "Delete File\nDelete File", "C:\\a\rC:\\b", -1},
        {"CR then CR LF is two ends", "Delete File\r\r\n", "C:\\a\r\nC:\\b", -1},
        {"an empty last line", "Delete File\r\nDelete File\r\n\r\n", "C:\\a\r\nC:\\b\r\n", 0},
        {"a line more", "Delete File\r\nDelete File\r\nDelete File", "C:\\a\nC:\\b\n", 0},
        // Four lines against files of two CR LF lines: a count of line-end
        // characters would find them all of one length.
        {"lines more with lone LF", "Delete File\r\nDelete File\r\n", "C:\\a\nC:\\b\nC:\\c\nC:\\d\n", 1},
    };
    const Text base = Path("journal");
    const NativeLogFiles files = NativeLogFileNames(base);
    const NativeJournalFunctions real = NativeJournalSystem();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = {c.elements, c.data, "1024\r\n1024\r\n", "Win32\r\nWin32\r\n"};
        const std::vector<fs::path> paths = JournalFiles(base);
        for (size_t i = 0; i < paths.size(); ++i) WriteBytes(paths[i], before[i]);
        int writes = 0;
        // Counts the write and still carries it out. It calls the saved table, because a call
        // through the live one would come back to this function.
        NativeJournalSystem().WriteFileFlushed = [&](const Text& path, const std::string& bytes) {
            ++writes;
            real.WriteFileFlushed(path, bytes);
        };
        RepairNativeLogFiles(files.Elements, files.Data, files.Weights, files.Bitness, false);
        // The replacement refers to this round's counter, so it must be gone before the counter
        // goes out of scope.
        NativeJournalSystem() = real;

        // One file at most differs in length here, so a second write would mean that a file of the
        // right length was rewritten for nothing.
        EXPECT_EQ(writes, c.cut < 0 ? 0 : 1);
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(ParseNativeLogLines(FileBytes(paths[i])).size(), 2u) << paths[i].string();
            if (static_cast<int>(i) != c.cut) EXPECT_EQ(FileBytes(paths[i]), before[i]) << paths[i].string();
        }
    }
}

// The counts stand for names, data, weights and platforms in this order. With 3, 3, 2, 3 the
// weights are short, so each list is cut to 2 and the answer is true; equal lists answer false and
// stay. One empty list empties the others too.
TEST(NativeJournalLists, EqualizeCutsToTheShortestList) {
    const struct {
        std::vector<int> counts;
        int count;
        bool cut;
    } cases[] = {
        {{3, 3, 3, 3}, 3, false}, {{3, 3, 2, 3}, 2, true}, {{1, 4, 4, 4}, 1, true}, {{0, 2, 2, 2}, 0, true},
        {{2, 2, 2, 5}, 2, true},
    };
    for (const auto& c : cases) {
        NativeLogLists logs;
        TStringList* lists[] = {&logs.Elements, &logs.Data, &logs.Weights, &logs.Bitness};
        // Each line holds its own index as text, so a cut at the front would show at once: the
        // first line would read 1 instead of 0.
        for (int l = 0; l < 4; ++l)
            for (int i = 0; i < c.counts[l]; ++i) lists[l]->Add(IntToText(i));
        EXPECT_EQ(EqualizeNativeLogs(logs), c.cut);
        for (TStringList* list : lists) {
            ASSERT_EQ(list->Count(), c.count);
            for (int i = 0; i < c.count; ++i) EXPECT_EQ((*list)[i], IntToText(i)) << "the first lines stay";
        }
    }
}

TEST(NativeJournalLines, ByteOrderMarkAndEncodingChooseTheReading) {
    // In "a\nb\rc\r\n\r\nd" the LF, the CR and the first CR LF end a, b and c, the second CR LF
    // ends an empty line, and d counts without a break: five lines. No bytes, or a mark alone,
    // give no line rather than an empty one. Some literals are in two parts because a hexadecimal
    // escape would swallow a following letter such as a or b.
    const struct {
        std::string bytes;
        std::vector<Text> lines;
    } cases[] = {
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        {"a\r\nb\r\n", {u"a", u"b"}},
        {"\xEF\xBB\xBF" "a\r\nb", {u"a", u"b"}},
        {"a\nb\rc\r\n\r\nd", {u"a", u"b", u"c", u"", u"d"}},
        {"C:\\\xC3\x9C" "ber\r\n", {u"C:\\\u00DCber"}},
        // Invalid UTF-8 after a byte-order mark is still read as UTF-8.
        {"\xEF\xBB\xBF\xE9\r\n", {u"\uFFFD"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseNativeLogLines(c.bytes), c.lines) << c.bytes;
    // Without a mark, bytes that are not UTF-8 are read in the system code
    // page, every line of the file alike.
    EXPECT_EQ(ParseNativeLogLines("\xC3\x9C\r\n\xE9\r\n"),
              (std::vector<Text>{NativeJournalSystem().CodePageToText("\xC3\x9C"),
                                 NativeJournalSystem().CodePageToText("\xE9")}));
}

// ---- Data lines -----------------------------------------------------------

TEST(NativeJournalData, ItemsStayOnTheirLineAndComeBack) {
    // Lone and reversed breaks must come back as they were, not as CR LF. Texts that look like the
    // line's own escape tokens must come back as text, not as breaks. Empty items at either end
    // must not get lost.
    const Items cases[] = {
        {u"C:\\plain"},
        {u"C:\\Program Files\\with blank", u"second"},
        {u"line one\r\nline two"},
        {u"lone\rreturn", u"lone\nfeed", u"\n\r\n\r"},
        {u"literal $NEWLINE$ token", u"$newline:cr$", u"$NEWLINE:$$", u"$NEWLINE", u"$$NEWLINE$$"},
        {u"", u"a,b", u"\"quoted\"", u""},
        {u"a,b,\"c\r\nd\""},
        {},
    };
    for (const Items& items : cases) {
        const Text line = JoinNativeLogData(items);
        // A raw break would add a line to the data file and shift the data of later elements
        // against their names, weights and platforms.
        EXPECT_EQ(line.find_first_of(u"\r\n"), Text::npos) << Show(line);
        // Uses the single split, the exact inverse of the join. The repeated split would take a
        // lone item that holds commas apart once more.
        EXPECT_EQ(SplitNativeLogDataOnce(line), items) << Show(line);
        // Even a line without items takes up one line in the file, which keeps the four files in
        // step.
        EXPECT_EQ(ParseNativeLogLines(ToUtf8(line + u"\r\n")).size(), 1u) << Show(line);
    }
    // A CR LF pair is the engine's "$NEWLINE$", read in any letter case.
    EXPECT_EQ(JoinNativeLogData({u"a\r\nb"}), u"a$NEWLINE$b");
    EXPECT_EQ(SplitNativeLogDataOnce(u"a$newline$b,c"), (Items{u"a\r\nb", u"c"}));
}

// A result of one token is split again until it gives several items or no longer changes. A quoted
// a,b is first one token and then a and b. In the fourth case the second split gives a,b and c,
// and it ends there, although the first of them still has a comma.
TEST(NativeJournalData, ReSplitEndsAtASingleToken) {
    const struct {
        Text line;
        Items items;
    } cases[] = {
        {u"torn", {u"torn"}},
        {u"\"\"\"quoted\"\"\"", {u"quoted"}},
        {u"\"a,b\"", {u"a", u"b"}},
        {u"\"\"\"a,b\"\",c\"", {u"a,b", u"c"}},
        {u"\"C:\\with blank\"", {u"C:\\with", u"blank"}},
        {u"", {}},
        {u"\"\"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitNativeLogData(c.line), c.items) << Show(c.line);

    // Quoting nested far deeper than a journal holds still ends, with one
    // of its levels.
    std::vector<Text> levels = {u"\"x\""};
    // Each join wraps the text once more, so the last line holds twelve layers around the first
    // one.
    for (int level = 0; level < 12; ++level) levels.push_back(JoinNativeLogData({levels.back()}));
    // The number of repeated splits is bounded, so the result need not be the innermost x. It has
    // to be one of the texts built above, which shows that no layer was removed halfway.
    const Items deep = SplitNativeLogData(levels.back());
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_NE(std::find(levels.begin(), levels.end(), deep[0]), levels.end());

    // Only the elements whose data nest are split again.
    EXPECT_EQ(NativeLogDataItems(kUndoDeleteFile, u"\"C:\\with blank\""), (Items{u"C:\\with blank"}));
    EXPECT_EQ(NativeLogDataItems(kUndoDeleteFolder, u"\"C:\\a b\",\"C:\\a\""), (Items{u"C:\\a b", u"C:\\a"}));
    EXPECT_EQ(NativeLogDataItems(kUndoRemoveOdbcDsn, u"\"name,driver,TRUE\""), (Items{u"name", u"driver", u"TRUE"}));
}

// ---- Recording ------------------------------------------------------------

std::vector<Element> PendingElements() { return ElementsOf(PendingNativeLog()); }

// Undoing a shared self-registering file weighs 102912, which is the 102400 of unregistering plus
// the 512 of unsharing.
TEST_F(NativeJournalTest, ActionsRecordTheirUndoElements) {
    const struct {
        Text action;
        Text element;
        Text weight;
    } rows[] = {
        {u"Create File", u"Delete File", u"1024"},
        {u"Register File", u"Unregister File", u"102400"},
        {u"Share File", u"Unshare File", u"512"},
        {u"Share Self Registering File", u"Unshare Self Registering File", u"102912"},
        {u"Install Assembly", u"Remove Assembly", u"102400"},
        {u"Create Service", u"Delete Service", u"5120"},
        {u"Install ODBC Driver", u"Delete ODBC Driver", u"10240"},
        {u"Create ODBC DSN", u"Remove ODBC DSN", u"5120"},
        {u"Set Environment", u"Delete Environment", u"1024"},
        {u"Edit INI File", u"Remove INI Entry", u"10240"},
    };
    // A platform other than the fixture's shows that the recorded field follows the run's setting
    // and is not a constant.
    qiv::Run().PlatformName = u"x64";
    for (const auto& row : rows) {
        SCOPED_TRACE(Show(row.action));
        PendingNativeLog() = NativeLogLists();
        // Nested elements get their data as a comma text; a plain path with
        // a blank is one item of the others.
        const bool nests = NativeLogDataNests(row.element);
        const Text data = nests ? Text(u"C:\\a b.ini,Section,\"two\r\nlines\"") : Text(u"C:\\Program Files\\x.dll");
        NativeLogElement(row.action, data);
        // An unquoted blank separates items in a comma text, so the path comes apart as C:\a and
        // b.ini. The quoted item keeps its line break, which gives four items in all.
        const Items items =
            nests ? Items{u"C:\\a", u"b.ini", u"Section", u"two\r\nlines"} : Items{u"C:\\Program Files\\x.dll"};
        EXPECT_EQ(PendingElements(), (std::vector<Element>{{row.element, items, row.weight, u"x64"}}));
    }
    PendingNativeLog() = NativeLogLists();
    NativeLogElement(u"Copy File", u"C:\\x");
    // Action names are matched with their letter case, so the lower-case spelling counts as
    // unknown.
    NativeLogElement(u"create file", u"C:\\x");
    EXPECT_TRUE(PendingElements().empty()) << "actions without an undo element record nothing";
}

// For C:\a\b\c the walk goes up from c over b and stops at C:\a, which exists: two folders of 1024
// each weigh 2048. Deepest first is the order in which an undo can remove them, since a folder
// must be empty before it can go. When the folder is already there, no element is recorded at all.
TEST_F(NativeJournalTest, CreateFolderListsTheMissingFoldersDeepestFirst) {
    // Both the drive and the share count as existing, so the upward walk has an end for either
    // kind of path.
    const std::set<Text> existing = {u"C:", u"C:\\a", u"\\\\server\\share"};
    // Answers from the set instead of the disk, so the paths need not exist on the host. The text
    // must match exactly, without a trailing backslash.
    NativeJournalSystem().FolderExists = [&](const Text& folder) { return existing.count(folder) > 0; };
    const struct {
        Text data;
        std::vector<Element> recorded;
    } cases[] = {
        {u"C:\\a\\b\\c", {{u"Delete Folder", {u"C:\\a\\b\\c", u"C:\\a\\b"}, u"2048", u"Win32"}}},
        {u"C:\\a\\b\\c\\", {{u"Delete Folder", {u"C:\\a\\b\\c", u"C:\\a\\b"}, u"2048", u"Win32"}}},
        {u"C:\\a\\new folder", {{u"Delete Folder", {u"C:\\a\\new folder"}, u"1024", u"Win32"}}},
        {u"\\\\server\\share\\x", {{u"Delete Folder", {u"\\\\server\\share\\x"}, u"1024", u"Win32"}}},
        {u"C:\\a", {}},
        {u"C:\\a\\", {}},
    };
    for (const auto& c : cases) {
        PendingNativeLog() = NativeLogLists();
        NativeLogElement(u"Create Folder", c.data);
        EXPECT_EQ(PendingElements(), c.recorded) << Show(c.data);
    }
}

// A key below HKCU\Software\QivTest of this test, removed afterwards.
class RegistryKeyTest : public NativeJournalTest {
protected:
    void SetUp() override {
        NativeJournalTest::SetUp();
        std::random_device random;
        key_ = u"Software\\QivTest\\journal" + IntToText(random());
    }
    void TearDown() override {
        RemoveTree(key_);
        NativeJournalTest::TearDown();
    }
    // Removes the subkeys before the key itself, because Windows does not delete a key that still
    // has subkeys. The outcome is not checked, so calling it for a key that was never created does
    // no harm.
    void RemoveTree(const Text& key) {
        Text names;
        if (RegListKeyNames(kHkeyCurrentUser, key, names, Text())) {
            TStringList list;
            list.SetText(names);
            for (const Text& name : list.Lines()) RemoveTree(key + u"\\" + name);
        }
        uint32_t error = 0;
        RegRemoveKey(kHkeyCurrentUser, key, error, Text());
    }
    // Writing also creates the keys missing on the way, and the tests use this to set up keys. An
    // empty name writes the key's default value.
    void WriteValue(const Text& key, const Text& name) {
        uint32_t error = 0;
        ASSERT_TRUE(RegWriteString(kHkeyCurrentUser, key, name, Text(), error, u"v")) << error;
    }
    Text key_;
};

// Each element weighs 512 plus 512 for each missing key. Below the existing test key, One\Two
// lacks two keys and weighs 512 + 2 * 512 = 1536; the test key itself lacks none and weighs 512.
// Unlike Create Folder, an element is recorded even when nothing is missing, since the value
// itself has to be undone.
TEST_F(RegistryKeyTest, WriteRegistryListsTheMissingKeysDeepestFirst) {
    // Makes the test's key exist, so that the search for missing keys stops there.
    WriteValue(key_, u"present");
    const Text root = u"-2147483647|";
    const struct {
        Text key;
        Items keys;
    } cases[] = {
        {key_ + u"\\One\\Two", {key_ + u"\\One\\Two", key_ + u"\\One"}},
        {key_ + u"\\One\\Two\\", {key_ + u"\\One\\Two", key_ + u"\\One"}},
        {key_, {}},
    };
    for (const auto& c : cases) {
        PendingNativeLog() = NativeLogLists();
        NativeLogElement(u"Write Registry", JoinNativeLogData({root, c.key, u"Value Name"}));
        // The key stays as it was passed, with its trailing backslash if it had one, while the
        // missing keys after it are listed without.
        Items items = {root, c.key, u"Value Name"};
        items.insert(items.end(), c.keys.begin(), c.keys.end());
        EXPECT_EQ(PendingElements(), (std::vector<Element>{{u"Delete Registry", items,
                                                            IntToText(512 + 512 * static_cast<int64_t>(c.keys.size())),
                                                            u"Win32"}}))
            << Show(c.key);
    }
}

TEST_F(RegistryKeyTest, KeyIsEmptyWithoutSubkeysValuesOrDefault) {
    const Text empty = key_ + u"\\empty";
    const Text withValue = key_ + u"\\value";
    const Text withDefault = key_ + u"\\default";
    const Text withSubkey = key_ + u"\\parent";
    // Writing below the key creates it, and removing the child again leaves it without subkeys and
    // without values.
    WriteValue(empty + u"\\gone", u"x");
    RemoveTree(empty + u"\\gone");
    WriteValue(withValue, u"named");
    // The default value has no name, so a check that looked at named values alone would miss it.
    WriteValue(withDefault, u"");
    WriteValue(withSubkey + u"\\child", u"x");
    EXPECT_TRUE(RegKeyIsEmpty(kHkeyCurrentUser, empty, Text()));
    EXPECT_FALSE(RegKeyIsEmpty(kHkeyCurrentUser, withValue, Text()));
    EXPECT_FALSE(RegKeyIsEmpty(kHkeyCurrentUser, withDefault, Text()));
    EXPECT_FALSE(RegKeyIsEmpty(kHkeyCurrentUser, withSubkey, Text()));
}

// Recording and dropping have to be switched off together. If a drop still worked while nothing
// was recorded, it would take away C:\kept, which belongs to an earlier action.
TEST_F(NativeJournalTest, LoggingFalseRecordsAndDropsNothing) {
    NativeLogElement(u"Create File", u"C:\\kept");
    for (const Text& off : {Text(u"false"), Text(u"FALSE"), Text(u"False")}) {
        ScopedVariable logging(u"NATIVE_LOGGING", off);
        NativeLogElement(u"Create File", u"C:\\not recorded");
        DropLastNativeLogElement();
        EXPECT_EQ(PendingElements(), (std::vector<Element>{{u"Delete File", {u"C:\\kept"}, u"1024", u"Win32"}}))
            << Show(off);
    }
    // The variable has its old value again after the loop, so this drop takes effect and removes
    // the kept element.
    DropLastNativeLogElement();
    EXPECT_TRUE(PendingElements().empty());
    DropLastNativeLogElement();
    EXPECT_TRUE(PendingElements().empty()) << "dropping from an empty list does nothing";
}

// ---- Appending ------------------------------------------------------------

const std::vector<Element> kOld = {
    {u"Delete File", {u"C:\\old one"}, u"1024", u"Win32"},
    {u"Delete Registry", {u"-2147483647|", u"Software\\Old", u""}, u"512", u"x64"},
};
// Chosen to strain the files: one element has two items, one has a letter of two bytes in UTF-8
// and a line break inside a value, and three in a row leave room for an append that gets only
// partly through.
const std::vector<Element> kNew = {
    {u"Delete Folder", {u"C:\\new\\b", u"C:\\new"}, u"2048", u"Win32"},
    {u"Remove INI Entry", {u"C:\\\u00FC.ini", u"S", u"K", u"v\r\nw"}, u"10240", u"x64"},
    {u"Delete File", {u"C:\\third"}, u"1024", u"Win32"},
};

std::vector<Element> Joined(std::vector<Element> a, const std::vector<Element>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(NativeJournalTest, AppendCreatesTheFolderAndAddsToTheEnd) {
    const Text base = Path("sub\\deeper\\journal");
    // A leftover text shows that the result is cleared even when there is nothing to append.
    Text created = u"stale";
    AppendNativeLogs(base, created);
    EXPECT_EQ(created, u"");
    EXPECT_FALSE(fs::exists(folder_ / "sub")) << "nothing pending: no folder, no files";

    SetPending(kOld);
    AppendNativeLogs(base, created);
    // The folder that had to be made is reported with a trailing backslash. The second append
    // finds it there and reports an empty text.
    EXPECT_EQ(created, Path("sub\\deeper\\"));
    EXPECT_TRUE(PendingElements().empty());
    SetPending(kNew);
    AppendNativeLogs(base, created);
    EXPECT_EQ(created, u"");
    EXPECT_EQ(ElementsOf(ReadNativeLogs(base)), Joined(kOld, kNew));
    for (const fs::path& file : JournalFiles(base)) {
        const std::string bytes = FileBytes(file);
        EXPECT_TRUE(IsUtf8(bytes)) << file.string();
        EXPECT_NE(bytes.rfind("\xEF\xBB\xBF", 0), 0u) << "appended files carry no byte-order mark";
        // The closing line break makes the next append start on a line of its own instead of
        // lengthening the last one.
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    }
}

TEST_F(NativeJournalTest, AppendToATornJournalLinesUpTheNewElements) {
    const Text base = Path("journal");
    SetPending(Joined(kOld, {kNew[0]}));
    Text created;
    AppendNativeLogs(base, created);
    // The weight of the last element never reached its file.
    const fs::path weights = HostPath(NativeLogFileNames(base).Weights);
    // Now names, data and platforms have three lines and the weights two. Without a cut, the new
    // weight would become the third line and pair with the old Delete Folder element, so the
    // append must first bring the files to two lines each. That element is lost and the new one
    // takes its place.
    WriteBytes(weights, "1024\r\n512\r\n");
    SetPending({kNew[1]});
    AppendNativeLogs(base, created);
    EXPECT_EQ(ElementsOf(ReadNativeLogs(base)), Joined(kOld, {kNew[1]}));
}

TEST_F(NativeJournalTest, AppendKeepsAByteOrderMarkAndRewritesACodePageFileAsUtf8) {
    const Text base = Path("journal");
    const NativeLogFiles files = NativeLogFileNames(base);
    WriteBytes(HostPath(files.Elements), "\xEF\xBB\xBF" "Delete File\r\n");
    // This byte makes the file invalid as UTF-8. Adding UTF-8 lines to it as it stands would mix
    // two encodings in one file, so the old line is converted along with the append.
    WriteBytes(HostPath(files.Data), "C:\\Caf\xE9\r\n");
    WriteBytes(HostPath(files.Weights), "1024\r\n");
    WriteBytes(HostPath(files.Bitness), "Win32\r\n");
    const Text cafe = NativeJournalSystem().CodePageToText("C:\\Caf\xE9");
    SetPending({kNew[2]});
    Text created;
    AppendNativeLogs(base, created);
    EXPECT_EQ(FileBytes(HostPath(files.Elements)), "\xEF\xBB\xBF" "Delete File\r\nDelete File\r\n");
    EXPECT_EQ(FileBytes(HostPath(files.Data)), ToUtf8(cafe) + "\r\nC:\\third\r\n");
    EXPECT_EQ(ElementsOf(ReadNativeLogs(base)),
              (std::vector<Element>{{u"Delete File", {cafe}, u"1024", u"Win32"}, kNew[2]}));
}

// An append that stops after any of its file operations (a crash, a full
// disk) leaves journals that read, holding a prefix of the intended
// elements; the elements it kept are appended whole by the next append.
TEST_F(NativeJournalTest, InterruptedAppendLeavesAReadablePrefix) {
    const Text base = Path("journal");
    const std::vector<Element> intended = Joined(kOld, kNew);
    const NativeJournalFunctions real = NativeJournalSystem();
    bool completed = false;
    // Each round lets a later operation fail, until a round gets through without reaching its
    // failing one. The number of operations need not be known; the limit of 200 merely keeps the
    // loop finite, and the last expectation fails if it is reached.
    for (int failAt = 1; !completed && failAt < 200; ++failAt) {
        SCOPED_TRACE("file operation " + std::to_string(failAt) + " fails");
        // The paths are collected first because removing files while the folder is being listed
        // leaves it open what the listing still returns. Temporary files of an interrupted round
        // go as well.
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(entry.path());
        for (const fs::path& file : left) fs::remove(file);
        NativeJournalSystem() = real;
        // The old elements are written with the real functions, so each round starts from the same
        // whole journal and the failures hit the second append alone.
        SetPending(kOld);
        Text created;
        AppendNativeLogs(base, created);

        int calls = 0;
        // Throws before the real function is called, so a failed operation has no effect; only the
        // write below behaves otherwise. With failAt 3, two operations succeed and the third
        // throws.
        auto count = [&] {
            if (++calls == failAt) throw EOSError(u"the file operation failed", 5);
        };
        NativeJournalFunctions& table = NativeJournalSystem();
        // The entries call count first and keep their own copy of the real function, as the table
        // they replace no longer holds it.
        table.FileExists = [&, f = real.FileExists](const Text& p) { count(); return f(p); };
        table.FolderExists = [&, f = real.FolderExists](const Text& p) { count(); return f(p); };
        table.ReadFile = [&, f = real.ReadFile](const Text& p) { count(); return f(p); };
        // A write that fails has written the first half of its bytes.
        table.WriteFileFlushed = [&, f = real.WriteFileFlushed](const Text& p, const std::string& b) {
            // The counter has not been raised yet, so one is added to see whether this call is the
            // failing one. If so, half of the bytes reach the file, then count throws and the full
            // write is never made.
            if (calls + 1 == failAt) f(p, b.substr(0, b.size() / 2));
            count();
            f(p, b);
        };
        table.ReplaceFile = [&, f = real.ReplaceFile](const Text& a, const Text& b) { count(); f(a, b); };
        table.ForceFolders = [&, f = real.ForceFolders](const Text& p) { count(); return f(p); };
        SetPending(kNew);
        try {
            AppendNativeLogs(base, created);
            // Reached only when no operation failed. Other kinds of exception are not caught and
            // fail the test.
            completed = true;
        } catch (const EOSError&) {
        }
        // The replaced functions refer to locals of this round, and the checks below must read
        // with real file operations.
        NativeJournalSystem() = real;

        std::vector<Element> read;
        ASSERT_NO_THROW(read = ElementsOf(ReadNativeLogs(base)));
        // Has to be an assertion that stops the test, since the comparison below takes that many
        // elements from the intended list and would run past its end.
        ASSERT_LE(read.size(), intended.size());
        EXPECT_GE(read.size(), kOld.size()) << "what was appended before stays";
        EXPECT_EQ(read, std::vector<Element>(intended.begin(), intended.begin() + static_cast<std::ptrdiff_t>(read.size())));
        if (!completed) {
            // The pending list is left as the interrupted append kept it and is not filled again.
            // The full comparison then shows that nothing was lost and that elements already on
            // disk were not added twice.
            AppendNativeLogs(base, created);
            EXPECT_EQ(ElementsOf(ReadNativeLogs(base)), intended) << "the next append adds the kept elements once";
        }
    }
    EXPECT_TRUE(completed);
}

TEST_F(NativeJournalTest, FlushAppendsAtTheLogBaseOnlyWhenElementsArePending) {
    const Text base = Path("journal");
    // Creates empty journals first, because the logging path counts as the base only when its four
    // files exist.
    ASSERT_TRUE(NativeLogsExist(base, true));
    ScopedVariable logging(u"NATIVE_LOGGING", base);
    int reads = 0;
    // The real function is copied into the capture before the entry is replaced, so the call
    // inside does not come back to itself. A count of zero shows that a flush with nothing pending
    // does not even read the journals.
    NativeJournalSystem().ReadFile = [&, f = NativeJournalSystem().ReadFile](const Text& p) { ++reads; return f(p); };
    FlushPendingNativeLogs();
    EXPECT_EQ(reads, 0);
    SetPending(kNew);
    FlushPendingNativeLogs();
    EXPECT_EQ(ElementsOf(ReadNativeLogs(base)), kNew);
}

TEST_F(NativeJournalTest, OpenAndSaveRoundTripWithByteOrderMark) {
    const Text base = Path("journal");
    SetPending(kOld);
    Text created;
    AppendNativeLogs(base, created);
    ScopedVariable logging(u"NATIVE_LOGGING", base);
    OpenNativeLogs();
    EXPECT_EQ(OpenedNativeLogBase(), base);
    EXPECT_EQ(ElementsOf(OpenedNativeLog()), kOld);
    // Removing one name leaves lists of 1, 2, 2 and 2 lines, so saving must cut the others and one
    // element remains.
    OpenedNativeLog().Elements.Delete(0);  // a torn list is cut when saved
    SaveNativeLogs();
    // Saving also empties the opened lists, so a later change needs another OpenNativeLogs.
    EXPECT_EQ(OpenedNativeLog().Count(), 0);
    // Saved files start with a byte-order mark, unlike files created by an append.
    for (const fs::path& file : JournalFiles(base)) EXPECT_EQ(FileBytes(file).rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(ElementsOf(ReadNativeLogs(base)).size(), 1u);
}

// ---- Base path and existence -----------------------------------------------

TEST_F(NativeJournalTest, LogsExistOnlyWithAllFourFiles) {
    const Text base = Path("journal");
    const std::vector<fs::path> files = JournalFiles(base);
    EXPECT_FALSE(NativeLogsExist(base, false));
    EXPECT_FALSE(fs::exists(files[0])) << "nothing created without asking";
    EXPECT_FALSE(NativeLogsExist(u"journal", true)) << "a base without a folder";

    // Index 2 is the weights file. An incomplete set counts as missing, and asking for creation
    // does not fill it up.
    WriteBytes(files[2], "");
    EXPECT_FALSE(NativeLogsExist(base, true));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
        << "one of four present: nothing created";
    fs::remove(files[2]);

    EXPECT_TRUE(NativeLogsExist(base, true));
    // Newly created journals have no content, not even a byte-order mark, and still count as
    // existing.
    for (const fs::path& file : files) EXPECT_EQ(fs::file_size(file), 0u) << file.string();
    EXPECT_TRUE(NativeLogsExist(base, false));
    EXPECT_FALSE(NativeLogsExist(Path("missing\\journal"), true)) << "the files cannot be created";
}

TEST_F(NativeJournalTest, LogBaseIsTheLoggingPathOnlyWhenItsJournalsExist) {
    ScopedVariable product(u"PRODUCTCODE", u"{PRODUCT}");
    ScopedVariable revision(u"REVISIONCODE", u"{REVISION}");
    test::ScopedValue<Text> support(qiv::Run().SupportDir, Text(u"X:\\support\\"));
    test::ScopedValue<Text> name(qiv::Run().SetupBaseName, Text(u"setup"));
    Text askedPackage;
    // Notes which package the engine asks about and answers yes, after which the base lies in the
    // machine's cache. The noted path is the support folder, the setup's base name and .msi put
    // together.
    NativeJournalSystem().EngineCacheUsable = [&](const Text& package) {
        askedPackage = package;
        return true;
    };
    NativeJournalSystem().EngineCacheFolder = [](bool perMachine) {
        return perMachine ? Text(u"X:\\machine cache\\") : Text(u"X:\\user cache\\");
    };
    // The fallback is the machine's cache folder, the revision code as a folder and the product
    // code as the base name of the files.
    const Text fallback = u"X:\\machine cache\\{REVISION}\\{PRODUCT}";
    const Text withJournals = Path("journal");
    ASSERT_TRUE(NativeLogsExist(withJournals, true));
    // A path whose folder exists but holds no journals falls back just like one whose folder is
    // missing, so asking for the base must not create the files.
    const struct {
        Text logging;
        Text base;
    } cases[] = {
        {u"", fallback},
        {u"FALSE", fallback},
        {u"false", fallback},
        {Path("no journals"), fallback},
        {Path("missing folder\\journal"), fallback},
        {withJournals, withJournals},
    };
    for (const auto& c : cases) {
        ScopedVariable logging(u"NATIVE_LOGGING", c.logging);
        EXPECT_EQ(GetNativeLogBase(), c.base) << Show(c.logging);
    }
    EXPECT_EQ(askedPackage, u"X:\\support\\setup.msi");
}

// ---- Folders, sources and product state ------------------------------------

TEST_F(NativeJournalTest, FolderIsEmptyOnlyWhenItListsNoEntry) {
    fs::create_directories(folder_ / "empty");
    fs::create_directories(folder_ / "with file");
    WriteBytes(folder_ / "with file" / "x", "x");
    fs::create_directories(folder_ / "with folder" / "inner");
    EXPECT_TRUE(FolderIsEmpty(Path("empty")));
    EXPECT_TRUE(FolderIsEmpty(Path("empty\\")));
    EXPECT_FALSE(FolderIsEmpty(Path("with file")));
    EXPECT_FALSE(FolderIsEmpty(Path("with folder")));
    // A folder that cannot be listed is not called empty, so a caller cannot mistake a missing
    // folder for one that is there to be removed.
    EXPECT_FALSE(FolderIsEmpty(Path("missing"))) << "a listing that cannot start";
}

class SourceAcquisitionTest : public NativeJournalTest {
protected:
    void SetUp() override {
        NativeJournalTest::SetUp();
        fs::create_directories(folder_ / "media");
        fs::create_directories(folder_ / "elsewhere" / "data");
        fs::create_directories(folder_ / "empty");
        // The marker is a file named by the product code. It lies in the data folder below the one
        // a user would pick.
        WriteBytes(folder_ / "elsewhere" / "data" / "{PRODUCT}", "");
        // Hands out the prepared answers one by one and notes each title. Once they are used up it
        // answers false, as a dismissed dialog does, so a loop that asks again always ends.
        NativeJournalSystem().BrowseForFolder = [this](const Text& title, Text& folder) {
            titles_.push_back(title);
            if (answers_.empty()) return false;
            folder = answers_.front();
            answers_.erase(answers_.begin());
            return true;
        };
        NativeJournalSystem().TaskbarErrorState = [this](bool error) { taskbar_.push_back(error); };
    }
    Text LastError() const { return GetVariable(u"LASTERROR"); }

    ScopedVariable product_{u"PRODUCTCODE", u"{PRODUCT}"};
    // Maintenance is the state in which the sources are looked for, so the tests start with it on
    // and with questions allowed.
    ScopedVariable maintenance_{u"MAINTENANCE", u"TRUE"};
    ScopedVariable lastError_{u"LASTERROR", u""};
    test::ScopedValue<Text> media_{qiv::Run().MediaFolder};
    test::ScopedValue<bool> silent_{qiv::Run().SilentMode, false};
    test::ScopedValue<int32_t> kind_{Script().MediaKind, 0};
    Items answers_;
    Items titles_;
    std::vector<bool> taskbar_;
};

// Three separate ways to need no question: the media folder holds the marker, the run is no
// maintenance, or the media kind is 2. The folder used for the last two has no marker, so each of
// them passes by its own condition.
TEST_F(SourceAcquisitionTest, MediaAtHandNeedNoQuestion) {
    qiv::Run().MediaFolder = Path("elsewhere\\data\\");
    EXPECT_TRUE(AcquireNativeSource());
    qiv::Run().MediaFolder = Path("media\\");
    for (const Text& maintenance : {Text(u"FALSE"), Text(u"")}) {
        ScopedVariable m(u"MAINTENANCE", maintenance);
        EXPECT_TRUE(AcquireNativeSource());
    }
    // The inner variable is gone by now and maintenance is on again, so the media kind alone
    // decides here.
    Script().MediaKind = 2;
    EXPECT_TRUE(AcquireNativeSource()) << "web media";
    EXPECT_TRUE(titles_.empty());
    EXPECT_EQ(LastError(), u"");
    EXPECT_EQ(qiv::Run().MediaFolder, Path("media\\"));
}

TEST_F(SourceAcquisitionTest, TheUserIsAskedUntilAFolderHoldsTheMarker) {
    qiv::Run().MediaFolder = Path("media\\");
    // The first folder has no marker and leads to a second question. The second has it in its data
    // folder, so the media folder becomes that subfolder, with a trailing backslash.
    answers_ = {Path("empty"), Path("elsewhere")};
    EXPECT_TRUE(AcquireNativeSource());
    EXPECT_EQ(qiv::Run().MediaFolder, Path("elsewhere\\data\\"));
    EXPECT_EQ(titles_, (Items{Messages().MsgLocateSources, Messages().MsgLocateSources}));
    // The error state is turned on before each question and off after it, so two questions give
    // four entries and none is left on.
    EXPECT_EQ(taskbar_, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(LastError(), u"");
}

TEST_F(SourceAcquisitionTest, GivingUpSetsLastError) {
    qiv::Run().MediaFolder = Path("media\\");
    answers_ = {Path("empty")};
    EXPECT_FALSE(AcquireNativeSource());
    EXPECT_EQ(titles_.size(), 2u) << "asked again, then dismissed";
    EXPECT_EQ(LastError(), Messages().MsgSourcesNotFound);
    // A failed search leaves the old media folder in place.
    EXPECT_EQ(qiv::Run().MediaFolder, Path("media\\"));

    // Clears the message of the first part, so the next check shows that the silent run sets it
    // itself.
    ScriptVariables().SetItem(u"LASTERROR", u"");
    titles_.clear();
    qiv::Run().SilentMode = true;
    EXPECT_FALSE(AcquireNativeSource());
    EXPECT_TRUE(titles_.empty()) << "a silent run asks nobody";
    EXPECT_EQ(LastError(), Messages().MsgSourcesNotFound);
}

TEST_F(SourceAcquisitionTest, DeferredExtractionIsWaitedFor) {
    qiv::Run().MediaFolder = Path("media\\");
    NativeJournalSystem().DeferredExtractionPending = [] { return true; };
    // Read by reference, so setting it further down changes what the wait answers without
    // replacing the function again.
    bool extracts = false;
    NativeJournalSystem().WaitDeferredExtraction = [&] { return extracts; };
    EXPECT_FALSE(AcquireNativeSource());
    EXPECT_EQ(LastError(), Messages().MsgSourcesNotFound);
    EXPECT_TRUE(titles_.empty());
    extracts = true;
    // The media folder still holds no marker, so a finished extraction is enough by itself.
    EXPECT_TRUE(AcquireNativeSource()) << "sources extracted: no question in maintenance";
    EXPECT_TRUE(titles_.empty());
}

TEST_F(NativeJournalTest, ProductStateFollowsTheJournals) {
    fs::create_directories(folder_ / "cache");
    const Text registered = Path("cache\\Product");
    // Knows one product name and answers an empty text for others, which stands for no registered
    // cache.
    NativeJournalSystem().RegisteredEngineCache = [&](const Text& name) {
        return name == u"Product" ? registered : Text();
    };
    // A registered base without journals gives 2, the same answer as a name that is not registered
    // at all. Once the four files exist, the answer is 5.
    EXPECT_EQ(NativeQueryProductState(u"Product"), 2);
    ASSERT_TRUE(NativeLogsExist(registered, true));
    EXPECT_EQ(NativeQueryProductState(u"Product"), 5);
    EXPECT_EQ(NativeQueryProductState(u"Other"), 2);

    Items asked;
    NativeJournalSystem().MsiQueryProductState = [&](const Text& code) {
        asked.push_back(code);
        return int32_t{-1};
    };
    EXPECT_EQ(QueryProductState(u"{SOME}"), -1) << "no native installation: the installer answers";
    EXPECT_EQ(QueryMsiProductState(u"{OTHER}"), -1);
    // Both functions pass the code on unchanged, and each asks the installer once.
    EXPECT_EQ(asked, (Items{u"{SOME}", u"{OTHER}"}));
}

// The Ident.Cache value stands when its folder holds the journals and the
// archive library; else the other root's value is read.
TEST_F(NativeJournalTest, NativeInstallPresentReadsTheIdentCacheValue) {
    ScopedVariable product(u"PRODUCTCODE", u"{P}");
    ScopedVariable revision(u"REVISIONCODE", u"{R}");
    const Text machineFolder = Path("machine\\{R}");
    const Text userFolder = Path("user\\{R}");
    fs::create_directories(folder_ / "machine" / "{R}");
    fs::create_directories(folder_ / "user" / "{R}");
    NativeJournalSystem().EngineCacheUsable = [](const Text&) { return true; };
    NativeJournalSystem().EngineCacheFolder = [this](bool perMachine) { return Path(perMachine ? "machine\\" : "user\\"); };
    // The journals exist below both roots, so the answers that follow depend on the values read,
    // the library and the revision, until the last check changes the base.
    ASSERT_TRUE(NativeLogsExist(machineFolder + u"\\{P}", true));
    ASSERT_TRUE(NativeLogsExist(userFolder + u"\\{P}", true));

    struct Answer {
        bool opens;
        Text folder;
    };
    Answer machine{true, machineFolder};
    Answer user{true, userFolder};
    std::vector<bool> roots;
    // Notes the order in which the roots are asked. The answers are read by reference, so the
    // lines below change them between the checks.
    NativeJournalSystem().ReadIdentCache = [&](bool isMachine, const Text& code, Text& folder) {
        roots.push_back(isMachine);
        const Answer& a = isMachine ? machine : user;
        folder = a.opens ? a.folder : Text();
        return a.opens && code == u"{P}";
    };

    // The machine's folder holds journals but no library yet, so its value does not stand. The
    // user's value is accepted although its folder has no library either: what counts there is the
    // revision it names.
    EXPECT_TRUE(IsNativeInstallPresent()) << "no qiv.lib with the machine's value: the user's value is read";
    EXPECT_EQ(roots, (std::vector<bool>{true, false}));
    user.folder = Path("user\\{OTHER}");
    EXPECT_FALSE(IsNativeInstallPresent()) << "the user's value names another revision";
    roots.clear();
    // With the library in place the machine's value is enough and the user's root is no longer
    // read, so the wrong revision noted there does not matter.
    WriteBytes(folder_ / "machine" / "{R}" / "qiv.lib", "");
    EXPECT_TRUE(IsNativeInstallPresent());
    EXPECT_EQ(roots, (std::vector<bool>{true})) << "the machine's value stands";
    machine.opens = false;
    EXPECT_FALSE(IsNativeInstallPresent()) << "only the user's value, of another revision";
    user.folder = userFolder;
    EXPECT_TRUE(IsNativeInstallPresent());
    // The base is built from the revision and now points to a folder {S} without journals. That
    // gives false even though the user's value is still the one accepted just before.
    ScopedVariable otherRevision(u"REVISIONCODE", u"{S}");
    EXPECT_FALSE(IsNativeInstallPresent()) << "no journals at the base";
}

}  // namespace
}  // namespace qiv
