// The files of an out-of-process extraction: request, item list, reply,
// and the Base64 form of the protected password.
#include "media/archive_request.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace qiv {
namespace {

TEST(RequestFile, FiveLinesWithoutByteOrderMark) {
    ExtractionRequest r;
    r.archive = u"C:\\Media\\data.7z";
    r.protectedPassword = u"AQID";
    r.targetFolder = u"C:\\Target\\";
    r.flag = true;
    r.overwriteAll = false;
    EXPECT_EQ(RequestFileBytes(r), "C:\\Media\\data.7z\r\nAQID\r\nC:\\Target\\\r\nTRUE\r\nFALSE\r\n");
}

TEST(RequestFile, AnEmptyPasswordIsAnEmptySecondLine) {
    ExtractionRequest r;
    r.archive = u"a.7z";
    r.targetFolder = u"t\\";
    r.flag = false;
    r.overwriteAll = true;
    EXPECT_EQ(RequestFileBytes(r), "a.7z\r\n\r\nt\\\r\nFALSE\r\nTRUE\r\n");
    const ExtractionRequest back = ParseRequestFile(RequestFileBytes(r));
    EXPECT_EQ(back.protectedPassword, u"");
    EXPECT_EQ(back.targetFolder, u"t\\");
}

TEST(RequestFile, ReadsBackWhatWasWritten) {
    ExtractionRequest r;
    r.archive = u"C:\\\u0394\u03B5\u03B4\u03BF\u03BC\u03AD\u03BD\u03B1\\\u65E5\u672C.7z";
    r.protectedPassword = u"AQIDBA==";
    r.targetFolder = u"C:\\\u00DCber \u043F\u0430\u043F\u043A\u0430\\";
    for (bool flag : {false, true}) {
        for (bool overwriteAll : {false, true}) {
            r.flag = flag;
            r.overwriteAll = overwriteAll;
            const ExtractionRequest back = ParseRequestFile(RequestFileBytes(r));
            EXPECT_EQ(back.archive, r.archive);
            EXPECT_EQ(back.protectedPassword, r.protectedPassword);
            EXPECT_EQ(back.targetFolder, r.targetFolder);
            EXPECT_EQ(back.flag, flag);
            EXPECT_EQ(back.overwriteAll, overwriteAll);
        }
    }
}

TEST(RequestFile, ReaderRules) {
    struct Case {
        std::string bytes;
        const char16_t* archive;
        bool flag, overwriteAll;
    };
    const Case cases[] = {
        // A byte-order mark is skipped; Booleans are "TRUE" in any case.
        {"\xEF\xBB\xBF" "a.7z\r\n\r\nt\\\r\ntrue\r\nTrue\r\n", u"a.7z", true, true},
        // Line feeds alone end lines too.
        {"a.7z\n\nt\\\nFALSE\nTRUE\n", u"a.7z", false, true},
        // Any other text is false; missing lines read as empty.
        {"a.7z\r\n\r\nt\\\r\n-1\r\n", u"a.7z", false, false},
        {"a.7z", u"a.7z", false, false},
        {"", u"", false, false},
        // Without a byte-order mark the first character is kept.
        {"\xC3\xA4.7z\r\n", u"\u00E4.7z", false, false},
    };
    for (const Case& c : cases) {
        const ExtractionRequest r = ParseRequestFile(c.bytes);
        EXPECT_EQ(r.archive, c.archive) << c.bytes;
        EXPECT_EQ(r.flag, c.flag) << c.bytes;
        EXPECT_EQ(r.overwriteAll, c.overwriteAll) << c.bytes;
    }
}

TEST(ItemList, Utf8LinesBesideTheRequest) {
    EXPECT_EQ(ItemListPath(u"C:\\Temp\\{0A}"), u"C:\\Temp\\{0A}items");
    TStringList items;
    items.Add(u"\u03A9mega.txt");
    items.Add(u"dir\\b c.txt");
    EXPECT_EQ(ItemListBytes(items), "\xEF\xBB\xBF\xCE\xA9mega.txt\r\ndir\\b c.txt\r\n");
}

TEST(ItemList, NamesOutsideAnyAnsiCodePageSurvive) {
    TStringList items;
    for (const char16_t* name : {u"\u65E5\u672C\u8A9E.txt", u"\u0639\u0631\u0628\u064A\\x.bin", u"\U0001F600.png",
                                 u"\uFEFFstarts with a mark", u"", u"last"})
        items.Add(name);
    TStringList back;
    back.Add(u"stale");
    ParseItemList(ItemListBytes(items), back);
    EXPECT_EQ(back.Lines(), items.Lines());
}

TEST(ItemList, EmptyFileGivesNoItems) {
    TStringList back;
    ParseItemList(ItemListBytes(TStringList()), back);
    EXPECT_TRUE(back.Empty());
    ParseItemList("", back);
    EXPECT_TRUE(back.Empty());
}

TEST(Reply, OneLineHoldingTheErrorText) {
    EXPECT_EQ(ReplyBytes(u"#1018"), "#1018\r\n");
    EXPECT_EQ(ReplyBytes(u""), "\r\n");
    EXPECT_EQ(ReadReplyLine(ReplyBytes(u"#2")), u"#2");
    EXPECT_EQ(ReadReplyLine(ReplyBytes(u"")), u"");
    EXPECT_EQ(ReadReplyLine("\xEF\xBB\xBF#7\r\nignored\r\n"), u"#7");
    EXPECT_EQ(ReadReplyLine(""), u"");
}

TEST(Base64, StandardVectors) {
    const std::pair<const char*, const char16_t*> cases[] = {
        {"", u""},         {"f", u"Zg=="},         {"fo", u"Zm8="},          {"foo", u"Zm9v"},
        {"foob", u"Zm9vYg=="}, {"fooba", u"Zm9vYmE="}, {"foobar", u"Zm9vYmFy"}, {"\xFF\xFE\x00", u"//4A"},
    };
    for (const auto& [plain, encoded] : cases) {
        const std::string bytes(plain, std::char_traits<char>::length(plain) + (plain[0] == '\xFF' ? 1 : 0));
        EXPECT_EQ(Base64Encode(bytes), encoded) << plain;
        EXPECT_EQ(Base64Decode(encoded), bytes) << plain;
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (size_t cut : {size_t{256}, size_t{255}, size_t{254}}) {
        const std::string bytes = all.substr(0, cut);
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    }
    EXPECT_EQ(Base64Decode(u"Zm9v\r\nYmFy"), "foobar");
}

TEST(Base64, MalformedTextIsRefused) {
    for (const char16_t* bad : {u"Zg=", u"Z!==", u"Zg==Zg==", u"=Zg=", u"Zm9", u"Zg===", u"===="}) {
        EXPECT_THROW(Base64Decode(bad), EConvertError) << ToUtf8(bad);
    }
}

}  // namespace
}  // namespace qiv
