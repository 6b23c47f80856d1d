// "Verify Code Signature": the Authenticode signature of a file, reported in
// a result variable. Parameter 1 the file (expanded), 2 the expected
// signer's name, "?" or empty (expanded), 3 the result variable:
// - "?": the signer's name when the file's signature verifies, else empty;
// - a name: "TRUE" when the signature verifies and its signer carries
//   exactly that name (letter case counts), else "FALSE";
// - empty: "TRUE" when the signature verifies, else "FALSE".
// The result variable is created when undefined. The statement runs with
// the thread's WOW64 file-system redirection off and puts it back.
//
// The checks and the redirection switch go through one replaceable table;
// its entries default to media/authenticode.h and, for the redirection,
// the Win32 back-end executor/win/signature_statements_win.cpp (nothing to
// switch on the host: executor/signature_statements_host.cpp).
// Portable: includes no OS header.
#pragma once

#include <functional>

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

struct SignatureStatementFunctions {
    std::function<bool(const Text& file)> IsFileSigned;
    std::function<bool(const Text& file, const Text& signer)> IsFileSignedBy;
    std::function<bool(const Text& file, Text& signer)> GetFileSigner;
    std::function<void()> DisableFsRedirection;
    std::function<void()> RevertFsRedirection;
};

// The table in force (the platform's own unless a test replaced entries).
SignatureStatementFunctions& SignatureStatementSystem();

StatementOutcome RunVerifyCodeSignature(ExecutorRun& run);

}  // namespace qiv
