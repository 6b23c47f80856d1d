// The registration pre-check against the prefix's Windows Installer:
// products it installed per machine and per user, one whose install
// properties were taken away (the registration that advertising leaves;
// Wine's installer cannot advertise), a code it never saw and malformed
// codes. The pre-check finds a registration wherever the installer knows
// the product, and the questions asked through it answer exactly what
// msi.dll answers.
#include "core/win/msi_api_win.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/case_map.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/win/installer_packages.h"

namespace qiv {
namespace {

class InstallerRegistration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"per-machine", "per-user", "advertised"}) {
            packages_.push_back(test::FixturePackage(name));
            ASSERT_EQ(test::InstallQuietly(packages_.back()), 0) << name;
        }
        // The product key stays; without install properties the installer
        // takes the product for advertised.
        UniqueRegKey product;
        ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                  W(u"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\"
                                    u"Products\\" +
                                    PackedProductCode(packages_[2].productCode)),
                                  0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, product.Put()),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegDeleteTreeW(product.Get(), L"InstallProperties"), ERROR_SUCCESS);
    }
    static void TearDownTestSuite() {
        for (const test::InstallerPackage& package : packages_) test::RemoveQuietly(package.productCode);
        packages_.clear();
    }
    static std::vector<test::InstallerPackage> packages_;
};
std::vector<test::InstallerPackage> InstallerRegistration::packages_;

// MsiGetProductInfoW's result and text for the package code.
struct Info {
    UINT result = 0;
    Text value;
    bool operator==(const Info&) const = default;
};
template <class Ask>
Info PackageCode(Ask ask) {
    wchar_t buffer[64] = {};
    DWORD size = 64;
    Info info;
    info.result = ask(L"PackageCode", buffer, &size);
    if (info.result == ERROR_SUCCESS) info.value = FromW(buffer, size);
    return info;
}

TEST_F(InstallerRegistration, ThePreCheckFindsEveryProductTheInstallerKnowsAndAnswersAsTheInstallerDoes) {
    ASSERT_EQ(packages_.size(), 3u);
    const Text machine = packages_[0].productCode;
    const struct {
        const char* what;
        Text code;
        bool registered;
        INT state;
    } cases[] = {
        {"installed per machine", machine, true, 5},
        {"installed per machine, code in lower case", LowerCase(machine), true, 5},
        {"installed per user", packages_[1].productCode, true, 5},
        {"advertised", packages_[2].productCode, true, 1},
        {"never installed", u"{0C0FFEE0-5EED-4000-8000-00000000A11D}", false, -1},
        {"empty", u"", true, -2},
        {"without braces", machine.substr(1, 36), true, -2},
        {"without its closing brace", machine.substr(0, 37), true, -2},
        {"with a blank after it", machine + u" ", true, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InstallerMayKnowProduct(c.code, InstallerRegistry()), c.registered);
        ASSERT_NE(InstallerQueryApi().MsiQueryProductStateW, nullptr);
        EXPECT_EQ(InstallerQueryApi().MsiQueryProductStateW(W(c.code)), c.state) << "the installer's own answer";
        EXPECT_EQ(InstallerProductState(c.code), c.state);
        const Info direct = PackageCode([&](LPCWSTR property, LPWSTR value, LPDWORD size) {
            return InstallerQueryApi().MsiGetProductInfoW(W(c.code), property, value, size);
        });
        const Info checked = PackageCode([&](LPCWSTR property, LPWSTR value, LPDWORD size) {
            return InstallerProductInfo(c.code, property, value, size);
        });
        EXPECT_EQ(checked, direct) << checked.result << " " << ToUtf8(checked.value) << " against " << direct.result
                                   << " " << ToUtf8(direct.value);
    }
    EXPECT_EQ(PackageCode([&](LPCWSTR property, LPWSTR value, LPDWORD size) {
                  return InstallerProductInfo(machine, property, value, size);
              }).value,
              packages_[0].packageCode);
}

}  // namespace
}  // namespace qiv
