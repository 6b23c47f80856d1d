// The support folder on a real file system: taken names, concurrent claims,
// the access list it is created with, and telling a file inside such a
// folder that nobody else can write.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include "core/win/file_utils_win.h"
#include "core/win/handle.h"
#include "core/win/platform_facts.h"
#include "core/win/process_token_win.h"
#include "core/win/support_folder_win.h"
#include "core/win/wide.h"
#include "tests/core/win/temp_tree.h"
#include "tests/support/scoped_value.h"
#include "tests/support/win/files.h"

namespace qiv {
namespace {

// Every test works in a new folder of its own, so numbering starts at qiv1 each time. base_ ends
// in a backslash because the tests append names to it directly.
class SupportFolderWin : public ::testing::Test {
protected:
    void SetUp() override {
        // The random part keeps runs apart. CreateDirectoryW fails on a folder that already
        // exists, so a clash stops the test here instead of letting leftover names shift the
        // expected numbers.
        base_ = test::TempFolder() + u"support-" + IntToText(std::random_device{}() % 1000000) + u"\\";
        ASSERT_TRUE(::CreateDirectoryW(W(base_), nullptr));
    }
    void TearDown() override { test::DeleteTree(base_); }
    Text base_;
};

// A name counts as taken whatever holds it: qiv1 is a plain file and qiv2 a folder, so the claim
// has to move on to qiv3. The answer ends in a backslash, like base_.
TEST_F(SupportFolderWin, FileAndFolderNamesAreBothTaken) {
    // The unnamed stream is closed at the end of this statement, so the file is complete on disk
    // before the claim starts.
    std::ofstream(W(base_ + u"qiv1")) << "x";
    ASSERT_TRUE(::CreateDirectoryW(W(base_ + u"qiv2"), nullptr));
    EXPECT_EQ(CreateSupportFolder(base_), base_ + u"qiv3\\");
    EXPECT_EQ(::GetFileAttributesW(W(base_ + u"qiv3")) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

// Eight threads claim at the same moment in one base folder. A claim that looked for a free name
// first and created it later could give two threads the same folder; this test is there to catch
// that.
TEST_F(SupportFolderWin, ConcurrentClaimsNeverShareAFolder) {
    constexpr int kClaims = 8;
    std::promise<void> go;
    // A shared future lets all the threads wait on the one promise. It is declared before
    // `claims`, whose futures wait for their threads when destroyed, so the gate outlives the
    // threads that refer to it.
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<Text>> claims;
    for (int i = 0; i < kClaims; ++i)
        claims.push_back(std::async(std::launch::async, [&] {
            // Each thread blocks here until the promise is set, so the claims overlap instead of
            // running one after another as the threads start.
            start.wait();
            return CreateSupportFolder(base_);
        }));
    go.set_value();
    std::set<Text> folders;
    // get() waits for the thread and rethrows what it threw. The set drops duplicates, so a size
    // of 8 proves that no two claims got the same folder.
    for (auto& claim : claims) folders.insert(claim.get());
    EXPECT_EQ(folders.size(), static_cast<size_t>(kClaims));
    // Distinct names alone could leave gaps. With 8 claims in an empty base folder the names must
    // be exactly qiv1 to qiv8.
    for (int n = 1; n <= kClaims; ++n) EXPECT_EQ(folders.count(base_ + u"qiv" + IntToText(n) + u"\\"), 1u) << n;
}

// The facts in force with the elevation answer replaced.
PlatformFacts FactsElevated(bool elevated) {
    // A copy is changed, so the facts in force stay as they are until a caller installs the
    // result.
    PlatformFacts facts = SystemFacts();
    // Captured by value, since the function object is used after this call has returned and its
    // parameter is gone.
    facts.isElevated = [elevated] { return elevated; };
    return facts;
}

// The system allocates the string with LocalAlloc, and `owner` frees it once the result has been
// made. A SID that cannot be converted gives "?", which matches no expected SID, so the comparison
// fails with a readable value.
Text SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return u"?";
    UniqueLocalMemory owner(text);
    return FromW(text);
}

// One entry of an access list, taken apart.
struct Entry {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    Text sid;
    // Comparing two vectors of entries uses this, so an access list matches only with the same
    // entries in the same order.
    bool operator==(const Entry& o) const {
        return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid;
    }
};

// Lets a failed comparison print its entries. The bytes go through int because a BYTE would be
// printed as a character, and the stream is set back to decimal after the mask so that later
// numbers are not written in hex.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{type " << int(e.type) << ", flags " << int(e.flags) << ", mask " << std::hex << e.mask << std::dec
               << ", " << ToUtf8(e.sid) << "}";
}

// The security descriptor that a support folder's creation handed to
// CreateDirectoryW, taken apart.
struct GivenSecurity {
    Text owner;  // empty when it sets none
    // True when the list refuses entries inherited from the parent folder, the P in an SDDL
    // string.
    bool protectedList = false;
    std::vector<Entry> entries;
};

// Everything is turned into values of its own, because the owner and the list are pointers into a
// descriptor that belongs to the caller. The checks are EXPECT, not ASSERT, since ASSERT cannot be
// used in a function that returns a value.
GivenSecurity TakeApart(PSECURITY_DESCRIPTOR security) {
    GivenSecurity out;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    EXPECT_TRUE(::GetSecurityDescriptorControl(security, &control, &revision));
    // The control word carries several flags; only the one for a protected access list matters
    // here.
    out.protectedList = (control & SE_DACL_PROTECTED) != 0;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    EXPECT_TRUE(::GetSecurityDescriptorOwner(security, &owner, &defaulted));
    // A descriptor without an owner is valid: the call succeeds and gives a null pointer, and the
    // text stays empty.
    if (owner != nullptr) out.owner = SidText(owner);
    BOOL present = FALSE;
    PACL dacl = nullptr;
    EXPECT_TRUE(::GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted));
    EXPECT_TRUE(present && dacl != nullptr);
    // A NULL list is not an empty one: it grants everything to everyone, while an empty list
    // grants nothing. Neither a missing nor a NULL list has entries to read, so the loop must not
    // be reached.
    if (!present || dacl == nullptr) return out;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        EXPECT_TRUE(::GetAce(dacl, i, &raw));
        // This layout, with the SID directly after the mask, fits plain allow and deny entries.
        // Object entries keep other fields there. The type is recorded too, so an entry of an
        // unexpected type fails the comparison.
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        out.entries.push_back({ace->Header.AceType, ace->Header.AceFlags, ace->Mask, SidText(&ace->SidStart)});
    }
    return out;
}

// File and folder ACLs are not kept under Wine (they read back as the
// owner's Unix mode bits), so the descriptor a support folder is created
// with is captured at its CreateDirectoryW call, which still creates it.
TEST_F(SupportFolderWin, AnElevatedRunsFolderIsForAdministratorsAndSystemOnly_ViaSeam) {
    // Files and folders made inside the support folder take over each entry.
    constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const auto fullControl = [&](const Text& sid) {
        return Entry{ACCESS_ALLOWED_ACE_TYPE, kInherited, FILE_ALL_ACCESS, sid};
    };
    const Text user = ProcessUserSidText();
    ASSERT_FALSE(user.empty());
    // An elevated run names Administrators as the owner and leaves the user's own SID out of the
    // list. An ordinary run sets no owner and puts the user first, so the list is one entry
    // longer.
    const struct {
        const char* name;
        bool elevated;
        Text owner;
        std::vector<Entry> entries;
    } cases[] = {
        // Wine runs every process as an elevated administrator.
        {"elevated", true, u"S-1-5-32-544", {fullControl(u"S-1-5-32-544"), fullControl(u"S-1-5-18")}},
        {"not elevated", false, u"", {fullControl(user), fullControl(u"S-1-5-32-544"), fullControl(u"S-1-5-18")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFacts facts(FactsElevated(c.elevated));
        test::ScopedValue<FileSystemFunctions> restore(FileSystemCalls());
        std::vector<GivenSecurity> given;
        FileSystemCalls().CreateDirectoryW = [&](LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
            EXPECT_NE(attributes, nullptr);
            if (attributes != nullptr) given.push_back(TakeApart(attributes->lpSecurityDescriptor));
            return ::CreateDirectoryW(path, attributes);
        };
        const Text folder = CreateSupportFolder(base_);
        EXPECT_EQ(::GetFileAttributesW(W(folder)) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
        // One try for each name taken by an earlier case, then the new one.
        ASSERT_FALSE(given.empty());
        // Failed tries are checked as well. In the second case qiv1 is left over from the first,
        // so both the try for qiv1 and the one for qiv2 must carry the same security.
        for (const GivenSecurity& security : given) {
            EXPECT_EQ(security.owner, c.owner);
            EXPECT_TRUE(security.protectedList) << "nothing inherited from the temporary folder";
            EXPECT_EQ(security.entries, c.entries);
        }
    }
}

// A descriptor owned by Administrators whose access list Wine's SDDL reader
// cannot make: a NULL list, or full control for Administrators and an
// object entry that allows everyone to write data.
class HandMadeSecurity {
public:
    // The descriptor is in absolute form: it stores pointers to the SID and list buffers in this
    // object. The object must therefore outlive every use of Get(), and a copy would still point
    // into the original.
    explicit HandMadeSecurity(bool withObjectEntry) {
        DWORD size = sizeof(administrators_);
        ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_, &size);
        // The size is both input and output: the call before has overwritten it with the length of
        // the Administrators SID, so it is set again to the full room.
        size = sizeof(everyone_);
        ::CreateWellKnownSid(WinWorldSid, nullptr, everyone_, &size);
        ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
        ::SetSecurityDescriptorOwner(&descriptor_, administrators_, FALSE);
        // The list is marked present but is null, which means unrestricted access, unlike a
        // descriptor that has no list at all.
        if (!withObjectEntry) {
            ::SetSecurityDescriptorDacl(&descriptor_, TRUE, nullptr, FALSE);
            return;
        }
        // Object entries are only valid in a list of the directory service revision, so the list
        // and its entries all use ACL_REVISION_DS.
        PACL acl = reinterpret_cast<PACL>(acl_);
        ::InitializeAcl(acl, sizeof(acl_), ACL_REVISION_DS);
        ::AddAccessAllowedAce(acl, ACL_REVISION_DS, FILE_ALL_ACCESS, administrators_);
        // Laid out by hand: Wine lacks AddAccessAllowedObjectAce. The SID
        // follows the object type, not the mask.
        alignas(DWORD) BYTE entry[sizeof(ACCESS_ALLOWED_OBJECT_ACE) + SECURITY_MAX_SID_SIZE] = {};
        auto* object = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(entry);
        object->Header.AceType = ACCESS_ALLOWED_OBJECT_ACE_TYPE;
        object->Mask = FILE_WRITE_DATA;
        // Says that only the first of the two optional GUIDs is present, which decides where the
        // SID starts.
        object->Flags = ACE_OBJECT_TYPE_PRESENT;
        object->ObjectType = GUID{0xbf967aba, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
        // Without the second GUID its place is where the SID begins. Code that read the SID where
        // a plain entry has it, right after the mask, would find these flags instead.
        auto* sid = reinterpret_cast<BYTE*>(&object->InheritedObjectType);
        ::CopySid(SECURITY_MAX_SID_SIZE, sid, everyone_);
        // Only the bytes in use count: 4 for the header, 4 for the mask, 4 for the flags, 16 for
        // the GUID and 12 for the Everyone SID make 40.
        object->Header.AceSize = static_cast<WORD>(sid - entry + ::GetLengthSid(everyone_));
        // MAXDWORD appends at the end of the list. The entry is copied into the list, so the local
        // buffer may go out of scope.
        EXPECT_TRUE(::AddAce(acl, ACL_REVISION_DS, MAXDWORD, entry, object->Header.AceSize));
        ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
    }
    PSECURITY_DESCRIPTOR Get() { return &descriptor_; }

private:
    SECURITY_DESCRIPTOR descriptor_{};
    BYTE administrators_[SECURITY_MAX_SID_SIZE];
    BYTE everyone_[SECURITY_MAX_SID_SIZE];
    // An access list has to be DWORD-aligned. The room is ample: 8 bytes of header, 24 for the
    // Administrators entry and 40 for the object entry make 72.
    alignas(DWORD) BYTE acl_[256];
};

// Each descriptor is judged twice, with the user's SID trusted and not trusted. One entry that
// lets any other SID change something is enough to refuse the folder, even if it applies only to
// files made inside; reading and denials do no harm. A missing owner or list is refused as well.
TEST(SupportFolderSecurity, OnlyAdministratorsSystemAndATrustedUserMayChangeTheFolder) {
    const Text user = ProcessUserSidText();
    ASSERT_FALSE(user.empty());
    std::vector<BYTE> userStorage;
    PSID userSid = ProcessUserSid(userStorage);
    ASSERT_NE(userSid, nullptr);
    // Protected, with inheritable full control for Administrators and SYSTEM. It names no owner,
    // so the cases put one in front; used alone it is the case without an owner.
    const Text kProtected = u"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    const struct {
        const char* name;
        Text sddl;
        bool elevatedVerdict;    // the user's SID is trusted
        bool unelevatedVerdict;  // it is not
    } cases[] = {
        {"an elevated run's folder", u"O:BA" + kProtected, true, true},
        {"owned by SYSTEM", u"O:SYD:P(A;OICI;FA;;;SY)", true, true},
        {"an unelevated run's folder", u"O:" + user + u"D:P(A;OICI;FA;;;" + user + u")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
         false, true},
        {"owned by the user", u"O:" + user + kProtected, false, true},
        {"full control for the user", u"O:BAD:P(A;OICI;FA;;;" + user + u")(A;OICI;FA;;;BA)", false, true},
        {"as Wine reads any folder back",
         u"O:" + user + u"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + u")(A;OICI;0x1200a9;;;WD)", false, true},
        {"owned by someone else", u"O:BUD:P(A;OICI;FA;;;BA)", false, false},
        {"no owner", kProtected, false, false},
        {"no access list", u"O:BA", false, false},
        {"reading for everyone", u"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)", true, true},
        {"a denial for everyone", u"O:BAD:P(D;OICI;FA;;;WD)(A;OICI;FA;;;BA)", true, true},
        {"writing data for users", u"O:BAD:P(A;OICI;FA;;;BA)(A;;0x2;;;BU)", false, false},
        {"adding folders for users", u"O:BAD:P(A;OICI;FA;;;BA)(A;;0x4;;;BU)", false, false},
        {"deleting inside for everyone", u"O:BAD:P(A;OICI;FA;;;BA)(A;;0x40;;;WD)", false, false},
        {"writing attributes for everyone", u"O:BAD:P(A;OICI;FA;;;BA)(A;;0x100;;;WD)", false, false},
        {"deleting for everyone", u"O:BAD:P(A;OICI;FA;;;BA)(A;;0x10000;;;WD)", false, false},
        {"changing the list for everyone", u"O:BAD:P(A;OICI;FA;;;BA)(A;;0x40000;;;WD)", false, false},
        {"taking it over for everyone", u"O:BAD:P(A;OICI;FA;;;BA)(A;;0x80000;;;WD)", false, false},
        {"generic writing for everyone", u"O:BAD:P(A;OICI;FA;;;BA)(A;;GW;;;WD)", false, false},
        {"generic everything for everyone", u"O:BAD:P(A;OICI;FA;;;BA)(A;;GA;;;WD)", false, false},
        {"full control for files made inside only", u"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;WD)", false, false},
    };
    for (const auto& c : cases) {
        PSECURITY_DESCRIPTOR raw = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(W(c.sddl), SDDL_REVISION_1, &raw, nullptr))
            << c.name << " " << ::GetLastError();
        // The converted descriptor comes from LocalAlloc and is freed at the end of each round.
        UniqueLocalMemory security(raw);
        // The last argument says whether the user's SID is trusted. False goes with the elevated
        // verdict and true with the unelevated one, so a folder owned by the user passes only the
        // second call.
        EXPECT_EQ(IsProtectedFolderSecurity(security.Get(), userSid, false), c.elevatedVerdict) << c.name;
        EXPECT_EQ(IsProtectedFolderSecurity(security.Get(), userSid, true), c.unelevatedVerdict) << c.name;
    }
    // Trusting the user must not help here, because both descriptors open the folder to everyone.
    for (const bool withObjectEntry : {false, true}) {
        HandMadeSecurity security(withObjectEntry);
        for (const bool userTrusted : {false, true})
            EXPECT_FALSE(IsProtectedFolderSecurity(security.Get(), userSid, userTrusted))
                << (withObjectEntry ? "an object entry that allows writing" : "a NULL access list");
    }
}

TEST(SupportFolderSecurity, AFileInsideARealSupportFolder) {
    // Under Wine every folder reads back as the user's, with full control
    // for the user: trusted by an unelevated engine, not by an elevated one.
    test::TempTree tree;
    const Text base = tree.Root() + u"\\";
    const Text support = CreateSupportFolder(base);
    // The names below count on this: qiv1 must be the real folder so that qiv2, qiv3 and qiv4 are
    // free for the link, the file and the missing folder.
    ASSERT_EQ(support, base + u"qiv1\\");
    // The link leads to the genuine support folder, so a refusal can only come from the link
    // itself and not from what its target looks like.
    ASSERT_TRUE(test::MakeUnixLink(tree.Root() + u"\\qiv1", tree.Path(u"qiv2")));
    tree.File(u"qiv3");
    tree.Folder(u"other");
    // None of the {request} files is created. The answer depends on the folder the path names, so
    // a path can be checked before its file exists.
    const struct {
        const char* name;
        Text path;
        bool unelevated;  // the answer of an unelevated engine
        bool elevated;
    } cases[] = {
        {"in the support folder", support + u"{request}", true, false},
        {"in a link named like a support folder", tree.Path(u"qiv2\\{request}"), false, false},
        {"in a file named like a support folder", tree.Path(u"qiv3\\{request}"), false, false},
        {"in a support folder that is not there", tree.Path(u"qiv4\\{request}"), false, false},
        {"in another folder", tree.Path(u"other\\{request}"), false, false},
    };
    for (const auto& c : cases) {
        for (const bool elevated : {false, true}) {
            ScopedFacts facts(FactsElevated(elevated));
            EXPECT_EQ(IsInProtectedSupportFolder(c.path, base), elevated ? c.elevated : c.unelevated)
                << c.name << (elevated ? ", elevated" : ", not elevated");
        }
    }
}

}  // namespace
}  // namespace qiv
