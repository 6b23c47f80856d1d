/*
 * Checks a file's code signature and writes the answer into the result variable, with the
 * file-system redirection off during the check.
 */
#include "executor/signature_statements.h"

#include "core/scope_exit.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

Text SignatureResult(const Text& file, const Text& signer) {
    SignatureStatementFunctions& checks = SignatureStatementSystem();
    const bool signedFile = checks.IsFileSigned(file);
    // "?" asks for the signer's name; an unsigned file or unreadable signer gives an empty text,
    // not "FALSE".
    if (signer == u"?") {
        Text name;
        if (!signedFile || !checks.GetFileSigner(file, name)) return Text();
        return name;
    }
    if (!signer.empty()) return signedFile && checks.IsFileSignedBy(file, signer) ? u"TRUE" : u"FALSE";
    return signedFile ? u"TRUE" : u"FALSE";
}

}  // namespace

StatementOutcome RunVerifyCodeSignature(ExecutorRun& run) {
    const StatementParams params(run);
    const Text& tag = StatementTag(run);
    const ScriptVariable& result = params.ResultVariable(3);
    // The variable is created before the check starts.
    CreateResultVariable(result, tag);

    SignatureStatementFunctions& system = SignatureStatementSystem();
    system.DisableFsRedirection();
    // The guard outlives the write below, so the redirection returns even if that raises.
    const auto revert = MakeScopeExit([&] { system.RevertFsRedirection(); });
    WriteResultCreating(result, SignatureResult(params.Expanded(1), params.Expanded(2)), tag);
    return StatementOutcome::Next;
}

}  // namespace qiv
