// The light-mode builder on real files, with the second rename made to fail
// through LightModeBuilderCalls() (..._ViaSeam).
#include "core/win/light_mode_setup_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/win/engine_image.h"
#include "core/win/long_paths_win.h"
#include "tests/core/win/temp_tree.h"

namespace qiv {
namespace {

using test::Exists;
using test::ReadAll;
using test::TempTree;

// Tests run the builder on small files in a temporary tree and then check three names: the file
// itself, its ".nox" copy of the original bytes, and the ".to" file, which must not be left behind
// by a build, whether it worked or failed.
class LightMode : public ::testing::Test {
protected:
    // The call table outlives a test, and a replacement lambda may hold references to that test's
    // locals, so it is put back here, which also happens after a failed ASSERT.
    ~LightMode() override { LightModeBuilderCalls() = SystemLightModeBuilderCalls(); }

    // The expected prefix is read from the running test executable itself, cut to the size
    // GetStubSize reports for its loaded module.
    static std::string ProgramStub() {
        std::string program = ReadAll(GetParamStr(0));
        program.resize(GetStubSize(::GetModuleHandleW(nullptr)));
        return program;
    }

    TempTree tree_;
};

TEST_F(LightMode, TheProgramIsTheStubFollowedByTheFile) {
    const Text file = tree_.File(u"light.exe", "0123456789");
    ASSERT_TRUE(BuildLightModeSetup(file));
    const std::string built = ReadAll(file);
    const std::string stub = ProgramStub();
    // Stub size plus the 10 bytes of "0123456789". This has to be an ASSERT: with a shorter
    // result, substr below could throw.
    ASSERT_EQ(built.size(), GetStubSize(::GetModuleHandleW(nullptr)) + 10);
    EXPECT_TRUE(built.compare(0, stub.size(), stub) == 0);
    EXPECT_EQ(built.substr(stub.size()), "0123456789");
    EXPECT_EQ(ReadAll(file + u".nox"), "0123456789");
    EXPECT_FALSE(Exists(file + u".to"));
}

TEST_F(LightMode, AnExistingNoxFileGivesFalseAndChangesNothing) {
    const Text file = tree_.File(u"light.exe", "0123456789");
    tree_.File(u"light.exe.nox", "earlier");
    EXPECT_FALSE(BuildLightModeSetup(file));
    EXPECT_EQ(ReadAll(file), "0123456789");
    EXPECT_EQ(ReadAll(file + u".nox"), "earlier");
    EXPECT_FALSE(Exists(file + u".to"));
}

TEST_F(LightMode, AFailingSecondRenamePutsTheOriginalBack_ViaSeam) {
    const Text file = tree_.File(u"light.exe", "0123456789");
    int renames = 0;
    // Call 1 really renames, call 2 fails with access denied, and call 3, the undo, reaches the
    // real function again.
    LightModeBuilderCalls().MoveFileW = [&](LPCWSTR existing, LPCWSTR target) {
        if (++renames == 2) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return ::MoveFileW(existing, target);
    };
    EXPECT_FALSE(BuildLightModeSetup(file));
    EXPECT_EQ(renames, 3) << "the first rename is undone";
    EXPECT_EQ(ReadAll(file), "0123456789");
    EXPECT_FALSE(Exists(file + u".nox"));
    EXPECT_FALSE(Exists(file + u".to"));
}

TEST_F(LightMode, FilesThatCannotBeReadOrCreatedGiveFalse) {
    // A missing file: the program made so far is removed again.
    const Text missing = tree_.Path(u"missing.exe");
    EXPECT_FALSE(BuildLightModeSetup(missing));
    EXPECT_FALSE(Exists(missing + u".to"));
    EXPECT_FALSE(Exists(missing + u".nox"));

    // A ".to" file that is there already is not this call's to remove.
    const Text file = tree_.File(u"light.exe", "0123456789");
    // Contents that differ from the program show whether the file was overwritten, not just
    // whether it still exists.
    tree_.File(u"light.exe.to", "someone else's");
    EXPECT_FALSE(BuildLightModeSetup(file));
    EXPECT_EQ(ReadAll(file), "0123456789");
    EXPECT_EQ(ReadAll(file + u".to"), "someone else's");
    EXPECT_FALSE(Exists(file + u".nox"));
}

}  // namespace
}  // namespace qiv
