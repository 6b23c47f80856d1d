// Secrets kept in files of the engine (the saved install parameters)
// protected for the local machine: the protected form is hexadecimal text
// of the sealed bytes, so that it fits one line of a text list. The sealing
// is a replaceable table (core/win/machine_protection_win.cpp:
// CryptProtectData for the local machine; core/machine_protection_host.cpp:
// a reversible stand-in that only tests rely on).
// Portable: includes no OS header.
#pragma once

#include <functional>
#include <string>

#include "core/text.h"

namespace qiv {

struct MachineProtectionFunctions {
    // Seals (unseals) a byte string; false when the system refuses.
    std::function<bool(const std::string& plain, std::string& sealed)> Protect;
    std::function<bool(const std::string& sealed, std::string& plain)> Unprotect;
};
MachineProtectionFunctions& MachineProtectionSystem();
MachineProtectionFunctions PlatformMachineProtection();

// The text (as UTF-8) sealed and written as upper-case hexadecimal; empty
// when the sealing fails, so that the text is never kept in the clear.
Text ProtectForMachine(const Text& plain);
// The reverse; false (and `plain` empty) for text that is not such a form
// or does not unseal on this machine.
bool UnprotectForMachine(const Text& protectedText, Text& plain);

}  // namespace qiv
