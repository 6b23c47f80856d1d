// "Verify Code Signature" over a fake of its checks: which answer each form
// of parameter 2 gives for files that verify or not, with or without a
// signer name, and that the checks run with redirection off. The checks
// themselves are exercised on real signed files under Wine
// (tests/media/win/authenticode_test.cpp).
#include "executor/signature_statements.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/variable_access.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;

// What the fake knows of one file.
struct FakeSignature {
    bool verifies = false;  // IsFileSigned
    bool hasSigner = false;  // GetFileSigner finds a signer
    Text signer;
};

// The fake functions answer from files_ and note each call in calls_, so a test sets up files by
// path and checks both the answer and the order of the checks.
class VerifyCodeSignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearVariables();
        SignatureStatementFunctions& table = SignatureStatementSystem();
        table.IsFileSigned = [this](const Text& file) {
            calls_.push_back("signed? " + ToUtf8(file));
            // operator[] adds an entry with both answers false for a path it does not know. That
            // is how C:\missing.exe needs no setup and counts as unsigned.
            return files_[file].verifies;
        };
        table.GetFileSigner = [this](const Text& file, Text& signer) {
            calls_.push_back("signer? " + ToUtf8(file));
            const FakeSignature& f = files_[file];
            // The caller's text is written when a signer exists and left as it was otherwise, so
            // the statement has to go by the returned value.
            if (f.hasSigner) signer = f.signer;
            return f.hasSigner;
        };
        table.IsFileSignedBy = [this](const Text& file, const Text& signer) {
            calls_.push_back("signed by? " + ToUtf8(file) + " " + ToUtf8(signer));
            const FakeSignature& f = files_[file];
            // Looks at the name alone, with exact case, and not at whether the file verifies. A
            // FALSE for the untrusted file with its right signer must therefore come from the
            // IsFileSigned check.
            return f.hasSigner && f.signer == signer;
        };
        table.DisableFsRedirection = [this] { calls_.push_back("off"); };
        table.RevertFsRedirection = [this] { calls_.push_back("back"); };
    }
    void TearDown() override { ClearVariables(); }

    // Runs the statement through the dispatch and returns what it left in the result variable. The
    // script must go on whatever the answer is.
    Text Verify(const Text& file, const Text& signer, const Text& variable = u"SIGNATURE") {
        OneStatement statement(u"Verify Code Signature", {file, signer, variable});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        return GetVariable(variable);
    }

    ScopedValue<SignatureStatementFunctions> table_{SignatureStatementSystem()};
    std::map<Text, FakeSignature> files_;
    std::vector<std::string> calls_;
};

TEST_F(VerifyCodeSignatureTest, EachFormOfTheSignerParameterGivesItsAnswer) {
    files_[u"C:\\good.exe"] = {true, true, u"Qiv Test Signer"};
    files_[u"C:\\untrusted.exe"] = {false, true, u"Qiv Test Signer"};  // a signer, but WinVerifyTrust fails
    files_[u"C:\\unnamed.exe"] = {true, false, u""};                   // verifies, but no single signer entry
    files_[u"C:\\plain.exe"] = {false, false, u""};
    struct Case {
        Text file;
        Text signer;
        Text result;
    };
    // A "?" asks for the signer's name and gives an empty text if the file does not verify or no
    // signer is found. A name gives TRUE or FALSE, and an empty parameter asks just whether the
    // file verifies. So unnamed.exe is TRUE for the empty form but FALSE for a name.
    const Case cases[] = {
        {u"C:\\good.exe", u"?", u"Qiv Test Signer"},
        {u"C:\\untrusted.exe", u"?", u""},
        {u"C:\\unnamed.exe", u"?", u""},
        {u"C:\\plain.exe", u"?", u""},
        {u"C:\\good.exe", u"Qiv Test Signer", u"TRUE"},
        {u"C:\\good.exe", u"QIV TEST SIGNER", u"FALSE"},
        {u"C:\\good.exe", u"Someone Else", u"FALSE"},
        {u"C:\\untrusted.exe", u"Qiv Test Signer", u"FALSE"},
        {u"C:\\unnamed.exe", u"Qiv Test Signer", u"FALSE"},
        {u"C:\\good.exe", u"", u"TRUE"},
        {u"C:\\unnamed.exe", u"", u"TRUE"},
        {u"C:\\untrusted.exe", u"", u"FALSE"},
        {u"C:\\missing.exe", u"", u"FALSE"},
    };
    for (const Case& c : cases) {
        // A fresh value before each row, so that neither an answer from the row before nor an
        // untouched variable can pass as the result.
        SetVariable(u"SIGNATURE", u"before", u"Test");
        EXPECT_EQ(Verify(c.file, c.signer), c.result) << ToUtf8(c.file) << " " << ToUtf8(c.signer);
    }
}

TEST_F(VerifyCodeSignatureTest, ParametersAreExpandedAndTheChecksRunWithRedirectionOff) {
    files_[u"C:\\App\\setup.exe"] = {true, true, u"Signer Name"};
    SetVariable(u"APPDIR", u"C:\\App", u"Test");
    SetVariable(u"WHO", u"Signer Name", u"Test");
    EXPECT_EQ(Verify(u"$APPDIR$\\setup.exe", u"$WHO$"), u"TRUE");
    // Signature first, signer second, both between one "off" and one "back". The paths and the
    // name are noted as the checks got them, with the variables already filled in.
    const std::vector<std::string> expected = {"off", "signed? C:\\App\\setup.exe",
                                               "signed by? C:\\App\\setup.exe Signer Name", "back"};
    EXPECT_EQ(calls_, expected);
}

TEST_F(VerifyCodeSignatureTest, AnUndefinedResultVariableIsCreated) {
    EXPECT_FALSE(IsVariableDefined(u"NEWRESULT"));
    // The variable is given as NewResult and found as NEWRESULT, so case does not matter in its
    // name.
    EXPECT_EQ(Verify(u"C:\\plain.exe", u"", u"NewResult"), u"FALSE");
    EXPECT_TRUE(IsVariableDefined(u"NEWRESULT"));
    // An empty answer must create the variable too. GetVariable alone could not show that, hence
    // the check that follows.
    EXPECT_EQ(Verify(u"C:\\plain.exe", u"?", u"NewerResult"), u"");
    EXPECT_TRUE(IsVariableDefined(u"NEWERRESULT"));
}

}  // namespace
}  // namespace qiv
