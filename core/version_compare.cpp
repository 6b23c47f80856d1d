/*
 * Each text is split into four numbers by taking the leading one off a working copy again and
 * again, and the first unequal pair decides.
 */
#include "core/version_compare.h"

#include <array>

#include "core/number_text.h"

namespace qiv {

int32_t NextVersionNumber(Text& text) {
    if (text.empty()) return 0;
    const size_t dot = text.find(u'.');
    if (dot == Text::npos) {
        const int32_t value = StrToIntDef(text, 0);
        text.clear();
        return value;
    }
    // Converted before the text changes, so that a failure leaves it whole.
    const int32_t value = StrToInt(TextView(text).substr(0, dot));
    text.erase(0, dot + 1);
    return value;
}

namespace {

std::array<int32_t, 4> VersionParts(TextView version) {
    Text rest(version);
    std::array<int32_t, 4> parts{};
    // "1.2" gives 1, 2, 0, 0, because an emptied text keeps answering 0.
    for (int32_t& part : parts) part = NextVersionNumber(rest);
    return parts;
}

}  // namespace

bool IsNewerVersion(TextView a, TextView b) {
    const std::array<int32_t, 4> left = VersionParts(a);
    const std::array<int32_t, 4> right = VersionParts(b);
    for (size_t i = 0; i < left.size(); ++i) {
        // "1.2.10" is newer than "1.2.9": the third pair decides, 10 against 9.
        if (left[i] != right[i]) return left[i] > right[i];
    }
    return false;
}

}  // namespace qiv
