#include "core/support_folder.h"

#include <cstdint>

#include "core/errors.h"

namespace qiv {

Text ClaimSupportFolder(const Text& tempBaseDir, const std::function<FolderCreation(const Text& folder)>& create) {
    // Each number is tried once; only names that exist are passed over, so
    // the loop ends after as many steps as there are qiv<N> names.
    for (int64_t n = 1; n <= INT32_MAX; ++n) {
        const Text candidate = tempBaseDir + u"qiv" + IntToText(n);
        switch (create(candidate)) {
            case FolderCreation::Created:
                return candidate + u"\\";
            case FolderCreation::Exists:
                continue;
            case FolderCreation::Failed:
                throw EInOutError(u"Unable to create directory " + candidate);
        }
    }
    throw EInOutError(u"Unable to create directory " + tempBaseDir + u"qiv");
}

}  // namespace qiv
