// The dialog runtime's start-up entry points in this build: the runtime is
// prepared once, and registering a dialog honestly fails (no form runtime
// can load a form yet) with a log line naming the dialog and its file.
#include "dialogs/dialog_runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/run_state.h"
#include "core/variable_access.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

Text Utf16Log(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Text text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

TEST(DialogRuntime, InitializeOnceThenRegistrationFailsWithALogLine) {
    const fs::path dir = fs::temp_directory_path() / ("qiv-dialogs-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream(dir / "run.log", std::ios::binary);
    qiv::Run().LogFileName = (dir / "run.log").u16string();
    ClearVariables();

    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    DlgInitialize(u"C:\\Temp\\qiv1");
    EXPECT_EQ(DialogRuntime().DialogFolder, u"C:\\Temp\\qiv1\\");
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"FALSE");
    // A second call changes nothing.
    SetVariable(u"QUAV_IsCancelled", u"TRUE", u"Test");
    DlgInitialize(u"D:\\other");
    EXPECT_EQ(DialogRuntime().DialogFolder, u"C:\\Temp\\qiv1\\");
    EXPECT_EQ(GetVariable(u"QUAV_IsCancelled"), u"TRUE");

    EXPECT_EQ(DlgRegister(u"welcome", u"C:\\Temp\\qiv1\\Welcome.dfm"), -1);
    EXPECT_EQ(DialogRuntime().DialogNames.Count(), 0);
    EXPECT_EQ(Utf16Log(dir / "run.log"), u"Dialog WELCOME not loaded: no form runtime for C:\\Temp\\qiv1\\Welcome.dfm\r\n");

    qiv::Run().LogFileName.clear();
    ClearVariables();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace qiv
