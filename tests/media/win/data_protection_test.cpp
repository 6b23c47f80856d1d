// Secrets protected for the current user through the data-protection entry
// points bound at run time: they come back unchanged, and a blob that is
// not protected data or a missing entry point raises instead of calling
// through an empty entry.
#include "media/win/data_protection.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

TEST(DataProtection, SecretsComeBackUnchanged) {
    const Text secrets[] = {u"a", u"\u00FCber-geheim", u"\U0001F511 key \"quoted\"", Text(600, u'x')};
    for (const Text& secret : secrets) {
        SCOPED_TRACE(ToUtf8(secret));
        const std::string blob = ProtectForCurrentUser(secret);
        const std::string plain(reinterpret_cast<const char*>(secret.data()), secret.size() * sizeof(char16_t));
        EXPECT_EQ(blob.find(plain), std::string::npos) << "the protected form holds the secret as it stands";
        EXPECT_EQ(UnprotectForCurrentUser(blob), secret);
    }
    EXPECT_THROW(UnprotectForCurrentUser("not a protected blob"), EOSError);
}

TEST(DataProtection, MissingEntryPointsRaise) {
    const std::string blob = ProtectForCurrentUser(u"secret");
    test::ScopedValue<DataProtectionFunctions> missing(DataProtectionApi(), DataProtectionFunctions{});
    EXPECT_THROW(ProtectForCurrentUser(u"secret"), EOSError);
    EXPECT_THROW(UnprotectForCurrentUser(blob), EOSError);
}

}  // namespace
}  // namespace qiv
