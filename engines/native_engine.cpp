#include "engines/native_engine.h"

namespace qiv {

void RollbackNativeChanges() {
    // No statement of this build hands work to the native engine, so nothing
    // can have been changed natively and there is nothing to undo.
}

}  // namespace qiv
