// The XML statements under WOW64 in the run's 64-bit mode: with the
// file-system redirection off, a file named in system32 is written and read
// in the 64-bit system folder, never in the 32-bit one (syswow64).
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/run_state.h"
#include "core/text.h"
#include "core/variable_access.h"
#include "core/win/platform_mode.h"
#include "core/win/wide.h"
#include "tests/support/executor_runner.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

bool ExistsWithRedirectionOff(const Text& path) {
    const ScopedFsRedirectionOff off(true);
    return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

TEST(XmlStatementsWow64, SixtyFourBitModeReachesTheSystemFolderItself) {
    ASSERT_TRUE(IsWow64());
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    const Text name = u"qiv-xml-" + FromUtf8(std::to_string(std::random_device{}())) + u".xml";
    const Text native = FromW(windows) + u"\\system32\\" + name;
    const Text wow = FromW(windows) + u"\\syswow64\\" + name;
    test::ScopedValue<Text> mode(qiv::Run().PlatformName);
    {
        ExecutorRunner runner("> Set 64 Bit Mode \"FALSE\" \"FALSE\" \"TRUE\"\n"
                              "> Edit XML File \"" + ToUtf8(native) +
                              "\" \"utf-8\" \"0\" \"config\\item\" \"native\" \"\" \"0\" \"FALSE\" \"FALSE\" \"FALSE\"\n"
                              "> Get XML File Settings \"SEEN\" \"" + ToUtf8(native) + "\" \"config\\item\" \"\"\n");
        ASSERT_TRUE(runner.Run());
        EXPECT_TRUE(runner.Boxes().empty());
        EXPECT_EQ(GetVariable(u"SEEN"), u"native");
    }
    EXPECT_TRUE(ExistsWithRedirectionOff(native));
    EXPECT_EQ(::GetFileAttributesW(W(wow)), INVALID_FILE_ATTRIBUTES);
    const ScopedFsRedirectionOff off(true);
    ::DeleteFileW(W(native));
}

}  // namespace
}  // namespace qiv
