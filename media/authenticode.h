// The Authenticode signature embedded in a file: whether it verifies at all
// (IsFileSigned), and who signed it (GetFileSigner, IsFileSignedBy). Every
// failure, a missing or locked file included, is the answer false; nothing
// is raised and nothing is reported.
//
// The Win32 back-end is media/win/authenticode_win.cpp (wintrust, imagehlp
// and crypt32 bound from the system folder); the host has no Authenticode
// and answers false to all three (media/authenticode_host.cpp).
// Portable: includes no OS header.
#pragma once

#include "core/text.h"

namespace qiv {

// WinVerifyTrust with the generic verify action on the file, no user
// interface, revocation checked over the whole chain: true exactly when it
// answers 0. The only one of the three that looks at trust and revocation.
bool IsFileSigned(const Text& fileName);

// The simple display name of the signer of the file's one certificate
// entry, once the PKCS #7 message in that entry verifies. False (the name
// untouched) when the file does not open, holds no entry or more than one,
// or the signature does not verify.
bool GetFileSigner(const Text& fileName, Text& signerName);

// GetFileSigner's name equals `signerName` exactly (letter case counts).
// Trust and revocation are not checked: callers that need them ask
// IsFileSigned first.
bool IsFileSignedBy(const Text& fileName, const Text& signerName);

}  // namespace qiv
