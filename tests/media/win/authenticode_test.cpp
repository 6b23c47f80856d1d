// The Authenticode checks on real files: copies of a small program of ours,
// signed at test time with openssl and osslsigncode
// (tests/media/win/fixtures/make-signed-files.sh, into signed-files/ of the
// build), and made here with a second certificate entry. Wine checks
// neither root trust nor revocation, so a signature by an untrusted test CA
// and a self-signed one both verify; "signed but untrusted" cannot be shown.
#include "media/authenticode.h"

#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/win/files.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

using test::BuildPath;

Text SignedFile(const std::string& name) { return BuildPath("signed-files/" + name); }

// A copy of `source` in the temporary folder whose certificate table holds
// its first entry twice; removed with the object.
class TwoEntryCopy {
public:
    explicit TwoEntryCopy(const Text& source) : path_(test::TempFolder() + u"qiv-two-entries.exe") {
        EXPECT_TRUE(::CopyFileW(W(source), W(path_), FALSE)) << ::GetLastError();
        const UniqueKernelHandle file(::CreateFileW(W(path_), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(file.Valid()) << ::GetLastError();
        WIN_CERTIFICATE header{0, WIN_CERT_REVISION_2_0, 0, {}};
        EXPECT_TRUE(::ImageGetCertificateHeader(file.Get(), 0, &header)) << ::GetLastError();
        DWORD size = header.dwLength;
        std::vector<BYTE> entry(size + 8);
        auto* certificate = reinterpret_cast<WIN_CERTIFICATE*>(entry.data());
        EXPECT_TRUE(::ImageGetCertificateData(file.Get(), 0, certificate, &size)) << ::GetLastError();
        DWORD index = 0;
        EXPECT_TRUE(::ImageAddCertificate(file.Get(), certificate, &index)) << ::GetLastError();
        DWORD count = 0;
        EXPECT_TRUE(::ImageEnumerateCertificates(file.Get(), CERT_SECTION_TYPE_ANY, &count, nullptr, 0));
        EXPECT_EQ(count, 2u);
    }
    ~TwoEntryCopy() { ::DeleteFileW(W(path_)); }
    const Text& Path() const { return path_; }

private:
    Text path_;
};

TEST(Authenticode, EachFileGivesItsAnswers) {
    struct Case {
        std::string file;
        bool verifies;
        bool hasSigner;
        Text signer;
    };
    const Case cases[] = {
        {"ca-signed.exe", true, true, u"Qiv Test Signer"},
        {"self-signed.exe", true, true, u"Qiv Self Signer"},
        {"upper-signed.exe", true, true, u"QIV TEST SIGNER"},
        // The signer lookup verifies the signature's message, not the
        // file's digest: only IsFileSigned sees the changed byte, which is
        // why the statement asks it first.
        {"bad-digest.exe", false, true, u"Qiv Test Signer"},
        {"unsigned.exe", false, false, u""},
        {"missing.exe", false, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Text path = SignedFile(c.file);
        EXPECT_EQ(IsFileSigned(path), c.verifies);
        Text signer = u"untouched";
        EXPECT_EQ(GetFileSigner(path, signer), c.hasSigner);
        EXPECT_EQ(signer, c.hasSigner ? c.signer : u"untouched");
        if (c.hasSigner) {
            EXPECT_TRUE(IsFileSignedBy(path, c.signer));
        }
        EXPECT_FALSE(IsFileSignedBy(path, u"Someone Else"));
    }
}

TEST(Authenticode, SignerNamesThatDifferOnlyInLetterCaseDoNotMatch) {
    EXPECT_TRUE(IsFileSignedBy(SignedFile("ca-signed.exe"), u"Qiv Test Signer"));
    EXPECT_FALSE(IsFileSignedBy(SignedFile("ca-signed.exe"), u"QIV TEST SIGNER"));
    EXPECT_FALSE(IsFileSignedBy(SignedFile("ca-signed.exe"), u"qiv test signer"));
    EXPECT_TRUE(IsFileSignedBy(SignedFile("upper-signed.exe"), u"QIV TEST SIGNER"));
    EXPECT_FALSE(IsFileSignedBy(SignedFile("upper-signed.exe"), u"Qiv Test Signer"));
    EXPECT_FALSE(IsFileSignedBy(SignedFile("ca-signed.exe"), u""));
}

TEST(Authenticode, AFileWithTwoCertificateEntriesHasNoSigner) {
    const TwoEntryCopy copy(SignedFile("ca-signed.exe"));
    Text signer = u"untouched";
    EXPECT_FALSE(GetFileSigner(copy.Path(), signer));
    EXPECT_EQ(signer, u"untouched");
    EXPECT_FALSE(IsFileSignedBy(copy.Path(), u"Qiv Test Signer"));
}

TEST(Authenticode, AFileLockedAgainstReadingHasNoSigner) {
    const Text copy = test::TempFolder() + u"qiv-locked-signed.exe";
    ASSERT_TRUE(::CopyFileW(W(SignedFile("ca-signed.exe")), W(copy), FALSE)) << ::GetLastError();
    {
        const UniqueKernelHandle held(
            ::CreateFileW(W(copy), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.Valid()) << ::GetLastError();
        Text signer;
        EXPECT_FALSE(GetFileSigner(copy, signer));
        EXPECT_FALSE(IsFileSignedBy(copy, u"Qiv Test Signer"));
    }
    // Released, the same file answers again.
    EXPECT_TRUE(IsFileSignedBy(copy, u"Qiv Test Signer"));
    ::DeleteFileW(W(copy));
}

}  // namespace
}  // namespace qiv
