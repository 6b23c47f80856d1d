// The edit mask of a masked edit, as a page author writes it in EditMask:
// three fields separated by ";": the mask characters, the save-literals
// flag ("0" drops the literals from the returned text; anything else, or
// no field, keeps them) and the blank character shown in empty positions
// (default "_").
//
// Mask characters, each standing for one position of the text:
//   L letter (required)        l letter (optional)
//   A letter or digit (req.)   a letter or digit (optional)
//   C any character (req.)     c any character (optional)
//   0 digit (required)         9 digit (optional)
//   # digit, "+" or "-" (optional)
//   : / the locale's time and date separators (literals)
//   _ a blank (literal)
//   anything else: a literal; "\" makes the next character a literal.
// Directives, which take no position:
//   >  the following characters are upper-cased, <  lower-cased, <>  left
//      as typed;
//   !  optional characters left empty count as leading blanks: the
//      returned text loses its leading blanks instead of its trailing ones.
//
// The engine keeps the text as the control shows it (EditText: literals,
// and the blank character in every empty position) and answers what the
// keyboard does to it. Portable: includes no OS header.
#pragma once

#include <cstddef>
#include <vector>

#include "core/text.h"

namespace qiv::ui {

class EditMask {
public:
    // `timeSeparator` and `dateSeparator` stand for ":" and "/".
    explicit EditMask(TextView mask, char16_t timeSeparator = u':', char16_t dateSeparator = u'/');

    // A mask with no positions: the control is a plain edit.
    bool Empty() const { return slots_.empty(); }
    size_t Length() const { return slots_.size(); }
    bool SavesLiterals() const { return saveLiterals_; }
    char16_t Blank() const { return blank_; }
    bool IsLiteral(size_t position) const { return position < slots_.size() && slots_[position].kind == Kind::Literal; }

    // Literals and blanks, one character per position.
    Text EditText() const;
    // The text the control returns: empty positions as spaces, the literals
    // only when the mask saves them, then trimmed of the blanks of empty
    // optional positions (trailing ones; leading ones after "!").
    Text ReturnedText() const;
    // A text given to the control (its Text property): its characters fill
    // the input positions in order, a position that refuses one staying
    // empty; with saved literals, a character equal to the literal of its
    // position is taken as that literal.
    void SetText(TextView text);
    // The window's text taken position by position (blanks and spaces are
    // empty positions, literal positions keep their literal).
    void SetEditText(TextView text);

    // What a typed character did.
    enum class Typed {
        Accepted,        // written into an input position
        SkippedLiteral,  // it was the literal at the caret: the caret moved past it
        Refused,         // nothing changed
    };
    struct TypeResult {
        Typed what;
        size_t caret;  // where the caret goes
    };
    // `c` typed with the selection [start, end): the selection is emptied
    // first (unless the character is refused), then the character goes to
    // the first input position at or after `start` (the literals between
    // are skipped); the caret moves past it and past the literals that
    // follow. A character equal to the literal at `start`, or one that
    // position refuses but that equals the next literal, moves the caret
    // past that literal instead.
    TypeResult Type(size_t start, size_t end, char16_t c);
    // Del: the selection emptied; without one, the first input position at
    // or after the caret (literals stay). Returns the new caret.
    size_t Delete(size_t start, size_t end);
    // Backspace: the selection emptied; without one, the last input
    // position before the caret, where the caret goes.
    size_t Backspace(size_t start, size_t end);
    // A paste: the selection emptied, then each character typed in turn
    // from its start; characters a position refuses are dropped. Returns
    // the caret after the last accepted character.
    size_t Paste(size_t start, size_t end, TextView text);

    // The first input position to put the caret on at or after `position`
    // (the length when there is none).
    size_t NextInput(size_t position) const;
    // The first required position left empty, or npos when the text is
    // complete.
    size_t FirstMissing() const;
    bool Valid() const { return FirstMissing() == npos; }

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    enum class Kind { Literal, Letter, Alphanumeric, Any, Digit, DigitOrSign };
    enum class Case { AsTyped, Upper, Lower };
    struct Slot {
        Kind kind;
        bool required;
        Case textCase;
        char16_t literal;
    };

    bool Accepts(const Slot& slot, char16_t c) const;
    char16_t Cased(const Slot& slot, char16_t c) const;
    bool IsEmptyAt(size_t position) const { return text_[position] == 0; }
    void Clear(size_t start, size_t end);
    size_t SkipLiterals(size_t position) const;

    std::vector<Slot> slots_;
    Text text_;  // one character per slot: the literal, the typed character or 0 (empty)
    bool saveLiterals_ = true;
    bool leadingBlanks_ = false;
    char16_t blank_ = u'_';
};

}  // namespace qiv::ui
