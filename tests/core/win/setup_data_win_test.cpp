// Copying appended data out of a program file (and holding the copy until
// it is read back), and a setup made by the
// setup builder and then signed: the setup data reads back the same, the
// signature after it is copied along and never read.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/errors.h"
#include "core/script_model.h"
#include "core/setup_data.h"
#include "core/stub_size.h"
#include "core/text_file.h"
#include "core/win/appended_data_win.h"
#include "core/win/engine_image.h"
#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

bool Exists(const Text& path) { return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// A Unix path from the test's environment as Wine sees it.
Text WinePath(const char* variable) {
    const char* unix = std::getenv(variable);
    if (!unix) return Text();
    Text out = u"Z:";
    for (const char* c = unix; *c; ++c) out.push_back(*c == '/' ? u'\\' : static_cast<unsigned char>(*c));
    return out;
}

class ScopedModule {
public:
    explicit ScopedModule(const Text& path)
        : module_(::LoadLibraryExW(W(path), nullptr, DONT_RESOLVE_DLL_REFERENCES)) {}
    HMODULE Get() const { return module_.Get(); }

private:
    UniqueModule module_;
};

class AppendedData : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::BuildPath("qivengine.exe");
        target = test::BuildPath("appended_data_test.out");
        ::DeleteFileW(W(target));
    }
    void TearDown() override {
        ::DeleteFileW(W(target));
        if (!withData.empty()) ::DeleteFileW(W(withData));
    }

    Text engine, target, withData;
};

TEST_F(AppendedData, AProgramFileExactlyAsLongAsItsStubGivesFalseAndNoTarget) {
    ScopedModule module(engine);
    ASSERT_NE(module.Get(), nullptr);
    ASSERT_EQ(test::ReadAll(engine).size(), GetStubSize(module.Get()));
    EXPECT_FALSE(CopyAppendedData(engine, target, module.Get(), 0).Valid());
    EXPECT_FALSE(Exists(target));
    // An explicit size at or beyond the end copies nothing either.
    const uint32_t size = static_cast<uint32_t>(test::ReadAll(engine).size());
    for (uint32_t s : {size, size + 1}) {
        EXPECT_FALSE(CopyAppendedData(engine, target, nullptr, s).Valid()) << s;
        EXPECT_FALSE(Exists(target)) << s;
    }
}

TEST_F(AppendedData, CopiesExactlyTheBytesAfterTheStubOrTheGivenSize) {
    const std::string image = test::ReadAll(engine);
    // NUL bytes, CR without LF and no final line end: the copy is binary.
    const std::string appended = std::string("\xEF\xBB\xBF" "data\r\n\0\rtail", 15) + std::string(70000, 'x');
    withData = test::BuildPath("appended_data_test.exe");
    test::WriteAll(withData, image + appended);
    ScopedModule module(withData);
    ASSERT_NE(module.Get(), nullptr);

    const struct {
        const char* what;
        uint32_t size;
        std::string expected;
    } cases[] = {
        {"stub size of the module", 0, appended},
        {"explicit size", static_cast<uint32_t>(image.size() - 10), image.substr(image.size() - 10) + appended},
        {"explicit size inside the data", static_cast<uint32_t>(image.size() + 7), appended.substr(7)},
    };
    for (const auto& c : cases) {
        // A longer old target is overwritten, not kept behind the copy.
        test::WriteAll(target, std::string(200000, 'o'));
        EXPECT_TRUE(CopyAppendedData(withData, target, module.Get(), c.size).Valid()) << c.what;
        EXPECT_EQ(test::ReadAll(target), c.expected) << c.what;
    }
}

TEST_F(AppendedData, AMissingSourceOrAnUncreatableTargetRaises) {
    const Text missing = test::BuildPath("no_such_program.exe");
    EXPECT_THROW(CopyAppendedData(missing, target, nullptr, 1), EInOutError);
    EXPECT_FALSE(Exists(target));

    withData = test::BuildPath("appended_data_test.exe");
    test::WriteAll(withData, test::ReadAll(engine) + "abc");
    ScopedModule module(withData);
    ASSERT_NE(module.Get(), nullptr);
    EXPECT_THROW(CopyAppendedData(withData, test::BuildPath("no_such_folder/out.tmp"), module.Get(), 0), EInOutError);
}

TEST_F(AppendedData, TheCopyCannotBeChangedOrReplacedBeforeItIsReadBack) {
    // While the handle that made the copy lives, nobody can write it,
    // delete it, rename it away or put another file in its place; what is
    // read back through that handle is exactly what was copied.
    const std::string appended = "setup data\r\n" + std::string(5000, 'd');
    withData = test::BuildPath("appended_data_test.exe");
    test::WriteAll(withData, test::ReadAll(engine) + appended);
    ScopedModule module(withData);
    ASSERT_NE(module.Get(), nullptr);
    const Text planted = test::BuildPath("appended_data_test.planted");
    const Text movedAway = test::BuildPath("appended_data_test.moved");
    test::WriteAll(planted, "planted bytes");
    const DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const auto opens = [&](DWORD access) {
        UniqueKernelHandle other(::CreateFileW(W(target), access, everyone, nullptr, OPEN_EXISTING, 0, nullptr));
        return other.Valid();
    };
    const struct {
        const char* name;
        std::function<bool()> attempt;  // true when it worked
    } attempts[] = {
        {"open for writing", [&] { return opens(GENERIC_WRITE); }},
        {"open for deleting", [&] { return opens(DELETE); }},
        {"delete", [&] { return ::DeleteFileW(W(target)) != FALSE; }},
        {"rename away", [&] { return ::MoveFileW(W(target), W(movedAway)) != FALSE; }},
        {"replace", [&] { return ::MoveFileExW(W(planted), W(target), MOVEFILE_REPLACE_EXISTING) != FALSE; }},
    };

    UniqueKernelHandle held = CopyAppendedData(withData, target, module.Get(), 0);
    ASSERT_TRUE(held.Valid());
    for (const auto& a : attempts) EXPECT_FALSE(a.attempt()) << a.name;
    EXPECT_EQ(ReadOpenFile(held.Get()), appended);
    held.Reset();
    EXPECT_EQ(test::ReadAll(target), appended);
    ::DeleteFileW(W(planted));
    ::DeleteFileW(W(movedAway));
}

// ---- A built and signed setup ---------------------------------------------

struct ReadSetup {
    uint32_t stub = 0;
    std::string data;  // every byte after the stub
    ScriptModel model;
};

void ReadSetupFile(const Text& path, const Text& copy, ReadSetup& out) {
    ScopedModule module(path);
    ASSERT_NE(module.Get(), nullptr) << ToUtf8(path);
    out.stub = GetStubSize(module.Get());
    ASSERT_TRUE(CopyAppendedData(path, copy, module.Get(), 0).Valid()) << ToUtf8(path);
    out.data = test::ReadAll(copy);
    ReadAppendedSetupData(copy, out.model);
    ::DeleteFileW(W(copy));
}

std::string Written(const ScriptModel& model) {
    TextWriter writer;
    WriteAppendedSetupData(model, writer);
    return writer.Bytes();
}

// The certificate table entry of a PE32 image: file offset and size.
std::pair<uint32_t, uint32_t> CertificateTable(const std::string& file) {
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(file.at(at + i));
        return v;
    };
    const size_t nt = u32(kNtHeadersOffsetField);
    const size_t entry = nt + 4 + 20 + 96 + 4 * 8;  // data directory 4 of the optional header
    return {u32(entry), u32(entry + 4)};
}

TEST(SignedSetup, ReadsTheSameModelAsTheUnsignedSetupAndNeverTheSignature) {
    const Text folder = WinePath("QIV_SIGNED_SETUP_DIR");
    ASSERT_FALSE(folder.empty()) << "QIV_SIGNED_SETUP_DIR is set by the ctest fixture (scripts/make-signed-setup.sh)";
    const Text unsignedPath = folder + u"\\setup.exe";
    const Text signedPath = folder + u"\\setup-signed.exe";
    const std::string unsignedFile = test::ReadAll(unsignedPath);
    const std::string signedFile = test::ReadAll(signedPath);
    ASSERT_FALSE(unsignedFile.empty());

    // The signature really is there, after the setup data.
    const auto [certOffset, certSize] = CertificateTable(signedFile);
    EXPECT_EQ(CertificateTable(unsignedFile).second, 0u);
    ASSERT_GT(certSize, 0u);
    EXPECT_GE(certOffset, unsignedFile.size());
    EXPECT_EQ(certOffset + certSize, signedFile.size());

    ReadSetup plain, signedSetup;
    ReadSetupFile(unsignedPath, folder + u"\\plain.tmp", plain);
    ReadSetupFile(signedPath, folder + u"\\signed.tmp", signedSetup);
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(signedSetup.stub, plain.stub) << "signing keeps the end of the last section";
    EXPECT_EQ(plain.stub + plain.data.size(), unsignedFile.size());
    // The signed copy holds the same setup data, then the signature.
    ASSERT_GT(signedSetup.data.size(), plain.data.size());
    EXPECT_EQ(signedSetup.data.substr(0, plain.data.size()), plain.data);

    // The builder's data is exactly what the writer makes of the model read
    // from it; the signed setup gives the same model.
    EXPECT_EQ(Written(plain.model), plain.data);
    EXPECT_EQ(Written(signedSetup.model), plain.data);
    EXPECT_EQ(signedSetup.model.InitialTitle, u"Signed Setup Test");
    EXPECT_EQ(signedSetup.model.DefaultLanguageName, u"English");

    // What the description said, as read from the signed setup.
    const ScriptModel& m = signedSetup.model;
    EXPECT_EQ(m.StatementCommands.Lines(),
              (std::vector<Text>{u"Set Variable", u"Comment", u"Install Files", u"Set Variable",
                                 u"Return from Include Script", u"End"}));
    EXPECT_EQ(m.StatementFlags.Lines(), (std::vector<Text>{u"", u"C", u"", u"", u"", u""}));
    EXPECT_EQ(m.StatementParameters[m.StatementParameters.IndexOf(m.StatementGuids[1]) + 1], u"$");
    EXPECT_EQ(m.IncludeReturnInfo.Lines(),
              (std::vector<Text>{u"0*0", u"0*0", u"0*0", u"RESULT*1", u"RESULT*1", u"0*0"}));
    EXPECT_EQ(m.CommandHeaders.Lines(), (std::vector<Text>{u"H1", u"2"}));
    EXPECT_EQ(m.MediaKind, 3);
    EXPECT_EQ(m.NativeProgressTotal, int64_t{4294967296});
    EXPECT_TRUE(m.ShowLanguageDialog);
}

}  // namespace
}  // namespace qiv
