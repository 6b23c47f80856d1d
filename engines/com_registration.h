// Self-registration of installed COM servers and type libraries: a type
// library (".TLB") through the system's type-library calls, an executable
// server (".EXE") started with its registration switch, any other file as a
// DLL server through its registration export. And the test that picks the
// registration tool of the right bitness: whether an executable image is
// built for a processor other than 32-bit x86.
// Portable: includes no OS header; the system side is a back-end
// (engines/win/com_registration_win.cpp, engines/com_registration_host.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace qiv {

// Registers (or unregisters) the file by its kind; true on success. Runs on
// any thread: initialises OLE for the calling thread and makes the file's
// folder the current folder while it runs, both put back afterwards.
// Every failure, an exception of a road included, answers false.
bool RegisterLibrary(const Text& fileName, bool doRegister);
// False for a missing file and, when unregistering, for a system without
// UnRegisterTypeLib; a failing type-library call raises EOSError.
bool RegisterTypeLibrary(const Text& fileName, bool doRegister);
// Starts the file, its quoted path followed by " /regserver"
// (" /unregserver"), and does not wait: true once the process started; a
// process that cannot be started raises EOSError.
bool RegisterExeServer(const Text& fileName, bool doRegister);
// Calls DllRegisterServer (DllUnregisterServer) once: true for S_OK; false
// for any other answer, a library that does not load or lacks the export.
bool RegisterDllServer(const Text& fileName, bool doRegister);

// True when the file is a PE image whose machine is not i386 (0x14C);
// false for an i386 image and for anything that is no valid image.
bool IsNonX86Executable(const Text& fileName);
// The same test over the file's first bytes: `dosHeader` its first 64
// bytes, `peHeader` the 248 bytes at the offset that the DOS header names.
bool IsNonX86Image(std::string_view dosHeader, std::string_view peHeader);

// The sizes of the two headers IsNonX86Image reads.
inline constexpr size_t kDosHeaderSize = 64;
inline constexpr size_t kPeHeaderSize = 248;

// The system side of the registration (engines/win/com_registration_win.cpp;
// on the host, engines/com_registration_host.cpp: no COM, every road answers
// false). RegisterLibrary, the roads and IsNonX86Executable go through
// these; tests may replace them.
struct ComRegistrationFunctions {
    // OleInitialize for the calling thread: true when it succeeded (and
    // UninitializeOle is owed).
    std::function<bool()> InitializeOle;
    std::function<void()> UninitializeOle;
    std::function<Text()> CurrentFolder;
    std::function<void(const Text& folder)> SetCurrentFolder;
    // The three roads; each may raise, which RegisterLibrary takes as false.
    std::function<bool(const Text& fileName, bool doRegister)> TypeLibrary;
    std::function<bool(const Text& fileName, bool doRegister)> ExeServer;
    std::function<bool(const Text& fileName, bool doRegister)> DllServer;
    // Up to `count` bytes of the file from `offset`, the file opened for
    // reading with all sharing allowed; fewer when it ends sooner, none
    // when it cannot be read.
    std::function<std::string(const Text& fileName, uint64_t offset, size_t count)> ReadBytes;
};
ComRegistrationFunctions& ComRegistrationSystem();

}  // namespace qiv
