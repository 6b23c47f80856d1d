// Whether Windows Installer can know a product at all, answered from the
// registry keys in which it registers the products it installed or
// advertised, so that a run whose product it never registered need not
// load the installer's library to hear "unknown product".
//
// The installer keeps a product under its packed code (the product code's
// hexadecimal digits, the first three groups reversed and every byte of
// the last two with its digits swapped) in these keys, where <installer>
// is Software\Microsoft\Windows\CurrentVersion\Installer:
//   HKLM  Software\Classes\Installer\Products\<packed>           per machine
//   HKCU  Software\Microsoft\Installer\Products\<packed>         per user
//   HKLM  <installer>\Managed\<SID>\Installer\Products\<packed>  per user, managed
//   HKLM  <installer>\UserData\<SID>\Products\<packed>           install properties
// each looked at in the 64-bit and the 32-bit registry view, and under
// every user SID found (not only the current user's).
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <vector>

#include "core/text.h"

namespace qiv {

// The packed form of a product code "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// (hexadecimal digits of either case, kept as they are); empty for any
// other text.
Text PackedProductCode(TextView productCode);

// What a look at a registry key found.
enum class RegistrationKey {
    Missing,     // the key is not there
    Present,     // the key opened
    Unreadable,  // any other failure: the key may be there
};

// The registry as the pre-check reads it; the Win32 back-end opens keys
// for reading in the view asked for (`view64`: the 64-bit view).
struct InstallerRegistryReader {
    std::function<RegistrationKey(bool machine, const Text& path, bool view64)> Open;
    // The names of the subkeys of the key; a failure while listing them
    // answers Unreadable.
    std::function<RegistrationKey(bool machine, const Text& path, bool view64, std::vector<Text>& names)> Subkeys;
};

// False only when the product code is well formed and none of the keys
// above is there (and every look at them succeeded): then the installer
// answers "unknown product" to every question about it. True otherwise.
bool InstallerMayKnowProduct(TextView productCode, const InstallerRegistryReader& registry);

}  // namespace qiv
