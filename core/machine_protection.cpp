/*
 * Carries text through UTF-8, sealing and hexadecimal digits, and back in reverse order. Both
 * directions call through one shared table, so text unseals only with functions that match those
 * that sealed it.
 */
#include "core/machine_protection.h"

namespace qiv {

namespace {

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

}  // namespace

// Filled on the first call and returned by reference, so replacing its functions affects later
// calls.
MachineProtectionFunctions& MachineProtectionSystem() {
    static MachineProtectionFunctions table = PlatformMachineProtection();
    return table;
}

Text ProtectForMachine(const Text& plain) {
    std::string sealed;
    if (!MachineProtectionSystem().Protect(ToUtf8(plain), sealed)) return Text();
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    Text hex;
    hex.reserve(sealed.size() * 2);
    for (const char byte : sealed) {
        // A plain char may be negative from 0x80 up and would index outside kDigits; 0xAF gives 10
        // and 15, hence "AF".
        const auto value = static_cast<unsigned char>(byte);
        hex += kDigits[value >> 4];
        hex += kDigits[value & 15];
    }
    return hex;
}

bool UnprotectForMachine(const Text& protectedText, Text& plain) {
    plain.clear();
    // An even length also keeps the read at i + 1 inside the text.
    if (protectedText.empty() || protectedText.size() % 2 != 0) return false;
    std::string sealed;
    sealed.reserve(protectedText.size() / 2);
    for (size_t i = 0; i < protectedText.size(); i += 2) {
        const int high = HexDigit(protectedText[i]);
        const int low = HexDigit(protectedText[i + 1]);
        if (high < 0 || low < 0) return false;
        sealed += static_cast<char>(high * 16 + low);
    }
    std::string bytes;
    if (!MachineProtectionSystem().Unprotect(sealed, bytes)) return false;
    plain = FromUtf8(bytes);
    return true;
}

}  // namespace qiv
