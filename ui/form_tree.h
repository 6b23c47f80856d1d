// The neutral tree of a component stream: what a dialog file holds, before
// any component exists. The stream reader produces it, the writer and the
// text compiler consume it, and the form loader turns it into components.
// Portable: includes no OS header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace qiv::ui {

// Value kinds of a component stream, with their byte codes.
enum class ValueKind : uint8_t {
    Null = 0,
    List = 1,
    Int8 = 2,
    Int16 = 3,
    Int32 = 4,
    Extended = 5,
    String = 6,
    Ident = 7,
    False = 8,
    True = 9,
    Binary = 10,
    Set = 11,
    LString = 12,
    Nil = 13,
    Collection = 14,
    Single = 15,
    Currency = 16,
    Date = 17,
    WString = 18,
    Int64 = 19,
    UTF8String = 20,
    Double = 21,
};

struct FormValue;

struct FormProperty {
    Text name;  // dotted path as streamed, e.g. "Font.Style", "Items.Strings"
    std::vector<FormValue> value;  // exactly one element (vector for the recursive type)

    const FormValue& Value() const { return value.front(); }
    FormValue& Value() { return value.front(); }

    friend bool operator==(const FormProperty&, const FormProperty&) = default;
};

struct CollectionItem {
    std::vector<FormValue> order;  // empty, or one integer value written before the item
    std::vector<FormProperty> properties;

    friend bool operator==(const CollectionItem&, const CollectionItem&) = default;
};

struct FormValue {
    ValueKind kind = ValueKind::Null;
    int64_t integer = 0;  // Int8, Int16, Int32, Int64; Currency as its raw value (units of 1/10000)
    double real = 0;      // Single, Double, Date, Extended (converted)
    std::array<uint8_t, 10> extended{};  // Extended: the raw 80-bit value, kept for exact rewriting
    Text text;            // String, LString (decoded), WString, UTF8String, Ident
    std::vector<uint8_t> bytes;          // Binary
    std::vector<Text> set;               // Set: element identifiers in stream order
    std::vector<FormValue> list;         // List
    std::vector<CollectionItem> items;   // Collection

    // Member-wise: two values are equal when every field is, so a value
    // read from a stream equals the value compiled from its text form.
    friend bool operator==(const FormValue&, const FormValue&) = default;
};

// One component of the stream. Flags follow the 0xF0 prefix byte.
struct FormNode {
    bool inherited = false;   // ffInherited
    bool inlined = false;     // ffInline (a frame)
    std::optional<int32_t> childPosition;  // ffChildPos
    Text className;
    Text name;
    std::vector<FormProperty> properties;  // stream order
    std::vector<FormNode> children;        // stream order

    friend bool operator==(const FormNode&, const FormNode&) = default;
};

}  // namespace qiv::ui
