// Published-property descriptions of the form runtime and the text forms
// in which properties are read and written by name (the forms that rules
// files compare and assign):
//   integers      decimal; "$" or "0x" hexadecimal accepted on write
//   Booleans      "True" / "False" (any case on write)
//   enumerations  the identifier as declared ("bsDialog", "taCenter")
//   identified integers (colours, cursors, charsets): the identifier where
//                 one exists, else the number ("$00BBGGRR" for colours)
//   sets          "[akLeft,akTop]", "[]" when empty
//   characters    the character itself for codes 33..127, else "#" and the
//                 decimal code ("#0", "#32")
//   objects       "(TFont)"; not writable as text
//   component references: the referenced component's name, empty for none
//   events        the name of the handler method, empty for none
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/errors.h"
#include "core/text.h"

namespace qiv::ui {

// A value the property cannot take, a property that does not exist, a
// property that cannot be written as text.
class EPropertyError : public Exception {
public:
    using Exception::Exception;
    const char16_t* ClassName() const noexcept override { return u"EPropertyError"; }
};

// A class name that no registered class has.
class EClassNotFound : public Exception {
public:
    using Exception::Exception;
    const char16_t* ClassName() const noexcept override { return u"EClassNotFound"; }
};

enum class PropType : uint8_t {
    Integer,       // 32-bit signed
    Boolean,
    Enum,          // ordinal of `enumType`
    IdentInt,      // integer with identifiers (`idents`): colours, cursors, charsets
    Set,           // bit mask over the elements of `enumType`
    Char,          // one UTF-16 unit
    String,
    Object,        // owned sub-object with properties of its own (`objectType`)
    ComponentRef,  // another component of the form, of class `refClass` or a descendant
    Event,         // handler method name plus a callable bound at run time
    Strings,       // string list (the "Strings" of Items / Lines)
    Collection,    // items with properties of their own (`objectType` describes one item)
    Binary,        // opaque bytes kept for the decoders (Picture.Data, Glyph.Data ...)
    Stored,        // written by newer authoring tools, read by nothing: kept as streamed
};

struct EnumType {
    Text name;                       // "TAlign"
    std::vector<Text> identifiers;   // in ordinal order
};

struct IdentEntry {
    int32_t value;
    Text identifier;
};

// Integers with identifiers. Reading gives the first identifier of the
// value in table order, else the number in the type's number form.
struct IdentIntType {
    Text name;
    std::vector<IdentEntry> entries;
    bool hexNumbers = false;  // "$" followed by 8 hex digits (colours)
};

struct ObjectType;

struct PropertyDef {
    Text name;
    PropType type = PropType::Integer;
    const EnumType* enumType = nullptr;
    const IdentIntType* idents = nullptr;
    const ObjectType* objectType = nullptr;
    Text refClass;                   // ComponentRef: required class
    int64_t defaultNumber = 0;       // Integer, Boolean, Enum, IdentInt, Set, Char
    Text defaultText;                // String
};

// The class of an owned sub-object (TFont, TPen, TGlassFrame ...) or of a
// collection item. An open object accepts any sub-property name as Stored
// (Touch.*, Margins-like groups the runtime never reads).
struct ObjectType {
    Text className;
    std::vector<PropertyDef> properties;
    bool open = false;
};

// Shared types.
const EnumType& BooleanType();
const IdentIntType& ColorType();
const IdentIntType& CursorType();
const IdentIntType& CharsetType();

// Colours: the identifier, else "$" and 8 upper-case hex digits of the
// 32-bit value. Writing accepts an identifier (ignoring case) or a number.
Text ColorToText(int32_t color);
int32_t TextToColor(TextView text);  // raises EConvertError for a bad number

// Text forms of the value kinds. The parsers raise EPropertyError for a
// value outside the type (EConvertError for a malformed number).
Text IdentIntToText(const IdentIntType& type, int32_t value);
int32_t TextToIdentInt(const IdentIntType& type, TextView text);
Text EnumToText(const EnumType& type, int64_t ordinal);
int64_t TextToEnum(const EnumType& type, TextView text);
Text SetToText(const EnumType& type, uint64_t bits);
uint64_t TextToSet(const EnumType& type, TextView text);
uint64_t SetFromIdentifiers(const EnumType& type, std::span<const Text> identifiers);
Text CharToText(char16_t c);
char16_t TextToChar(TextView text);
int32_t TextToInteger(TextView text);

}  // namespace qiv::ui
