/*
 * Converts between the bytes of a binary component stream and a FormNode tree, with the 80-bit
 * float and Windows-1252 conversions this needs. Reading moves one position through the input:
 * ReadComponent reads a header, leaves the properties to ReadProperties and recurses for children,
 * while ReadValue recurses for lists and collections. Writing mirrors that walk and appends to one
 * buffer. Components, lists, sets and collections end with a 0 byte, so an empty name or a Null
 * list element would read as an end mark. Reader and writer count nesting the same way and share
 * one limit.
 */
#include "ui/form_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/byte_cursor.h"

namespace qiv::ui {

namespace {

// Windows-1252 characters of the bytes 0x80..0x9F; the five unassigned bytes
// map to the C1 control of the same number, as the system conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr uint8_t kPrefixMask = 0xF0;
constexpr uint8_t kFlagInherited = 1;
constexpr uint8_t kFlagChildPos = 2;
constexpr uint8_t kFlagInline = 4;

bool IsIntegerKind(uint8_t kind) {
    return kind == uint8_t(ValueKind::Int8) || kind == uint8_t(ValueKind::Int16) ||
           kind == uint8_t(ValueKind::Int32) || kind == uint8_t(ValueKind::Int64);
}

class StreamReader : ByteCursor {
public:
    StreamReader(std::span<const uint8_t> data, const AnsiDecoder& decode)
        : ByteCursor(data, u"stream ends inside "), decode_(decode) {}

    FormNode ReadRoot() {
        const auto sig = Bytes(kFormSignature.size(), "signature");
        if (std::memcmp(sig.data(), kFormSignature.data(), sig.size()) != 0)
            Fail(u"not a component stream (no TPF0 signature)", 0);
        return ReadComponent();
    }

private:
    // A 4-byte length that must fit in what is left, `unit` bytes per element.
    size_t Length(size_t unit, const char* what) {
        const size_t at = pos_;
        const uint32_t n = uint32_t(Little(4, what));
        // Dividing what is left avoids the overflow that n * unit could cause with a 32-bit
        // size_t, and the check comes before callers allocate from n. With 7 bytes left and a unit
        // of 2, n may be at most 3.
        if (n > (data_.size() - pos_) / unit)
            Fail(u"length " + IntToText(n) + u" of " + FromAscii(what) + u" runs past the end", at);
        return n;
    }
    std::string_view Chars(size_t n, const char* what) {
        const auto b = Bytes(n, what);
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    Text ShortName(const char* what) {
        const uint8_t n = U8(what);
        return FromUtf8(Chars(n, what));
    }

    // Scope guard for the depth: the destructor counts the construct out again on return and when
    // an exception unwinds. With a limit of 128, the 129th open level fails, which bounds the
    // recursion whatever the input holds.
    struct Nest {
        explicit Nest(StreamReader& r) : r_(r) {
            if (++r_.depth_ > kMaxFormNesting) r_.Fail(u"nesting too deep");
        }
        ~Nest() { --r_.depth_; }
        StreamReader& r_;
    };

    // The caller has consumed the kind byte, so a wrong kind is reported at pos_ - 1. The narrow
    // casts keep the sign: the Int8 byte 0xFE becomes -2 and then widens to -2, not 254.
    int64_t IntegerOf(uint8_t kind) {
        switch (ValueKind(kind)) {
        case ValueKind::Int8: return int8_t(U8("integer"));
        case ValueKind::Int16: return int16_t(Little(2, "integer"));
        case ValueKind::Int32: return int32_t(Little(4, "integer"));
        case ValueKind::Int64: return int64_t(Little(8, "integer"));
        default: Fail(u"integer value expected", pos_ - 1);
        }
    }

    FormNode ReadComponent() {
        Nest nest(*this);
        FormNode node;
        // The byte is just looked at, because without the prefix pattern it is the length byte of
        // the class name and ShortName must still read it.
        const uint8_t first = Peek("component");
        if ((first & kPrefixMask) == kPrefixMask) {
            ++pos_;
            const uint8_t flags = first & 0x0F;
            if (flags & ~(kFlagInherited | kFlagChildPos | kFlagInline))
                Fail(u"unknown component flags", pos_ - 1);
            node.inherited = (flags & kFlagInherited) != 0;
            node.inlined = (flags & kFlagInline) != 0;
            if (flags & kFlagChildPos) {
                const size_t at = pos_;
                const uint8_t kind = U8("child position");
                const int64_t v = IntegerOf(kind);
                // An Int64 is accepted as long as its value fits in 32 bits; checking first keeps
                // the cast below from cutting off high bits.
                if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                    Fail(u"child position out of range", at);
                node.childPosition = int32_t(v);
            }
        }
        node.className = ShortName("class name");
        node.name = ShortName("component name");
        ReadProperties(node.properties);
        while (Peek("children") != 0) node.children.push_back(ReadComponent());
        ++pos_;
        return node;
    }

    // Serves components and collection items alike, since both end their properties with an empty
    // name.
    void ReadProperties(std::vector<FormProperty>& out) {
        while (true) {
            Text name = ShortName("property name");
            if (name.empty()) return;  // the 0 byte that ends the properties
            FormProperty p;
            p.name = std::move(name);
            p.value.push_back(ReadValue());
            out.push_back(std::move(p));
        }
    }

    // Reads the kind byte, then the payload it calls for. Kinds share fields: integers and
    // currency use `integer`, floats `real`, strings and identifiers `text`, so `kind` decides
    // which field counts.
    FormValue ReadValue() {
        const size_t at = pos_;
        const uint8_t kind = U8("value");
        FormValue v;
        if (kind > uint8_t(ValueKind::Double)) Fail(u"unknown value kind " + IntToText(kind), at);
        v.kind = ValueKind(kind);
        switch (v.kind) {
        case ValueKind::Null:
        case ValueKind::False:
        case ValueKind::True:
        case ValueKind::Nil:
            break;
        case ValueKind::List: {
            // The guard stays alive while the elements are read, so a list within a list of the
            // root component stands at depth 3.
            Nest nest(*this);
            while (Peek("list") != 0) v.list.push_back(ReadValue());
            ++pos_;
            break;
        }
        case ValueKind::Int8:
        case ValueKind::Int16:
        case ValueKind::Int32:
        case ValueKind::Int64:
            v.integer = IntegerOf(kind);
            break;
        case ValueKind::Extended: {
            // The raw bytes are kept beside the double because a 64-bit mantissa does not fit in a
            // double's 53 bits; the writer can then put the exact value back.
            const auto b = Bytes(10, "extended");
            std::memcpy(v.extended.data(), b.data(), 10);
            v.real = ExtendedToDouble(v.extended);
            break;
        }
        case ValueKind::Single: {
            const uint32_t bits = uint32_t(Little(4, "single"));
            float f;
            std::memcpy(&f, &bits, 4);
            v.real = f;
            break;
        }
        case ValueKind::Date:
        case ValueKind::Double: {
            const uint64_t bits = Little(8, "double");
            std::memcpy(&v.real, &bits, 8);
            break;
        }
        case ValueKind::Currency:
            v.integer = int64_t(Little(8, "currency"));
            break;
        case ValueKind::String: {
            const uint8_t n = U8("string");
            v.text = decode_(Chars(n, "string"));
            break;
        }
        case ValueKind::LString: {
            const size_t n = Length(1, "long string");
            v.text = decode_(Chars(n, "long string"));
            break;
        }
        case ValueKind::UTF8String: {
            const size_t n = Length(1, "UTF-8 string");
            v.text = FromUtf8(Chars(n, "UTF-8 string"));
            break;
        }
        case ValueKind::WString: {
            // The length counts 16-bit units, so twice as many bytes follow. Building units from
            // single bytes keeps the result independent of the host's byte order.
            const size_t n = Length(2, "wide string");
            const auto b = Bytes(n * 2, "wide string");
            v.text.resize(n);
            for (size_t i = 0; i < n; ++i) v.text[i] = char16_t(b[2 * i] | (b[2 * i + 1] << 8));
            break;
        }
        case ValueKind::Ident:
            v.text = ShortName("identifier");
            break;
        case ValueKind::Binary: {
            const size_t n = Length(1, "binary data");
            const auto b = Bytes(n, "binary data");
            v.bytes.assign(b.begin(), b.end());
            break;
        }
        case ValueKind::Set:
            while (true) {
                Text e = ShortName("set");
                if (e.empty()) break;
                v.set.push_back(std::move(e));
            }
            break;
        case ValueKind::Collection: {
            Nest nest(*this);
            while (Peek("collection") != 0) {
                CollectionItem item;
                // The order number is optional and recognised by its integer kind byte, which
                // differs from the List byte that opens an item. `order` therefore ends up with no
                // element or one.
                if (IsIntegerKind(Peek("collection item"))) {
                    FormValue order;
                    order.kind = ValueKind(U8("order"));
                    order.integer = IntegerOf(uint8_t(order.kind));
                    item.order.push_back(std::move(order));
                }
                // This List byte is just an opening mark: named properties follow, not bare
                // values, and their empty name closes the item.
                if (U8("collection item") != uint8_t(ValueKind::List))
                    Fail(u"collection item does not start with a list", pos_ - 1);
                ReadProperties(item.properties);
                v.items.push_back(std::move(item));
            }
            ++pos_;
            break;
        }
        }
        return v;
    }

    const AnsiDecoder& decode_;
    int depth_ = 0;
};

// Works in a single pass, so 8-bit and UTF-8 strings are converted before their length is written,
// as the length counts converted bytes. Root moves the buffer out, so one writer serves one tree.
class StreamWriter {
public:
    explicit StreamWriter(const AnsiEncoder& encode) : encode_(encode) {}

    std::vector<uint8_t> Root(const FormNode& root) {
        for (char c : kFormSignature) U8(uint8_t(c));
        Component(root, 1);
        return std::move(out_);
    }

private:
    void U8(uint8_t b) { out_.push_back(b); }
    // Lowest byte first: 0x1234 in 2 bytes gives 34 12. Negative numbers arrive sign-extended to
    // 64 bits, and their low bytes are the narrower two's complement: -2 in 1 byte gives FE.
    void Little(uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void Raw(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void Length(size_t n) {
        if (n > std::numeric_limits<uint32_t>::max())
            throw EArgumentOutOfRangeException(u"value too long for a component stream");
        Little(n, 4);
    }
    void ShortName(TextView name) {
        const std::string s = ToUtf8(name);
        // The limit counts UTF-8 bytes, not characters: 128 letters of two bytes each make 256 and
        // are refused. Without the check the cast would turn 256 into 0, an end mark.
        if (s.size() > 255)
            throw EArgumentOutOfRangeException(u"name longer than 255 bytes: " + Text(name.substr(0, 40)));
        U8(uint8_t(s.size()));
        Raw(s);
    }
    // Ignores the kind the value came with. For example, 200 exceeds the Int8 maximum of 127 and
    // is written as Int16 with the bytes C8 00.
    void Integer(int64_t v) {
        const FormValue shape = MakeInteger(v);
        U8(uint8_t(shape.kind));
        switch (shape.kind) {
        case ValueKind::Int8: Little(uint64_t(v), 1); break;
        case ValueKind::Int16: Little(uint64_t(v), 2); break;
        case ValueKind::Int32: Little(uint64_t(v), 4); break;
        default: Little(uint64_t(v), 8); break;
        }
    }
    // `level` counts the enclosing components, lists and collections, the
    // construct being written included, as the reader does.
    void Nested(int level) {
        if (level > kMaxFormNesting) throw EArgumentOutOfRangeException(u"form tree nested too deep");
    }

    void Component(const FormNode& node, int level) {
        Nested(level);
        uint8_t flags = 0;
        if (node.inherited) flags |= kFlagInherited;
        if (node.childPosition) flags |= kFlagChildPos;
        if (node.inlined) flags |= kFlagInline;
        // A class name of 240 bytes or more has a length byte that reads as
        // a prefix, and an empty one a length byte that reads as the end of
        // the parent's children; both get a prefix without flags in front.
        if (flags || node.className.empty() || ToUtf8(node.className).size() >= kPrefixMask) {
            // An inherited component with child position 5 starts with F3, the Int8 kind byte and
            // 05, followed by its class name.
            U8(kPrefixMask | flags);
            if (node.childPosition) Integer(*node.childPosition);
        }
        ShortName(node.className);
        ShortName(node.name);
        Properties(node.properties, level);
        for (const FormNode& child : node.children) Component(child, level + 1);
        U8(0);
    }

    void Properties(const std::vector<FormProperty>& props, int level) {
        for (const FormProperty& p : props) {
            if (p.name.empty()) throw EArgumentException(u"property without a name");
            ShortName(p.name);
            Value(p.Value(), level);
        }
        U8(0);
    }

    // The first switch takes the kinds whose kind byte depends on the data: integers by value,
    // 8-bit strings by encoded length. Other kinds write v.kind as it is, and the second switch
    // adds the payload.
    void Value(const FormValue& v, int level) {
        switch (v.kind) {
        case ValueKind::Int8:
        case ValueKind::Int16:
        case ValueKind::Int32:
        case ValueKind::Int64:
            Integer(v.integer);
            return;
        case ValueKind::String:
        case ValueKind::LString: {
            const std::string s = encode_(v.text);
            // The choice rests on the encoded size, not on the length of v.text: 255 bytes still
            // make a String, 256 an LString.
            if (s.size() <= 255) {
                U8(uint8_t(ValueKind::String));
                U8(uint8_t(s.size()));
            } else {
                U8(uint8_t(ValueKind::LString));
                Length(s.size());
            }
            Raw(s);
            return;
        }
        default:
            break;
        }
        U8(uint8_t(v.kind));
        switch (v.kind) {
        case ValueKind::Null:
        case ValueKind::False:
        case ValueKind::True:
        case ValueKind::Nil:
            break;
        case ValueKind::List:
            Nested(level + 1);
            for (const FormValue& e : v.list) {
                // Checked here and not in the Null case, because Null is valid as a property
                // value, where the reader looks for no end mark.
                if (e.kind == ValueKind::Null)
                    throw EArgumentException(u"a list cannot hold a Null value (0 ends the list)");
                Value(e, level + 1);
            }
            U8(0);
            break;
        case ValueKind::Extended: {
            // Raw bytes win over `real`, so code that changes `real` in a value read from a stream
            // must also clear or replace `extended`, or the old number is written.
            const bool rawSet = std::any_of(v.extended.begin(), v.extended.end(), [](uint8_t b) { return b != 0; });
            const auto raw = rawSet ? v.extended : DoubleToExtended(v.real);
            out_.insert(out_.end(), raw.begin(), raw.end());
            break;
        }
        case ValueKind::Single: {
            const float f = float(v.real);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Little(bits, 4);
            break;
        }
        case ValueKind::Date:
        case ValueKind::Double: {
            uint64_t bits;
            std::memcpy(&bits, &v.real, 8);
            Little(bits, 8);
            break;
        }
        case ValueKind::Currency:
            Little(uint64_t(v.integer), 8);
            break;
        case ValueKind::UTF8String: {
            const std::string s = ToUtf8(v.text);
            Length(s.size());
            Raw(s);
            break;
        }
        case ValueKind::WString:
            Length(v.text.size());
            for (char16_t c : v.text) Little(c, 2);
            break;
        case ValueKind::Ident:
            ShortName(v.text);
            break;
        case ValueKind::Binary:
            Length(v.bytes.size());
            out_.insert(out_.end(), v.bytes.begin(), v.bytes.end());
            break;
        case ValueKind::Set:
            for (const Text& e : v.set) {
                if (e.empty()) throw EArgumentException(u"empty set element");
                ShortName(e);
            }
            U8(0);
            break;
        case ValueKind::Collection:
            Nested(level + 1);
            for (const CollectionItem& item : v.items) {
                // Just the first element of `order` is written, again in the smallest integer
                // size.
                if (!item.order.empty()) Integer(item.order.front().integer);
                U8(uint8_t(ValueKind::List));
                Properties(item.properties, level + 1);
            }
            U8(0);
            break;
        default:
            break;  // integers and 8-bit strings are written above
        }
    }

    const AnsiEncoder& encode_;
    std::vector<uint8_t> out_;
};

}  // namespace

EReadError::EReadError(TextView what, size_t offset)
    : EInOutError(Text(what) + u" (at offset " + IntToText(int64_t(offset)) + u")"), offset_(offset) {}

// Outside 0x80..0x9F the byte is the code point itself: 0xE9 gives U+00E9, while 0x80 goes through
// the table to U+20AC. The loop variable is unsigned because a signed char would make high bytes
// negative.
Text DecodeWindows1252(std::string_view bytes) {
    Text out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes)
        out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    return out;
}

// Works on single UTF-16 units, so a character stored as a surrogate pair becomes two question
// marks. U+20AC is found at table index 0 and gives 0x80.
std::string EncodeWindows1252(TextView text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(char(c));
            continue;
        }
        char b = '?';
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == c) b = char(0x80 + i);
        out.push_back(b);
    }
    return out;
}

FormNode ReadFormStream(std::span<const uint8_t> bytes, const AnsiDecoder& decode) {
    return StreamReader(bytes, decode).ReadRoot();
}

std::vector<uint8_t> WriteFormStream(const FormNode& root, const AnsiEncoder& encode) {
    return StreamWriter(encode).Root(root);
}

// Bytes 0 to 7 are the mantissa, lowest first; bytes 8 and 9 hold the 15-bit exponent with the
// sign on top. For 1.0 the exponent is 16383 and the mantissa 2^63, so e is -63 and ldexp gives
// 2^63 * 2^-63 = 1.
double ExtendedToDouble(const std::array<uint8_t, 10>& raw) {
    uint64_t mantissa = 0;
    for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | raw[i];
    const int exponent = ((raw[9] & 0x7F) << 8) | raw[8];
    const bool negative = (raw[9] & 0x80) != 0;
    double v;
    if (exponent == 0x7FFF) {
        // The shift drops the explicit integer bit; a fraction of zero then means infinity, and
        // another fraction NaN.
        v = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::quiet_NaN();
    } else if (mantissa == 0) {
        v = 0;
    } else {
        // The 64-bit mantissa holds the integer bit explicitly; exponent 0
        // (denormals) uses the same scale as exponent 1.
        const int e = (exponent == 0 ? 1 : exponent) - 16383 - 63;
        // The cast rounds the mantissa to 53 bits. ldexp gives infinity above the range of a
        // double, and a denormal or zero below it.
        v = std::ldexp(double(mantissa), e);
    }
    return negative ? -v : v;
}

// Exact for finite values: the exponent bias changes from 1023 to 16383, and the 52 fraction bits
// move up by 11 to end right below integer bit 63. For 1.5, frac is 2^51, so the mantissa is 2^63
// + 2^62 and the exponent 16383. Zero matches no branch and keeps just its sign.
std::array<uint8_t, 10> DoubleToExtended(double value) {
    std::array<uint8_t, 10> raw{};
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    const bool negative = (bits >> 63) != 0;
    const int exp = int((bits >> 52) & 0x7FF);
    const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    uint64_t mantissa = 0;
    int exponent = 0;
    if (exp == 0x7FF) {
        exponent = 0x7FFF;
        mantissa = (uint64_t(1) << 63) | (frac << 11);
    } else if (exp != 0) {
        exponent = exp - 1023 + 16383;
        mantissa = (uint64_t(1) << 63) | (frac << 11);
    } else if (frac != 0) {
        // A double denormal is a normal extended number: shift the fraction
        // until its top bit is the explicit integer bit.
        int shift = 0;
        uint64_t m = frac;
        while (!(m & (uint64_t(1) << 52))) {
            m <<= 1;
            ++shift;
        }
        // The smallest denormal, 2^-1074, has frac 1, so shift is 52 and the exponent 1 - 1023 -
        // 52 + 16383 = 15309.
        exponent = 1 - 1023 - shift + 16383;
        mantissa = m << 11;
    }
    for (int i = 0; i < 8; ++i) raw[i] = uint8_t(mantissa >> (8 * i));
    raw[8] = uint8_t(exponent);
    raw[9] = uint8_t((exponent >> 8) | (negative ? 0x80 : 0));
    return raw;
}

// The writer and the text parser both use this, so they agree on sizes: -128 and 127 give Int8,
// 128 gives Int16.
FormValue MakeInteger(int64_t value) {
    FormValue v;
    v.integer = value;
    if (value >= INT8_MIN && value <= INT8_MAX)
        v.kind = ValueKind::Int8;
    else if (value >= INT16_MIN && value <= INT16_MAX)
        v.kind = ValueKind::Int16;
    else if (value >= INT32_MIN && value <= INT32_MAX)
        v.kind = ValueKind::Int32;
    else
        v.kind = ValueKind::Int64;
    return v;
}

FormValue MakeExtended(double value) { return MakeExtendedRaw(DoubleToExtended(value)); }

FormValue MakeExtendedRaw(const std::array<uint8_t, 10>& raw) {
    FormValue v;
    v.kind = ValueKind::Extended;
    v.extended = raw;
    v.real = ExtendedToDouble(raw);
    return v;
}

}  // namespace qiv::ui
