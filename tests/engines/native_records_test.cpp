// Native operation records: the field layout of every operation kind, the
// copy of the executor's head fields, the comma text that carries the
// fields (read back unchanged), the spool records, and the value-list and
// NAME=VALUE escapes that the interpreter reads.
#include "engines/native_records.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/string_list.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"

namespace qiv {
namespace {

using Lines = std::vector<Text>;

// The lists are compared as UTF-8 strings so that a failed check prints readable text.
std::vector<std::string> Shown(const Lines& lines) {
    std::vector<std::string> out;
    for (const Text& line : lines) out.push_back(ToUtf8(line));
    return out;
}

Text N(int n) { return IntToText(n); }

// The folder variable D holds a blank, a comma and quotes, so that nearly
// every field must be quoted in the comma text. Unless a case says
// otherwise, parameter n of the statement is "$D$\\pn" (a doubled
// backslash), which tells the three field sources apart:
constexpr TextView kFolder = u"C:\\My \"X\", y";
// For n = 2 the statement holds $D$\\p2. Exp gives the folder followed by \\p2 and Path the folder
// followed by \p2, so a field that takes the wrong treatment differs from the expected text.
Text Raw(int n) { return u"$D$\\\\p" + N(n); }                  // as written
Text Exp(int n) { return Text(kFolder) + u"\\\\p" + N(n); }     // variables expanded
Text Path(int n) { return Text(kFolder) + u"\\p" + N(n); }      // and the backslashes collapsed

// The head fields the executor prepares: "h1 "one", x", then an empty
// field, then "h3", "h4" ...
Lines Header(int count) {
    // The first field needs quotes and the second is empty, the two forms that a careless join
    // with commas would lose. Header(3) gives the quoted text, an empty field and h3.
    Lines out;
    for (int i = 1; i <= count; ++i) {
        out.push_back(i == 1 ? Text(u"h1 \"one\", x") : i == 2 ? Text() : u"h" + N(i));
    }
    return out;
}

Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each key opens the parameter block of one statement. The two differ in the last digit, so a
// search that compares just the start would find the wrong block.
constexpr TextView kKey = u"{7D2C0B1E-0000-4000-8000-00000000AA01}";
constexpr TextView kOtherKey = u"{7D2C0B1E-0000-4000-8000-00000000AA00}";

// The serializer works on shared lists: it reads the head fields from CommandHeaderList and leaves
// the fields it built in NativeParamList. They are cleared before and after each test, because a
// leftover would pass for a result of the next one.
class NativeRecords : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        ClearVariables();
        NativeParamList().Clear();
        CommandHeaderList().Clear();
        NativeSpoolList().Clear();
    }

    // The statement under test is the second of the script; the first has a
    // parameter block of its own that must not be read.
    Text Serialize(const Text& kind, const std::map<int, Text>& overrides, const Lines& header = {}) {
        // Must be set before the call below, which expands the variable while it builds the
        // fields.
        SetVariable(u"D", kFolder, u"Test");
        params_.Clear();
        params_.Add(Text(kOtherKey));
        for (int n = 1; n <= 15; ++n) params_.Add(u"other" + N(n));
        params_.Add(Text(kKey));
        for (int n = 1; n <= 15; ++n) {
            // An override replaces the text of one parameter, and the others keep their standard
            // text, so a case names just what it is about.
            const auto it = overrides.find(n);
            params_.Add(it == overrides.end() ? Raw(n) : it->second);
        }
        statements_.Clear();
        statements_.Add(Text(kOtherKey));
        statements_.Add(Text(kKey));
        CommandHeaderList().Clear();
        for (const Text& field : header) CommandHeaderList().Add(field);
        // The statement number counts from 1, so 2 selects kKey.
        return SerializeNativeParameters(kind, {&params_}, statements_, 2);
    }

    // The fields built, checked against the parameter text that carries
    // them: reading the text back gives the same fields.
    static Lines Fields(const Text& paramText) {
        // Has to be called right after Serialize, since it compares the returned text with the
        // working list that the call left behind and then returns that list.
        TStringList readBack;
        readBack.SetCommaText(paramText);
        EXPECT_EQ(Shown(readBack.Lines()), Shown(NativeParamList().Lines())) << ToUtf8(paramText);
        EXPECT_EQ(ToUtf8(paramText), ToUtf8(NativeParamList().CommaText()));
        return NativeParamList().Lines();
    }

    TStringList params_;
    TStringList statements_;
};

TEST_F(NativeRecords, EveryKindLaysItsFieldsOutInPositionOrder) {
    struct Case {
        TextView kind;
        int headerFields;
        Lines fields;  // after the head fields
    };
    // The order and the kind of each field are fixed, because the text carries no names and the
    // reader goes by position. "FALSE" stands where a flag is derived: parameter 1 is not "10" for
    // the registry, and parameter 6 has no bar for copy and move. The root gets a bar because
    // parameter 2 has none, and the INI path is joined from two parameters.
    const Case cases[] = {
        {kNativeWriteRegistry, 0, {u"FALSE", Raw(2) + u"|", Path(3), Path(4), Path(5), Raw(7)}},
        {kNativeInstallFiles, 1, {Path(3), Raw(4), Raw(5), Raw(6), Raw(7), Raw(9), Raw(10), Raw(11), Raw(12)}},
        {kNativeCreateFolder, 0, {Path(1)}},
        {kNativeInstallAssembly, 1, {Path(3), Raw(2)}},
        {kNativeInstallService, 6, {Path(2), Raw(7), Raw(8), Raw(11), Raw(12), Exp(13), Exp(14), Exp(15)}},
        {kNativeControlService, 1, {Path(2), Raw(3), Raw(5), Raw(4)}},
        {kNativeConfigureService, 1, {Raw(5), Raw(6), Raw(7), Path(8)}},
        {kNativeConfigureServiceFailure, 3, {Raw(5), Raw(6)}},
        {kNativeDeleteFiles, 0, {Path(1), Exp(2)}},
        {kNativeSetEnvironment, 0, {Exp(1), Exp(2), Raw(3), Raw(4), Raw(5), Raw(6)}},
        {kNativeEditIniFile, 0, {Path(1) + u"\\" + Exp(2), Exp(4), Exp(5), Exp(6), Exp(3)}},
        {kNativeCreateOdbcDsn, 0, {Exp(1), Exp(2), Raw(3), Exp(4)}},
        {kNativeCopyMoveLocalFiles, 0, {Path(1), Exp(2), Path(3), Raw(5), u"FALSE", Path(4)}},
        {kNativeCreateShortcut, 6, {Path(7), Raw(8), Raw(9)}},
        {kNativeCreateFileType, 10, {Raw(6), Raw(7)}},
        {kNativeInstallOdbcDriver, 1, {Exp(1), Path(4), Exp(6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.kind));
        // A kind without head fields must not take what the header list
        // holds from an earlier statement.
        const Lines header = Header(c.headerFields);
        const Text text = Serialize(Text(c.kind), {}, c.headerFields > 0 ? header : Header(3));
        EXPECT_EQ(Shown(Fields(text)), Shown(Concat(header, c.fields)));
    }
}

TEST_F(NativeRecords, WriteRegistryFlagsRootAndType) {
    struct Case {
        const char* what;
        std::map<int, Text> params;
        Text allUsers;
        Text noUndo, root, type;
    };
    // Parameter 2 with code 4 depends on ALLUSERS: "TRUE" in any case or "-1" gives 2, and
    // anything else, even "1", gives 1. The text after the bar is kept, so "4|far" becomes
    // "2|far", and a missing bar is added. For the type, a true parameter 6 gives STRING, then a
    // true parameter 7 gives INTEGER; otherwise parameter 7 is taken as written.
    const Case cases[] = {
        {"no-undo only for exactly 10", {{1, u"10"}}, u"", u"TRUE", Raw(2) + u"|", Raw(7)},
        {"10 with more is not", {{1, u"100"}}, u"", u"FALSE", Raw(2) + u"|", Raw(7)},
        {"code 4, all users", {{2, u"4|\\\\server"}}, u"TRUE", u"FALSE", u"2|\\\\server", Raw(7)},
        {"code 4, all users any case", {{2, u"4|far"}}, u"true", u"FALSE", u"2|far", Raw(7)},
        {"code 4, all users -1", {{2, u"4"}}, u"-1", u"FALSE", u"2|", Raw(7)},
        {"code 4, per user", {{2, u"4|\\\\server"}}, u"", u"FALSE", u"1|\\\\server", Raw(7)},
        {"code 4, ALLUSERS 1 is not true", {{2, u"4|"}}, u"1", u"FALSE", u"1|", Raw(7)},
        {"other codes stay", {{2, u"0|pc|x"}}, u"TRUE", u"FALSE", u"0|pc|x", Raw(7)},
        {"code 40 is not 4", {{2, u"40|pc"}}, u"TRUE", u"FALSE", u"40|pc", Raw(7)},
        {"string flag wins", {{6, u"TRUE"}, {7, u"TRUE"}}, u"", u"FALSE", Raw(2) + u"|", u"STRING"},
        {"string flag -1", {{6, u"-1"}, {7, u"BINARY"}}, u"", u"FALSE", Raw(2) + u"|", u"STRING"},
        {"integer flag", {{6, u"FALSE"}, {7, u"true"}}, u"", u"FALSE", Raw(2) + u"|", u"INTEGER"},
        {"integer flag -1", {{6, u"FALSE"}, {7, u"-1"}}, u"", u"FALSE", Raw(2) + u"|", u"INTEGER"},
        {"type by name", {{6, u"FALSE"}, {7, u"EXPANDSTRING"}}, u"", u"FALSE", Raw(2) + u"|", u"EXPANDSTRING"},
        {"empty type", {{6, u""}, {7, u""}}, u"", u"FALSE", Raw(2) + u"|", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in each case, also to the empty text, so that the "TRUE" of an earlier case does not
        // carry over.
        SetVariable(u"ALLUSERS", c.allUsers, u"Test");
        const Lines fields = Fields(Serialize(Text(kNativeWriteRegistry), c.params));
        // Fields 1 and 5 are read below, so a list of another length has to stop the test first.
        ASSERT_EQ(fields.size(), 6u);
        EXPECT_EQ(ToUtf8(fields[0]), ToUtf8(c.noUndo));
        EXPECT_EQ(ToUtf8(fields[1]), ToUtf8(c.root));
        EXPECT_EQ(ToUtf8(fields[5]), ToUtf8(c.type));
    }
}

TEST_F(NativeRecords, BarSeparatedParametersGiveTheirHeadsAndTails) {
    struct Case {
        const char* what;
        TextView kind;
        std::map<int, Text> params;
        // Counted from 0 over the whole field list, head fields included.
        int position;
        Text expected;
    };
    // Copy and move take what follows the first bar, so "|TRUE|x" gives "TRUE|x", and a missing or
    // empty tail gives "FALSE". The shortcut takes what stands before the bar, so "3|7" gives "3"
    // and "|1" gives an empty field.
    const Case cases[] = {
        {"copy/move without a bar", kNativeCopyMoveLocalFiles, {{6, u"TRUE"}}, 4, u"FALSE"},
        {"copy/move with an empty tail", kNativeCopyMoveLocalFiles, {{6, u"x|"}}, 4, u"FALSE"},
        {"copy/move tail", kNativeCopyMoveLocalFiles, {{6, u"x|TRUE"}}, 4, u"TRUE"},
        {"copy/move tail after the first bar", kNativeCopyMoveLocalFiles, {{6, u"|TRUE|x"}}, 4, u"TRUE|x"},
        {"shortcut icon file", kNativeCreateShortcut, {{7, u"$D$\\\\i.ico|$D$"}}, 6, Text(kFolder) + u"\\i.ico"},
        {"shortcut icon index", kNativeCreateShortcut, {{8, u"3|7"}}, 7, u"3"},
        {"shortcut show state", kNativeCreateShortcut, {{9, u"2"}}, 8, u"2"},
        {"shortcut empty head", kNativeCreateShortcut, {{9, u"|1"}}, 8, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Six head fields are offered to both kinds. The shortcut takes them, which puts its own
        // fields at 6, 7 and 8, while copy and move ignores them and has its derived flag at 4.
        const Lines fields = Fields(Serialize(Text(c.kind), c.params, Header(6)));
        ASSERT_GT(fields.size(), static_cast<size_t>(c.position));
        EXPECT_EQ(ToUtf8(fields[c.position]), ToUtf8(c.expected));
    }
}

TEST_F(NativeRecords, IniPathJoinsTheFolderWithOneBackslash) {
    struct Case {
        Text folder, file, expected;
    };
    // A folder that already ends in backslashes gets no further one. An empty folder adds none at
    // all, so the file text can be a full path by itself. The two backslashes in front of a server
    // name stay, while the doubled one after it collapses.
    const Case cases[] = {
        {u"$D$", u"a.ini", Text(kFolder) + u"\\a.ini"},
        {u"$D$\\\\", u"a.ini", Text(kFolder) + u"\\a.ini"},
        {u"", u"$D$.ini", Text(kFolder) + u".ini"},
        {u"\\\\srv\\\\share", u"b.ini", u"\\\\srv\\share\\b.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.folder));
        const Lines fields = Fields(Serialize(Text(kNativeEditIniFile), {{1, c.folder}, {2, c.file}}));
        ASSERT_EQ(fields.size(), 5u);
        EXPECT_EQ(ToUtf8(fields[0]), ToUtf8(c.expected));
    }
}

TEST_F(NativeRecords, OdbcAttributesTakeVariablesInBrackets) {
    // The value holds a comma and a blank, so the field has to be quoted in the comma text and
    // still come back whole.
    SetVariable(u"SERVER", u"db, main", u"Test");
    const Text attributes = u"Server=[SERVER]$NEWLINE$Database=orders";
    struct Case {
        TextView kind;
        std::map<int, Text> params;
        int position;
    };
    // Both fields end up at 3: the data source has three fields before it and takes no head field,
    // while the driver has one head field and two of its own.
    const Case cases[] = {
        {kNativeCreateOdbcDsn, {{4, attributes}}, 3},
        {kNativeInstallOdbcDriver, {{6, attributes}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.kind));
        const Lines fields = Fields(Serialize(Text(c.kind), c.params, Header(1)));
        ASSERT_EQ(fields.size(), 4u);
        // The brackets become dollar signs before variables are expanded: [SERVER] turns into
        // $SERVER$ and then into "db, main". $NEWLINE$ stays in the text and is the line separator
        // for the split below.
        EXPECT_EQ(ToUtf8(fields[c.position]), "Server=db, main$NEWLINE$Database=orders");

        TStringList names, values;
        SplitNameValueLines(fields[c.position], names, values);
        EXPECT_EQ(Shown(names.Lines()), Shown({u"Server", u"Database"}));
        EXPECT_EQ(Shown(values.Lines()), Shown({u"db, main", u"orders"}));
    }
    // A literal bracket cannot pass: it becomes "$".
    const Lines fields = Fields(Serialize(Text(kNativeCreateOdbcDsn), {{4, u"Name=[x]"}}));
    // No variable x is set, so the converted $x$ is left as it is.
    EXPECT_EQ(ToUtf8(fields[3]), "Name=$x$");
}

TEST_F(NativeRecords, RequestsAndOtherNamesGiveTheEmptyText) {
    // A request reads nothing, not even the statement list, and leaves the
    // working list as it is.
    TStringList none;
    // The call gets no parameter lists, an empty statement list and statement number 0, so an
    // attempt to look up the statement would find nothing to read.
    for (TextView request : {kNativeUninstall, kNativeDelayedInstall, kNativeRollback}) {
        SCOPED_TRACE(ToUtf8(request));
        NativeParamList().Clear();
        NativeParamList().Add(u"kept");
        EXPECT_EQ(ToUtf8(SerializeNativeParameters(Text(request), {}, none, 0)), "");
        EXPECT_EQ(Shown(NativeParamList().Lines()), Shown({u"kept"}));
    }
    // Any other name gives an empty field list; the kind is matched as the
    // script spells it.
    for (TextView other : {u"Set Variable", u"write registry", u"rollback", u""}) {
        SCOPED_TRACE(ToUtf8(other));
        // The leftover line must be gone afterwards, unlike with the requests above, because for
        // other names the working list is cleared before the kind is examined.
        NativeParamList().Add(u"stale");
        EXPECT_EQ(ToUtf8(Serialize(Text(other), {}, Header(2))), "");
        EXPECT_TRUE(NativeParamList().Empty());
    }
}

TEST_F(NativeRecords, SpoolRecordsAreFourLinesAndReadBack) {
    const NativeSpoolRecord records[] = {
        {Text(kNativeWriteRegistry), 12, u"FALSE,\"2|\",\"a b\",,x,STRING", u"Win32"},
        {Text(kNativeCreateFolder), 3, u"\"\"", u"x64"},
    };
    for (const NativeSpoolRecord& r : records) AppendNativeSpoolRecord(NativeSpoolList(), r);
    EXPECT_EQ(Shown(NativeSpoolList().Lines()),
              Shown({u"Write Registry", u"12", u"FALSE,\"2|\",\"a b\",,x,STRING", u"Win32", u"Create Folder", u"3",
                     u"\"\"", u"x64"}));
    for (int i = 0; i < 2; ++i) {
        const NativeSpoolRecord back = NativeSpoolRecordAt(NativeSpoolList(), i);
        EXPECT_EQ(ToUtf8(back.Kind), ToUtf8(records[i].Kind));
        EXPECT_EQ(back.StatementIndex, records[i].StatementIndex);
        EXPECT_EQ(ToUtf8(back.Parameters), ToUtf8(records[i].Parameters));
        EXPECT_EQ(ToUtf8(back.Platform), ToUtf8(records[i].Platform));
    }
    EXPECT_THROW(NativeSpoolRecordAt(NativeSpoolList(), 2), EStringListError);
}

TEST_F(NativeRecords, FieldsWithCommasQuotesBlanksAndEmptiesReadBack) {
    // Commas, quotes, blanks and tabs inside a field could be taken for separators or quoting when
    // the text is read back, and empty fields at either end could get lost.
    const Lines fieldLists[] = {
        {u""},
        {u"", u""},
        {u"", u"a", u""},
        {u"a,b", u"say \"hi\"", u" lead", u"tab\there", u"", u"plain"},
        {u"\"", u",", u" "},
    };
    for (const Lines& list : fieldLists) {
        TStringList fields;
        for (const Text& f : list) fields.Add(f);
        TStringList back;
        back.SetCommaText(fields.CommaText());
        EXPECT_EQ(Shown(back.Lines()), Shown(list)) << ToUtf8(fields.CommaText());
    }
    // A single empty field is written as two double quotes.
    TStringList one;
    one.Add(u"");
    // Without the quotes the text would be empty, which stands for a list with no fields at all.
    EXPECT_EQ(ToUtf8(one.CommaText()), "\"\"");
}

TEST(NativeValueLists, SplitIntoServicesAndGroups) {
    struct Case {
        Text text;
        Lines plain, groups;
        Text multi;
    };
    using namespace std::string_literals;
    // "[~]" and "[$NULL$]" both separate items, while a bare $NULL$ becomes a "~" inside its item.
    // An item with a plus anywhere is a group and loses its first plus, so "x+y+z" gives the group
    // "xy+z". The multi-string puts the groups after the plain items with a plus in front, ends
    // each item with a NUL and adds one more at the end: A, +G, B becomes A, B, +G. A separator at
    // the end adds no item, but two in a row give an empty one.
    const Case cases[] = {
        {u"A[~]+G[~]B", {u"A", u"B"}, {u"G"}, u"A\0B\0+G\0\0"s},
        {u"A[$NULL$]+G[$NULL$]B", {u"A", u"B"}, {u"G"}, u"A\0B\0+G\0\0"s},
        {u"A[~]+G[$NULL$]B", {u"A", u"B"}, {u"G"}, u"A\0B\0+G\0\0"s},
        {u"+G", {}, {u"G"}, u"+G\0\0"s},
        {u"+G[~]+H", {}, {u"G", u"H"}, u"+G\0+H\0\0"s},
        {u"", {}, {}, u"\0\0"s},
        {u"A", {u"A"}, {}, u"A\0\0"s},
        {u"A[~]", {u"A"}, {}, u"A\0\0"s},
        {u"A[~][~]B", {u"A", u"", u"B"}, {}, u"A\0\0B\0\0"s},
        {u"A$NULL$B", {u"A~B"}, {}, u"A~B\0\0"s},
        {u"x+y+z", {}, {u"xy+z"}, u"+xy+z\0\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        TStringList plain, groups;
        // Both lists start with a leftover, so a split that adds to them without clearing them
        // first fails.
        plain.Add(u"stale");
        groups.Add(u"stale");
        SplitValueList(c.text, plain, groups);
        EXPECT_EQ(Shown(plain.Lines()), Shown(c.plain));
        EXPECT_EQ(Shown(groups.Lines()), Shown(c.groups));
        const Text multi = ValueListToMultiString(c.text);
        // The comparison covers the full length, so the NULs inside and at the end count as well.
        EXPECT_EQ(std::u16string(multi), std::u16string(c.multi));
    }
}

TEST(NativeValueLists, NameValueLinesRepeatTheFirstValueOfAName) {
    struct Case {
        Text text;
        Lines names, values;
    };
    // Names are looked up without regard to case: "a=2" after "A=1" keeps its own spelling but
    // receives the value 1. The first equals sign divides, so "A=x=y" has the value "x=y", and a
    // line without one gives an empty name and an empty value. $NEWLINE$ works in any case, real
    // line breaks separate too, and a break at the end adds no pair.
    const Case cases[] = {
        {u"", {}, {}},
        {u"A=1$NEWLINE$B=2", {u"A", u"B"}, {u"1", u"2"}},
        {u"A=1$newline$B=", {u"A", u"B"}, {u"1", u""}},
        {u"A=1$NEWLINE$a=2$NEWLINE$B=3", {u"A", u"a", u"B"}, {u"1", u"1", u"3"}},
        {u"A=x=y", {u"A"}, {u"x=y"}},
        {u"plain$NEWLINE$A=1", {u"", u"A"}, {u"", u"1"}},
        {u"A=1\r\nB=2\r\n", {u"A", u"B"}, {u"1", u"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        TStringList names, values;
        // As with the value lists, what the caller's lists held before must not survive the split.
        names.Add(u"stale");
        values.Add(u"stale");
        SplitNameValueLines(c.text, names, values);
        EXPECT_EQ(Shown(names.Lines()), Shown(c.names));
        EXPECT_EQ(Shown(values.Lines()), Shown(c.values));
    }
}

}  // namespace
}  // namespace qiv
