/*
 * Stateless text functions that work from their arguments alone; RemoveDuplicateNames is the one
 * that edits in place, the others return a new text.
 */
#include "media/archive_names.h"

#include <unordered_set>

#include "core/case_map.h"
#include "core/path_text.h"

namespace qiv {

Text ArchiveErrorText(int32_t errorNumber) { return u"#" + IntToText(errorNumber); }

void RemoveDuplicateNames(TStringList& names) {
    std::unordered_set<Text> seen;
    // Going downwards, a Delete shifts only entries already visited, so the indices still to come
    // stay valid: "A", "b", "a" becomes "b", "a".
    for (int i = names.Count() - 1; i >= 0; --i) {
        if (!seen.insert(LowerCase(names[i])).second) names.Delete(i);
    }
}

Text LibraryPathPattern(TextView entry) {
    const size_t at = entry.find(u"*.*");
    if (at == TextView::npos) return Text(entry);
    Text out(entry.substr(0, at));
    out += u'*';
    // The search is not repeated, so "a*.*b*.*" becomes "a*b*.*".
    out += entry.substr(at + 3);
    return out;
}

Text NormaliseArchivePath(TextView path) {
    const size_t cut = path.find_last_of(u"\\:");
    if (cut == TextView::npos) return Text(path);
    return AddBackslash(path.substr(0, cut + 1)) + Text(path.substr(cut + 1));
}

Text ChooseUserDataFolder(TextView localAppData, TextView roamingAppData, TextView desktop) {
    if (!localAppData.empty()) return Text(localAppData);
    if (!roamingAppData.empty()) return Text(roamingAppData);
    if (desktop.empty()) return Text();
    // The desktop folder ends with a backslash; its parent is what lies
    // before the backslash ahead of that one.
    TextView folder = desktop;
    // Without this the search below would find the closing backslash: "C:\U\Desktop\" is cut to
    // "C:\U\Desktop", whose parent is "C:\U\".
    if (folder.back() == u'\\') folder.remove_suffix(1);
    const size_t cut = folder.find_last_of(u'\\');
    const TextView parent = cut == TextView::npos ? TextView() : folder.substr(0, cut + 1);
    return Text(parent) + u"Application Data\\";
}

}  // namespace qiv
