// Dialog rules: one line per rule, "when this control property has (or has
// not) this value, set that control property to that value", read from the
// rules file beside a dialog file and evaluated against the page's
// components through the published-property interface.
//
// Line grammar, after four lead-in characters that are skipped unread:
//   Control "." Prop (" = " | " <> ") Value ")  THEN  "
//   TargetControl "." TargetProp " := " NewValue ";" (rest ignored)
// Portable: includes no OS header.
#pragma once

#include <string>

#include "ui/component.h"

namespace qiv::ui {

struct DialogRule {
    bool notEqual = false;
    Text control, prop, value;
    Text targetControl, targetProp, newValue;
};

// Never fails: a missing separator gives an empty field, and the number of
// characters removed is still the field's length plus the separator's.
DialogRule DlgParseRule(TextView line);

// The rules file's lines (UTF-8, a byte-order mark skipped, lines ended by
// CR LF, LF or CR) as one comma text.
Text RulesTextFromBytes(std::string bytes);
// The same from a file; a missing or unreadable file raises EFileStreamError.
Text ReadRulesFile(const Text& path);

// The rules of one page: its form and components, and its rules text.
class DialogRules {
public:
    // Deepest nesting of EvaluateRules passes. A pass started from inside
    // that many running passes (assignments whose control events run the
    // rules again) is dropped and the running passes stop after their
    // current rule, so rules that keep re-triggering each other end, and
    // in time linear in the limit.
    static constexpr int kMaxNesting = 16;

    explicit DialogRules(Form& page) : page_(page) {}

    const Text& RulesText() const { return rulesText_; }
    void SetRulesText(Text commaText) { rulesText_ = std::move(commaText); }

    // Every rule once, in order; each sees what the rules before it left.
    // An assignment the property cannot take raises and ends the pass.
    void EvaluateRules();

    // A value "Control.Property" naming an existing component's property
    // becomes that property's text; any other value stays as written.
    void ResolveRuleValue(Text& value) const;

    // The first component of that name (ignoring case) that has the
    // property (ignoring case), in component order; empty when none has it.
    Text GetControlProperty(TextView control, TextView prop) const;
    // The same search; the found property is written from `text` when that
    // differs from its current text. Nothing happens when none is found.
    void SetControlProperty(TextView control, TextView prop, TextView text);

    int Nesting() const { return nesting_; }
    int DroppedPasses() const { return dropped_; }

private:
    const PropertyInfo* Find(TextView control, TextView prop, Component*& owner) const;

    Form& page_;
    Text rulesText_;
    int nesting_ = 0;
    int dropped_ = 0;
    bool cutOff_ = false;  // the nesting limit was reached: unwind every running pass
};

}  // namespace qiv::ui
