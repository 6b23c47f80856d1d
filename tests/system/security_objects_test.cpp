// The portable rules of the security objects: the access masks of every
// object type, registry object names, account names split at the domain,
// SID texts, the binary access-list layout and the rule that rebuilds a
// list for one account.
#include "system/security_objects.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

// The masks are numbers written out for each type, since allowing and denying the same right can
// differ: write on a file is 0x40000000 allowed but 0x116 denied, and execute on a key has no deny
// mask at all.
TEST(SecurityAccessMask, EveryTypeRightAndDirection) {
    struct Case {
        uint32_t type;
        // Indexed by the right itself, so the order must stay read, write, execute, full.
        uint32_t allow[4];
        uint32_t deny[4];
    };
    const Case cases[] = {
        {kSeFileObject,
         {0x80000000u, 0x40000000u, 0x20000000u, 0x10000000u},
         {0x80000000u, 0x116u, 0x20000000u, 0x10000000u}},
        {kSeRegistryKey, {0x20019u, 0x30006u, 0x20019u, 0xF003Fu}, {0x20019u, 0xD0006u, 0u, 0xF003Fu}},
        {kSeRegistryWow64_64Key, {0x20019u, 0x30006u, 0x20019u, 0xF003Fu}, {0x20019u, 0xD0006u, 0u, 0xF003Fu}},
        {kSeLmShare,
         {0x1200A9u, 0x1301BFu, 0x1200A9u, 0x1F01FFu},
         {0x1200A9u, 0x1301BFu, 0x1200A9u, 0x1F01FFu}},
        {kSeService, {0x80000000u, 0x40000000u, 0x20000000u, 0xF01FFu}, {0x80000000u, 0x2u, 0x170u, 0xF01FFu}},
        {kSePrinter, {0x20008u, 0x20008u, 0x20008u, 0xF000Cu}, {0x20008u, 0x20008u, 0x20008u, 0xF000Cu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        for (int right = kRightRead; right <= kRightFull; ++right) {
            EXPECT_EQ(SecurityAccessMask(c.type, right, false), c.allow[right]) << right;
            EXPECT_EQ(SecurityAccessMask(c.type, right, true), c.deny[right]) << right;
        }
        // The rights run from 0 to 3; the nearest value on either side gives an empty mask rather
        // than an error.
        for (int outside : {-1, 4})
            for (bool deny : {false, true}) EXPECT_EQ(SecurityAccessMask(c.type, outside, deny), 0u) << outside;
    }
    EXPECT_EQ(SecurityAccessMask(0, kRightFull, false), 0u) << "no type";
}

// An element must match as a whole, and its case does not count: "hkey_local_machine" becomes
// "MACHINE", while "HKLMX" stays. Everything around the renamed element is kept, leading
// backslashes included.
TEST(RegistryObjectName, TheFirstRootElementAnywhereIsRenamed) {
    const struct {
        TextView path;
        TextView name;
    } cases[] = {
        {u"HKLM\\SOFTWARE\\X", u"MACHINE\\SOFTWARE\\X"},
        {u"SOFTWARE\\HKCU", u"SOFTWARE\\CURRENT_USER"},
        {u"hkey_local_machine\\Software", u"MACHINE\\Software"},
        {u"HKEY_CURRENT_USER\\A", u"CURRENT_USER\\A"},
        {u"HKEY_USERS\\.DEFAULT", u"USERS\\.DEFAULT"},
        {u"HKEY_CLASSES_ROOT\\.txt", u"CLASSES_ROOT\\.txt"},
        {u"HKEY_CURRENT_CONFIG\\System", u"CURRENT_CONFIG\\System"},
        {u"HKU\\S", u"USERS\\S"},
        {u"HKCR\\CLSID", u"CLASSES_ROOT\\CLSID"},
        {u"HKCC\\X", u"CURRENT_CONFIG\\X"},
        // The table is walked in its order: a long name before any short
        // one, whatever the elements' order; one element only is renamed.
        {u"HKLM\\HKEY_CURRENT_USER", u"HKLM\\CURRENT_USER"},
        {u"HKCU\\HKCU", u"CURRENT_USER\\HKCU"},
        {u"\\\\SERVER\\HKEY_LOCAL_MACHINE\\K", u"\\\\SERVER\\MACHINE\\K"},
        {u"SOFTWARE\\HKLMX", u"SOFTWARE\\HKLMX"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(RegistryObjectName(Text(c.path)), c.name) << ToUtf8(c.path);
}

TEST(SplitAccountName, DomainBeforeTheFirstBackslash) {
    const struct {
        TextView text;
        TextView user;
        TextView domain;
    } cases[] = {
        {u"  root ", u"root", u""},
        {u"VM\\root", u"root", u"VM"},
        {u" VM \\ root", u" root", u" VM "},
        {u"A\\B\\C", u"B\\C", u"A"},
        {u"\\user", u"user", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        // Both start with a text no case expects, so an output that is left unwritten, say for the
        // empty name, shows up as a failure.
        Text user = u"unset";
        Text domain = u"unset";
        SplitAccountName(Text(c.text), user, domain);
        EXPECT_EQ(user, c.user) << ToUtf8(c.text);
        EXPECT_EQ(domain, c.domain) << ToUtf8(c.text);
    }
}

TEST(SidToText, WellKnownAndLargeAuthorities) {
    EXPECT_EQ(SidToText(MakeSid(1, {0})), u"S-1-1-0");
    EXPECT_EQ(SidToText(MakeSid(5, {32, 544})), u"S-1-5-32-544");
    // 4000000000 does not fit a signed 32-bit number, so this fails if sub-authorities are printed
    // as signed.
    EXPECT_EQ(SidToText(MakeSid(5, {21, 4000000000u, 2, 1000})), u"S-1-5-21-4000000000-2-1000");
    // An authority too large for 32 bits is written in hexadecimal with its 0x prefix; the small
    // ones above are decimal.
    EXPECT_EQ(SidToText(MakeSid(0x123456789ABCull, {7})), u"S-1-0x123456789ABC-7");
    // The second byte announces two sub-authorities, which needs 8 + 2 * 4 = 16 bytes, but only 12
    // are there. The result is an empty text, as for an empty SID.
    EXPECT_EQ(SidToText(SidBytes{1, 2, 0, 0, 0, 0, 0, 5, 1, 0, 0, 0}), u"") << "one sub-authority short";
    EXPECT_EQ(SidToText(SidBytes()), u"");
}

AceEntry Entry(uint8_t type, uint8_t flags, uint32_t mask, SidBytes sid) { return {type, flags, mask, sid, {}}; }

TEST(AclLayout, BuiltListsParseBackAndForeignEntriesKeepTheirBytes) {
    const SidBytes everyone = MakeSid(1, {0});
    const SidBytes user = MakeSid(5, {21, 1, 2, 3, 1000});
    AceList list;
    list.Entries = {Entry(kAccessDeniedAceType, kContainerInheritAce, 0x116, user),
                    Entry(kAccessAllowedAceType, 0, 0x10000000u, everyone)};
    const std::vector<uint8_t> bytes = BuildAcl(list);
    // The list's header takes 8 bytes, and each entry 8 for its header and mask plus its SID. A
    // SID is 8 bytes and 4 for each sub-authority: 28 for the user's five, 12 for the single one
    // of Everyone, 64 in all.
    ASSERT_EQ(bytes.size(), 8u + (8 + 28) + (8 + 12));
    EXPECT_EQ(bytes[0], 2) << "revision";
    // The list's size is a 16-bit number with its low byte first.
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes[4], 2) << "entry count";
    // The first entry's header: type, flags, size, then the mask.
    EXPECT_EQ(bytes[8], kAccessDeniedAceType);
    EXPECT_EQ(bytes[9], kContainerInheritAce);
    // The entry's size counts its own header: 8 + 28 = 36.
    EXPECT_EQ(bytes[10], 36);
    // The mask 0x116 lies low byte first, as 0x16 and then 0x01.
    EXPECT_EQ(bytes[12], 0x16);
    EXPECT_EQ(bytes[13], 0x01);

    AceList parsed;
    ASSERT_TRUE(ParseAcl(bytes.data(), bytes.size(), parsed));
    ASSERT_EQ(parsed.Entries.size(), 2u);
    EXPECT_EQ(parsed.Entries[0].Sid, user);
    EXPECT_EQ(parsed.Entries[0].Mask, 0x116u);
    EXPECT_EQ(parsed.Entries[1].Sid, everyone);
    EXPECT_EQ(parsed.Entries[1].Type, kAccessAllowedAceType);
    EXPECT_EQ(BuildAcl(parsed), bytes) << "a parsed list builds into the same bytes";

    // An object entry (type 5) with one object GUID: its SID lies behind
    // the GUID, and the entry is copied byte for byte.
    std::vector<uint8_t> ace = {5, 0, static_cast<uint8_t>(4 + 4 + 4 + 16 + everyone.size()), 0,  // header
                                0x10, 0, 0, 0,                                                    // mask
                                1, 0, 0, 0};                                                      // a GUID follows
    // Sixteen different byte values, so that a shifted or shortened copy of the GUID cannot
    // compare equal.
    for (int i = 0; i < 16; ++i) ace.push_back(static_cast<uint8_t>(0xA0 + i));
    ace.insert(ace.end(), everyone.begin(), everyone.end());
    std::vector<uint8_t> object = {4, 0, static_cast<uint8_t>(8 + ace.size()), 0, 1, 0, 0, 0};  // revision 4
    object.insert(object.end(), ace.begin(), ace.end());
    // parsed still holds the two entries of the first list; a count of one afterwards shows that
    // ParseAcl replaces the contents instead of adding to them.
    ASSERT_TRUE(ParseAcl(object.data(), object.size(), parsed));
    ASSERT_EQ(parsed.Entries.size(), 1u);
    EXPECT_EQ(parsed.Entries[0].Sid, everyone);
    // The revision has to be kept, because a list built from scratch gets 2 and the bytes would no
    // longer match.
    EXPECT_EQ(parsed.Revision, 4);
    EXPECT_EQ(BuildAcl(parsed), object);
}

// Starts from a valid list of 8 + 8 + 12 = 28 bytes and breaks one size at a time, so each refusal
// has a single cause.
TEST(AclLayout, ListsWhoseSizesDoNotAddUpAreRefused) {
    AceList list;
    list.Entries = {Entry(kAccessAllowedAceType, 0, 1, MakeSid(1, {0}))};
    const std::vector<uint8_t> good = BuildAcl(list);
    AceList parsed;
    std::vector<uint8_t> bad = good;
    bad[4] = 2;  // two entries announced, one present
    EXPECT_FALSE(ParseAcl(bad.data(), bad.size(), parsed));
    bad = good;
    // Offset 10 is the low byte of the first entry's size, which was 20; now it claims 200 bytes
    // where 20 remain.
    bad[10] = 200;  // an entry longer than the list
    EXPECT_FALSE(ParseAcl(bad.data(), bad.size(), parsed));
    EXPECT_FALSE(ParseAcl(good.data(), good.size() - 1, parsed)) << "list size beyond the bytes";
    // Four bytes are less than the list's own 8-byte header, so not even the size field may be
    // relied on.
    EXPECT_FALSE(ParseAcl(good.data(), 4, parsed));
}

TEST(RebuildAceList, DenyFirstOthersInOrderOwnEntriesDroppedAllowLast) {
    const SidBytes account = MakeSid(5, {21, 1, 2, 3, 1000});
    const SidBytes a = MakeSid(5, {18});
    const SidBytes b = MakeSid(5, {32, 544});
    AceList base;
    // The account owns masks 2 and 8, one allow and one deny, mixed with the others. The allow
    // entry of a stands before the deny entry of b and must stay there: entries of other accounts
    // are copied in order, not sorted.
    base.Entries = {Entry(kAccessAllowedAceType, 0, 0x1, a), Entry(kAccessAllowedAceType, 0, 0x2, account),
                    Entry(kAccessDeniedAceType, 0x10, 0x4, b), Entry(kAccessDeniedAceType, 0, 0x8, account)};
    struct Case {
        const char* what;
        uint32_t allow, deny;
        std::vector<std::pair<uint8_t, uint32_t>> expected;  // type and mask, in order
    };
    const Case cases[] = {
        {"allow and deny",
         0x80000000u,
         0x116u,
         {{kAccessDeniedAceType, 0x116}, {kAccessAllowedAceType, 1}, {kAccessDeniedAceType, 4},
          {kAccessAllowedAceType, 0x80000000u}}},
        {"allow only", 0x10000000u, 0, {{kAccessAllowedAceType, 1}, {kAccessDeniedAceType, 4}, {kAccessAllowedAceType, 0x10000000u}}},
        {"deny only", 0, 0x2, {{kAccessDeniedAceType, 2}, {kAccessAllowedAceType, 1}, {kAccessDeniedAceType, 4}}},
        {"neither: the account's entries go", 0, 0, {{kAccessAllowedAceType, 1}, {kAccessDeniedAceType, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A zero mask adds no entry. Allow 0x80000000 with deny 0x116 gives the masks 0x116, 1, 4,
        // 0x80000000; with both zero only 1 and 4 remain.
        const AceList rebuilt = RebuildAceList(base, account, c.allow, c.deny, kContainerInheritAce);
        // Fatal, because the loop below indexes both lists by the expected length.
        ASSERT_EQ(rebuilt.Entries.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(rebuilt.Entries[i].Type, c.expected[i].first) << i;
            EXPECT_EQ(rebuilt.Entries[i].Mask, c.expected[i].second) << i;
        }
        // New entries carry the flags asked for, copies keep their own.
        for (const AceEntry& entry : rebuilt.Entries)
            EXPECT_EQ(entry.Flags, entry.Sid == account ? kContainerInheritAce
                                   : entry.Sid == b     ? 0x10
                                                        : 0);
    }
}

}  // namespace
}  // namespace qiv
