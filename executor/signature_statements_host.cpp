// Host back-end of the signature statement's table: the host's answers of
// media/authenticode.h, and no redirection to switch.
#include "executor/signature_statements.h"
#include "media/authenticode.h"

namespace qiv {

SignatureStatementFunctions& SignatureStatementSystem() {
    static SignatureStatementFunctions table{IsFileSigned, IsFileSignedBy, GetFileSigner, [] {}, [] {}};
    return table;
}

}  // namespace qiv
