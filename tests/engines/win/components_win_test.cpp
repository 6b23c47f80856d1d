// The component model's free space on Windows: without a replaced source,
// GetFreeSpace asks the real drive of TARGETDIR.
#include "engines/components.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/variable_access.h"

namespace qiv {
namespace {

TEST(ComponentsWin, FreeSpaceIsTheTargetDrivesFreeBytes) {
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(::GetDiskFreeSpaceExW(L"C:\\", &available, &total, &free));
    // The folder need not exist: its drive answers.
    SetVariable(u"TARGETDIR", u"C:\\no\\such\\product\\", u"Test");
    const int64_t answer = (GetFreeSpace)();  // windows.h has a macro of the name
    DeleteVariable(u"TARGETDIR");

    const int64_t expected = static_cast<int64_t>(available.QuadPart);
    const int64_t tolerance = int64_t{256} << 20;  // other writers on the drive meanwhile
    EXPECT_GT(answer, 0);
    EXPECT_LT(answer > expected ? answer - expected : expected - answer, tolerance);
}

}  // namespace
}  // namespace qiv
