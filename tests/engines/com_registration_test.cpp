// Self-registration's portable half: which road a file takes, OLE and the
// current folder put back on every way out, and the executable header test
// over a table of images (in memory and as files).
#include "engines/com_registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// Turns the engine's text into a narrow string for the call log and for failure messages.
std::string Show(TextView t) { return ToUtf8(t); }

// ---- The road by the file's kind --------------------------------------------

// Every call into the system side, in order.
class RecordingSystem {
public:
    RecordingSystem() {
        ComRegistrationFunctions& table = ComRegistrationSystem();
        // The attempt is logged before the answer is given, so "ole on" appears in the log even
        // when the initialisation fails.
        table.InitializeOle = [this] {
            calls.push_back("ole on");
            return oleInitializes;
        };
        table.UninitializeOle = [this] { calls.push_back("ole off"); };
        table.CurrentFolder = [this] { return folder; };
        // Really moves the pretended folder, which lets the road log the folder it ran in.
        table.SetCurrentFolder = [this](const Text& to) {
            calls.push_back("folder " + Show(to));
            folder = to;
        };
        // Builds one entry per road. The returned function reads answer and raises when it is
        // called, so a test can set them after construction.
        const auto road = [this](const char* name) {
            return [this, name](const Text& file, bool doRegister) {
                calls.push_back(std::string(name) + (doRegister ? " register " : " unregister ") + Show(file) +
                                " in " + Show(folder));
                // Comes after the logging, so a road that raises still leaves its line in the log.
                if (raises) throw EOSError(u"System Error.  Code: 2.", 2);
                return answer;
            };
        };
        table.TypeLibrary = road("type library");
        table.ExeServer = road("exe server");
        table.DllServer = road("dll server");
    }

    std::vector<std::string> calls;
    Text folder = u"C:\\start\\";
    bool oleInitializes = true;
    bool answer = true;
    bool raises = false;

private:
    // Although declared last, it is initialised before the constructor body runs, and so takes the
    // table as it was before the entries were replaced.
    test::ScopedValue<ComRegistrationFunctions> saved_{ComRegistrationSystem()};
};

TEST(RegisterLibrary, TheExtensionChoosesTheRoad) {
    struct Case {
        const char16_t* file;
        const char* road;
    };
    // Only the last extension counts, in either case: "types.tlb.bak" and a file merely named
    // "tlb" both fall through to the DLL road, which takes everything that is neither a type
    // library nor an executable.
    const Case cases[] = {
        {u"C:\\app\\types.TLB", "type library"}, {u"C:\\app\\types.tlb", "type library"},
        {u"C:\\app\\server.EXE", "exe server"},  {u"C:\\app\\server.exe", "exe server"},
        {u"C:\\app\\control.OCX", "dll server"}, {u"C:\\app\\library.dll", "dll server"},
        {u"C:\\app\\tlb", "dll server"},         {u"C:\\app\\types.tlb.bak", "dll server"},
    };
    for (const Case& c : cases) {
        for (const bool doRegister : {true, false}) {
            RecordingSystem system;
            EXPECT_TRUE(RegisterLibrary(c.file, doRegister));
            const std::string road = std::string(c.road) + (doRegister ? " register " : " unregister ") +
                                     Show(c.file) + " in C:\\app\\";
            // The road has to run between the two folder changes, in the file's own folder, and
            // OLE encloses the whole.
            EXPECT_EQ(system.calls, (std::vector<std::string>{"ole on", "folder C:\\app\\", road,
                                                               "folder C:\\start\\", "ole off"}))
                << Show(c.file);
        }
    }
}

TEST(RegisterLibrary, FailuresAnswerFalseAndPutOleAndTheFolderBack) {
    struct Case {
        const char* name;
        bool answer;
        bool raises;
    };
    // The second row answers true and raises, so its false result can only come from the
    // exception, which must not leave RegisterLibrary.
    const Case cases[] = {{"the road answers false", false, false}, {"the road raises", true, true}};
    for (const Case& c : cases) {
        RecordingSystem system;
        system.answer = c.answer;
        system.raises = c.raises;
        EXPECT_FALSE(RegisterLibrary(u"C:\\app\\library.dll", true)) << c.name;
        EXPECT_EQ(system.calls, (std::vector<std::string>{"ole on", "folder C:\\app\\",
                                                           "dll server register C:\\app\\library.dll in C:\\app\\",
                                                           "folder C:\\start\\", "ole off"}))
            << c.name;
    }
}

TEST(RegisterLibrary, OleIsUninitialisedOnlyWhenItWasInitialised) {
    RecordingSystem system;
    // A failed initialisation does not stop the registration, which still succeeds. But "ole off"
    // must be missing, since each uninitialise has to match a successful initialise.
    system.oleInitializes = false;
    EXPECT_TRUE(RegisterLibrary(u"C:\\app\\library.dll", false));
    EXPECT_EQ(system.calls, (std::vector<std::string>{"ole on", "folder C:\\app\\",
                                                       "dll server unregister C:\\app\\library.dll in C:\\app\\",
                                                       "folder C:\\start\\"}));
}

// ---- The executable header test ----------------------------------------------

constexpr uint32_t kPeOffset = 0x80;

std::string DosHeader(uint32_t peOffset, const char* magic = "MZ") {
    std::string dos(kDosHeaderSize, '\0');
    dos.replace(0, 2, magic, 2);
    // The PE header's offset is stored at byte 60, lowest byte first: 0x80 becomes 80 00 00 00.
    for (int i = 0; i < 4; ++i) dos[60 + i] = static_cast<char>((peOffset >> (8 * i)) & 0xFF);
    return dos;
}

// The signature contains zero bytes, so it travels as a view with an explicit length; as a plain C
// string it would end after "PE". The machine follows in bytes 4 and 5, lowest first, so 0x8664 is
// stored as 64 86.
std::string PeHeader(uint16_t machine, std::string_view signature = std::string_view("PE\0\0", 4)) {
    std::string pe(kPeHeaderSize, '\0');
    pe.replace(0, 4, signature);
    pe[4] = static_cast<char>(machine & 0xFF);
    pe[5] = static_cast<char>(machine >> 8);
    return pe;
}

struct ImageCase {
    const char* name;
    std::string dos;
    std::string pe;
    bool nonX86;
};

// The damaged headers name the machine 0x8664 and would count as non-x86 if their one defect were
// overlooked. An invalid image answers false, just as an i386 one does. Both the test in memory
// and the one with files use this table.
std::vector<ImageCase> ImageCases() {
    return {
        {"i386", DosHeader(kPeOffset), PeHeader(0x14C), false},
        {"AMD64", DosHeader(kPeOffset), PeHeader(0x8664), true},
        {"ARM64", DosHeader(kPeOffset), PeHeader(0xAA64), true},
        {"no MZ", DosHeader(kPeOffset, "ZM"), PeHeader(0x8664), false},
        {"zero header offset", DosHeader(0), PeHeader(0x8664), false},
        {"short DOS header", DosHeader(kPeOffset).substr(0, kDosHeaderSize - 1), PeHeader(0x8664), false},
        {"short PE header", DosHeader(kPeOffset), PeHeader(0x8664).substr(0, kPeHeaderSize - 1), false},
        {"no PE signature", DosHeader(kPeOffset), PeHeader(0x8664, std::string_view("PX\0\0", 4)), false},
        {"PE without its two zero bytes", DosHeader(kPeOffset), PeHeader(0x8664, std::string_view("PE\0\1", 4)),
         false},
        {"text file", std::string(kDosHeaderSize, 'x'), std::string(kPeHeaderSize, 'y'), false},
    };
}

TEST(IsNonX86Image, OnlyAValidImageOfAnotherMachineIsNonX86) {
    for (const ImageCase& c : ImageCases()) EXPECT_EQ(IsNonX86Image(c.dos, c.pe), c.nonX86) << c.name;
}

class NonX86ExecutableFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random part keeps test processes that run at the same time out of each other's
        // folders.
        folder_ = fs::temp_directory_path() / ("qiv-pe-" + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a file that cannot be deleted does
        // not fail the test.
        fs::remove_all(folder_, ec);
    }
    // A file of `bytes`; its path in the engine's form.
    Text File(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        // The stream is a temporary and is closed at the end of this statement, so the file is
        // complete before its path is handed out. Binary mode keeps the bytes from being
        // translated.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.u16string();
    }
    fs::path folder_;
};

TEST_F(NonX86ExecutableFile, ReadsTheHeadersAtTheOffsetTheFileNames) {
    int n = 0;
    for (const ImageCase& c : ImageCases()) {
        // The PE header sits at the offset the DOS header names, after a gap.
        std::string bytes = c.dos;
        // Pads a full DOS header up to 0x80, where the PE header is then appended. In the row with
        // offset zero it sits there too, but the DOS header does not point to it.
        if (bytes.size() == kDosHeaderSize) bytes.resize(kPeOffset, 'g');
        bytes += c.pe;
        EXPECT_EQ(qiv::IsNonX86Executable(File("image" + std::to_string(++n) + ".exe", bytes)), c.nonX86) << c.name;
    }
    EXPECT_FALSE(qiv::IsNonX86Executable(File("empty.dll", "")));
    EXPECT_FALSE(qiv::IsNonX86Executable(File("text.txt", "This is no program at all, just some text.\r\n")));
    // A file that cannot be opened answers false instead of raising, like one that is empty.
    EXPECT_FALSE(qiv::IsNonX86Executable((folder_ / "missing.exe").u16string()));
}

}  // namespace
}  // namespace qiv
