// Self-registration: the road a file takes by its extension, with OLE and
// the current folder put back on every way out; and the executable header
// test over the file's first bytes.
#include "engines/com_registration.h"

#include <exception>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/scope_exit.h"

namespace qiv {

namespace {

// The field's four bytes, 60 to 63, are the last of the 64-byte DOS header, so the size test in
// PeHeaderOffset also covers reading it.
constexpr size_t kPeOffsetField = 60;
constexpr uint16_t kMachineI386 = 0x14C;

// Builds the value from the highest byte down: the bytes 4C 01 give 0x01 first, then 0x014C. The
// index is unchecked, so callers must have made sure that `at + width` lies within `bytes`. The
// cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the upper bits.
uint32_t LittleEndian(std::string_view bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The offset of the PE header that a valid DOS header names; 0 when the
// bytes are no such header.
uint32_t PeHeaderOffset(std::string_view dosHeader) {
    if (dosHeader.size() < kDosHeaderSize || dosHeader.substr(0, 2) != "MZ") return 0;
    return LittleEndian(dosHeader, kPeOffsetField, 4);
}

}  // namespace

bool RegisterLibrary(const Text& fileName, bool doRegister) {
    const ComRegistrationFunctions& system = ComRegistrationSystem();
    const bool oleInitialized = system.InitializeOle();
    const auto uninitialize = MakeScopeExit([&] {
        if (oleInitialized) system.UninitializeOle();
    });
    const Text previousFolder = system.CurrentFolder();
    // Scope exits run in reverse order of declaration, so the folder goes back first and OLE is
    // released last, after a return from any road as well as after an exception.
    const auto restoreFolder = MakeScopeExit([&] { system.SetCurrentFolder(previousFolder); });
    try {
        system.SetCurrentFolder(ExtractFilePath(fileName));
        const Text extension = ExtensionOf(fileName);
        if (TextEqual(extension, u"TLB", true)) return system.TypeLibrary(fileName, doRegister);
        if (TextEqual(extension, u"EXE", true)) return system.ExeServer(fileName, doRegister);
        return system.DllServer(fileName, doRegister);
    } catch (const std::exception&) {
        return false;
    }
}

bool RegisterTypeLibrary(const Text& fileName, bool doRegister) {
    return ComRegistrationSystem().TypeLibrary(fileName, doRegister);
}

bool RegisterExeServer(const Text& fileName, bool doRegister) {
    return ComRegistrationSystem().ExeServer(fileName, doRegister);
}

bool RegisterDllServer(const Text& fileName, bool doRegister) {
    return ComRegistrationSystem().DllServer(fileName, doRegister);
}

bool IsNonX86Image(std::string_view dosHeader, std::string_view peHeader) {
    if (PeHeaderOffset(dosHeader) == 0) return false;
    // The length 4 is spelled out because the signature ends in two zero bytes; built from the
    // bare literal, the view would stop after "PE" and never equal four bytes.
    if (peHeader.size() < kPeHeaderSize || peHeader.substr(0, 4) != std::string_view("PE\0\0", 4)) return false;
    // The machine field is the two bytes right after the signature.
    return LittleEndian(peHeader, 4, 2) != kMachineI386;
}

bool IsNonX86Executable(const Text& fileName) {
    try {
        const ComRegistrationFunctions& system = ComRegistrationSystem();
        const std::string dosHeader = system.ReadBytes(fileName, 0, kDosHeaderSize);
        const uint32_t offset = PeHeaderOffset(dosHeader);
        // Stops before the second read when the first bytes name no PE header.
        if (offset == 0) return false;
        return IsNonX86Image(dosHeader, system.ReadBytes(fileName, offset, kPeHeaderSize));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qiv
