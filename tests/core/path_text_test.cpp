// Path and number texts shared by the statements.
#include "core/path_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "tests/support/log_lines.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

// A narrow output stream cannot show UTF-16 text, so failure messages go through this conversion
// to UTF-8.
std::string Show(TextView t) { return ToUtf8(t); }

struct PathCase {
    TextView in;
    TextView out;
};

// An empty path stays empty, so a folder that was not given does not turn into the root "\". The
// test looks at the last character alone: two trailing backslashes are left as two, and a quoted
// path gets its backslash after the closing quote.
TEST(AddBackslash, AppendsOneUnlessPresent) {
    const PathCase cases[] = {
        {u"C:\\Temp", u"C:\\Temp\\"},
        {u"C:\\Temp\\", u"C:\\Temp\\"},
        {u"C:\\Temp\\\\", u"C:\\Temp\\\\"},
        {u"", u""},
        {u"C:", u"C:\\"},
        {u"\\", u"\\"},
        {u"dir/", u"dir/\\"},  // only the backslash counts
        {u"\"C:\\Temp\"", u"\"C:\\Temp\"\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << Show(c.in);
}

// The title starts after the last backslash or colon and ends before the last dot that follows it.
// "a.txt.bak.txt" therefore loses just its final ".txt", and ".profile", whose one dot comes
// first, gives an empty title.
TEST(ExtractFileTitle, NameWithoutFolderAndLastExtension) {
    const PathCase cases[] = {
        {u"C:\\Docs\\report.txt", u"report"},
        {u"a.txt.bak.txt", u"a.txt.bak"},
        {u"C:\\Docs\\README", u"README"},
        // A dot in the folder is not the name's extension.
        {u"C:\\v1.2\\setup", u"setup"},
        {u"C:\\v1.2\\setup.exe", u"setup"},
        // The drive colon also ends the folder part.
        {u"C:name.ext", u"name"},
        {u"C:\\Docs\\", u""},
        {u"C:\\Docs\\.profile", u""},
        {u"C:\\Docs\\trailing.", u"trailing"},
        {u"", u""},
        {u"\\\\server\\share\\pkg.msi", u"pkg"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractFileTitle(c.in), c.out) << Show(c.in);
}

TEST(StripQuotesAndUnquotePath, RemoveEveryQuoteThenOneBackslash) {
    struct Case {
        TextView in;
        TextView stripped;
        TextView unquoted;
    };
    const Case cases[] = {
        {u"\"C:\\Program Files\\App\\\"", u"C:\\Program Files\\App\\", u"C:\\Program Files\\App"},
        {u"\"C:\\App\\\\\"", u"C:\\App\\\\", u"C:\\App\\"},  // only one backslash goes
        {u"C:\\App", u"C:\\App", u"C:\\App"},
        {u"a\"b\"\"c", u"abc", u"abc"},
        {u"\"\"", u"", u""},
        {u"\"\\\"", u"\\", u""},
        {u"", u"", u""},
        {u"C:\\", u"C:\\", u"C:"},
        // A backslash before a quote is a backslash, not an escape.
        {u"C:\\\"x\\\"", u"C:\\x\\", u"C:\\x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripQuotes(c.in), c.stripped) << Show(c.in);
        EXPECT_EQ(UnquotePath(c.in), c.unquoted) << Show(c.in);
    }
}

// The lowest value has no positive counterpart in int64_t, so a conversion that first negates its
// argument would overflow on it. The rows with 4294967296, which is 2^32, catch a value cut down
// to 32 bits.
TEST(Int64ToText, DecimalWithSignOverTheWholeRange) {
    struct Case {
        int64_t value;
        TextView text;
    };
    const Case cases[] = {
        {0, u"0"},
        {7, u"7"},
        {-1, u"-1"},
        {1000000, u"1000000"},
        {4294967296LL, u"4294967296"},
        {-4294967296LL, u"-4294967296"},
        {std::numeric_limits<int64_t>::max(), u"9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), u"-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(Int64ToText(c.value), c.text) << c.value;
}

// A name passes when joining it to a folder leads to one entry directly below. Windows drops
// trailing dots and blanks, so names made of nothing else, such as ".. ", could mean the folder
// itself or its parent. The last row passes its length explicitly, which keeps the NUL inside the
// name.
TEST(IsSinglePathComponent, OneNameBelowItsFolderOrKeyOnly) {
    struct Case {
        TextView name;
        bool single;
    };
    const Case cases[] = {
        {u"{22222222-0000-0000-0000-000000000002}", true},
        {u"Second Copy", true},
        {u"v1.2", true},
        {u"Acme Inc.", true},  // stays inside its folder when the dot is dropped
        {u" x", true},
        {u"..x", true},
        {u"x..", true},
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"...", false},
        {u". .", false},
        {u".. ", false},
        {u" ", false},
        {u"..\\x", false},
        {u"a\\b", false},
        {u"a/b", false},
        {u"../x", false},
        {u"\\x", false},
        {u"x\\", false},
        {u"C:x", false},
        {u"name:stream", false},
        {TextView(u"x\0..", 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSinglePathComponent(c.name), c.single) << Show(c.name);
}

// The cases depend on their order, because the log grows from call to call and is compared whole.
// The accepted GUID must leave the one line of the first refusal unchanged, and the empty name
// then adds a second.
TEST(AcceptPathComponent, LogsTheRefusedNameOnly) {
    std::random_device rd;
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("qiv-path-text-" + std::to_string(rd()) + ".log");
    // Made here: the log writer creates the file only at the first write
    // of the process.
    std::ofstream(log, std::ios::binary).close();
    // Points the log name of the shared run state at the temporary file, so that the refusals land
    // where ReadLogFile looks for them.
    test::ScopedValue<Text> logName(qiv::Run().LogFileName, log.u16string());
    struct Case {
        TextView name;
        bool accepted;
        std::vector<Text> lines;  // the log after the call
    };
    const Case cases[] = {
        {u"..\\x", false, {u"cache name \"..\\x\" refused: not a single path component"}},
        {u"{AAAAAAAA-0000-0000-0000-000000000000}", true,
         {u"cache name \"..\\x\" refused: not a single path component"}},
        {u"", false,
         {u"cache name \"..\\x\" refused: not a single path component",
          u"cache name \"\" refused: not a single path component"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AcceptPathComponent(u"cache name", c.name), c.accepted) << Show(c.name);
        EXPECT_EQ(test::ReadLogFile(log), c.lines) << Show(c.name);
    }
    std::filesystem::remove(log);
}

}  // namespace
}  // namespace qiv
