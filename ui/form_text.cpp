/*
 * Compiles the textual form of a component tree into FormNode objects and, through
 * WriteFormStream, into binary stream bytes. The lexer cuts the UTF-8 source into tokens on
 * demand, and the recursive-descent parser holds one current token, choosing its path from that
 * token alone. Object, Property and Value call each other for nested constructs and pass the
 * nesting level down. Errors carry a byte offset, which becomes a line and column when thrown.
 * Value kinds are settled during parsing, from the size of a number, the suffix of a float or the
 * characters of a string.
 */
#include "ui/form_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>


namespace qiv::ui {

namespace {

enum class Tok { End, Ident, Integer, Float, String, Binary, Symbol };

// Apart from `kind` and `start`, a field has meaning just for the kinds named beside it.
// `spelling` is a view into the source, so the source must stay alive while tokens are in use;
// `text` and `bytes` are the token's own.
struct Token {
    Tok kind = Tok::End;
    size_t start = 0;           // byte offset in the source
    std::string_view spelling;  // Ident, Integer, Float (without suffix)
    char symbol = 0;            // Symbol
    char suffix = 0;            // Float: 0, 's', 'c' or 'd'
    int64_t integer = 0;        // Integer
    Text text;                  // String
    std::vector<uint8_t> bytes; // Binary
};

// Plain ASCII ranges, independent of the locale. A UTF-8 byte of 0x80 or above is no identifier
// character, so accented letters are accepted just inside quoted strings.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Codes from 0x10000 up become a surrogate pair: 0x1F600 leaves 0xF600, whose top bits 0x3D give
// D83D and low bits 0x200 give DE00. Smaller codes are appended unchanged, surrogates included, so
// #55357#56832 spells the same character in two halves.
void AppendCodePoint(Text& out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(char16_t(cp));
    }
}

class Lexer {
public:
    explicit Lexer(std::string_view src) : src_(src) {}

    // Counts lines and columns from the start of the source at the moment of failure, so the
    // lexing functions need to track just pos_. Columns count bytes from 1; a two-byte UTF-8
    // character advances the column by 2.
    [[noreturn]] void Fail(TextView what, size_t at) const {
        size_t line = 1, column = 1;
        for (size_t i = 0; i < at && i < src_.size(); ++i) {
            if (src_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw EParserError(what, line, column);
    }

    // The first character selects the token. A minus sign belongs to a number just when a decimal
    // digit follows, so -$10 is rejected. At the end of the source repeated calls keep returning
    // End.
    Token Next() {
        SkipBlanks();
        Token t;
        t.start = pos_;
        if (pos_ >= src_.size()) return t;
        const char c = src_[pos_];
        if (IsIdentStart(c)) {
            LexIdent(t);
        } else if (IsDigit(c) || (c == '-' && pos_ + 1 < src_.size() && IsDigit(src_[pos_ + 1]))) {
            LexNumber(t);
        } else if (c == '$') {
            LexHex(t);
        } else if (c == '\'' || c == '#') {
            LexString(t);
        } else if (c == '{') {
            LexBinary(t);
        } else if (std::strchr("=:[](),<>+", c) != nullptr) {
            t.kind = Tok::Symbol;
            t.symbol = c;
            ++pos_;
        } else {
            Fail(u"unexpected character", pos_);
        }
        return t;
    }

private:
    bool At(size_t i) const { return i < src_.size(); }

    void SkipBlanks() {
        while (At(pos_) && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\r' || src_[pos_] == '\n'))
            ++pos_;
    }

    void LexIdent(Token& t) {
        const size_t start = pos_;
        while (true) {
            while (At(pos_) && IsIdentChar(src_[pos_])) ++pos_;
            // A dot joins the name when a letter or underscore follows, which makes Font.Color one
            // token. A trailing dot is left for the next call, which rejects it.
            if (At(pos_ + 1) && src_[pos_] == '.' && IsIdentStart(src_[pos_ + 1]))
                ++pos_;
            else
                break;
        }
        // Names are short strings in the binary form.
        if (pos_ - start > 255) Fail(u"identifier longer than 255 characters", start);
        t.kind = Tok::Ident;
        t.spelling = src_.substr(start, pos_ - start);
    }

    void LexNumber(Token& t) {
        const size_t start = pos_;
        if (src_[pos_] == '-') ++pos_;
        while (At(pos_) && IsDigit(src_[pos_])) ++pos_;
        bool isFloat = false;
        if (At(pos_ + 1) && src_[pos_] == '.' && IsDigit(src_[pos_ + 1])) {
            isFloat = true;
            ++pos_;
            while (At(pos_) && IsDigit(src_[pos_])) ++pos_;
        }
        if (At(pos_) && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
            size_t p = pos_ + 1;
            // Looks ahead with p and moves pos_ once a digit is certain. In "1e+" the e stays
            // unread and the check further down reports a malformed number.
            if (At(p) && (src_[p] == '+' || src_[p] == '-')) ++p;
            if (At(p) && IsDigit(src_[p])) {
                isFloat = true;
                pos_ = p;
                while (At(pos_) && IsDigit(src_[pos_])) ++pos_;
            }
        }
        // Cut before the suffix is read, so the conversion in FloatValue sees nothing but the
        // number.
        t.spelling = src_.substr(start, pos_ - start);
        // A suffix counts when no identifier character follows: 5s is a Single, while 5sec is
        // malformed. It turns a number without a decimal point into a Float too, so 12500c is no
        // Integer.
        if (At(pos_) && std::strchr("sScCdD", src_[pos_]) != nullptr && !(At(pos_ + 1) && IsIdentChar(src_[pos_ + 1]))) {
            t.suffix = Lower(src_[pos_]);
            ++pos_;
            isFloat = true;
        }
        if (At(pos_) && IsIdentChar(src_[pos_])) Fail(u"malformed number", start);
        if (isFloat) {
            t.kind = Tok::Float;
            return;
        }
        t.kind = Tok::Integer;
        const bool negative = src_[start] == '-';
        uint64_t magnitude = 0;
        for (char d : t.spelling.substr(negative ? 1 : 0)) {
            // Tests magnitude * 10 + digit against the 64-bit maximum, rearranged so that the test
            // itself cannot overflow.
            if (magnitude > (std::numeric_limits<uint64_t>::max() - uint64_t(d - '0')) / 10)
                Fail(u"integer out of range", start);
            magnitude = magnitude * 10 + uint64_t(d - '0');
        }
        const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
        if (magnitude > limit) Fail(u"integer out of range", start);
        // Negating while unsigned lets the magnitude 2^63 become the lowest int64_t, which has no
        // positive counterpart.
        t.integer = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    }

    // The digits are a 64-bit pattern, so 16 F digits give -1, while $FF is 255. Leading zeros
    // count towards the limit of 16 digits.
    void LexHex(Token& t) {
        const size_t start = pos_++;
        uint64_t v = 0;
        size_t digits = 0;
        while (At(pos_) && HexDigit(src_[pos_]) >= 0) {
            if (++digits > 16) Fail(u"integer out of range", start);
            v = (v << 4) | uint64_t(HexDigit(src_[pos_++]));
        }
        if (digits == 0 || (At(pos_) && IsIdentChar(src_[pos_]))) Fail(u"malformed hexadecimal number", start);
        t.kind = Tok::Integer;
        t.integer = int64_t(v);
        t.spelling = src_.substr(start, pos_ - start);
    }

    // Quoted parts and character codes written next to each other.
    void LexString(Token& t) {
        // Parts join just when nothing stands between them: 'It''s'#13#10 is one token holding
        // It's and a line break. After a blank a new token starts, so ('a' 'b') is a list of two
        // strings.
        t.kind = Tok::String;
        while (At(pos_) && (src_[pos_] == '\'' || src_[pos_] == '#')) {
            const size_t partStart = pos_;
            if (src_[pos_] == '\'') {
                ++pos_;
                size_t runStart = pos_;
                while (true) {
                    if (!At(pos_) || src_[pos_] == '\n' || src_[pos_] == '\r')
                        Fail(u"unterminated string", partStart);
                    if (src_[pos_] != '\'') {
                        ++pos_;
                        continue;
                    }
                    // Converts a whole run at once, so multi-byte UTF-8 sequences are not split. A
                    // quote right after the closing one stands for a quote character and starts a
                    // new run; '''' therefore yields a single quote.
                    t.text += FromUtf8(src_.substr(runStart, pos_ - runStart));
                    ++pos_;
                    if (!At(pos_) || src_[pos_] != '\'') break;
                    t.text.push_back(u'\'');  // a doubled quote
                    runStart = ++pos_;
                }
            } else {
                ++pos_;
                uint32_t cp = 0;
                size_t digits = 0;
                if (At(pos_) && src_[pos_] == '$') {
                    ++pos_;
                    while (At(pos_) && HexDigit(src_[pos_]) >= 0) {
                        cp = cp * 16 + uint32_t(HexDigit(src_[pos_++]));
                        // Checking after each digit keeps cp small enough that the next
                        // multiplication stays within 32 bits.
                        if (cp > 0x10FFFF) Fail(u"character code out of range", partStart);
                        ++digits;
                    }
                } else {
                    while (At(pos_) && IsDigit(src_[pos_])) {
                        cp = cp * 10 + uint32_t(src_[pos_++] - '0');
                        if (cp > 0x10FFFF) Fail(u"character code out of range", partStart);
                        ++digits;
                    }
                }
                if (digits == 0) Fail(u"character code expected after #", partStart);
                AppendCodePoint(t.text, cp);
            }
        }
    }

    // `high` holds the first digit of a pair, or -1 between pairs. Blanks are skipped even inside
    // a pair, so {4 1} gives the byte 0x41, and {} gives no bytes.
    void LexBinary(Token& t) {
        const size_t start = pos_++;
        t.kind = Tok::Binary;
        int high = -1;
        while (true) {
            if (!At(pos_)) Fail(u"unterminated binary data", start);
            const char c = src_[pos_++];
            if (c == '}') break;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            const int d = HexDigit(c);
            if (d < 0) Fail(u"hexadecimal digit expected in binary data", pos_ - 1);
            if (high < 0) {
                high = d;
            } else {
                t.bytes.push_back(uint8_t(high * 16 + d));
                high = -1;
            }
        }
        if (high >= 0) Fail(u"odd number of hexadecimal digits in binary data", start);
    }

    std::string_view src_;
    size_t pos_ = 0;
};

// The constructor loads the first token, and from then on tok_ is the next unconsumed one. A parse
// function starts with its first token current and leaves the token after its construct current.
class Parser {
public:
    explicit Parser(std::string_view src) : lex_(src) { Advance(); }

    FormNode Root() {
        FormNode root = Object(1);
        if (tok_.kind != Tok::End) Fail(u"text after the end of the root object");
        return root;
    }

private:
    // Reports the start of the current token, so a check has to come before the Advance that would
    // replace the token at fault.
    [[noreturn]] void Fail(TextView what) const { lex_.Fail(what, tok_.start); }
    void Advance() { tok_ = lex_.Next(); }

    bool IsSymbol(char c) const { return tok_.kind == Tok::Symbol && tok_.symbol == c; }
    bool IsWord(std::string_view w) const { return tok_.kind == Tok::Ident && SameWord(tok_.spelling, w); }
    bool IsObjectStart() const { return IsWord("object") || IsWord("inherited") || IsWord("inline"); }

    void ExpectSymbol(char c) {
        if (!IsSymbol(c)) Fail(u"'" + Text(1, char16_t(c)) + u"' expected");
        Advance();
    }
    Text Identifier(const char16_t* what) {
        if (tok_.kind != Tok::Ident) Fail(Text(what) + u" expected");
        Text out = FromUtf8(tok_.spelling);
        Advance();
        return out;
    }
    int64_t Integer() {
        if (tok_.kind != Tok::Integer) Fail(u"integer expected");
        const int64_t v = tok_.integer;
        Advance();
        return v;
    }
    // `level` counts the enclosing objects, lists and collections, the
    // construct being read included, as the stream reader does.
    void Nested(int level) const {
        if (level > kMaxFormNesting) Fail(u"nesting too deep");
    }

    // Reads forms such as "object Button1: TButton [3]". Without a colon the single identifier is
    // the class and the name stays empty. Properties must precede child objects, because the
    // stream stores them in that order.
    FormNode Object(int level) {
        Nested(level);
        FormNode node;
        if (IsWord("inherited"))
            node.inherited = true;
        else if (IsWord("inline"))
            node.inlined = true;
        else if (!IsWord("object"))
            Fail(u"'object', 'inherited' or 'inline' expected");
        Advance();
        Text first = Identifier(u"component name or class");
        if (IsSymbol(':')) {
            Advance();
            node.name = std::move(first);
            node.className = Identifier(u"class name");
        } else {
            node.className = std::move(first);
        }
        if (IsSymbol('[')) {
            Advance();
            const int64_t pos = Integer();
            if (pos < std::numeric_limits<int32_t>::min() || pos > std::numeric_limits<int32_t>::max())
                Fail(u"child position out of range");
            node.childPosition = int32_t(pos);
            ExpectSymbol(']');
        }
        while (!IsWord("end") && !IsObjectStart()) node.properties.push_back(Property(level));
        while (!IsWord("end")) {
            if (!IsObjectStart()) Fail(u"'object' or 'end' expected (properties come before child objects)");
            node.children.push_back(Object(level + 1));
        }
        Advance();
        return node;
    }

    FormProperty Property(int level) {
        // The loops that call this stop at words such as 'end', so a text that breaks off lands
        // here and gets a message about the missing 'end'.
        if (tok_.kind == Tok::End) Fail(u"'end' expected");
        FormProperty p;
        p.name = Identifier(u"property name");
        ExpectSymbol('=');
        p.value.push_back(Value(level));
        return p;
    }

    // Sets a kind other than Null on its successful paths, so a parsed list meets the writer's ban
    // on Null elements. Words other than true, false and nil become identifiers, to be resolved by
    // whoever uses the tree.
    FormValue Value(int level) {
        FormValue v;
        switch (tok_.kind) {
        case Tok::Integer:
            v = MakeInteger(tok_.integer);
            Advance();
            return v;
        case Tok::Float:
            v = FloatValue();
            Advance();
            return v;
        case Tok::String:
            return StringValue();
        case Tok::Binary:
            v.kind = ValueKind::Binary;
            v.bytes = std::move(tok_.bytes);
            Advance();
            return v;
        case Tok::Ident:
            if (IsWord("true"))
                v.kind = ValueKind::True;
            else if (IsWord("false"))
                v.kind = ValueKind::False;
            else if (IsWord("nil"))
                v.kind = ValueKind::Nil;
            else {
                v.kind = ValueKind::Ident;
                v.text = FromUtf8(tok_.spelling);
            }
            Advance();
            return v;
        case Tok::Symbol:
            break;
        case Tok::End:
            Fail(u"value expected");
        }
        if (IsSymbol('[')) {
            Advance();
            v.kind = ValueKind::Set;
            // [] is an empty set. After a comma another identifier is required, so a trailing
            // comma fails.
            if (!IsSymbol(']')) {
                v.set.push_back(Identifier(u"set element"));
                while (IsSymbol(',')) {
                    Advance();
                    v.set.push_back(Identifier(u"set element"));
                }
            }
            ExpectSymbol(']');
        } else if (IsSymbol('(')) {
            // Tested before Advance so that the error points at the opening bracket. List elements
            // follow without commas.
            Nested(level + 1);
            Advance();
            v.kind = ValueKind::List;
            while (!IsSymbol(')')) v.list.push_back(Value(level + 1));
            Advance();
        } else if (IsSymbol('<')) {
            Nested(level + 1);
            Advance();
            v.kind = ValueKind::Collection;
            // An item such as "item [3] ... end" adds no level of its own; its properties stand at
            // the level of the collection, as in the binary reader.
            while (!IsSymbol('>')) {
                if (!IsWord("item")) Fail(u"'item' expected");
                Advance();
                CollectionItem item;
                if (IsSymbol('[')) {
                    Advance();
                    item.order.push_back(MakeInteger(Integer()));
                    ExpectSymbol(']');
                }
                while (!IsWord("end")) item.properties.push_back(Property(level + 1));
                Advance();
                v.items.push_back(std::move(item));
            }
            Advance();
        } else {
            Fail(u"value expected");
        }
        return v;
    }

    // The parts around '+' are joined before the kind is chosen, so the total length counts. One
    // character of 0x80 or above makes the whole text a WString; pure ASCII becomes String up to
    // 255 characters and LString beyond. The 8-bit encoder thus receives just ASCII from parsed
    // text.
    FormValue StringValue() {
        Text text = std::move(tok_.text);
        Advance();
        while (IsSymbol('+')) {
            Advance();
            if (tok_.kind != Tok::String) Fail(u"string expected after '+'");
            text += tok_.text;
            Advance();
        }
        FormValue v;
        bool wide = false;
        for (char16_t c : text) wide = wide || c >= 0x80;
        v.kind = wide ? ValueKind::WString : text.size() <= 255 ? ValueKind::String : ValueKind::LString;
        v.text = std::move(text);
        return v;
    }

    FormValue FloatValue() {
        const std::string spelling(tok_.spelling);
        FormValue v;
        char* end = nullptr;
        // A 64-bit mantissa identifies the x87 long double, whose first 10 bytes are the stream's
        // Extended format. Copying them keeps digits that a double would round away.
        if constexpr (std::numeric_limits<long double>::digits == 64) {
            const long double x = std::strtold(spelling.c_str(), &end);
            if (std::isinf(x)) Fail(u"floating-point number out of range");
            switch (tok_.suffix) {
            case 's': v.kind = ValueKind::Single; v.real = double(float(x)); break;
            case 'd': v.kind = ValueKind::Date; v.real = double(x); break;
            case 'c': return CurrencyValue(double(x));
            default: {
                std::array<uint8_t, 10> raw{};
                std::memcpy(raw.data(), &x, 10);
                return MakeExtendedRaw(raw);
            }
            }
        } else {
            // No 80-bit type here: the Extended value is the nearest double.
            const double x = std::strtod(spelling.c_str(), &end);
            if (std::isinf(x)) Fail(u"floating-point number out of range");
            switch (tok_.suffix) {
            case 's': v.kind = ValueKind::Single; v.real = double(float(x)); break;
            case 'd': v.kind = ValueKind::Date; v.real = x; break;
            case 'c': return CurrencyValue(x);
            default: return MakeExtended(x);
            }
        }
        // Needed after narrowing: 1e39 passes the earlier check but exceeds the largest float and
        // turns into infinity.
        if (v.kind == ValueKind::Single && std::isinf(v.real)) Fail(u"floating-point number out of range");
        return v;
    }

    // The number before the suffix is the stored integer itself, without scaling: 12500c stores
    // 12500, and a fraction is rounded with halves going away from zero. The bound lies below
    // 2^63, about 9.223e18, so llround's result fits; the negated comparison also refuses NaN.
    FormValue CurrencyValue(double raw) {
        if (!(std::fabs(raw) < 9.2e18)) Fail(u"currency value out of range");
        FormValue v;
        v.kind = ValueKind::Currency;
        v.integer = std::llround(raw);
        return v;
    }

    Lexer lex_;
    Token tok_;
};

}  // namespace

// Line and column start at 1 and appear both in the message and as separate values.
EParserError::EParserError(TextView what, size_t line, size_t column)
    : EConvertError(Text(what) + u" (line " + IntToText(int64_t(line)) + u", column " +
                    IntToText(int64_t(column)) + u")"),
      line_(line),
      column_(column) {}

FormNode ParseFormText(std::string_view utf8) { return Parser(utf8).Root(); }

// Syntax errors surface as EParserError before writing begins. The parser has by then enforced the
// name length and nesting limits that the writer checks again.
std::vector<uint8_t> CompileFormText(std::string_view utf8, const AnsiEncoder& encode) {
    return WriteFormStream(ParseFormText(utf8), encode);
}

}  // namespace qiv::ui
