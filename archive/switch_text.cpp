/*
 * Turns the switch text into properties, item by item. SplitItems cuts the text, ParseSwitchText
 * tells "-ssw" from the property switches, and ParseProperty splits a property into name and value
 * and picks its kind. What does not fit raises ArchiveFailure, so a caller never gets a partly
 * filled result.
 */
#include "archive/switch_text.h"

#include <algorithm>
#include <limits>

#include "archive/archive_failure.h"
#include "archive/qiv_lib.h"

namespace qiv {
namespace {

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool SameAsciiNoCase(TextView a, TextView b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::vector<Text> SplitItems(TextView text) {
    std::vector<Text> items;
    Text current;
    bool inItem = false, quoted = false;
    for (char16_t c : text) {
        if (c == u'"') {
            // The quote itself is dropped and may stand inside an item: -m0="a b" gives -m0=a b.
            // Setting inItem makes "" an empty item, which ParseSwitchText then rejects.
            quoted = !quoted;
            inItem = true;
        } else if (IsBlank(c) && !quoted) {
            if (inItem) items.push_back(std::move(current));
            // The string was moved from when an item ended, so it must be cleared before it is
            // filled again.
            current.clear();
            inItem = false;
        } else {
            current.push_back(c);
            inItem = true;
        }
    }
    if (quoted) throw ArchiveFailure(kArchiveErrorSwitches, u"Unclosed quote in the switch text");
    if (inItem) items.push_back(std::move(current));
    return items;
}

// A value of decimal digits only becomes a number, as 7-Zip's own command
// line hands it over; one too large for 64 bits stays text.
bool ParseDecimal(TextView value, uint64_t& out) {
    if (value.empty()) return false;
    uint64_t n = 0;
    for (char16_t c : value) {
        if (c < u'0' || c > u'9') return false;
        const uint64_t digit = c - u'0';
        // Tested before multiplying, so that n cannot wrap: after 1844674407370955161 a digit 5
        // still fits (the largest 64-bit value), a digit 6 does not.
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        n = n * 10 + digit;
    }
    out = n;
    return true;
}

SwitchProperty ParseProperty(TextView body, TextView item) {
    SwitchProperty p;
    const size_t eq = body.find(u'=');
    TextView name = body.substr(0, eq);
    TextView value = eq == TextView::npos ? TextView() : body.substr(eq + 1);
    // The sign counts only without a value: "he+" is a true Boolean named "he", but "he+=on" is a
    // text named "he+".
    if (value.empty() && !name.empty() && (name.back() == u'+' || name.back() == u'-')) {
        p.kind = SwitchProperty::Kind::Boolean;
        p.boolean = name.back() == u'+';
        name.remove_suffix(1);
    } else if (ParseDecimal(value, p.number)) {
        p.kind = SwitchProperty::Kind::Number;
    } else if (!value.empty()) {
        p.kind = SwitchProperty::Kind::Text;
        p.text = Text(value);
    }
    // Tested after the sign is removed, so "-m+" fails here just as "-m" and "-m=5" do.
    if (name.empty()) throw ArchiveFailure(kArchiveErrorSwitches, u"Switch without a property name: " + Text(item));
    p.name = Text(name);
    return p;
}

}  // namespace

SwitchText ParseSwitchText(TextView text) {
    SwitchText result;
    for (const Text& item : SplitItems(text)) {
        if (SameAsciiNoCase(item, u"-ssw")) {
            result.shareForWrite = true;
            continue;
        }
        if (item.size() < 2 || item[0] != u'-' || AsciiLower(item[1]) != u'm')
            throw ArchiveFailure(kArchiveErrorSwitches, u"Unknown switch: " + item);
        SwitchProperty p = ParseProperty(TextView(item).substr(2), item);
        // Compares names without their sign: "-mx=1 -mmt=2 -mX+" leaves mmt, then X as a Boolean.
        std::erase_if(result.properties, [&](const SwitchProperty& q) { return SameAsciiNoCase(q.name, p.name); });
        result.properties.push_back(std::move(p));
    }
    return result;
}

}  // namespace qiv
