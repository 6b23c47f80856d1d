/*
 * Turns a mask into a row of slots and keeps a text of the same length beside it, where 0 marks an
 * empty input position. The constructor fixes the slots; every later change only fills or empties
 * input positions, so literals never move and characters never shift along. Type, Delete,
 * Backspace and Paste take a selection in either order and return where the caret goes. SetText
 * reads the compact form that ReturnedText produces, while SetEditText reads the
 * position-by-position form that EditText produces.
 */
#include "ui/mask_edit.h"

#include <algorithm>

#include "core/case_map.h"

namespace qiv::ui {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A letter is a character with an upper and a lower case form.
bool IsLetter(char16_t c) {
    const Text one(1, c);
    return UpperCase(one) != LowerCase(one);
}

}  // namespace

// Each slot copies the case directive in force when it is added, so a later directive leaves
// earlier slots alone. The mask ">LL<>-00;0;*" gives two upper-cased letters, a literal "-" and
// two digits, drops literals from the returned text and shows "*" in empty positions.
EditMask::EditMask(TextView mask, char16_t timeSeparator, char16_t dateSeparator) {
    Case textCase = Case::AsTyped;
    size_t i = 0;
    for (; i < mask.size(); ++i) {
        const char16_t c = mask[i];
        if (c == u';') break;
        auto literal = [&](char16_t value) { slots_.push_back({Kind::Literal, false, textCase, value}); };
        auto input = [&](Kind kind, bool required) { slots_.push_back({kind, required, textCase, 0}); };
        switch (c) {
            case u'\\':
                // Taking the next character here keeps it from the ";" test above, so "\;" is a
                // literal semicolon. A backslash that ends the mask adds nothing.
                if (i + 1 < mask.size()) literal(mask[++i]);
                break;
            case u'>':
                textCase = Case::Upper;
                break;
            case u'<':
                // "<>" has to be recognised as a pair, or its ">" would be read on its own and
                // switch to upper case.
                if (i + 1 < mask.size() && mask[i + 1] == u'>') {
                    textCase = Case::AsTyped;
                    ++i;
                } else {
                    textCase = Case::Lower;
                }
                break;
            case u'!': leadingBlanks_ = true; break;
            case u'L': input(Kind::Letter, true); break;
            case u'l': input(Kind::Letter, false); break;
            case u'A': input(Kind::Alphanumeric, true); break;
            case u'a': input(Kind::Alphanumeric, false); break;
            case u'C': input(Kind::Any, true); break;
            case u'c': input(Kind::Any, false); break;
            case u'0': input(Kind::Digit, true); break;
            case u'9': input(Kind::Digit, false); break;
            case u'#': input(Kind::DigitOrSign, false); break;
            case u':': literal(timeSeparator); break;
            case u'/': literal(dateSeparator); break;
            case u'_': literal(u' '); break;
            default: literal(c); break;
        }
    }
    // The save-literals flag, then the blank character.
    if (i < mask.size()) {
        ++i;
        // An empty flag field leaves the default, and the search below then finds the same ";"
        // again, so ";;*" sets only the blank.
        if (i < mask.size() && mask[i] != u';') saveLiterals_ = mask[i] != u'0';
        const size_t next = mask.find(u';', i);
        if (next != TextView::npos && next + 1 < mask.size()) blank_ = mask[next + 1];
    }
    for (const Slot& s : slots_) text_.push_back(s.kind == Kind::Literal ? s.literal : char16_t{0});
}

bool EditMask::Accepts(const Slot& slot, char16_t c) const {
    switch (slot.kind) {
        case Kind::Literal: return false;
        case Kind::Letter: return IsLetter(c);
        case Kind::Alphanumeric: return IsLetter(c) || IsDigit(c);
        case Kind::Any: return c >= u' ';
        case Kind::Digit: return IsDigit(c);
        case Kind::DigitOrSign: return IsDigit(c) || c == u'+' || c == u'-';
    }
    return false;
}

char16_t EditMask::Cased(const Slot& slot, char16_t c) const {
    if (slot.textCase == Case::AsTyped) return c;
    const Text one(1, c);
    const Text cased = slot.textCase == Case::Upper ? UpperCase(one) : LowerCase(one);
    // A mapping that yields more than one character would not fit the slot, so the character is
    // then kept as typed.
    return cased.size() == 1 ? cased[0] : c;
}

Text EditMask::EditText() const {
    Text out = text_;
    for (char16_t& c : out)
        if (c == 0) c = blank_;
    return out;
}

// Being trimmable is recorded per position instead of testing for spaces, so a space typed at a
// "C" position survives. Trimming stops at the first literal, filled position or empty required
// position: "99-99" holding only 12 returns "12-".
Text EditMask::ReturnedText() const {
    struct Unit {
        char16_t c;
        bool trimmable;  // an empty optional position
    };
    std::vector<Unit> units;
    for (size_t p = 0; p < slots_.size(); ++p) {
        const Slot& s = slots_[p];
        if (s.kind == Kind::Literal) {
            if (saveLiterals_) units.push_back({s.literal, false});
        } else if (IsEmptyAt(p)) {
            units.push_back({u' ', !s.required});
        } else {
            units.push_back({text_[p], false});
        }
    }
    size_t first = 0, last = units.size();
    if (leadingBlanks_)
        while (first < last && units[first].trimmable) ++first;
    else
        while (last > first && units[last - 1].trimmable) --last;
    Text out;
    for (size_t k = first; k < last; ++k) out.push_back(units[k].c);
    return out;
}

void EditMask::SetText(TextView given) {
    Text text(given);
    // Leading blanks stand for the optional positions a shorter text leaves
    // empty.
    if (leadingBlanks_) {
        // Counts the characters ReturnedText has before trimming and pads on the left up to that,
        // which undoes its trimming. With "!9990", the text "5" is padded to three spaces and "5",
        // so the digit lands in the last position.
        size_t full = 0;
        for (const Slot& s : slots_) full += s.kind != Kind::Literal || saveLiterals_;
        if (text.size() < full) text.insert(0, full - text.size(), u' ');
    }
    size_t k = 0;
    for (size_t p = 0; p < slots_.size(); ++p) {
        const Slot& s = slots_[p];
        if (s.kind == Kind::Literal) {
            // A literal missing from the text is tolerated: for "00/00", both "12/34" and "1234"
            // fill the same four digits.
            if (saveLiterals_ && k < text.size() && text[k] == s.literal) ++k;
            continue;
        }
        text_[p] = 0;
        if (k >= text.size()) continue;
        // The character is used up even when the position refuses it, so the characters after it
        // keep their places.
        const char16_t c = text[k++];
        if (c != u' ' && Accepts(s, c)) text_[p] = Cased(s, c);
    }
}

void EditMask::SetEditText(TextView text) {
    for (size_t p = 0; p < slots_.size(); ++p) {
        const Slot& s = slots_[p];
        if (s.kind == Kind::Literal) continue;
        const char16_t c = p < text.size() ? text[p] : blank_;
        text_[p] = c != blank_ && c != u' ' && Accepts(s, c) ? Cased(s, c) : char16_t{0};
    }
}

size_t EditMask::SkipLiterals(size_t position) const {
    while (position < slots_.size() && slots_[position].kind == Kind::Literal) ++position;
    return position;
}

size_t EditMask::NextInput(size_t position) const { return SkipLiterals(position); }

void EditMask::Clear(size_t start, size_t end) {
    end = std::min(end, slots_.size());
    for (size_t p = start; p < end; ++p)
        if (slots_[p].kind != Kind::Literal) text_[p] = 0;
}

// The literal at the caret is tried before any input position, so in "+7 000" a 7 typed at
// position 1 steps over the literal instead of becoming the first digit. Acceptance is settled
// before anything is cleared, which is why a refused character leaves the selection intact.
EditMask::TypeResult EditMask::Type(size_t start, size_t end, char16_t c) {
    if (start > end) std::swap(start, end);
    if (start < slots_.size() && slots_[start].kind == Kind::Literal && slots_[start].literal == c) {
        Clear(start, end);
        return {Typed::SkippedLiteral, start + 1};
    }
    const size_t at = SkipLiterals(start);
    if (at >= slots_.size() || !Accepts(slots_[at], c)) {
        // The next literal typed ahead: the caret moves on past it, the
        // positions before it stay as they are.
        size_t literal = at;
        while (literal < slots_.size() && slots_[literal].kind != Kind::Literal) ++literal;
        if (literal < slots_.size() && slots_[literal].literal == c) {
            Clear(start, end);
            return {Typed::SkippedLiteral, literal + 1};
        }
        return {Typed::Refused, start};
    }
    // Clearing must come before the write, since the position written may lie within the
    // selection.
    Clear(start, end);
    text_[at] = Cased(slots_[at], c);
    return {Typed::Accepted, SkipLiterals(at + 1)};
}

size_t EditMask::Delete(size_t start, size_t end) {
    if (start > end) std::swap(start, end);
    if (start != end) {
        Clear(start, end);
        return start;
    }
    const size_t at = SkipLiterals(start);
    // When only literals follow the caret, at equals the length and Clear does nothing.
    Clear(at, at + 1);
    return start;
}

size_t EditMask::Backspace(size_t start, size_t end) {
    if (start > end) std::swap(start, end);
    if (start != end) {
        Clear(start, end);
        return start;
    }
    // Walks back over literals to the nearest input position: in "00/00" with the caret at 3, the
    // digit at 1 is emptied and the caret goes to 1. With only literals before the caret, nothing
    // changes and the caret stays.
    size_t p = std::min(start, slots_.size());
    while (p > 0 && slots_[p - 1].kind == Kind::Literal) --p;
    if (p == 0) return start;
    Clear(p - 1, p);
    return p - 1;
}

// Text with or without the literals ends up the same. In "00/00", typing the 2 of "12/34" already
// carries the caret past the slash to 3, so the pasted "/" is refused there and dropped, and 3 and
// 4 follow as they would from "1234".
size_t EditMask::Paste(size_t start, size_t end, TextView text) {
    if (start > end) std::swap(start, end);
    Clear(start, end);
    size_t caret = start;
    for (char16_t c : text) {
        if (caret >= slots_.size()) break;
        const TypeResult r = Type(caret, caret, c);
        if (r.what != Typed::Refused) caret = r.caret;
    }
    return caret;
}

// Literal slots are never marked required, so only input positions can be reported here.
size_t EditMask::FirstMissing() const {
    for (size_t p = 0; p < slots_.size(); ++p)
        if (slots_[p].required && IsEmptyAt(p)) return p;
    return npos;
}

}  // namespace qiv::ui
