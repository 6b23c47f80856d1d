// Host back-end of the retry questions: no windows, so every entry stays
// empty and each question answers its refusal. Tests put their own
// answers into RetryDialogSystem().
#include "dialogs/retry_dialogs.h"

namespace qiv {

RetryDialogCalls MakeRetryDialogSystem() { return {}; }

}  // namespace qiv
