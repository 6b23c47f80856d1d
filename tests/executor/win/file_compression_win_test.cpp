// The compression functions on the real file system: Wine supports none of
// the compression controls (they fail with ERROR_NOT_SUPPORTED), so every
// mode answers failure on a real file and folder and leaves them as they
// were; before Windows 8 nothing counts as WOF-backed. The statement runs
// through its worker and the run goes on.
#include "executor/file_compression.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/variable_access.h"
#include "core/win/platform_facts.h"
#include "core/win/wide.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/version_facts.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

TEST(FileCompressionSystem, EveryModeFailsQuietlyWhereTheControlsAreNotSupported) {
    const Text folder = test::TempFolder() + u"compress\\";
    ::CreateDirectoryW(W(folder), nullptr);
    const Text file = folder + u"data.bin";
    test::WriteAll(file, "some data to compress");
    for (const DWORD minor : {1u, 2u}) {
        SCOPED_TRACE(minor == 2 ? "Windows 8" : "Windows 7");
        ScopedFacts facts(test::FactsWithVersion(6, minor));
        int mode = -9;
        EXPECT_FALSE(GetFileCompression(file, mode, true));
        EXPECT_FALSE(GetFileCompression(file, mode, false));
        EXPECT_EQ(mode, -9);
        for (const int m : {kCompressionOff, kCompressionNtfs, kCompressionXpress4k, kCompressionLzx}) {
            EXPECT_FALSE(SetFileCompression(true, file, m)) << m;
            EXPECT_FALSE(SetFileCompression(true, folder, m)) << m;
        }
    }
    EXPECT_EQ(test::ReadAll(file), "some data to compress");
    EXPECT_EQ(::GetFileAttributesW(W(file)) & FILE_ATTRIBUTE_COMPRESSED, 0u);

    test::ScopedValue<bool> silent(qiv::Run().SilentMode, true);
    test::OneStatement statement(u"Set File Compression", {file, u"", u"", u"FALSE", u"TRUE"});
    EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
    EXPECT_EQ(test::ReadAll(file), "some data to compress");
    test::DeleteTree(folder);
}

}  // namespace
}  // namespace qiv
