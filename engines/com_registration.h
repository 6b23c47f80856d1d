// Self-registration of installed COM servers and type libraries: a type
// library (".TLB") through the system's type-library calls, an executable
// server (".EXE") started with its registration switch, any other file as a
// DLL server through its registration export. And the test that picks the
// registration tool of the right bitness: whether an executable image is
// built for a processor other than 32-bit x86.
// Portable: includes no OS header; the system side is a back-end
// (engines/win/com_registration_win.cpp, engines/com_registration_host.cpp).
#pragma once

#include <string_view>

#include "core/text.h"

namespace qiv {

// Registers (or unregisters) the file by its kind; true on success. Runs on
// any thread: initialises OLE for the calling thread and makes the file's
// folder the current folder while it runs, both put back afterwards.
bool RegisterLibrary(const Text& fileName, bool doRegister);
bool RegisterTypeLibrary(const Text& fileName, bool doRegister);
// Starts the file with " /regserver" (" /unregserver") and does not wait:
// true once the process started.
bool RegisterExeServer(const Text& fileName, bool doRegister);
bool RegisterDllServer(const Text& fileName, bool doRegister);

// True when the file is a PE image whose machine is not i386 (0x14C);
// false for an i386 image and for anything that is no valid image.
bool IsNonX86Executable(const Text& fileName);
// The same test over the file's first bytes: `dosHeader` its first 64
// bytes, `peHeader` the 248 bytes at the offset that the DOS header names.
bool IsNonX86Image(std::string_view dosHeader, std::string_view peHeader);

}  // namespace qiv
