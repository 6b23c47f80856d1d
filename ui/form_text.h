// The text form of component streams, compiled to the tree and to the
// binary form:
//
//   object Form1: TForm1            (or "inherited", "inline"; the name and
//     Caption = 'Hello'#13#10 +      its colon may be left out; "[n]" after
//       'world'                      the class gives the child position)
//     Font.Style = [fsBold]
//     Items.Strings = ('a' 'b')
//     Glyph.Data = {0A0B0C}
//     Panels = <item Width = 50 end item [2] Text = 'x' end>
//     object Button1: TButton
//     end
//   end
//
// Values: integers (decimal, or hexadecimal after "$") in the smallest
// integer kind that holds them; floats as Extended, or with the suffix "s"
// Single, "d" Date and "c" Currency (the number is the currency's raw value
// in units of 1/10000); True, False and nil; other identifiers (dotted
// ones too); strings of quoted parts ('' for a quote) and "#n" / "#$h"
// character codes, joined by juxtaposition or "+": a string with a
// character from U+0080 on is a WString, any other a String (LString beyond
// 255 characters). Keywords and True/False/nil ignore letter case.
// The source is UTF-8. Errors raise EParserError with line and column.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "ui/form_stream.h"
#include "ui/form_tree.h"

namespace qiv::ui {

class EParserError : public EConvertError {
public:
    EParserError(TextView what, size_t line, size_t column);
    size_t Line() const noexcept { return line_; }
    size_t Column() const noexcept { return column_; }
    const char16_t* ClassName() const noexcept override { return u"EParserError"; }

private:
    size_t line_;
    size_t column_;
};

FormNode ParseFormText(std::string_view utf8);

// ParseFormText, then WriteFormStream.
std::vector<uint8_t> CompileFormText(std::string_view utf8, const AnsiEncoder& encode = EncodeWindows1252);

}  // namespace qiv::ui
