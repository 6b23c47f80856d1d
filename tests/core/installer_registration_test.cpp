/*
 * Checks how a product code is turned into its packed registry form and how registry keys decide
 * whether the installer may know that product. An in-memory registry supplies two callbacks, one
 * that looks at a key and one that lists subkeys, and it logs each key looked at. The decision
 * leans towards yes: a matching key or a failed look gives true, and false needs a search that
 * found neither. A malformed code is answered before the registry is consulted.
 */
#include "core/installer_registration.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace qiv {
namespace {

// The first three groups are reversed as a whole, so A1234567 becomes 7654321A and 89AB becomes
// BA98. In the last two groups the digits swap in pairs: 0123 becomes 1032, and 456789ABCDE1
// becomes 547698BADC1E. Letters keep their case.
TEST(PackedProductCode, ReversesTheFirstGroupsAndSwapsTheDigitsOfEveryLaterByte) {
    const struct {
        Text code;
        Text packed;
    } cases[] = {
        {u"{A1234567-89AB-CDEF-0123-456789ABCDE1}", u"7654321ABA98FEDC1032547698BADC1E"},
        {u"{a1234567-89ab-cdef-0123-456789abcde1}", u"7654321aba98fedc1032547698badc1e"},
        {u"{00000000-0000-0000-0000-000000000000}", u"00000000000000000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(PackedProductCode(c.code), c.packed) << ToUtf8(c.code);
}

TEST(PackedProductCode, AnythingButABracedCodeHasNoPackedForm) {
    // The rows break one part of the form at a time: braces, overall length, hexadecimal digits,
    // and the kind and position of the hyphens. Text before or after the braces is refused too,
    // and an empty result stands for no packed form.
    for (const Text code : {u"", u"A1234567-89AB-CDEF-0123-456789ABCDE1", u"{A1234567-89AB-CDEF-0123-456789ABCDE1",
                            u"{A1234567-89AB-CDEF-0123-456789ABCDE1}x", u"{A1234567-89AB-CDEF-0123-456789ABCDEG}",
                            u"{A1234567-89AB-CDEF-0123+456789ABCDE1}", u"{A1234567089AB-CDEF-0123-456789ABCDE1}",
                            u"{A123456-789AB-CDEF-0123-456789ABCDE1}", u"{A1234567-89AB-CDEF-0123-456789ABCDE}",
                            u" {A1234567-89AB-CDEF-0123-456789ABCDE1}"})
        EXPECT_EQ(PackedProductCode(code), u"") << ToUtf8(code);
}

// A registry of keys that are there or that fail to open, per root and view.
struct FakeRegistry {
    using Key = std::tuple<bool, Text, bool>;  // machine, path, 64-bit view
    // A key that is not entered here counts as missing. Parent keys are not implied by their
    // children and need entries of their own.
    std::map<Key, RegistrationKey> keys;
    // Grows with every look, including those that find nothing, so an empty list proves that the
    // registry was left alone.
    std::vector<Key> opened;

    RegistrationKey Look(bool machine, const Text& path, bool view64) {
        opened.emplace_back(machine, path, view64);
        const auto found = keys.find({machine, path, view64});
        return found == keys.end() ? RegistrationKey::Missing : found->second;
    }
    // Both callbacks hold a pointer to this object, so it has to outlive the reader it returns.
    InstallerRegistryReader Reader() {
        return {
            [this](bool machine, const Text& path, bool view64) { return Look(machine, path, view64); },
            [this](bool machine, const Text& path, bool view64, std::vector<Text>& names) {
                const RegistrationKey state = Look(machine, path, view64);
                // Emptied before the state is checked, so a failed listing cannot leave names from
                // an earlier call.
                names.clear();
                if (state != RegistrationKey::Present) return state;
                // The subkeys are the entries one level below.
                for (const auto& [key, entry] : keys) {
                    const auto& [keyMachine, keyPath, keyView] = key;
                    // Skips entries of the other root or view and entries that are not below the
                    // path. The length test demands at least one character after the separator, so
                    // the key itself is not listed among its own subkeys.
                    if (keyMachine != machine || keyView != view64 || keyPath.size() <= path.size() + 1 ||
                        keyPath.compare(0, path.size() + 1, path + u"\\") != 0)
                        continue;
                    const Text rest = keyPath.substr(path.size() + 1);
                    // A further separator means a deeper level. Below UserData, S-1-5-18 is listed
                    // but S-1-5-18\Products\... is not, which is why the cases below enter the
                    // user keys separately.
                    if (rest.find(u'\\') == Text::npos) names.push_back(rest);
                }
                return RegistrationKey::Present;
            },
        };
    }
};

constexpr char16_t kCode[] = u"{A1234567-89AB-CDEF-0123-456789ABCDE1}";
// The packed form of kCode, written out so that the lookup tests do not depend on the conversion
// they use.
constexpr char16_t kPacked[] = u"7654321ABA98FEDC1032547698BADC1E";
const Text kInstaller = u"Software\\Microsoft\\Windows\\CurrentVersion\\Installer";

TEST(InstallerMayKnowProduct, AnyRegistrationKeyInEitherViewOrAnyFailedLookMeansAsk) {
    const Text packed = kPacked;
    const Text managed = kInstaller + u"\\Managed";
    const Text userData = kInstaller + u"\\UserData";
    using Keys = std::map<FakeRegistry::Key, RegistrationKey>;
    constexpr RegistrationKey P = RegistrationKey::Present;
    constexpr RegistrationKey U = RegistrationKey::Unreadable;
    // The per-user lists have to be walked to the end: in the case with another user's install
    // properties, the first user has no such product and only the second one does. Several cases
    // fill only the 32-bit view, so stopping after the 64-bit view would miss them.
    const struct {
        const char* what;
        Keys keys;
        bool mayKnow;
    } cases[] = {
        {"nothing registered", {}, false},
        {"other products only",
         {{{true, u"Software\\Classes\\Installer\\Products\\00000000000000000000000000000000", true}, P},
          {{true, userData, true}, P},
          {{true, userData + u"\\S-1-5-18", true}, P},
          {{true, userData + u"\\S-1-5-18\\Products\\00000000000000000000000000000000", true}, P}},
         false},
        {"per machine, 64-bit view", {{{true, u"Software\\Classes\\Installer\\Products\\" + packed, true}, P}}, true},
        {"per machine, 32-bit view", {{{true, u"Software\\Classes\\Installer\\Products\\" + packed, false}, P}}, true},
        {"per user", {{{false, u"Software\\Microsoft\\Installer\\Products\\" + packed, true}, P}}, true},
        {"per user, 32-bit view", {{{false, u"Software\\Microsoft\\Installer\\Products\\" + packed, false}, P}},
         true},
        {"per user, managed",
         {{{true, managed, true}, P},
          {{true, managed + u"\\S-1-5-21-1-2-3-1001", true}, P},
          {{true, managed + u"\\S-1-5-21-1-2-3-1001\\Installer\\Products\\" + packed, true}, P}},
         true},
        {"install properties of another user only",
         {{{true, userData, false}, P},
          {{true, userData + u"\\S-1-5-18", false}, P},
          {{true, userData + u"\\S-1-5-21-9-9-9-1002", false}, P},
          {{true, userData + u"\\S-1-5-21-9-9-9-1002\\Products\\" + packed, false}, P}},
         true},
        {"a product key that does not open", {{{true, u"Software\\Classes\\Installer\\Products\\" + packed, true}, U}},
         true},
        {"a user list that cannot be read", {{{true, userData, true}, U}}, true},
        {"a managed list that cannot be read", {{{true, managed, false}, U}}, true},
    };
    for (const auto& c : cases) {
        // A new registry for each case keeps the keys of one from answering for the next.
        FakeRegistry registry;
        registry.keys = c.keys;
        EXPECT_EQ(InstallerMayKnowProduct(kCode, registry.Reader()), c.mayKnow) << c.what;
    }
}

// Without a packed form there is no key name to search for, so the answer is true, the same as
// when a look fails.
TEST(InstallerMayKnowProduct, AMalformedCodeIsAlwaysAskedWithoutLookingAtTheRegistry) {
    FakeRegistry registry;
    for (const Text code : {u"", u"{A1234567-89AB-CDEF-0123-456789ABCDE1", u"not a code"})
        EXPECT_TRUE(InstallerMayKnowProduct(code, registry.Reader())) << ToUtf8(code);
    EXPECT_TRUE(registry.opened.empty());
}

}  // namespace
}  // namespace qiv
