// Host back-end of the machine protection (core/machine_protection.h): no
// protection service, only a reversible stand-in for the tests — a marker
// and every byte inverted, so that the clear text never shows in the
// protected form. Not a protection.
#include "core/machine_protection.h"

namespace qiv {

namespace {

constexpr char kMarker[] = "QIVHOST";

std::string Inverted(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
    return out;
}

}  // namespace

MachineProtectionFunctions PlatformMachineProtection() {
    MachineProtectionFunctions table;
    table.Protect = [](const std::string& plain, std::string& sealed) {
        sealed = kMarker + Inverted(plain);
        return true;
    };
    table.Unprotect = [](const std::string& sealed, std::string& plain) {
        const std::string_view marker(kMarker);
        if (sealed.compare(0, marker.size(), marker) != 0) return false;
        plain = Inverted(std::string_view(sealed).substr(marker.size()));
        return true;
    };
    return table;
}

}  // namespace qiv
