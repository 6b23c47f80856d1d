/*
 * Builds and checks path text by plain character rules, working on the text alone and never asking
 * the file system.
 */
#include "core/path_text.h"

#include "core/setup_log.h"

namespace qiv {

Text AddBackslash(TextView path) {
    Text out(path);
    if (!out.empty() && out.back() != u'\\') out.push_back(u'\\');
    return out;
}

Text ExtractFileTitle(TextView path) {
    // The name is cut off first so that a dot in a folder is not taken for the extension:
    // "C:\a.b\setup.tar.gz" gives "setup.tar".
    const size_t sep = path.find_last_of(u"\\:");
    const TextView name = sep == TextView::npos ? path : path.substr(sep + 1);
    const size_t dot = name.rfind(u'.');
    return Text(dot == TextView::npos ? name : name.substr(0, dot));
}

Text StripQuotes(TextView text) {
    Text out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c != u'"') out.push_back(c);
    }
    return out;
}

Text UnquotePath(TextView path) {
    Text out = StripQuotes(path);
    if (!out.empty() && out.back() == u'\\') out.pop_back();
    return out;
}

bool IsSinglePathComponent(TextView name) {
    // The length 4 keeps the NUL in the set; without it the literal would end at the colon.
    if (name.find_first_of(TextView(u"\\/:\0", 4)) != TextView::npos) return false;
    return name.find_first_not_of(u". ") != TextView::npos;
}

bool AcceptPathComponent(TextView what, TextView name) {
    if (IsSinglePathComponent(name)) return true;
    AppendLogLine(Text(what) + u" \"" + Text(name) + u"\" refused: not a single path component");
    return false;
}

Text Int64ToText(int64_t value) { return IntToText(value); }

}  // namespace qiv
