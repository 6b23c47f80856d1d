// The built engine: its file ends exactly at its stub size, and without
// appended setup data it refuses to run with exit code 13.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/stub_size.h"
#include "core/win/engine_image.h"
#include "core/win/wide.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

std::vector<uint8_t> ReadWholeFile(const Text& path) {
    std::ifstream in(W(path), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(EngineImage, FileSizeEqualsStubSize) {
    const auto bytes = ReadWholeFile(test::BuildPath("qivengine.exe"));
    ASSERT_GT(bytes.size(), 1024u);
    EXPECT_EQ(StubSizeFromHeaders(bytes.data(), bytes.size()), bytes.size());
}

TEST(EngineImage, LoadedImageGivesTheFileStubSize) {
    // GetStubSize reads the mapped headers; they must agree with the file's.
    const Text path = test::BuildPath("qivengine.exe");
    HMODULE m = ::LoadLibraryExW(W(path), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(m, nullptr);
    const auto bytes = ReadWholeFile(path);
    EXPECT_EQ(GetStubSize(m), bytes.size());
    ::FreeLibrary(m);
}

TEST(EngineImage, WithoutSetupDataExitsWith13) {
    EXPECT_EQ(test::RunAndWait(u"\"" + test::BuildPath("qivengine.exe") + u"\" /s"), 13);
}

TEST(EngineImage, AppendedBytesCountAsSetupData) {
    // A copy with bytes after the stub is no longer "without setup data":
    // the start-up reads them, and bytes that are no setup data end the run
    // with a runtime error instead.
    const Text source = test::BuildPath("qivengine.exe");
    const Text copy = test::BuildPath("engine_with_data.exe");
    ASSERT_TRUE(::CopyFileW(W(source), W(copy), FALSE));
    {
        std::ofstream out(W(copy), std::ios::binary | std::ios::app);
        out << "\xEF\xBB\xBF" << "x\r\n$\r\n";
    }
    EXPECT_EQ(test::RunAndWait(u"\"" + copy + u"\" /s"), 11);
    ::DeleteFileW(W(copy));
}

}  // namespace
}  // namespace qiv
