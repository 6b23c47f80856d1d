/*
 * Passes paths on as copies and derives file names from them or from the run state.
 */
#include "core/long_paths.h"

#include "core/file_utils.h"
#include "core/run_state.h"

namespace qiv {

Text AnsiSafePath(TextView path, bool /*force*/) { return Text(path); }

Text AnsiSafeWidePath(TextView path, bool /*force*/) { return Text(path); }

Text PathOrFileName(TextView path, bool nameOnly) { return nameOnly ? ExtractFileName(path) : Text(path); }

// No separator is inserted, so SupportDir must end with one.
Text DialogFormFile(TextView name) { return Run().SupportDir + Text(name) + u".dfm"; }

}  // namespace qiv
