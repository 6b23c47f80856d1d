// The edit mask of masked edits: the shown and the returned text of masks
// with literals, blanks and the save-literals flag, what typed characters,
// deletion, backspace and pasting do, and the required positions.
#include "ui/mask_edit.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace qiv::ui {
namespace {

std::string U8(TextView text) { return ToUtf8(text); }

// A text given to the control: how it shows it and what it returns.
TEST(EditMask, ShownAndReturnedText) {
    struct Case {
        const char16_t* mask;
        const char16_t* text;
        const char16_t* shown;
        const char16_t* returned;
        bool valid;
    };
    const Case cases[] = {
        // Literals kept in the returned text (default and "1").
        {u"(000) 000-0000", u"(555) 123-4567", u"(555) 123-4567", u"(555) 123-4567", true},
        {u"(000) 000-0000;1;_", u"(555) 12", u"(555) 12_-____", u"(555) 12 -    ", false},
        // Literals dropped: the text fills the input positions only.
        {u"(000) 000-0000;0;_", u"5551234567", u"(555) 123-4567", u"5551234567", true},
        {u"(000) 000-0000;0;*", u"555", u"(555) ***-****", u"555       ", false},
        // No text: blanks everywhere.
        {u"00-00;1;_", u"", u"__-__", u"  -  ", false},
        // Optional positions left empty are trimmed at the end...
        {u"9999;0;_", u"12", u"12__", u"12", true},
        // ...or, after "!", at the start (the text is right-aligned).
        {u"!9999;0;_", u"12", u"__12", u"12", true},
        // Letters, alphanumerics, any character: a refused character leaves
        // its position empty.
        {u"LLL;0;_", u"a1b", u"a_b", u"a b", false},
        {u"AAA;0;_", u"a1-", u"a1_", u"a1 ", false},
        {u"CCC;0;_", u"a-!", u"a-!", u"a-!", true},
        {u"ll;0;_", u"x", u"x_", u"x", true},
        {u"###;0;_", u"+-7", u"+-7", u"+-7", true},
        // Case directives: upper, lower, as typed.
        {u">LL<LL<>LL;0;_", u"abCDeF", u"ABcdeF", u"ABcdeF", true},
        // "\" makes a mask character a literal; ":" "/" are the separators.
        {u"\\L0\\0;1;_", u"L50", u"L50", u"L50", true},
        {u"00:00;1;_", u"12:34", u"12:34", u"12:34", true},
        {u"00/00/0000;0;_", u"01022024", u"01/02/2024", u"01022024", true},
        // "_" in the mask is a blank literal.
        {u"00_00;1;_", u"12 34", u"12 34", u"12 34", true},
    };
    for (const Case& c : cases) {
        EditMask mask(c.mask);
        mask.SetText(c.text);
        SCOPED_TRACE(U8(c.mask) + " <- " + U8(c.text));
        EXPECT_EQ(U8(mask.EditText()), U8(c.shown));
        EXPECT_EQ(U8(mask.ReturnedText()), U8(c.returned));
        EXPECT_EQ(mask.Valid(), c.valid);
    }
}

TEST(EditMask, FieldsAndSeparators) {
    const EditMask plain(u"");
    EXPECT_TRUE(plain.Empty());
    const EditMask defaults(u"00");
    EXPECT_TRUE(defaults.SavesLiterals());
    EXPECT_EQ(defaults.Blank(), u'_');
    const EditMask fields(u"00;0;#");
    EXPECT_FALSE(fields.SavesLiterals());
    EXPECT_EQ(fields.Blank(), u'#');
    EXPECT_EQ(fields.Length(), 2u);
    // The locale's separators stand for ":" and "/".
    EditMask local(u"00:00 00/00", u'.', u'-');
    EXPECT_EQ(U8(local.EditText()), "__.__ __-__");
    EXPECT_TRUE(local.IsLiteral(2));
    EXPECT_FALSE(local.IsLiteral(3));
}

// Typing one character after another from an empty mask.
TEST(EditMask, TypedCharacters) {
    using T = EditMask::Typed;
    struct Step {
        size_t caret;
        char16_t c;
        T what;
        size_t caretAfter;
        const char16_t* shown;
    };
    struct Case {
        const char16_t* mask;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {u"(000) 000;1;_",
         {
             {0, u'5', T::Accepted, 2, u"(5__) ___"},  // the leading literal is skipped
             {2, u'x', T::Refused, 2, u"(5__) ___"},
             {2, u'6', T::Accepted, 3, u"(56_) ___"},
             {3, u'7', T::Accepted, 6, u"(567) ___"},  // the caret skips ") "
             {6, u'8', T::Accepted, 7, u"(567) 8__"},
             {9, u'9', T::Refused, 9, u"(567) 8__"},  // past the end
         }},
        {u"00-00;1;_",
         {
             {0, u'1', T::Accepted, 1, u"1_-__"},
             {1, u'-', T::SkippedLiteral, 3, u"1_-__"},  // the next literal typed ahead
             {2, u'-', T::SkippedLiteral, 3, u"1_-__"},
             {3, u':', T::Refused, 3, u"1_-__"},  // no such literal ahead
             {3, u'2', T::Accepted, 4, u"1_-2_"},
         }},
        {u">L<L;0;_",
         {
             {0, u'a', T::Accepted, 1, u"A_"},
             {1, u'B', T::Accepted, 2, u"Ab"},
         }},
    };
    for (const Case& c : cases) {
        EditMask mask(c.mask);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(U8(c.mask) + " at " + std::to_string(s.caret) + " typed " + static_cast<char>(s.c));
            const EditMask::TypeResult r = mask.Type(s.caret, s.caret, s.c);
            EXPECT_EQ(r.what, s.what);
            EXPECT_EQ(r.caret, s.caretAfter);
            EXPECT_EQ(U8(mask.EditText()), U8(s.shown));
        }
    }
}

TEST(EditMask, TypingOverASelectionReplacesIt) {
    EditMask mask(u"0000;0;_");
    mask.SetText(u"1234");
    const EditMask::TypeResult r = mask.Type(1, 3, u'9');
    EXPECT_EQ(r.caret, 2u);
    EXPECT_EQ(U8(mask.EditText()), "19_4");
    // A refused character leaves the selection as it was.
    EXPECT_EQ(mask.Type(0, 4, u'x').what, EditMask::Typed::Refused);
    EXPECT_EQ(U8(mask.EditText()), "19_4");
}

TEST(EditMask, DeleteAndBackspaceKeepTheLiterals) {
    struct Case {
        const char16_t* action;  // "del" or "back"
        size_t start, end;
        size_t caret;
        const char16_t* shown;
    };
    const Case cases[] = {
        {u"del", 0, 0, 0, u"_2-34"},
        {u"del", 2, 2, 2, u"12-_4"},  // on the literal: the next input position
        {u"del", 4, 4, 4, u"12-3_"},
        {u"del", 5, 5, 5, u"12-34"},  // at the end: nothing
        {u"del", 1, 4, 1, u"1_-_4"},  // a selection: its input positions, not the literal
        {u"back", 3, 3, 1, u"1_-34"},  // over the literal to the input before it
        {u"back", 1, 1, 0, u"_2-34"},
        {u"back", 0, 0, 0, u"12-34"},  // at the start: nothing
        {u"back", 0, 5, 0, u"__-__"},
    };
    for (const Case& c : cases) {
        EditMask mask(u"00-00;1;_");
        mask.SetText(u"12-34");
        SCOPED_TRACE(U8(c.action) + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
        const size_t caret = TextView(c.action) == u"del" ? mask.Delete(c.start, c.end) : mask.Backspace(c.start, c.end);
        EXPECT_EQ(caret, c.caret);
        EXPECT_EQ(U8(mask.EditText()), U8(c.shown));
    }
}

TEST(EditMask, PastedTextIsTypedInTurn) {
    struct Case {
        const char16_t* mask;
        size_t start, end;
        const char16_t* pasted;
        size_t caret;
        const char16_t* shown;
        const char16_t* returned;
    };
    const Case cases[] = {
        {u"(000) 000-0000;0;_", 0, 0, u"(555) 123-4567", 14, u"(555) 123-4567", u"5551234567"},
        {u"(000) 000-0000;0;_", 0, 0, u"555.123.4567", 14, u"(555) 123-4567", u"5551234567"},  // dots dropped
        {u"(000) 000-0000;1;_", 6, 14, u"98", 8, u"(___) 98_-____", u"(   ) 98 -    "},
        {u"00;1;_", 0, 0, u"12345", 2, u"12", u"12"},  // what does not fit is dropped
    };
    for (const Case& c : cases) {
        EditMask mask(c.mask);
        SCOPED_TRACE(U8(c.mask) + " <- " + U8(c.pasted));
        EXPECT_EQ(mask.Paste(c.start, c.end, c.pasted), c.caret);
        EXPECT_EQ(U8(mask.EditText()), U8(c.shown));
        EXPECT_EQ(U8(mask.ReturnedText()), U8(c.returned));
    }
}

TEST(EditMask, RequiredPositions) {
    EditMask mask(u"L9l0;0;_");
    EXPECT_EQ(mask.FirstMissing(), 0u);
    mask.SetText(u"a");
    EXPECT_EQ(mask.FirstMissing(), 3u);  // the optional ones may stay empty
    mask.SetText(u"a  5");
    EXPECT_TRUE(mask.Valid());
    EXPECT_EQ(U8(mask.ReturnedText()), "a  5");
}

TEST(EditMask, EditTextReadBackByPosition) {
    EditMask mask(u"(000) 0;0;_");
    mask.SetEditText(u"(1x3) _");  // a refused character is an empty position
    EXPECT_EQ(U8(mask.EditText()), "(1_3) _");
    EXPECT_EQ(U8(mask.ReturnedText()), "1 3 ");
    EXPECT_EQ(mask.NextInput(0), 1u);
    EXPECT_EQ(mask.NextInput(4), 6u);
    EXPECT_EQ(mask.NextInput(7), 7u);
}

}  // namespace
}  // namespace qiv::ui
