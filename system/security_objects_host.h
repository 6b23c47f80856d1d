// The security store of the host build (system/security_objects_host.cpp):
// named objects with an owner and a DACL, kept in memory, and a small
// account table (the well-known groups, "SYSTEM", the process user
// kHostProcessUser and the user "other"). Object names are compared with
// their letter case; an object never stored answers 2 (not found) to a
// read, and a write to it stores it. A name may be made to refuse reads
// with a code (5: access denied) to stand for an object the user cannot read.
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/text.h"
#include "system/security_objects.h"

namespace qiv {

inline constexpr char16_t kHostProcessUser[] = u"user";
// The SIDs of the host's accounts "user" and "other".
SidBytes HostProcessUserSid();
SidBytes HostOtherUserSid();

// Every object forgotten and every refusal lifted.
void ResetHostSecurity();
void SetHostObjectSecurity(const Text& name, uint32_t objectType, const SecurityReading& security);
// False when no object of that name and type is stored.
bool HostObjectSecurity(const Text& name, uint32_t objectType, SecurityReading& security);
// Reads of the object answer `code` (0 lifts it).
void RefuseHostSecurityReads(const Text& name, uint32_t objectType, uint32_t code);

}  // namespace qiv
