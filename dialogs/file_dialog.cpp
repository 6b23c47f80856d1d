/*
 * Rewrites a filter for the system dialogs: "A|*.a" becomes A, null, *.a, null.
 */
#include "dialogs/file_dialog.h"

namespace qiv {

Text SystemFilterText(const Text& filter) {
    if (filter.empty()) return Text();
    Text text = filter;
    for (char16_t& c : text)
        if (c == u'|') c = u'\0';
    text.push_back(u'\0');
    return text;
}

}  // namespace qiv
