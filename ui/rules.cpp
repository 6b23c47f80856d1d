/*
 * Runs a page's dialog rules. The lines of a rules file are packed into one comma text, which
 * EvaluateRules unpacks on each pass, parsing a line, comparing a property's text and assigning
 * another. An assignment can start a further pass through control events, so nested passes share
 * `nesting_` and `cutOff_` to bound the recursion.
 */
#include "ui/rules.h"

#include "core/case_map.h"
#include "core/scope_exit.h"
#include "core/string_list.h"
#include "core/text_file.h"

namespace qiv::ui {
namespace {

// The text before the first `separator` (all of `s` when there is none);
// removes that field and the separator's length from the front of `s`.
Text TakeField(Text& s, TextView separator) {
    const size_t at = s.find(separator);
    Text field = at == Text::npos ? Text{} : s.substr(0, at);
    // Without a separator the field is empty but the cut still happens: "ab" taken at "." leaves
    // "b".
    const size_t drop = field.size() + separator.size();
    s.erase(0, drop < s.size() ? drop : s.size());
    return field;
}

}  // namespace

DialogRule DlgParseRule(TextView line) {
    DialogRule r;
    // The start is clamped because substr throws past the end; a shorter line gives empty fields.
    Text s(line.substr(line.size() < 4 ? line.size() : 4));
    r.notEqual = s.find(u" <> ") != Text::npos;
    const TextView op = r.notEqual ? u" <> " : u" = ";
    // Each call cuts from the front, so the order must follow the grammar. "IF (A.B = 1)  THEN
    // C.D := 2;" gives A, B, 1, C, D and 2.
    r.control = TakeField(s, u".");
    r.prop = TakeField(s, op);
    r.value = TakeField(s, u")  THEN  ");
    r.targetControl = TakeField(s, u".");
    r.targetProp = TakeField(s, u" := ");
    r.newValue = TakeField(s, u";");
    return r;
}

Text RulesTextFromBytes(std::string bytes) {
    TextReader reader(std::move(bytes));
    TStringList lines;
    while (!reader.AtEnd()) lines.Add(reader.ReadLine());
    return lines.CommaText();
}

Text ReadRulesFile(const Text& path) {
    TextReader reader = TextReader::FromFile(path);
    TStringList lines;
    while (!reader.AtEnd()) lines.Add(reader.ReadLine());
    return lines.CommaText();
}

// `owner` is set only on a hit, so callers test the returned pointer first.
const PropertyInfo* DialogRules::Find(TextView control, TextView prop, Component*& owner) const {
    for (const auto& c : page_.Components()) {
        if (!TextEqual(c->Name(), control, true)) continue;
        for (const PropertyInfo* p : c->Properties())
            if (TextEqual(p->path, prop, true)) {
                owner = c.get();
                return p;
            }
    }
    return nullptr;
}

Text DialogRules::GetControlProperty(TextView control, TextView prop) const {
    Component* c = nullptr;
    const PropertyInfo* p = Find(control, prop, c);
    // To a rule, a property that is not found looks the same as one with empty text.
    return p ? c->GetText(*p) : Text{};
}

void DialogRules::SetControlProperty(TextView control, TextView prop, TextView text) {
    Component* c = nullptr;
    if (const PropertyInfo* p = Find(control, prop, c)) c->SetText(*p, text);
}

void DialogRules::ResolveRuleValue(Text& value) const {
    const TextView marker = u"$QUAV$";
    Text r(marker);
    try {
        // Splits at the first dot, so "Edit1.Font.Size" asks Edit1 for "Font.Size".
        const size_t dot = value.find(u'.');
        if (dot != Text::npos) {
            Component* c = nullptr;
            if (const PropertyInfo* p = Find(TextView(value).substr(0, dot), TextView(value).substr(dot + 1), c))
                r = c->GetText(*p);
        }
    } catch (const std::exception&) {
        // A value that cannot be resolved is used as written.
    }
    // The marker means nothing was found, which lets a property's empty text still replace the
    // value.
    if (r != marker) value = std::move(r);
}

void DialogRules::EvaluateRules() {
    if (nesting_ >= kMaxNesting) {
        ++dropped_;
        cutOff_ = true;
        return;
    }
    ++nesting_;
    // Runs on exceptions too, so a failed assignment cannot leave the count raised. Only the
    // outermost pass clears `cutOff_`, after the inner ones have seen it.
    const auto unnest = MakeScopeExit([this] {
        if (--nesting_ == 0) cutOff_ = false;
    });

    TStringList lines;
    lines.SetCommaText(rulesText_);
    for (const Text& line : lines.Lines()) {
        if (cutOff_) break;
        DialogRule rule = DlgParseRule(line);
        ResolveRuleValue(rule.value);
        const Text current = GetControlProperty(rule.control, rule.prop);
        // Comparing with `notEqual` flips the test for " <> ".
        if ((current == rule.value) != rule.notEqual) {
            ResolveRuleValue(rule.newValue);
            SetControlProperty(rule.targetControl, rule.targetProp, rule.newValue);
        }
    }
}

}  // namespace qiv::ui
