#include "core/wildcard.h"

#include "core/case_map.h"

namespace qiv {

// Iterative matcher with one back-track point for the last "*": linear in
// practice and never recursive, whatever the pattern.
bool WildcardMatchFolded(TextView p, TextView s) {
    size_t pi = 0, si = 0, starP = TextView::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == u'?' || (p[pi] != u'*' && p[pi] == s[si]))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == u'*') {
            starP = pi++;
            starS = si;
        } else if (starP != TextView::npos) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*') ++pi;
    return pi == p.size();
}

bool HasWildcard(TextView text) { return text.find_first_of(u"*?") != TextView::npos; }

bool WildcardMatch(TextView pattern, TextView name) {
    const Text p = UpperCase(pattern), s = UpperCase(name);
    return WildcardMatchFolded(p, s);
}

}  // namespace qiv
