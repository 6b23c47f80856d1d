// Binary component streams: every value kind byte for byte, component
// flags, ANSI decoding, the extended-float conversion, truncated and
// hostile input, and the payload parsers (pictures, glyphs, PNG images,
// tree nodes, string lists).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ui/form_payload.h"
#include "ui/form_stream.h"
#include "ui/form_text.h"

namespace qiv::ui {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes hex digits in pairs and skips all else, so blanks may stand anywhere to group the bytes;
// "06 0161" gives 06 01 61. A single digit left at the end is dropped.
Bytes Hex(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(uint8_t(high * 16 + d));
            high = -1;
        }
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Str(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The length is cut to one byte, so s may hold at most 255 characters.
Bytes Short(std::string_view s) { return Cat({Bytes{uint8_t(s.size())}, Str(s)}); }
// Least significant byte first: 300, which is 0x012C, gives 2C 01 00 00.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// "TPF0", a TForm1 named F with one property P, no children.
Bytes OneProperty(const Bytes& value) {
    // The first zero ends the property list and the second the list of children.
    return Cat({Str("TPF0"), Short("TForm1"), Short("F"), Short("P"), value, Bytes{0, 0}});
}

FormNode OnePropertyForm(const FormValue& v) {
    FormNode n;
    n.className = u"TForm1";
    n.name = u"F";
    n.properties.push_back({u"P", {v}});
    return n;
}

FormValue Kind(ValueKind k) {
    FormValue v;
    v.kind = k;
    return v;
}
FormValue Int(ValueKind k, int64_t i) {
    FormValue v = Kind(k);
    v.integer = i;
    return v;
}
FormValue Real(ValueKind k, double r) {
    FormValue v = Kind(k);
    v.real = r;
    return v;
}
FormValue TextValue(ValueKind k, Text t) {
    FormValue v = Kind(k);
    v.text = std::move(t);
    return v;
}

struct KindRow {
    const char* label;
    FormValue value;
    const char* hex;  // the value's bytes, kind byte first
};

std::vector<KindRow> KindRows() {
    FormValue list = Kind(ValueKind::List);
    // Each list item has its own kind byte, and a 00 in place of a kind closes the list: 01, then
    // 02 01 for the integer 1, 06 01 61 for 'a', 09 for True, 00.
    list.list = {MakeInteger(1), TextValue(ValueKind::String, u"a"), Kind(ValueKind::True)};
    FormValue nestedList = Kind(ValueKind::List);
    nestedList.list = {list, Kind(ValueKind::Nil)};
    FormValue set = Kind(ValueKind::Set);
    set.set = {u"akLeft", u"akTop"};
    FormValue binary = Kind(ValueKind::Binary);
    binary.bytes = {0x00, 0xFF, 0x10};
    FormValue collection = Kind(ValueKind::Collection);
    collection.items.resize(2);
    collection.items[0].properties.push_back({u"W", {MakeInteger(5)}});
    // An item's order number stands before its property list: 300 gives 03 2C01, then 01 opens the
    // list, the property X follows, 00 closes the list and a last 00 the collection.
    collection.items[1].order.push_back(MakeInteger(300));
    collection.items[1].properties.push_back({u"X", {Kind(ValueKind::False)}});
    FormValue single = Real(ValueKind::Single, 1.5);
    // The integer rows lie at the edges of the kinds: -128 still fits Int8, 128 and -129 need
    // Int16, 32768 needs Int32 and 2 to the power 31 needs Int64. Length fields count different
    // things: a WString counts 16-bit units, so 2 for two characters in four bytes, while a
    // UTF8String counts bytes, so 2 for a single accented character. Currency is its 64-bit
    // integer as it stands.
    return {
        {"Null", Kind(ValueKind::Null), "00"},
        {"List", list, "01 0201 060161 09 00"},
        {"NestedList", nestedList, "01 01020106016109 00 0D 00"},
        {"Int8", Int(ValueKind::Int8, -128), "02 80"},
        {"Int16", Int(ValueKind::Int16, 128), "03 8000"},
        {"Int16Low", Int(ValueKind::Int16, -129), "03 7FFF"},
        {"Int32", Int(ValueKind::Int32, 32768), "04 00800000"},
        {"Int32Low", Int(ValueKind::Int32, INT32_MIN), "04 00000080"},
        {"Int64", Int(ValueKind::Int64, int64_t(1) << 31), "13 0000008000000000"},
        {"Int64Min", Int(ValueKind::Int64, INT64_MIN), "13 0000000000000080"},
        {"Extended", MakeExtended(1.5), "05 00000000000000C0FF3F"},
        {"ExtendedNegative", MakeExtended(-0.125), "05 0000000000000080FCBF"},
        {"String", TextValue(ValueKind::String, u"abc"), "06 03616263"},
        {"StringAnsi", TextValue(ValueKind::String, u"\u20AC\u00E9"), "06 0280E9"},
        {"Ident", TextValue(ValueKind::Ident, u"bsDialog"), "07 0862734469616C6F67"},
        {"False", Kind(ValueKind::False), "08"},
        {"True", Kind(ValueKind::True), "09"},
        {"Binary", binary, "0A 03000000 00FF10"},
        {"Set", set, "0B 06616B4C656674 05616B546F70 00"},
        {"EmptySet", Kind(ValueKind::Set), "0B 00"},
        {"Nil", Kind(ValueKind::Nil), "0D"},
        {"Collection", collection, "0E 01 0157 0205 00 032C01 01 0158 08 00 00"},
        {"EmptyCollection", Kind(ValueKind::Collection), "0E 00"},
        {"Single", single, "0F 0000C03F"},
        {"Currency", Int(ValueKind::Currency, 12345), "10 3930000000000000"},
        {"Date", Real(ValueKind::Date, 3.5), "11 0000000000000C40"},
        {"WString", TextValue(ValueKind::WString, u"a\u012C"), "12 02000000 61002C01"},
        {"UTF8String", TextValue(ValueKind::UTF8String, u"\u00E9"), "14 02000000 C3A9"},
        {"Double", Real(ValueKind::Double, 2.75), "15 0000000000000640"},
    };
}

// Writer and reader are each checked against the handwritten bytes, so a mistake they share cannot
// pass as a round trip.
TEST(FormStreamValue, EveryKindWritesItsBytesAndReadsBack) {
    for (const KindRow& row : KindRows()) {
        SCOPED_TRACE(row.label);
        const Bytes expected = OneProperty(Hex(row.hex));
        EXPECT_EQ(WriteFormStream(OnePropertyForm(row.value)), expected);
        const FormNode read = ReadFormStream(expected);
        ASSERT_EQ(read.properties.size(), 1u);
        EXPECT_TRUE(read.properties[0].Value() == row.value);
    }
}

// The kind in the tree does not decide: 255 characters fit one length byte and go out as kind 06
// though LString was asked, and 256 need kind 0C with a 32-bit length though String was asked.
// Reading gives the kind that was streamed.
TEST(FormStreamValue, LongStringKindFollowsTheEncodedLength) {
    const Text t255(255, u'x'), t256(256, u'x');
    const Bytes s255 = WriteFormStream(OnePropertyForm(TextValue(ValueKind::LString, t255)));
    const Bytes s256 = WriteFormStream(OnePropertyForm(TextValue(ValueKind::String, t256)));
    EXPECT_EQ(s255, OneProperty(Cat({Bytes{6, 255}, Str(std::string(255, 'x'))})));
    EXPECT_EQ(s256, OneProperty(Cat({Bytes{12}, Le32(256), Str(std::string(256, 'x'))})));
    EXPECT_TRUE(ReadFormStream(s256).properties[0].Value() == TextValue(ValueKind::LString, t256));
}

TEST(FormStreamValue, WriterTakesTheSmallestIntegerKindAndReaderKeepsTheStreamedOne) {
    // A 5 stored as Int32 (as another writer may do) reads as Int32 and is
    // written back as Int8.
    const Bytes wide = OneProperty(Hex("04 05000000"));
    const FormNode read = ReadFormStream(wide);
    EXPECT_TRUE(read.properties[0].Value() == Int(ValueKind::Int32, 5));
    EXPECT_EQ(WriteFormStream(read), OneProperty(Hex("02 05")));
    EXPECT_EQ(WriteFormStream(OnePropertyForm(Int(ValueKind::Int8, 70000))), OneProperty(Hex("04 70110100")));
}

TEST(FormStreamValue, ExtendedWithoutRawBytesIsWrittenFromTheDouble) {
    EXPECT_EQ(WriteFormStream(OnePropertyForm(Real(ValueKind::Extended, 1.5))),
              OneProperty(Hex("05 00000000000000C0FF3F")));
}

TEST(FormStreamExtended, ConvertsBothWaysExactlyForDoubles) {
    // The list spans the range of a double, down to the smallest subnormal 5e-324. The 80-bit form
    // has more significand and exponent bits than a double, so each value must come back exactly
    // and no tolerance is needed.
    const double values[] = {1.5, -0.125, 0.1, 1e300, -1e-300, 5e-324, 2.2250738585072014e-308,
                             std::numeric_limits<double>::max(), 123456789.0};
    for (double d : values) {
        SCOPED_TRACE(d);
        EXPECT_EQ(ExtendedToDouble(DoubleToExtended(d)), d);
    }
    // -0.0 equals 0.0 and a NaN equals nothing, not even itself, so these are tested by property
    // and not by comparison.
    EXPECT_TRUE(std::signbit(ExtendedToDouble(DoubleToExtended(-0.0))));
    EXPECT_TRUE(std::isinf(ExtendedToDouble(DoubleToExtended(-HUGE_VAL))));
    EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
    // 0.1 as an 80-bit number (more precise than the double) rounds to 0.1.
    std::array<uint8_t, 10> tenth;
    // The exponent word 0x3FFB is 16379, which less the bias 16383 gives -4; the significand is
    // about 1.6, and 1.6 / 16 = 0.1.
    const Bytes raw = Hex("CDCCCCCCCCCCCCCCFB3F");
    std::copy(raw.begin(), raw.end(), tenth.begin());
    EXPECT_EQ(ExtendedToDouble(tenth), 0.1);
}

TEST(FormStreamComponent, FlagsChildPositionsAndChildrenRoundTrip) {
    // Root inherited; child 1 inline at position 2; child 2 plain with a
    // child of its own at position 300 (an Int16 value); child 3 nameless.
    const Bytes bytes = Cat({Str("TPF0"), Bytes{0xF1}, Short("TPage"), Short("Page"), Bytes{0},
                             Bytes{0xF6, 0x02, 0x02}, Short("TFrame1"), Short("Fr"), Bytes{0, 0},
                             Short("TPanel"), Short("P"), Bytes{0},
                             Bytes{0xF2, 0x03, 0x2C, 0x01}, Short("TLabel"), Short("L"), Bytes{0, 0}, Bytes{0},
                             Short("TSpacer"), Short(""), Bytes{0, 0}, Bytes{0}});
    // A byte with the high half F is a prefix whose low half holds flags: 1 inherited, 2 child
    // position follows, 4 inline. F1 marks the root, F6 is 4 + 2 followed by the integer 2, and F2
    // is followed by 03 2C01, the Int16 300.
    const FormNode root = ReadFormStream(bytes);
    EXPECT_TRUE(root.inherited);
    EXPECT_FALSE(root.childPosition);
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_TRUE(root.children[0].inlined);
    EXPECT_FALSE(root.children[0].inherited);
    EXPECT_EQ(root.children[0].childPosition, 2);
    EXPECT_EQ(root.children[1].children.at(0).childPosition, 300);
    EXPECT_EQ(root.children[1].children.at(0).className, u"TLabel");
    EXPECT_EQ(root.children[2].className, u"TSpacer");
    EXPECT_EQ(root.children[2].name, u"");
    EXPECT_EQ(WriteFormStream(root), bytes);
}

TEST(FormStreamComponent, LongClassNameIsNotTakenForAPrefix) {
    // A length byte from 0xF0 on would read as the flags prefix.
    for (size_t length : {239u, 240u, 255u}) {
        SCOPED_TRACE(length);
        FormNode n;
        n.className = Text(length, u'C');
        n.name = u"N";
        const Bytes bytes = WriteFormStream(n);
        // Index 4 is the first byte after the signature. At 239 it is the length 0xEF itself; from
        // 240 on the writer puts F0, a prefix without flags, before the length. At 240 the length
        // byte has the same value, so there only the round trip below shows that the prefix is
        // present.
        EXPECT_EQ(bytes[4] == 0xF0, length >= 240);
        EXPECT_TRUE(ReadFormStream(bytes) == n);
    }
}

TEST(FormStreamComponent, EmptyClassNameOfAChildIsNotTakenForTheEndOfTheChildren) {
    // A prefix without flags can stand before an empty class name; written
    // without one, its 0 length byte would end the parent's children.
    const Bytes bytes = Cat({Str("TPF0"), Short("TForm1"), Short("F"), Bytes{0}, Hex("F0"), Short(""), Short("N"),
                             Bytes{0, 0}, Short("TLabel"), Short("L"), Bytes{0, 0, 0}});
    const FormNode root = ReadFormStream(bytes);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].className, u"");
    EXPECT_EQ(root.children[0].name, u"N");
    EXPECT_EQ(WriteFormStream(root), bytes);
    EXPECT_TRUE(ReadFormStream(WriteFormStream(root)) == root);
}

TEST(FormStreamAnsi, DecoderIsUsedForEightBitStringsOnly) {
    std::vector<std::string> seen;
    // Records what it is given and marks its results with angle brackets, so the texts show which
    // values went through it.
    const AnsiDecoder decoder = [&](std::string_view s) {
        seen.emplace_back(s);
        return Text(u"<") + FromAscii(s) + u">";
    };
    const Bytes bytes = Cat({Str("TPF0"), Short("TForm1"), Short("F"), Short("A"), Hex("06 01 E9"),
                             Short("B"), Hex("0C 02000000 6869"), Short("C"), Hex("12 01000000 E900"),
                             Short("D"), Hex("14 01000000 41"), Short("E"), Hex("07 01 78"), Bytes{0, 0}});
    const FormNode n = ReadFormStream(bytes, decoder);
    // Only kinds 06 and 0C, the 8-bit strings, reach the decoder, in stream order. The wide
    // string, the UTF-8 string and the identifier come back without brackets.
    EXPECT_EQ(seen, (std::vector<std::string>{"\xE9", "hi"}));
    EXPECT_EQ(n.properties[0].Value().text, u"<\u00E9>");
    EXPECT_EQ(n.properties[1].Value().text, u"<hi>");
    EXPECT_EQ(n.properties[2].Value().text, u"\u00E9");
    EXPECT_EQ(n.properties[3].Value().text, u"A");
    EXPECT_EQ(n.properties[4].Value().text, u"x");
}

TEST(FormStreamAnsi, Windows1252BothWays) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    // One byte gives one UTF-16 unit, so the index into decoded is the byte value. Byte 0x81 has
    // no character in the code page and maps to the control code U+0081, which is what lets all
    // 256 bytes survive the way back.
    const Text decoded = DecodeWindows1252(all);
    EXPECT_EQ(decoded[0x80], u'\u20AC');
    EXPECT_EQ(decoded[0x9F], u'\u0178');
    EXPECT_EQ(decoded[0x81], u'\u0081');
    EXPECT_EQ(decoded[0xE9], u'\u00E9');
    EXPECT_EQ(EncodeWindows1252(decoded), all);
    EXPECT_EQ(EncodeWindows1252(u"a\u0100\u4E2D"), "a??");
}

// A form with every value kind, compiled from text, for the damage tests.
const char kAllKinds[] = R"(inherited Form1: TForm1 [1]
  I8 = -5
  I16 = 1000
  I32 = 100000
  I64 = 10000000000
  E = 1.5
  S = 'abc'
  L = '0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890'
  W = #300'x'
  Id = bsDialog
  T = True
  F = False
  N = nil
  St = [a, b]
  Li = (1 'x' (2))
  B = {0102}
  C = <item A = 1 end item [2] B = 2 end>
  Sg = 1.5s
  Cu = 12345c
  Dt = 2.5d
  inline Frame1: TFrame1
    Tag = 1
  end
  object X: TPanel [3]
  end
end
)";

TEST(FormStreamDamage, EveryTruncationRaisesWithAnOffsetInside) {
    const Bytes full = CompileFormText(kAllKinds);
    // The whole stream has to read first; otherwise the loop would pass on a stream that is broken
    // anyway.
    ASSERT_NO_THROW(ReadFormStream(full));
    for (size_t n = 0; n < full.size(); ++n) {
        const Bytes cut(full.begin(), full.begin() + n);
        try {
            ReadFormStream(cut);
            ADD_FAILURE() << "no error for " << n << " bytes";
        } catch (const EReadError& e) {
            // An offset equal to n is allowed: that is the end of the data, where the next byte
            // was wanted.
            EXPECT_LE(e.Offset(), n) << n;
        }
    }
}

TEST(FormStreamDamage, HostileHeadersRaise) {
    struct Row {
        const char* label;
        Bytes bytes;
        size_t offset;
    };
    // Everything up to the value, so the offset taken from its size is that of the kind byte, and
    // one more is that of a length after it.
    const Bytes head = Cat({Str("TPF0"), Short("TForm1"), Short("F"), Short("P")});
    const size_t at = head.size();
    // Each offset names the field that is wrong, not the place where the data ran out. The wide
    // string claims 3 units, so 6 bytes, and has 4: the error is at its length, at + 1. In the
    // last row 02 01 is a valid order number, and the 06 at at + 3 stands where 01 has to open the
    // property list.
    const std::vector<Row> rows = {
        {"bad signature", Cat({Str("TPF1"), Short("T"), Short("F"), Bytes{0, 0}}), 0},
        {"unknown value kind", Cat({head, Bytes{0x16}}), at},
        {"huge long string", Cat({head, Bytes{0x0C}, Le32(0xFFFFFFFF), Str("abc")}), at + 1},
        {"huge binary", Cat({head, Bytes{0x0A}, Le32(0x7FFFFFFF)}), at + 1},
        {"wide string longer than its bytes", Cat({head, Bytes{0x12}, Le32(3), Str("abcd")}), at + 1},
        {"unknown component flag", Cat({Str("TPF0"), Bytes{0xF8}, Short("T"), Short("F"), Bytes{0, 0}}), 4},
        {"child position not an integer", Cat({Str("TPF0"), Bytes{0xF2, 0x06}, Short("T"), Short("F")}), 5},
        {"collection item without list", Cat({head, Bytes{0x0E, 0x02, 0x01, 0x06}}), at + 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        try {
            ReadFormStream(row.bytes);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Offset(), row.offset) << ToUtf8(e.Message());
        }
    }
}

TEST(FormStreamDamage, NestingIsBounded) {
    // Lists nested deeper than the limit, and components likewise.
    Bytes lists = Cat({Str("TPF0"), Short("T"), Short("F"), Short("P")});
    for (int i = 0; i < kMaxFormNesting + 10; ++i) lists.push_back(0x01);
    EXPECT_THROW(ReadFormStream(lists), EReadError);

    Bytes comps = Str("TPF0");
    // Each part is a component with no properties and its child list left open, so the next one
    // appended becomes its child.
    for (int i = 0; i < kMaxFormNesting + 10; ++i) comps = Cat({comps, Short("T"), Short("C"), Bytes{0}});
    EXPECT_THROW(ReadFormStream(comps), EReadError);

    // Just inside the limit reads (components: the root is level 1).
    Bytes ok = Str("TPF0");
    for (int i = 0; i < kMaxFormNesting; ++i) ok = Cat({ok, Short("T"), Short("C"), Bytes{0}});
    for (int i = 0; i < kMaxFormNesting; ++i) ok.push_back(0);
    const FormNode deep = ReadFormStream(ok);
    EXPECT_EQ(WriteFormStream(deep), ok);
}

// ---- payloads ------------------------------------------------------------

const Bytes kBmp = Cat({Str("BM"), Bytes(12, 0), Bytes(8, 1)});
const Bytes kPng = Cat({Hex("89504E470D0A1A0A"), Bytes(8, 2)});
const Bytes kJpeg = Hex("FFD8FFE000104A464946 FFD9");
const Bytes kIcon = Hex("00000100 0100 10100000");
const Bytes kEmf = [] {
    // The text " EMF" has to start at offset 40, after two 4-byte fields and 32 bytes of filler;
    // changing a part before it moves the signature.
    Bytes b = Cat({Le32(1), Le32(88), Bytes(32, 0), Str(" EMF"), Bytes(48, 0)});
    return b;
}();
const Bytes kWmf = Hex("D7CDC69A 0000 00000000");

TEST(FormPayload, PictureDataOfEachGraphicClass) {
    struct Row {
        const char* cls;
        Bytes file;
        // True if a 32-bit size stands between the class name and the file.
        bool sized;
        size_t signature;  // unsized data: bytes of the signature that is checked
    };
    // The last row shows that class names match in any case. The GIF row has signature 0, as its
    // data is taken without a check.
    const std::vector<Row> rows = {
        {"TBitmap", kBmp, true, 0},     {"TJPEGImage", kJpeg, true, 0}, {"TMetafile", kEmf, true, 0},
        {"TMetafile", kWmf, true, 0},   {"TIcon", kIcon, false, 4},     {"TPngImage", kPng, false, 8},
        {"TPNGObject", kPng, false, 8}, {"TGIFImage", Str("GIF89a"), false, 0},
        {"TPNGImage", kPng, false, 8},  {"tbitmap", kBmp, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cls);
        const Bytes payload = Cat({Short(row.cls), row.sized ? Le32(uint32_t(row.file.size())) : Bytes{}, row.file});
        const PictureData pic = ParsePictureData(payload);
        EXPECT_EQ(pic.className, FromAscii(row.cls));
        EXPECT_EQ(pic.file, row.file);
        // Every truncation raises, except where the rest is taken as it stands
        // and its signature is still whole.
        for (size_t n = 0; n < payload.size(); ++n) {
            const Bytes cut(payload.begin(), payload.begin() + n);
            // For TIcon the name takes 1 + 5 bytes and the checked signature 4, so cuts of 10
            // bytes and more still parse and are passed over; cuts of 0 to 9 bytes must raise.
            if (!row.sized && n >= 1 + std::string_view(row.cls).size() + row.signature) continue;
            EXPECT_THROW(ParsePictureData(cut), EReadError) << n;
        }
    }
}

TEST(FormPayload, PictureDataMismatchesRaise) {
    // The size must match exactly; one byte either way raises. In the bitmap without size, the
    // file's own first bytes 42 4D 00 00 are read as the size 19778, far more than the data has.
    // In the PNG class with a size, the size stands where the signature is expected.
    const struct {
        const char* label;
        Bytes payload;
    } rows[] = {
        {"size beyond the data", Cat({Short("TBitmap"), Le32(uint32_t(kBmp.size() + 1)), kBmp})},
        {"size short of the data", Cat({Short("TBitmap"), Le32(uint32_t(kBmp.size() - 1)), kBmp})},
        {"bitmap without size", Cat({Short("TBitmap"), kBmp})},
        {"JPEG class holding a PNG", Cat({Short("TJPEGImage"), Le32(uint32_t(kPng.size())), kPng})},
        {"icon class holding a bitmap", Cat({Short("TIcon"), kBmp})},
        {"PNG class with a size", Cat({Short("TPngImage"), Le32(uint32_t(kPng.size())), kPng})},
        {"metafile that is none", Cat({Short("TMetafile"), Le32(4), Str("abcd")})},
        {"class name past the end", Cat({Bytes{200}, Str("TBitmap")})},
    };
    for (const auto& row : rows) EXPECT_THROW(ParsePictureData(row.payload), EReadError) << row.label;
}

TEST(FormPayload, GlyphAndPngImageData) {
    // This payload has no class name, just a 32-bit size and the bitmap; two bytes are already too
    // few for the size.
    EXPECT_EQ(ParseGlyphData(Cat({Le32(uint32_t(kBmp.size())), kBmp})), kBmp);
    EXPECT_THROW(ParseGlyphData(Cat({Le32(uint32_t(kBmp.size()) + 1), kBmp})), EReadError);
    EXPECT_THROW(ParseGlyphData(kBmp), EReadError);
    EXPECT_THROW(ParseGlyphData(Hex("0100")), EReadError);
    EXPECT_EQ(ParsePngImageData(kPng), kPng);
    EXPECT_THROW(ParsePngImageData(kBmp), EReadError);
    EXPECT_THROW(ParsePngImageData({}), EReadError);
}

struct NodeSpec {
    std::string text;
    // The base for the record's numbers: TreeRecord writes it as the image index, + 1 as selected,
    // + 2 as expanded and + 3 as state index.
    int32_t image;
    std::vector<NodeSpec> children;
};

struct Layout {
    const char* label;
    TreeNodeFormat format;
    // Whether the record has an expanded image index and, after the child count, an enabled byte.
    bool expanded;
    size_t pointer;
};

Bytes TreeRecord(const NodeSpec& n, const Layout& l) {
    Bytes body = Cat({Le32(uint32_t(n.image)), Le32(uint32_t(n.image + 1))});
    if (l.expanded) body = Cat({body, Le32(uint32_t(n.image + 2))});
    // The overlay index is always -1. The data field is filled with AB and not with zeros: a
    // reader that takes only 4 bytes of an 8-byte field finds ABABABAB as the child count.
    body = Cat({body, Le32(uint32_t(n.image + 3)), Le32(0xFFFFFFFF), Bytes(l.pointer, 0xAB),
                Le32(uint32_t(n.children.size()))});
    if (l.expanded) body.push_back(n.image % 2 == 0 ? 1 : 0);
    // Counts characters, not bytes: in a NodeData record "Docs" has length 4 and takes 8 bytes.
    body.push_back(uint8_t(n.text.size()));
    for (char c : n.text) {
        body.push_back(uint8_t(c));
        if (l.format == TreeNodeFormat::NodeData) body.push_back(0);
    }
    // The size covers the node's own body only, neither itself nor the children, whose records
    // follow directly, depth first.
    Bytes out = Cat({Le32(uint32_t(body.size())), body});
    for (const NodeSpec& c : n.children) out = Cat({out, TreeRecord(c, l)});
    return out;
}

Bytes TreePayload(const std::vector<NodeSpec>& nodes, const Layout& l) {
    Bytes out = Le32(uint32_t(nodes.size()));
    for (const NodeSpec& n : nodes) out = Cat({out, TreeRecord(n, l)});
    return out;
}

// Other tests pick entries by index, 0 for Data and 2 for NodeData, both with 4-byte pointers, so
// the order matters.
const Layout kLayouts[] = {
    {"Data, 32-bit", TreeNodeFormat::Data, false, 4},
    {"Data, 64-bit", TreeNodeFormat::Data, false, 8},
    {"NodeData, 32-bit", TreeNodeFormat::NodeData, false, 4},
    {"NodeData with expanded index, 32-bit", TreeNodeFormat::NodeData, true, 4},
    {"NodeData, 64-bit", TreeNodeFormat::NodeData, false, 8},
    {"NodeData with expanded index, 64-bit", TreeNodeFormat::NodeData, true, 8},
};

const std::vector<NodeSpec> kTree = {
    {"Program", 0, {{"Core files", 1, {}}, {"Extras", 2, {{"Samples", 3, {}}, {"Docs", 4, {}}}}}},
    {"", 5, {}},
    {"Last", 6, {}},
};

TEST(FormPayload, TreeNodesOfEveryLayout) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.label);
        // Only the format is passed on; pointer size and the presence of the expanded index have
        // to be worked out from the payload itself.
        const auto nodes = ParseTreeNodes(TreePayload(kTree, l), l.format);
        ASSERT_EQ(nodes.size(), 3u);
        const TreeNodeData& extras = nodes[0].children.at(1);
        EXPECT_EQ(nodes[0].text, u"Program");
        EXPECT_EQ(nodes[0].children.at(0).text, u"Core files");
        EXPECT_TRUE(nodes[0].children.at(0).children.empty());
        EXPECT_EQ(extras.text, u"Extras");
        ASSERT_EQ(extras.children.size(), 2u);
        EXPECT_EQ(extras.children[1].text, u"Docs");
        EXPECT_EQ(extras.imageIndex, 2);
        EXPECT_EQ(extras.selectedIndex, 3);
        // Extras has image 2, so the indexes are 3, 4 and 5, with -1 for an expanded index the
        // record lacks. Its even number makes it enabled; Core files has image 1 and is disabled
        // where an enabled byte exists, and enabled by default elsewhere.
        EXPECT_EQ(extras.expandedImageIndex, l.expanded ? 4 : -1);
        EXPECT_EQ(extras.stateIndex, 5);
        EXPECT_EQ(extras.overlayIndex, -1);
        EXPECT_EQ(extras.enabled, true);
        EXPECT_EQ(nodes[0].children[0].enabled, !l.expanded);
        EXPECT_EQ(nodes[1].text, u"");
        EXPECT_EQ(nodes[2].text, u"Last");
    }
}

TEST(FormPayload, TreeNodeTextsOfTheOldFormAreAnsi) {
    const Layout old = kLayouts[0];
    Bytes p = TreePayload({{"Caf\xE9 \x80", 0, {}}}, old);
    // The old form has one byte per character in Windows-1252, where 80 is the euro sign.
    EXPECT_EQ(ParseTreeNodes(p, TreeNodeFormat::Data)[0].text, u"Caf\u00E9 \u20AC");
}

TEST(FormPayload, TreeNodeDamageRaises) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.label);
        const Bytes full = TreePayload(kTree, l);
        // Counts and sizes promise the rest of the payload, so every cut must raise, down to the
        // empty one.
        for (size_t n = 0; n < full.size(); ++n)
            EXPECT_THROW(ParseTreeNodes(Bytes(full.begin(), full.begin() + n), l.format), EReadError) << n;
        Bytes extra = full;
        extra.push_back(0);
        EXPECT_THROW(ParseTreeNodes(extra, l.format), EReadError);
    }
    // An absurd node count, a record size that disagrees with its text, and
    // a chain of nodes nested past the depth limit.
    EXPECT_THROW(ParseTreeNodes(Le32(0x7FFFFFFF), TreeNodeFormat::NodeData), EReadError);
    Bytes bad = TreePayload({{"abc", 0, {}}}, kLayouts[2]);
    bad[4] += 2;  // size field of the first record
    // The two added bytes keep the enlarged record inside the payload, so what is left to object
    // to is the text length that no longer fills the record.
    bad.insert(bad.end(), {0, 0});
    EXPECT_THROW(ParseTreeNodes(bad, TreeNodeFormat::NodeData), EReadError);
    NodeSpec chain{"n", 0, {}};
    for (int i = 0; i < kMaxTreeNodeDepth + 5; ++i) chain = NodeSpec{"n", 0, {chain}};
    EXPECT_THROW(ParseTreeNodes(TreePayload({chain}, kLayouts[2]), TreeNodeFormat::NodeData), EReadError);
}

// A chain of `depth` nodes, each the only child of the one before, whose
// last node has `leaves` children. No node has a text, so every record is
// as short as its layout allows and the payload holds no spare byte.
NodeSpec Chain(int depth, int leaves) {
    // Built from the last node outward; with depth 0 the node with the leaves is itself the
    // result.
    NodeSpec n{"", 0, std::vector<NodeSpec>(size_t(leaves), NodeSpec{"", 0, {}})};
    for (int i = 0; i < depth; ++i) n = NodeSpec{"", 0, {n}};
    return n;
}

TEST(FormPayload, TreeNodeCountsMustFitBesideTheNodesStillOwed) {
    // A chain without a spare byte parses. Announced as one of two
    // top-level nodes, its last node's child count no longer fits into the
    // bytes left beside the sibling still owed, however many levels up:
    // the reader stops at that count instead of reserving room for nodes
    // the payload cannot hold on every level of a deep tree. The layouts
    // are the first of each format, whose error the reader reports.
    struct Case {
        const char* label;
        Layout layout;
        int depth;
    };
    const Case cases[] = {
        {"parent's sibling, Data", kLayouts[0], 0},
        {"sibling four levels up, Data", kLayouts[0], 4},
        {"parent's sibling, NodeData", kLayouts[2], 0},
        {"sibling four levels up, NodeData", kLayouts[2], 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes exact = TreePayload({Chain(c.depth, 3)}, c.layout);
        const auto nodes = ParseTreeNodes(exact, c.layout.format);
        const TreeNodeData* last = &nodes.at(0);
        for (int i = 0; i < c.depth; ++i) last = &last->children.at(0);
        EXPECT_EQ(last->children.size(), 3u);

        Bytes announced = exact;
        announced[0] = 2;  // the top-level count
        // The last chain node's count field: after the top-level count, the
        // records above it, its size field, four indexes and the data field.
        const size_t record = TreeRecord({"", 0, {}}, c.layout).size();
        // For Data at depth 4: a record without text is 4 + 16 + 4 + 4 + 1 = 29 bytes, so the
        // field is at 4 + 4 * 29 + 4 + 16 + 4 = 144. At depth 0 it is at 28.
        const size_t countField = 4 + size_t(c.depth) * record + 4 + 16 + c.layout.pointer;
        try {
            ParseTreeNodes(announced, c.layout.format);
            ADD_FAILURE() << "an announced node that is missing was not noticed";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Offset(), countField) << e.what();
        }
    }
}

TEST(FormPayload, StringListItems) {
    const FormNode n = ParseFormText(
        "object M: TMemo\n Lines.Strings = ('one' #233 'x'#13'y' '')\n Items.Strings = ('a' 2)\n Tag = 1\nend\n");
    // Adjoining quotes and character codes make one string, so 'x'#13'y' is one item; blanks
    // separate items, and an empty string counts as one.
    EXPECT_EQ(StringListItems(n.properties[0].Value()), (std::vector<Text>{u"one", u"\u00E9", u"x\ry", u""}));
    // One item that is no string spoils the list, and a value that is no list, like Tag, raises as
    // well.
    EXPECT_THROW(StringListItems(n.properties[1].Value()), EReadError);
    EXPECT_THROW(StringListItems(n.properties[2].Value()), EReadError);
    // Strings of 8-bit, wide and UTF-8 kinds all count.
    FormValue list = Kind(ValueKind::List);
    list.list = {TextValue(ValueKind::LString, u"l"), TextValue(ValueKind::UTF8String, u"u")};
    EXPECT_EQ(StringListItems(list), (std::vector<Text>{u"l", u"u"}));
}

}  // namespace
}  // namespace qiv::ui
