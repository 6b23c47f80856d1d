/*
 * Converts property values between their stored numbers and the text that names them. A type is a
 * table of identifiers: reading searches it by value or indexes it by ordinal, writing searches it
 * by name ignoring case. The tables are function statics, built on the first call and handed out
 * by const reference, so callers may keep pointers to them. Text outside a type ends in an
 * exception, whereas a number without an identifier still reads as a number, except for set bits,
 * which are left out.
 */
#include "ui/properties.h"

#include "core/case_map.h"
#include "core/number_text.h"

namespace qiv::ui {
namespace {

// The high byte marks an index into the system colours instead of an RGB value: kSystemColor | 15
// is 0xFF00000F, or -16777201. The cast matters because the table holds int32_t, and an unsigned
// constant this large would be a narrowing error in its braces.
constexpr int32_t kSystemColor = static_cast<int32_t>(0xFF000000u);

// Strips control characters as well as spaces, since it drops every unit up to U+0020. For blank
// text the first loop moves `b` to `e`, the second stops at once and the result is empty.
Text Trim(TextView text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] <= u' ') ++b;
    while (e > b && text[e - 1] <= u' ') --e;
    return Text(text.substr(b, e - b));
}

Text Quoted(TextView text) { return u"'" + Text(text) + u"'"; }

}  // namespace

const EnumType& BooleanType() {
    // The position is the ordinal, so False must stay first to be 0.
    static const EnumType type{u"Boolean", {u"False", u"True"}};
    return type;
}

// Red sits in the low byte, so 0x0000FF is clRed and 0xFF0000 is clBlue. The closing `true`
// selects the hexadecimal fallback: 0x123456 has no entry and reads as "$00123456".
const IdentIntType& ColorType() {
    // The order of the platform's colour map: a value with two names reads
    // as the first.
    static const IdentIntType type{
        u"TColor",
        {
            {0x000000, u"clBlack"},
            {0x000080, u"clMaroon"},
            {0x008000, u"clGreen"},
            {0x008080, u"clOlive"},
            {0x800000, u"clNavy"},
            {0x800080, u"clPurple"},
            {0x808000, u"clTeal"},
            {0x808080, u"clGray"},
            {0xC0C0C0, u"clSilver"},
            {0x0000FF, u"clRed"},
            {0x00FF00, u"clLime"},
            {0x00FFFF, u"clYellow"},
            {0xFF0000, u"clBlue"},
            {0xFF00FF, u"clFuchsia"},
            {0xFFFF00, u"clAqua"},
            {0xFFFFFF, u"clWhite"},
            {0xC0DCC0, u"clMoneyGreen"},
            {0xF0CAA6, u"clSkyBlue"},
            {0xF0FBFF, u"clCream"},
            {0xA4A0A0, u"clMedGray"},
            {kSystemColor | 10, u"clActiveBorder"},
            {kSystemColor | 2, u"clActiveCaption"},
            {kSystemColor | 12, u"clAppWorkSpace"},
            {kSystemColor | 1, u"clBackground"},
            {kSystemColor | 15, u"clBtnFace"},
            {kSystemColor | 20, u"clBtnHighlight"},
            {kSystemColor | 16, u"clBtnShadow"},
            {kSystemColor | 18, u"clBtnText"},
            {kSystemColor | 9, u"clCaptionText"},
            {0x20000000, u"clDefault"},
            {kSystemColor | 27, u"clGradientActiveCaption"},
            {kSystemColor | 28, u"clGradientInactiveCaption"},
            {kSystemColor | 17, u"clGrayText"},
            {kSystemColor | 13, u"clHighlight"},
            {kSystemColor | 14, u"clHighlightText"},
            {kSystemColor | 26, u"clHotLight"},
            {kSystemColor | 11, u"clInactiveBorder"},
            {kSystemColor | 3, u"clInactiveCaption"},
            {kSystemColor | 19, u"clInactiveCaptionText"},
            {kSystemColor | 24, u"clInfoBk"},
            {kSystemColor | 23, u"clInfoText"},
            {kSystemColor | 4, u"clMenu"},
            {kSystemColor | 30, u"clMenuBar"},
            {kSystemColor | 29, u"clMenuHighlight"},
            {kSystemColor | 7, u"clMenuText"},
            {0x1FFFFFFF, u"clNone"},
            {kSystemColor | 0, u"clScrollBar"},
            {kSystemColor | 21, u"cl3DDkShadow"},
            {kSystemColor | 22, u"cl3DLight"},
            {kSystemColor | 5, u"clWindow"},
            {kSystemColor | 6, u"clWindowFrame"},
            {kSystemColor | 8, u"clWindowText"},
        },
        true};
    return type;
}

const IdentIntType& CursorType() {
    // The values have a gap at -5, which therefore reads as the decimal text "-5".
    static const IdentIntType type{u"TCursor",
                                   {{0, u"crDefault"},     {-1, u"crNone"},       {-2, u"crArrow"},
                                    {-3, u"crCross"},      {-4, u"crIBeam"},      {-6, u"crSizeNESW"},
                                    {-7, u"crSizeNS"},     {-8, u"crSizeNWSE"},   {-9, u"crSizeWE"},
                                    {-10, u"crUpArrow"},   {-11, u"crHourGlass"}, {-12, u"crDrag"},
                                    {-13, u"crNoDrop"},    {-14, u"crHSplit"},    {-15, u"crVSplit"},
                                    {-16, u"crMultiDrag"}, {-17, u"crSQLWait"},   {-18, u"crNo"},
                                    {-19, u"crAppStart"},  {-20, u"crHelp"},      {-21, u"crHandPoint"},
                                    {-22, u"crSizeAll"}},
                                   false};
    return type;
}

const IdentIntType& CharsetType() {
    static const IdentIntType type{u"TFontCharset",
                                   {{0, u"ANSI_CHARSET"},
                                    {1, u"DEFAULT_CHARSET"},
                                    {2, u"SYMBOL_CHARSET"},
                                    {77, u"MAC_CHARSET"},
                                    {128, u"SHIFTJIS_CHARSET"},
                                    {129, u"HANGEUL_CHARSET"},
                                    {130, u"JOHAB_CHARSET"},
                                    {134, u"GB2312_CHARSET"},
                                    {136, u"CHINESEBIG5_CHARSET"},
                                    {161, u"GREEK_CHARSET"},
                                    {162, u"TURKISH_CHARSET"},
                                    {163, u"VIETNAMESE_CHARSET"},
                                    {177, u"HEBREW_CHARSET"},
                                    {178, u"ARABIC_CHARSET"},
                                    {186, u"BALTIC_CHARSET"},
                                    {204, u"RUSSIAN_CHARSET"},
                                    {222, u"THAI_CHARSET"},
                                    {238, u"EASTEUROPE_CHARSET"},
                                    {255, u"OEM_CHARSET"}},
                                   false};
    return type;
}

Text IdentIntToText(const IdentIntType& type, int32_t value) {
    for (const IdentEntry& e : type.entries)
        if (e.value == value) return e.identifier;
    // Only values without an entry get here. System index 25 is one: kSystemColor | 25 gives
    // "$FF000019".
    if (!type.hexNumbers) return IntToText(value);
    static const char16_t digits[] = u"0123456789ABCDEF";
    Text out = u"$";
    const uint32_t bits = static_cast<uint32_t>(value);
    // Takes four bits at a time from the top down, so leading zeros are kept and the text has
    // eight digits whatever the value.
    for (int shift = 28; shift >= 0; shift -= 4) out += digits[(bits >> shift) & 0xF];
    return out;
}

// Identifiers are tried before numbers, and a number need not be in the table: "clbtnface" gives
// kSystemColor | 15, while "5" is a valid cursor value although no cursor has that name.
int32_t TextToIdentInt(const IdentIntType& type, TextView text) {
    for (const IdentEntry& e : type.entries)
        if (TextEqual(e.identifier, text, true)) return e.value;
    return StrToInt(text);  // EConvertError for anything else
}

Text ColorToText(int32_t color) { return IdentIntToText(ColorType(), color); }
int32_t TextToColor(TextView text) { return TextToIdentInt(ColorType(), text); }

Text EnumToText(const EnumType& type, int64_t ordinal) {
    // The range is tested before the cast to size_t, which would turn a negative ordinal into a
    // huge index. Boolean ordinal 2 reads as "2", a text that TextToEnum does not take back.
    if (ordinal >= 0 && ordinal < static_cast<int64_t>(type.identifiers.size()))
        return type.identifiers[static_cast<size_t>(ordinal)];
    return IntToText(ordinal);
}

// Accepts identifiers only. Text is not trimmed and ordinals are not parsed, so both " True" and
// "1" raise for a Boolean.
int64_t TextToEnum(const EnumType& type, TextView text) {
    for (size_t i = 0; i < type.identifiers.size(); ++i)
        if (TextEqual(type.identifiers[i], text, true)) return static_cast<int64_t>(i);
    throw EPropertyError(u"Invalid property value " + Quoted(text) + u" for " + type.name);
}

Text SetToText(const EnumType& type, uint64_t bits) {
    Text out = u"[";
    bool first = true;
    // Bit i stands for identifier i, so 5 gives the first and third names. The limit of 64 keeps
    // the shift below the width of the mask, beyond which it is undefined; bits without an
    // identifier do not show in the text.
    for (size_t i = 0; i < type.identifiers.size() && i < 64; ++i) {
        if (!(bits & (uint64_t{1} << i))) continue;
        if (!first) out += u',';
        out += type.identifiers[i];
        first = false;
    }
    return out + u"]";
}

// The brackets are optional, so a bare "akLeft" works too, which SetFromIdentifiers relies on.
// Repeated elements just set the same bit again.
uint64_t TextToSet(const EnumType& type, TextView text) {
    Text body = Trim(text);
    if (!body.empty() && body.front() == u'[') {
        // A lone "[" fails here, so the text has at least two characters when the brackets are cut
        // off.
        if (body.back() != u']') throw EPropertyError(u"Invalid property value " + Quoted(text));
        body = body.substr(1, body.size() - 2);
    }
    uint64_t bits = 0;
    size_t start = 0;
    // The `<=` gives an empty body one pass, in which "[]" yields no element and the result 0. For
    // "a,b" the commas are taken at 1 and then at the end, 3, which moves `start` to 4 and ends
    // the loop.
    while (start <= body.size()) {
        size_t comma = body.find(u',', start);
        if (comma == Text::npos) comma = body.size();
        const Text element = Trim(TextView(body).substr(start, comma - start));
        if (!element.empty()) {
            bool found = false;
            for (size_t i = 0; i < type.identifiers.size() && i < 64; ++i)
                if (TextEqual(type.identifiers[i], element, true)) {
                    bits |= uint64_t{1} << i;
                    found = true;
                    break;
                }
            if (!found) throw EPropertyError(u"Invalid property element: " + element);
        } else if (comma < body.size()) {
            // An empty element is refused when a comma follows it, as in "a,,b" or ",a".
            throw EPropertyError(u"Invalid property value " + Quoted(text));
        }
        start = comma + 1;
    }
    return bits;
}

// Each entry goes through the whole set parser, so it may be one name or a bracketed list. An
// empty span gives 0, and the first unknown name raises.
uint64_t SetFromIdentifiers(const EnumType& type, std::span<const Text> identifiers) {
    uint64_t bits = 0;
    for (const Text& id : identifiers) bits |= TextToSet(type, id);
    return bits;
}

Text CharToText(char16_t c) {
    // A space is outside the range and becomes "#32", which stays visible in a rules file.
    if (c >= 33 && c <= 127) return Text(1, c);
    return u"#" + IntToText(c);
}

char16_t TextToChar(TextView text) {
    // Must come before the "#" test: a lone "#" is the character itself, and "5" is the digit, not
    // code 5.
    if (text.size() == 1) return text[0];
    if (text.size() > 1 && text[0] == u'#') {
        const int32_t code = StrToInt(text.substr(1));
        // Checked before the cast, which would otherwise wrap 65536 to 0.
        if (code < 0 || code > 0xFFFF) throw EPropertyError(u"Invalid property value " + Quoted(text));
        return static_cast<char16_t>(code);
    }
    throw EPropertyError(u"Invalid property value " + Quoted(text));
}

int32_t TextToInteger(TextView text) { return StrToInt(text); }

}  // namespace qiv::ui
