// "Verify Code Signature" with the real Authenticode checks on the signed
// copies of tests/media/win/fixtures/make-signed-files.sh (signed-files/
// of the build).
#include "executor/signature_statements.h"

#include <gtest/gtest.h>

#include <string>

#include "core/variable_access.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/support/win/process.h"

namespace qiv {
namespace {

// Runs the statement over a table of files and signer parameters, each row dispatched on its own
// and compared with the text left in SIGNATURE.
TEST(VerifyCodeSignatureWin, SignedUnsignedAndChangedFiles) {
    struct Case {
        std::string file;
        Text signer;
        Text result;
    };
    // The signer parameter selects the question: "?" asks for the signer's name, an empty text
    // accepts any signer, and another text must match the name exactly, so "qiv test signer" gives
    // FALSE. Without a valid signature, "?" gives an empty text and the others FALSE.
    const Case cases[] = {
        {"ca-signed.exe", u"?", u"Qiv Test Signer"},
        {"ca-signed.exe", u"Qiv Test Signer", u"TRUE"},
        {"ca-signed.exe", u"qiv test signer", u"FALSE"},
        {"ca-signed.exe", u"", u"TRUE"},
        {"upper-signed.exe", u"?", u"QIV TEST SIGNER"},
        // Its signer is found, but its digest no longer matches.
        {"bad-digest.exe", u"?", u""},
        {"bad-digest.exe", u"Qiv Test Signer", u"FALSE"},
        {"bad-digest.exe", u"", u"FALSE"},
        {"unsigned.exe", u"?", u""},
        {"unsigned.exe", u"", u"FALSE"},
        {"missing.exe", u"Qiv Test Signer", u"FALSE"},
    };
    ClearVariables();
    SetVariable(u"SIGNED", test::BuildPath("signed-files"), u"Test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + ToUtf8(c.signer));
        test::OneStatement statement(u"Verify Code Signature",
                                     {u"$SIGNED$\\" + FromUtf8(c.file), c.signer, u"SIGNATURE"});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        // SIGNATURE is not cleared between rows; the first bad-digest row expects an empty text
        // right after "QIV TEST SIGNER", so an answer left standing would fail.
        EXPECT_EQ(GetVariable(u"SIGNATURE"), c.result);
    }
    ClearVariables();
}

}  // namespace
}  // namespace qiv
