// XML file access: the element-path reads, the XPath steps and their result
// kinds, the edit operations over small documents, the loading rules, the
// output formats and encodings, and the file operations (new files,
// numbered backups, files that must stay untouched) in a folder of the
// test's own.
#include "system/xml_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/host_path.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// Parse errors come out as EXmlError, so a test using this helper fails when its bytes do not
// load. White-space-only text is dropped by default; pass true when the layout of the source has
// to show in the saved bytes.
XmlDocument Loaded(const std::string& bytes, bool preserveWhitespace = false) {
    XmlDocument document;
    LoadXmlDocument(bytes, preserveWhitespace, document);
    return document;
}

// The document written as it is.
std::string Raw(const XmlDocument& document) { return SaveXmlDocument(document, 0, true); }

// The UTF-16 bytes of a text, in either byte order.
std::string Utf16(std::u16string_view text, bool bigEndian = false) {
    // No byte order mark is written here; callers that want one put FF FE or FE FF in front.
    std::string out;
    for (char16_t c : text) {
        // For U+00E9 low is E9 and high is 00, giving E9 00 in little-endian and 00 E9 in
        // big-endian order.
        const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
        // The braces build a string of exactly two chars. A zero byte, which ASCII characters have
        // as their high half, is therefore kept instead of ending the string.
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// ---- Element paths -------------------------------------------------------------

struct PathCase {
    const char* name;
    const char* xml;
    // Levels are separated by a backslash and begin with the document element itself, so a path
    // into <r> starts with r.
    const char16_t* path;
    // Empty asks for the text of the matched elements; otherwise the value of this attribute is
    // read.
    const char16_t* attribute;
    // Several results are joined by the literal text $NEWLINE$, the same escape that stands for a
    // line break inside a single text. The two cannot be told apart in the result.
    const char16_t* expected;
};

TEST(XmlElementPath, ReadsTextsAndAttributesAlongThePath) {
    // Two rules are easy to miss: levels above the last follow their first match, while the
    // matches of the last level are listed backwards. So b elements 1, 2, 3 read as 3, 2, 1, but
    // with two a elements the b of the second a is not reached at all.
    const PathCase cases[] = {
        {"the last level's matches come last element first", "<r><a><b>1</b><b>2</b><b>3</b></a></r>", u"r\\a\\b",
         u"", u"3$NEWLINE$2$NEWLINE$1"},
        {"a level above the last goes on from its first match", "<r><a><b>x</b></a><a><b>y</b></a></r>", u"r\\a\\b",
         u"", u"x"},
        {"the root's name differs in case", "<r><a>t</a></r>", u"R\\a", u"", u""},
        {"a lower name differs in case", "<r><a>t</a></r>", u"r\\A", u"", u""},
        {"empty components are dropped", "<r><a>t</a></r>", u"\\r\\\\a\\", u"", u"t"},
        {"the root alone", "<r>top</r>", u"r", u"", u"top"},
        {"a missing level reads nothing", "<r><a><b>1</b></a></r>", u"r\\x\\b", u"", u""},
        {"only elements count, not other nodes of the name", "<r><!--b--><b>e</b><?b pi?></r>", u"r\\b", u"",
         u"e"},
        {"an element's text is the text below it", "<r><t>a<u>b</u><![CDATA[<c>]]></t></r>", u"r\\t", u"",
         u"ab<c>"},
        {"line breaks become the escape", "<r><t>one\r\ntwo\nthree</t></r>", u"r\\t", u"",
         u"one$NEWLINE$two$NEWLINE$three"},
        {"entities are read as their characters", "<r><t>&lt;&amp;&#233;</t></r>", u"r\\t", u"", u"<&\u00e9"},
        {"attribute values of the elements that have it", "<r><i k=\"1\"/><i/><i k=\"3\"/></r>", u"r\\i", u"k",
         u"3$NEWLINE$1"},
        {"an empty attribute value still counts", "<r><i k=\"\"/><i k=\"2\"/></r>", u"r\\i", u"k",
         u"2$NEWLINE$"},
        {"an attribute name is compared exactly", "<r><i K=\"1\"/></r>", u"r\\i", u"k", u""},
        {"an empty path reads nothing", "<r>t</r>", u"", u"", u""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are turned into UTF-8 so that a failure prints readable text. The temporary
        // document lives until the end of the full expression, long enough for the read.
        EXPECT_EQ(ToUtf8(ReadXmlElementPath(Loaded(c.xml), c.path, c.attribute)), ToUtf8(c.expected));
    }
}

TEST(XmlElementPath, SplitDropsEmptyComponents) {
    // The extra parentheses keep the commas of the initialiser list from being taken as separators
    // of macro arguments.
    EXPECT_EQ(SplitXmlElementPath(u"\\a\\\\b\\c\\"), (std::vector<Text>{u"a", u"b", u"c"}));
    EXPECT_TRUE(SplitXmlElementPath(u"\\\\").empty());
}

TEST(XmlElementPath, DeepNestingIsReadWithoutExhaustingTheStack) {
    // Deep enough that a walk using one call frame per level would be likely to overflow a usual
    // stack. Both the element-path read and the query have to collect text without such recursion.
    constexpr int kDepth = 100000;
    std::string bytes;
    for (int i = 0; i < kDepth; ++i) bytes += "<a>";
    bytes += "x";
    for (int i = 0; i < kDepth; ++i) bytes += "</a>";
    const XmlDocument document = Loaded(bytes);
    // The path names just the outermost a, yet the x lies 100000 levels down, so gathering the
    // text has to pass through the whole depth.
    EXPECT_EQ(ReadXmlElementPath(document, u"a", u""), u"x");
    // A query starts at the document element, so "." is the outermost a and its text takes the
    // same full descent.
    EXPECT_EQ(EvaluateXmlQuery(document, u".", XmlResultKind::Text), u"x");
}

// ---- XPath steps -----------------------------------------------------------------

constexpr char kQueryDocument[] =
    "<r id=\"top\"><x><a n=\"1\"><b k=\"v&amp;w\">one</b><b>two</b></a></x>"
    "<a n=\"2\"><b>three</b><!--note--></a><c><d/></c></r>";

struct QueryCase {
    const char* name;
    // Steps are joined by a plus sign. Each step after the first is evaluated from the first node
    // the step before it selected: "//a + b" takes the a with n="1" and gives one and two, but not
    // the three below the second a.
    const char16_t* query;
    // Decides what is taken from the selected nodes: their text, markup, name or value. The same
    // query "//b[@k]" gives one, the whole element, b or nothing depending on it.
    XmlResultKind kind;
    const char16_t* expected;
};

TEST(XmlQuery, StepsAndResultKinds) {
    using enum XmlResultKind;
    // Unlike element-path reads, query results come in document order: "//@n" gives 1 and then 2.
    // The ancestor case checks this on an axis that XPath itself counts from the inside out, where
    // c would be nearer than r.
    const QueryCase cases[] = {
        {"the first a anywhere, then its b children", u"//a + b", Text, u"one$NEWLINE$two"},
        {"blanks around the plus are trimmed", u"  //a   +   b  ", Text, u"one$NEWLINE$two"},
        {"steps start at the document element", u"a/b", Text, u"three"},
        {"a step that selects nothing ends with nothing", u"//zz + b", Text, u""},
        {"a later step that selects nothing", u"//a + zz", Text, u""},
        {"element markup", u"//b[@k]", Markup, u"<b k=\"v&amp;w\">one</b>"},
        {"element name", u"//b[@k]", Name, u"b"},
        {"an element has no value", u"//b[@k]", Value, u""},
        {"element text", u"x", Text, u"onetwo"},
        {"attribute markup", u"//@k", Markup, u"k=\"v&amp;w\""},
        {"attribute name", u"//@k", Name, u"k"},
        {"attribute value", u"//@k", Value, u"v&w"},
        {"attribute text", u"//@n", Text, u"1$NEWLINE$2"},
        {"text node name and value", u"//b/text()", Name, u"#text$NEWLINE$#text$NEWLINE$#text"},
        {"text node value", u"//b/text()", Value, u"one$NEWLINE$two$NEWLINE$three"},
        {"comment name", u"//comment()", Name, u"#comment"},
        {"comment value", u"//comment()", Value, u"note"},
        {"an empty element's markup", u"c/d", Markup, u"<d/>"},
        {"the nodes come in document order, also on reverse axes", u"//d/ancestor::*", Name,
         u"r$NEWLINE$c"},
        {"an attribute is the context of the next step", u"//@k + ..", Name, u"b"},
        {"the document itself", u"/", Name, u"#document"},
    };
    // One document serves the whole table, since the queries take it as const and leave nothing
    // behind for the next case.
    const XmlDocument document = Loaded(kQueryDocument);
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToUtf8(EvaluateXmlQuery(document, c.query, c.kind)), ToUtf8(c.expected));
    }
}

TEST(XmlQuery, QueriesThatSelectNoNodesRaise) {
    const XmlDocument document = Loaded(kQueryDocument);
    // In turn these are a query that does not parse, one that yields a number, one whose second
    // step yields a string, and an empty one. In the third, the step "a" does match, so evaluation
    // gets as far as the string. A node set that is merely empty does not raise; it gives an empty
    // result.
    for (const char16_t* query : {u"//[", u"count(//b)", u"a + string(.)", u""}) {
        SCOPED_TRACE(ToUtf8(query));
        EXPECT_THROW(EvaluateXmlQuery(document, query, XmlResultKind::Text), EXmlError);
    }
}

TEST(XmlQuery, ADocumentWithoutElementSelectsNothing) {
    // With an element present, "/" gives #document, as in the table above. Without one the result
    // is empty even though the document still holds its declaration.
    EXPECT_EQ(EvaluateXmlQuery(Loaded("<?xml version=\"1.0\"?>"), u"/", XmlResultKind::Name), u"");
}

// ---- Loading ---------------------------------------------------------------------

TEST(XmlLoad, FilesThatAreNotXmlDoNotLoad) {
    const char* const bad[] = {
        "<r>",               // never closed
        "<r></x>",           // closed by another name
        "plain text",        // no markup at all
        "<a/><b/>",          // two document elements
        "<r/>after",         // text after the document element
        "before<r/>",        // text before it
        "<r a=1/>",          // an unquoted value
    };
    for (const char* bytes : bad) {
        SCOPED_TRACE(bytes);
        XmlDocument document;
        // Loading is called directly instead of through Loaded, so the exception can come from
        // nothing but the load itself.
        EXPECT_THROW(LoadXmlDocument(bytes, false, document), EXmlError);
    }
}

TEST(XmlLoad, DocumentsWithoutElementsLoadEmpty) {
    for (const char* bytes : {"", "  \r\n", "<?xml version=\"1.0\"?>", "<!-- only a comment -->"}) {
        SCOPED_TRACE(bytes);
        const XmlDocument document = Loaded(bytes);
        // A pugixml node handle that refers to nothing converts to false, so this states that no
        // document element exists.
        EXPECT_FALSE(document.Tree.document_element());
        // Such a document can be read like any other: the path finds no root to match and the
        // result is empty, without an exception.
        EXPECT_EQ(ReadXmlElementPath(document, u"r", u""), u"");
    }
}

TEST(XmlLoad, WhiteSpaceTextIsKeptOnlyWhenAsked) {
    const std::string bytes = "<r>\n  <a> </a>\n</r>";
    // Kept white space makes the round trip exact, including the blank inside a and both line
    // breaks.
    EXPECT_EQ(Raw(Loaded(bytes, true)), bytes);
    // The blank inside a is dropped too, not just the indentation between elements. That leaves a
    // without children, so it is written as <a/>.
    EXPECT_EQ(Raw(Loaded(bytes, false)), "<r><a/></r>");
}

TEST(XmlLoad, TheFileEncodingIsRecognised) {
    struct Case {
        const char* name;
        std::string bytes;
        pugi::xml_encoding encoding;
        // Kept apart from the encoding because UTF-16 can also come without a mark, and such a
        // file must not gain one when it is saved.
        bool bom;
    };
    const Case cases[] = {
        {"UTF-8", "<r>\xC3\xA9</r>", pugi::encoding_utf8, false},
        {"UTF-8 with its mark", "\xEF\xBB\xBF<r>\xC3\xA9</r>", pugi::encoding_utf8, true},
        {"UTF-16 little-endian", "\xFF\xFE" + Utf16(u"<r>\u00e9</r>"), pugi::encoding_utf16_le, true},
        {"UTF-16 big-endian", "\xFE\xFF" + Utf16(u"<r>\u00e9</r>", true), pugi::encoding_utf16_be, true},
        {"UTF-16 without its mark", Utf16(u"<r>\u00e9</r>"), pugi::encoding_utf16_le, false},
        {"ISO-8859-1 by its declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>",
         pugi::encoding_latin1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XmlDocument document = Loaded(c.bytes);
        EXPECT_EQ(document.Encoding, c.encoding);
        EXPECT_EQ(document.ByteOrderMark, c.bom);
        // The same character is stored differently in these files, as E9, as C3 A9 or as a 16-bit
        // unit, and has to read as U+00E9 whichever it was.
        EXPECT_EQ(ReadXmlElementPath(document, u"r", u""), u"\u00e9");
        // Written back as it came.
        EXPECT_EQ(SaveXmlDocument(document, 0, true), c.bytes);
    }
}

// ---- Node matching -------------------------------------------------------------------

TEST(XmlNodeMatching, TextAndExactlyTheListedAttributes) {
    const XmlDocument document = Loaded("<r><b k=\"1\" j=\"2\">l1\r\nl2</b></r>");
    // The handle points into the tree of document, which therefore has to outlive the loop below.
    const pugi::xml_node b = document.Tree.document_element().first_child();
    struct Case {
        const char* name;
        const char16_t* text;
        XmlAttributeList attributes;
        // True needs the exact text and the same set of attributes, in any order. One listed
        // attribute against the two of the element is no match, and neither is a line feed where
        // the element has CR LF.
        bool matches;
    };
    const Case cases[] = {
        {"text with CR LF and both attributes", u"l1\r\nl2", {{u"k", u"1"}, {u"j", u"2"}}, true},
        {"attributes in another order", u"l1\r\nl2", {{u"j", u"2"}, {u"k", u"1"}}, true},
        {"the text with a bare line feed", u"l1\nl2", {{u"k", u"1"}, {u"j", u"2"}}, false},
        {"one attribute too few", u"l1\r\nl2", {{u"k", u"1"}}, false},
        {"another value", u"l1\r\nl2", {{u"k", u"1"}, {u"j", u"3"}}, false},
        {"an attribute it does not have", u"l1\r\nl2", {{u"k", u"1"}, {u"x", u"2"}}, false},
        {"another text", u"l1", {{u"k", u"1"}, {u"j", u"2"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlNodeMatches(b, c.text, c.attributes), c.matches);
    }
}

// ---- Edits -------------------------------------------------------------------------

struct EditCase {
    const char* name;
    const char* before;
    // The initialisers give, in order, the element path, the text, the attributes, the operation
    // and the flag for all matches. The flag depends on the operation: with Set it widens the edit
    // to every match, with Add it holds the edit back when an equal element exists.
    XmlEdit edit;
    // The return value of EditXmlDocument, which tells whether the document is to be written. It
    // does not mean that something changed: a Change or removal that finds no element under the
    // right root still returns true, while another root gives false.
    bool saved;
    const char* after;  // written as it is; unused when not saved
};

TEST(XmlEdit, OperationsOverSmallDocuments) {
    using enum XmlEditOperation;
    // Set chooses its branch differently from a read. For r\a\b over two a elements it goes on
    // below the last one, and below the first when all matches are asked for. Reading follows the
    // first in either case, so a value set without the flag may not be the one read back.
    const EditCase cases[] = {
        {"set creates the missing path", "<r/>", {u"r\\a\\b", u"x", {{u"k", u"1"}}, Set, false}, true,
         "<r><a><b k=\"1\">x</b></a></r>"},
        {"set changes the last match only", "<r><b>1</b><b>2</b></r>", {u"r\\b", u"n", {}, Set, false}, true,
         "<r><b>1</b><b>n</b></r>"},
        {"set changes every match with all matches", "<r><b>1</b><b>2</b></r>", {u"r\\b", u"n", {}, Set, true},
         true, "<r><b>n</b><b>n</b></r>"},
        {"set changes one attribute and adds another", "<r><b k=\"1\"/></r>",
         {u"r\\b", u"", {{u"k", u"2"}, {u"j", u"3"}}, Set, false}, true, "<r><b k=\"2\" j=\"3\"/></r>"},
        {"set replaces the element's children by its text", "<r><b>a<c/>b</b></r>", {u"r\\b", u"t", {}, Set, false},
         true, "<r><b>t</b></r>"},
        {"an empty text leaves the text alone", "<r><b>keep</b></r>", {u"r\\b", u"", {{u"k", u"1"}}, Set, false},
         true, "<r><b k=\"1\">keep</b></r>"},
        {"set goes on below the last match of a level", "<r><a/><a/></r>", {u"r\\a\\b", u"", {}, Set, false}, true,
         "<r><a/><a><b/></a></r>"},
        {"with all matches below the first", "<r><a/><a/></r>", {u"r\\a\\b", u"", {}, Set, true}, true,
         "<r><a><b/></a><a/></r>"},
        {"set replaces another root", "<x><y/></x>", {u"r\\a", u"", {}, Set, false}, true, "<r><a/></r>"},
        {"set on a document without element", "<?xml version=\"1.0\"?>", {u"r", u"t", {}, Set, false}, true,
         "<?xml version=\"1.0\"?><r>t</r>"},
        {"change adds no attribute", "<r><b k=\"1\"/></r>", {u"r\\b", u"", {{u"k", u"2"}, {u"j", u"3"}}, Change, false},
         true, "<r><b k=\"2\"/></r>"},
        {"change creates no element", "<r><a/></r>", {u"r\\x\\y", u"t", {}, Change, false}, true, "<r><a/></r>"},
        {"change keeps the file of another root", "<x/>", {u"r\\a", u"t", {}, Change, false}, false, ""},
        {"add appends even when an equal element exists", "<r><b>1</b></r>", {u"r\\b", u"1", {}, Add, false}, true,
         "<r><b>1</b><b>1</b></r>"},
        {"add with all matches keeps the file when an equal one exists", "<r><b k=\"1\">x</b><b>y</b></r>",
         {u"r\\b", u"x", {{u"k", u"1"}}, Add, true}, false, ""},
        {"add with all matches appends a different one", "<r><b k=\"1\">x</b></r>",
         {u"r\\b", u"x", {{u"k", u"2"}}, Add, true}, true, "<r><b k=\"1\">x</b><b k=\"2\">x</b></r>"},
        {"add creates the missing levels", "<r/>", {u"r\\a\\b", u"", {{u"k", u"1"}}, Add, false}, true,
         "<r><a><b k=\"1\"/></a></r>"},
        {"remove deletes only exact matches", "<r><b k=\"1\">x</b><b k=\"1\" j=\"2\">x</b><b>x</b><b k=\"1\">y</b></r>",
         {u"r\\b", u"x", {{u"k", u"1"}}, RemoveElement, true}, true,
         "<r><b k=\"1\" j=\"2\">x</b><b>x</b><b k=\"1\">y</b></r>"},
        {"remove without all matches deletes the last match", "<r><b>x</b><b>y</b><b>x</b><b>y</b></r>",
         {u"r\\b", u"x", {}, RemoveElement, false}, true, "<r><b>x</b><b>y</b><b>y</b></r>"},
        {"remove with all matches deletes every match", "<r><b>x</b><b>y</b><b>x</b></r>",
         {u"r\\b", u"x", {}, RemoveElement, true}, true, "<r><b>y</b></r>"},
        {"remove of the root alone", "<?xml version=\"1.0\"?><r><a/></r>", {u"r", u"", {}, RemoveElement, false}, true,
         "<?xml version=\"1.0\"?>"},
        {"remove keeps the file of another root", "<x/>", {u"r\\a", u"", {}, RemoveElement, false}, false, ""},
        {"remove creates nothing", "<r/>", {u"r\\a\\b", u"", {}, RemoveElement, false}, true, "<r/>"},
        {"remove attributes removes the listed ones, not the text", "<r><b k=\"1\" j=\"2\">t</b></r>",
         {u"r\\b", u"other", {{u"k", u""}}, RemoveAttributes, false}, true, "<r><b j=\"2\">t</b></r>"},
        {"remove attributes with an empty list removes all", "<r><b k=\"1\" j=\"2\">t</b><b m=\"3\"/></r>",
         {u"r\\b", u"", {}, RemoveAttributes, true}, true, "<r><b>t</b><b/></r>"},
        {"remove attributes adds none", "<r><b/></r>", {u"r\\b", u"", {{u"k", u"1"}}, RemoveAttributes, false}, true,
         "<r><b/></r>"},
        {"remove attributes keeps the file of a document without element", "", {u"r", u"", {}, RemoveAttributes, false},
         false, ""},
        {"values are escaped", "<r/>", {u"r\\b", u"a<b&c", {{u"k", u"\"q\"<"}}, Set, false}, true,
         "<r><b k=\"&quot;q&quot;&lt;\">a&lt;b&amp;c</b></r>"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Edits change the tree in place, so each case needs a document of its own. It is loaded
        // without white-space text, which lets the expected markup stand on one line.
        XmlDocument document = Loaded(c.before);
        const bool saved = EditXmlDocument(document, c.edit);
        EXPECT_EQ(saved, c.saved);
        // When the two flags differ, the check above has already failed, and comparing the markup
        // would add nothing.
        if (saved && c.saved) EXPECT_EQ(Raw(document), c.after);
    }
}

TEST(XmlEdit, NamesThatCannotBeWrittenRaise) {
    using enum XmlEditOperation;
    // In turn: a blank inside an element name, a name starting with a digit, an equals sign in an
    // attribute name, an empty attribute name, and a path without any level. Both Set and Add have
    // to refuse such names.
    const XmlEdit edits[] = {
        {u"r\\a b", u"", {}, Set, false},
        {u"r\\1a", u"", {}, Add, false},
        {u"r\\b", u"", {{u"k=", u"1"}}, Set, false},
        {u"r\\b", u"", {{u"", u"1"}}, Add, false},
        {u"", u"", {}, Set, false},
    };
    for (const XmlEdit& edit : edits) {
        SCOPED_TRACE(ToUtf8(edit.ElementPath));
        // Loaded anew for each edit, so that whatever an earlier failing edit did to its tree
        // cannot influence the next.
        XmlDocument document = Loaded("<r/>");
        EXPECT_THROW(EditXmlDocument(document, edit), EXmlError);
    }
    // Names beyond ASCII, with digits, dots, dashes and prefixes are names.
    XmlDocument document = Loaded("<r/>");
    EXPECT_TRUE(EditXmlDocument(document, {u"r\\\u00e9l\u00e9ment-1.x", u"", {{u"ns:k_2", u"v"}}, Set, false}));
    // Saving and loading again shows that the names also survive the parser. The prefix ns needs
    // no declaration for this.
    EXPECT_EQ(ReadXmlElementPath(Loaded(Raw(document)), u"r\\\u00e9l\u00e9ment-1.x", u"ns:k_2"), u"v");
}

TEST(XmlEdit, SetTextLineBreaksMatchAgain) {
    using enum XmlEditOperation;
    XmlDocument document = Loaded("<r/>");
    ASSERT_TRUE(EditXmlDocument(document, {u"r\\b", u"l1\r\nl2", {}, Set, false}));
    // The text reads back as written, and a removal naming it finds it.
    XmlDocument again = Loaded(SaveXmlDocument(document, 0, true));
    // CR LF counts as one line break and gives a single $NEWLINE$.
    EXPECT_EQ(ReadXmlElementPath(again, u"r\\b", u""), u"l1$NEWLINE$l2");
    // Removal compares the text exactly, so the CR has to survive saving and loading. If the text
    // came back with a bare line feed, this would match nothing.
    ASSERT_TRUE(EditXmlDocument(again, {u"r\\b", u"l1\r\nl2", {}, RemoveElement, false}));
    // This is the check that counts, because EditXmlDocument returns true even when a removal
    // finds no element.
    EXPECT_EQ(Raw(again), "<r/>");
}

// ---- Output formats and encodings ---------------------------------------------------

TEST(XmlSave, OutputFormats) {
    const std::string crLf = "<?xml version=\"1.0\"?>\r\n<r>\r\n  <a>t</a>\r\n</r>\r\n";
    const std::string lf = "<?xml version=\"1.0\"?>\n<r>\n  <a>t</a>\n</r>\n";
    struct Case {
        const char* name;
        // A reference to one of the two strings above, which are declared before the table and so
        // outlive it.
        const std::string& before;
        // Values outside 0 to 2 are brought to the nearest end: 7 behaves as 2 and -3 as 0.
        int format;
        bool preserve;
        std::string after;
    };
    const Case cases[] = {
        {"0 keeps the layout and the CR LF breaks", crLf, 0, false,
         "<?xml version=\"1.0\"?>\r\n<r>\r\n  <a>t</a>\r\n<b>n</b></r>\r\n"},
        {"0 keeps LF breaks", lf, 0, false, "<?xml version=\"1.0\"?>\n<r>\n  <a>t</a>\n<b>n</b></r>\n"},
        {"1 puts every node on a line", crLf, 1, false,
         "<?xml version=\"1.0\"?>\r\n<r>\r\n<a>t</a>\r\n<b>n</b>\r\n</r>\r\n"},
        {"2 indents every level", crLf, 2, false,
         "<?xml version=\"1.0\"?>\r\n<r>\r\n  <a>t</a>\r\n  <b>n</b>\r\n</r>\r\n"},
        {"above 2 counts as 2", lf, 7, false, "<?xml version=\"1.0\"?>\n<r>\n  <a>t</a>\n  <b>n</b>\n</r>\n"},
        {"below 0 counts as 0", lf, -3, false, "<?xml version=\"1.0\"?>\n<r>\n  <a>t</a>\n<b>n</b></r>\n"},
        {"2 keeping white space lays out only what is new", crLf, 2, true,
         "<?xml version=\"1.0\"?>\r\n<r>\r\n  <a>t</a>\r\n<b>n</b>\r\n</r>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // White space is kept on loading in every case, so the differences in the output come from
        // the format and the flag given to SaveXmlDocument, not from what was loaded.
        XmlDocument document = Loaded(c.before, true);
        // Add puts b after the last child of r, which is the line break before the closing tag.
        // Format 0 therefore writes b at the start of a line with </r> directly behind it, and the
        // other formats place it by their own rules.
        ASSERT_TRUE(EditXmlDocument(document, {u"r\\b", u"n", {}, XmlEditOperation::Add, false}));
        EXPECT_EQ(SaveXmlDocument(document, c.format, c.preserve), c.after);
    }
}

TEST(XmlSave, NewDocumentsInTheirEncoding) {
    struct Case {
        // The name goes into the declaration as it is spelled here, so utf-16be stays in lower
        // case, while the bytes follow the encoding it stands for. Plain UTF-16 is written
        // little-endian with its mark.
        const char16_t* encoding;
        std::string bytes;
    };
    const Case cases[] = {
        {u"utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\xC3\xA9</r>\r\n"},
        {u"UTF-16", "\xFF\xFE" + Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r>\u00e9</r>\r\n")},
        {u"utf-16be",
         "\xFE\xFF" + Utf16(u"<?xml version=\"1.0\" encoding=\"utf-16be\"?>\r\n<r>\u00e9</r>\r\n", true)},
        {u"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\xE9</r>\r\n"},
        // Encodings pugixml cannot write are written in UTF-8.
        {u"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<r>\xC3\xA9</r>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.encoding));
        XmlDocument document;
        // Creates the declaration but no element; the Set below adds r as the document element.
        NewXmlDocument(c.encoding, document);
        ASSERT_TRUE(EditXmlDocument(document, {u"r", u"\u00e9", {}, XmlEditOperation::Set, false}));
        // There is no source file whose line breaks could be kept, so the expected bytes show what
        // a new document gets: CR LF.
        const std::string bytes = SaveXmlDocument(document, 1, false);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(ReadXmlElementPath(Loaded(bytes), u"r", u""), u"\u00e9");
    }
}

TEST(XmlSave, AnEditKeepsTheFileEncoding) {
    XmlDocument document = Loaded("\xFF\xFE" + Utf16(u"<r/>"), true);
    ASSERT_TRUE(EditXmlDocument(document, {u"r\\b", u"\u00e9", {}, XmlEditOperation::Set, false}));
    // The added text goes in as 16-bit units and the mark stays. With format 0 there are no line
    // breaks, because the source had none.
    EXPECT_EQ(SaveXmlDocument(document, 0, false), "\xFF\xFE" + Utf16(u"<r><b>\u00e9</b></r>"));

    XmlDocument marked = Loaded("\xEF\xBB\xBF<r/>", true);
    ASSERT_TRUE(EditXmlDocument(marked, {u"r", u"t", {}, XmlEditOperation::Set, false}));
    // The mark of a UTF-8 file is kept as well, although UTF-8 can be read without it.
    EXPECT_EQ(SaveXmlDocument(marked, 0, false), "\xEF\xBB\xBF<r>t</r>");
}

// ---- Files ---------------------------------------------------------------------------

class XmlFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random number keeps runs at the same time, or leftovers of an earlier run, from
        // sharing a folder.
        root_ = fs::temp_directory_path() / ("qiv-xml-" + std::to_string(random()));
        fs::create_directories(root_);
        Text root = root_.u16string();
        while (!root.empty() && (root.back() == u'\\' || root.back() == u'/')) root.pop_back();
        // Trailing separators were stripped above, so folder_ ends in exactly one backslash and
        // file names can simply be appended.
        folder_ = root + u"\\";
        file_ = folder_ + u"config.xml";
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail a test during cleanup.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static void Put(const Text& path, const std::string& bytes) {
        // Binary mode keeps CR LF and UTF-16 bytes as given on platforms that translate line ends.
        // HostPath turns the backslash path into one the host's streams accept.
        std::ofstream out(HostPath(path), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string Bytes(const Text& path) {
        // A file that cannot be opened reads as an empty string, so comparing against non-empty
        // bytes also proves that the file is there.
        std::ifstream in(HostPath(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The names of the files in the test's folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
        // The order of a directory iteration is unspecified; sorting makes the lists comparable.
        // Folders are listed too, which the tests with a folder in the way depend on.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Fills in what the file tests have in common, leaving each to give just the edit and whether
    // it wants a backup.
    XmlFileEdit Request(XmlEdit edit, bool backup = false) const {
        XmlFileEdit request;
        request.File = file_;
        request.Encoding = u"utf-8";
        request.Format = 2;
        request.Backup = backup;
        request.Edit = std::move(edit);
        return request;
    }

    // The same folder twice: root_ as a path for the standard library, folder_ as text with its
    // final backslash for the functions under test.
    fs::path root_;
    Text folder_, file_;
};

TEST_F(XmlFiles, AMissingFileBecomesANewDocument) {
    EditXmlFile(Request({u"config\\app\\item", u"v", {{u"id", u"1"}}, XmlEditOperation::Set, false}));
    // The utf-8 of the request shows in the declaration, and its format 2 indents each level by
    // two blanks.
    EXPECT_EQ(Bytes(file_),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config>\r\n  <app>\r\n    <item id=\"1\">v</item>\r\n"
              "  </app>\r\n</config>\r\n");
    // Neither a backup nor a temporary file may stay in the folder.
    EXPECT_EQ(Names(), std::vector<std::string>{"config.xml"});
    EXPECT_EQ(GetXmlFileSettings(file_, u"config\\app\\item", u"id"), u"1");
    EXPECT_EQ(EvaluateXPathQuery(file_, u"//item", XmlResultKind::Text), u"v");
}

TEST_F(XmlFiles, ReadingAMissingFileGivesNothing) {
    EXPECT_EQ(GetXmlFileSettings(file_, u"config", u""), u"");
    EXPECT_EQ(EvaluateXPathQuery(file_, u"/", XmlResultKind::Name), u"");
    // Reading must not create the file it failed to find.
    EXPECT_TRUE(Names().empty());
}

TEST_F(XmlFiles, ReadingAFileThatIsNotXmlRaises) {
    Put(file_, "<config><open></config>");
    EXPECT_THROW(GetXmlFileSettings(file_, u"config", u""), EXmlError);
    EXPECT_THROW(EvaluateXPathQuery(file_, u"/", XmlResultKind::Name), EXmlError);
}

TEST_F(XmlFiles, BackupsTakeTheFirstFreeNumber) {
    const std::string original = "<config><a>1</a></config>";
    Put(file_, original);
    // Numbers 0 and 1 are taken in advance, so the next backup has to become number 2 and must
    // overwrite neither of them.
    Put(XmlBackupName(file_, 0), "zero");
    Put(XmlBackupName(file_, 1), "one");
    EditXmlFile(Request({u"config\\a", u"2", {}, XmlEditOperation::Set, false}, true));
    // The blank before the number is part of the file name.
    EXPECT_EQ(Names(), (std::vector<std::string>{"config.xml", "config.xml.backup. 0", "config.xml.backup. 1",
                                                  "config.xml.backup. 2"}));
    // The copy holds the bytes from before the edit, with the value 1, while config.xml now reads
    // 2.
    EXPECT_EQ(Bytes(XmlBackupName(file_, 2)), original);
    EXPECT_EQ(Bytes(XmlBackupName(file_, 0)), "zero");
    EXPECT_EQ(GetXmlFileSettings(file_, u"config\\a", u""), u"2");
    // Without Backup no copy is made.
    EditXmlFile(Request({u"config\\a", u"3", {}, XmlEditOperation::Set, false}));
    // The file and its three backups, as before this second edit.
    EXPECT_EQ(Names().size(), 4u);
}

TEST_F(XmlFiles, AFileThatFailsStaysAsItWas) {
    struct Case {
        const char* name;
        std::string bytes;
        bool backup;
        bool backupBlocked;  // a folder stands where the backup goes
    };
    const Case cases[] = {
        {"a file that is not XML", "<config><open></config>", false, false},
        {"a file that is not XML, with backup", "<config><open></config>", true, false},
        {"a text file", "key=value\r\n", false, false},
        {"a file declaring its own entities", "<!DOCTYPE config [<!ENTITY e \"x\">]><config><a>&e;</a></config>",
         false, false},
        {"a backup that cannot be written", "<config><a>1</a></config>", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's own steps are run again by hand to give each case an empty folder. The
        // framework's SetUp made the first folder, and its TearDown removes the last.
        TearDown();
        SetUp();
        Put(file_, c.bytes);
        // A folder under the name of backup 0 is not passed over as a used number; the edit fails
        // instead.
        if (c.backupBlocked) fs::create_directories(HostPath(XmlBackupName(file_, 0)));
        // Listed after the blocking folder is made, so that folder is expected in the list after
        // the failure as well.
        const std::vector<std::string> before = Names();
        EXPECT_THROW(EditXmlFile(Request({u"config\\a", u"2", {}, XmlEditOperation::Set, false}, c.backup)),
                     EXmlError);
        EXPECT_EQ(Bytes(file_), c.bytes);
        // Covers the file that is not XML with a backup requested: parsing fails before a copy is
        // made, so no backup may be left.
        EXPECT_EQ(Names(), before);
    }
}

TEST_F(XmlFiles, AFailedWriteLeavesTheFileWhole) {
    const std::string original = "<config><a>1</a></config>";
    Put(file_, original);
    // XmlFileSystem() gives access to shared state, so the replacement must be undone when this
    // test ends; the next test needs the real function.
    test::ScopedValue<std::function<bool(const Text&, const std::string&)>> failing(
        XmlFileSystem().WriteReplacing, [](const Text&, const std::string&) { return false; });
    // A false from WriteReplacing has to reach the caller as EXmlError and not be swallowed.
    EXPECT_THROW(EditXmlFile(Request({u"config\\a", u"2", {}, XmlEditOperation::Set, false})), EXmlError);
    EXPECT_EQ(Bytes(file_), original);
}

TEST_F(XmlFiles, ReplacingPutsTheWholeFileInPlaceAndLeavesNothingBeside) {
    Put(file_, "old");
    ASSERT_TRUE(XmlFileSystem().WriteReplacing(file_, "new bytes"));
    EXPECT_EQ(Bytes(file_), "new bytes");
    // The target need not exist beforehand; a new file is created in the same way.
    ASSERT_TRUE(XmlFileSystem().WriteReplacing(folder_ + u"fresh.xml", "fresh"));
    EXPECT_EQ(Bytes(folder_ + u"fresh.xml"), "fresh");
    // The exact list shows that no temporary file remains after either write.
    EXPECT_EQ(Names(), (std::vector<std::string>{"config.xml", "fresh.xml"}));
    // A folder in the way is not replaced, and nothing is left beside it.
    fs::create_directories(HostPath(folder_ + u"taken.xml"));
    // Failure is reported by the return value, not by an exception; turning it into EXmlError is
    // left to EditXmlFile.
    EXPECT_FALSE(XmlFileSystem().WriteReplacing(folder_ + u"taken.xml", "x"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"config.xml", "fresh.xml", "taken.xml"}));
}

TEST_F(XmlFiles, LeftAloneWhenTheRootDoesNotMatch) {
    const std::string original = "<other>\n<a>1</a></other>";
    Put(file_, original);
    // Another root is no error for Change: the call returns normally and skips the write. The
    // backup exists all the same, unlike after a parse failure, which leaves none.
    EditXmlFile(Request({u"config\\a", u"2", {}, XmlEditOperation::Change, false}, true));
    EXPECT_EQ(Bytes(file_), original);
    // The backup was made before the document was looked at.
    EXPECT_EQ(Bytes(XmlBackupName(file_, 0)), original);
}

}  // namespace
}  // namespace qiv
