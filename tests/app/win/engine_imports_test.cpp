// The libraries the built engine imports statically. Windows loads such a
// library before the program's first instruction, so before the process
// hardening narrows the DLL search path; only the libraries it always
// takes from the system folder (the KnownDLLs) are safe there, and a copy
// of any other one planted beside the setup would be loaded instead.
// The import directory is read from the engine file itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

// Listed under the KnownDLLs key of Windows 7 and of Windows 10 and 11 alike
// (the names both lists share).
const std::set<std::string> kKnownDlls = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll",  "gdi32.dll",    "imagehlp.dll",
    "imm32.dll",    "kernel32.dll", "msctf.dll",   "msvcrt.dll",   "normaliz.dll", "nsi.dll",
    "ole32.dll",    "oleaut32.dll", "psapi.dll",   "rpcrt4.dll",   "sechost.dll",  "setupapi.dll",
    "shell32.dll",  "shlwapi.dll",  "user32.dll",  "wldap32.dll",  "ws2_32.dll",
};

// The engine's own archive library, which ships beside it and is meant to
// be loaded from there.
const std::set<std::string> kOwnLibraries = {"qiv.lib"};

// A 32-bit image held as its file bytes, for reading its import directory;
// every read is checked against the file's size.
class PeFile {
public:
    explicit PeFile(std::string file) : file_(std::move(file)) {
        const auto dos = At<IMAGE_DOS_HEADER>(0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
        nt_ = At<IMAGE_NT_HEADERS32>(size_t(dos.e_lfanew));
        if (nt_.Signature != IMAGE_NT_SIGNATURE || nt_.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
            throw std::runtime_error("not a 32-bit PE image");
        sections_ = size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                    nt_.FileHeader.SizeOfOptionalHeader;
    }

    // The names of the imported libraries, lower-cased, in the order of
    // the import directory.
    std::vector<std::string> ImportedLibraries() const {
        if (nt_.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return {};
        const IMAGE_DATA_DIRECTORY imports = nt_.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress == 0) return {};
        std::vector<std::string> out;
        for (size_t at = FileOffset(imports.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto d = At<IMAGE_IMPORT_DESCRIPTOR>(at);
            if (d.Name == 0) break;  // the all-zero entry that ends the directory
            out.push_back(LowerName(FileOffset(d.Name)));
        }
        return out;
    }

private:
    template <class T>
    T At(size_t offset) const {
        if (offset > file_.size() || file_.size() - offset < sizeof(T)) throw std::runtime_error("read past the end");
        T value;
        std::memcpy(&value, file_.data() + offset, sizeof(T));
        return value;
    }

    // The file offset of a relative virtual address, through the section
    // that holds it.
    size_t FileOffset(uint32_t rva) const {
        for (size_t i = 0; i < nt_.FileHeader.NumberOfSections; ++i) {
            const auto s = At<IMAGE_SECTION_HEADER>(sections_ + i * sizeof(IMAGE_SECTION_HEADER));
            const uint32_t size = std::max<uint32_t>(s.Misc.VirtualSize, s.SizeOfRawData);
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size)
                return size_t(s.PointerToRawData) + (rva - s.VirtualAddress);
        }
        throw std::runtime_error("address outside every section");
    }

    std::string LowerName(size_t offset) const {
        std::string name;
        for (char c; (c = At<char>(offset + name.size())) != '\0';)
            name.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        return name;
    }

    std::string file_;
    IMAGE_NT_HEADERS32 nt_{};
    size_t sections_ = 0;  // file offset of the section table
};

TEST(EngineImports, OnlyLibrariesThatWindowsTakesFromTheSystemFolder) {
    const std::string engine = test::ReadAll(test::BuildPath("qivengine.exe"));
    ASSERT_FALSE(engine.empty()) << "no built engine";
    const std::vector<std::string> libraries = PeFile(engine).ImportedLibraries();
    // The engine needs kernel32 and its archive library at start, so a
    // reading without them has missed the directory.
    for (const char* expected : {"kernel32.dll", "qiv.lib"})
        EXPECT_NE(std::find(libraries.begin(), libraries.end(), expected), libraries.end()) << expected;
    for (const std::string& library : libraries)
        EXPECT_TRUE(kKnownDlls.count(library) || kOwnLibraries.count(library))
            << library << " is imported statically but is not a KnownDLL: bind it at run time from the system folder";
}

}  // namespace
}  // namespace qiv
