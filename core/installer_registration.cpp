/*
 * Packs a product code and probes the registry for keys that end in the packed text. The search
 * leans towards true: a code that cannot be packed, a key that opens or a key that cannot be read
 * ends it at once. False is reached only after each product key probed was Missing in both views.
 */
#include "core/installer_registration.h"

#include <utility>

#include "core/number_text.h"

namespace qiv {

namespace {

// The places of the braces, dashes and digits of a product code.
constexpr size_t kCodeLength = 38;
bool IsDashPosition(size_t i) { return i == 9 || i == 14 || i == 19 || i == 24; }

const char16_t kManagedRoot[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\Managed";
const char16_t kUserDataRoot[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData";

}  // namespace

Text PackedProductCode(TextView productCode) {
    // The length test comes first, so front and back are never called on empty text.
    if (productCode.size() != kCodeLength || productCode.front() != u'{' || productCode.back() != u'}') return {};
    for (size_t i = 1; i + 1 < kCodeLength; ++i) {
        if (IsDashPosition(i) ? productCode[i] != u'-' : HexDigitValue(productCode[i]) < 0) return {};
    }
    Text packed;
    packed.reserve(32);
    // The first three groups reversed whole.
    for (auto [first, length] : {std::pair<size_t, size_t>{1, 8}, {10, 4}, {15, 4}})
        for (size_t i = length; i-- > 0;) packed += productCode[first + i];
    // The last two groups byte by byte, each byte's two digits swapped.
    for (size_t i = 20; i + 1 < kCodeLength; i += 2) {
        // Position 24 is the one dash this loop meets; skipping it keeps the pairs aligned, and
        // the last pair is 35 and 36. Digits "1A2B" become "A1B2".
        if (IsDashPosition(i)) ++i;
        packed += productCode[i + 1];
        packed += productCode[i];
    }
    return packed;
}

bool InstallerMayKnowProduct(TextView productCode, const InstallerRegistryReader& registry) {
    const Text packed = PackedProductCode(productCode);
    if (packed.empty()) return true;
    for (bool view64 : {true, false}) {
        auto found = [&](bool machine, const Text& path) {
            // Unreadable counts as found, because only a certain absence may lead to false.
            return registry.Open(machine, path, view64) != RegistrationKey::Missing;
        };
        if (found(true, u"Software\\Classes\\Installer\\Products\\" + packed)) return true;
        if (found(false, u"Software\\Microsoft\\Installer\\Products\\" + packed)) return true;
        // Under every user SID: <root>\<SID><below>\<packed>.
        for (auto [root, below] : {std::pair<TextView, TextView>{kManagedRoot, u"\\Installer\\Products\\"},
                                   {kUserDataRoot, u"\\Products\\"}}) {
            std::vector<Text> users;
            const RegistrationKey listed = registry.Subkeys(true, Text(root), view64, users);
            // An incomplete list could hide a user who has the product.
            if (listed == RegistrationKey::Unreadable) return true;
            for (const Text& user : users)
                if (found(true, Text(root) + u"\\" + user + Text(below) + packed)) return true;
        }
    }
    return false;
}

}  // namespace qiv
