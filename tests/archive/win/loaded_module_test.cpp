// The check that a loaded module is the file that was verified, on real
// copies of the build's 7z.dll. A swap of the file between the check and
// the load cannot be staged from outside the binding (the checked file is
// held open, and the window is inside one call), so the check itself is
// called here with the identity of another file, as such a swap would
// leave it.
#include "archive/win/loaded_module_win.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/archive/win/archive_test_support.h"

namespace qiv::test {
namespace {

std::optional<FileIdentity> IdentityOfPath(const Text& path) {
    UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return std::nullopt;
    return IdentityOf(file.Get());
}

TEST(LoadedModule, IsTheCheckedFileOnlyWhenVolumeAndFileIndexMatch) {
    ASSERT_FALSE(FixturePath(Text()).empty()) << "QIV_ARCHIVE_FIXTURES is set by the ctest fixture";
    const std::string carried = ReadBytes(WinePathOf("QIV_SEVEN_ZIP_DLL"));
    ASSERT_GT(carried.size(), 100000u);
    const Text folder = NewWorkFolder(u"identity");
    WriteBytes(folder + u"\\loaded.dll", carried);
    WriteBytes(folder + u"\\other.dll", carried);
    UniqueModule module(::LoadLibraryExW(W(folder + u"\\loaded.dll"), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    ASSERT_TRUE(module);
    const std::optional<FileIdentity> loaded = IdentityOfPath(folder + u"\\loaded.dll");
    const std::optional<FileIdentity> other = IdentityOfPath(folder + u"\\other.dll");
    ASSERT_TRUE(loaded && other);
    ASSERT_FALSE(*loaded == *other) << "two files have two identities";

    FileIdentity otherVolume = *loaded;
    otherVolume.volume ^= 1;
    FileIdentity otherIndexHigh = *loaded;
    otherIndexHigh.indexHigh ^= 1;
    FileIdentity otherIndexLow = *loaded;
    otherIndexLow.indexLow ^= 1;
    const struct {
        const char* what;
        FileIdentity checked;
        bool same;
    } cases[] = {
        {"the file it was loaded from", *loaded, true},
        {"another file of the same bytes", *other, false},
        {"the same index on another volume", otherVolume, false},
        {"another high index", otherIndexHigh, false},
        {"another low index", otherIndexLow, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsModuleOfFile(module.Get(), c.checked), c.same) << c.what;
}

}  // namespace
}  // namespace qiv::test
