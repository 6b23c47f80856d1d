// Binary component streams (dialog files): reader and writer of the
// "TPF0" format, little-endian throughout.
//
// Layout: the signature, then one component. A component is an optional
// prefix byte 0xF0 | flags (1 inherited, 2 child position, 4 inline; with
// the child-position flag an integer value follows), the class name and the
// component name as short strings (length byte + UTF-8), its properties
// (name as short string + value) up to an empty name, and its children up
// to a 0 byte.
// Portable: includes no OS header.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "ui/form_tree.h"

namespace qiv::ui {

// A component stream that is truncated, malformed or hostile. Offset() is
// the byte position at which reading stopped.
class EReadError : public EInOutError {
public:
    EReadError(TextView what, size_t offset);
    size_t Offset() const noexcept { return offset_; }
    const char16_t* ClassName() const noexcept override { return u"EReadError"; }

private:
    size_t offset_;
};

// 8-bit strings (vaString, vaLString and the texts of old tree-node records)
// are in the ANSI code page of the program that wrote the file. The Win32
// side passes a decoder over the system code page; the portable default is
// Windows-1252.
using AnsiDecoder = std::function<Text(std::string_view)>;
using AnsiEncoder = std::function<std::string(TextView)>;

Text DecodeWindows1252(std::string_view bytes);
// Characters without a Windows-1252 byte become '?'.
std::string EncodeWindows1252(TextView text);

inline constexpr std::string_view kFormSignature = "TPF0";
// Deepest nesting of components, lists and collections accepted.
inline constexpr int kMaxFormNesting = 128;

// Reads the root component; bytes after it are left unread, as the
// library's reader leaves them.
FormNode ReadFormStream(std::span<const uint8_t> bytes,
                        const AnsiDecoder& decode = DecodeWindows1252);

// Writes `root` as a component stream. Encodings follow the reader's
// library: an integer takes the smallest of Int8, Int16, Int32 and Int64
// that holds it whatever kind it carries; an 8-bit string is String up to
// 255 bytes and LString beyond; an Extended value is written from its raw
// bytes, or from `real` when the raw bytes are all zero.
std::vector<uint8_t> WriteFormStream(const FormNode& root,
                                     const AnsiEncoder& encode = EncodeWindows1252);

// The 80-bit x87 extended format.
double ExtendedToDouble(const std::array<uint8_t, 10>& raw);
std::array<uint8_t, 10> DoubleToExtended(double value);

// Value builders for code that makes trees (the text compiler, tests).
FormValue MakeInteger(int64_t value);  // kind chosen as the writer would
FormValue MakeExtended(double value);
FormValue MakeExtendedRaw(const std::array<uint8_t, 10>& raw);

}  // namespace qiv::ui
