/*
 * Ends the process through std::_Exit, skipping atexit handlers and static destructors.
 */
#include <cstdlib>

#include "core/process_end.h"

namespace qiv {

void TerminateNow(int exitCode) { std::_Exit(exitCode); }

}  // namespace qiv
