/*
 * Creates numbered support folders and recognises paths that lie directly in one. Both functions
 * rely on the same "qiv<N>" naming, so a change to the name in one must be made in the other.
 */
#include "core/support_folder.h"

#include <cstdint>

#include "core/case_map.h"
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

Text SupportFolderOf(TextView path, TextView tempBaseDir) {
    constexpr TextView kStem = u"qiv";
    if (tempBaseDir.empty() || tempBaseDir.back() != u'\\') return Text();
    if (path.size() <= tempBaseDir.size() || !TextEqual(path.substr(0, tempBaseDir.size()), tempBaseDir, true))
        return Text();
    const TextView rest = path.substr(tempBaseDir.size());
    const size_t slash = rest.find(u'\\');
    // Rejects a path with no file name after the folder, and one that goes deeper.
    if (slash == TextView::npos || slash + 1 == rest.size() || rest.find(u'\\', slash + 1) != TextView::npos)
        return Text();
    const TextView name = rest.substr(0, slash);
    if (name.size() <= kStem.size() || !TextEqual(name.substr(0, kStem.size()), kStem, true)) return Text();
    const TextView digits = name.substr(kStem.size());
    // The size check above guarantees a first digit, and ten digits at most keep the sum far
    // inside 64 bits.
    if (digits.size() > 10 || digits[0] == u'0') return Text();
    int64_t number = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9') return Text();
        number = number * 10 + (c - u'0');
    }
    if (number > INT32_MAX) return Text();
    return Text(path.substr(0, tempBaseDir.size() + slash + 1));
}

}  // namespace qiv
