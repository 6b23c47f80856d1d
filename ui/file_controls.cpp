/*
 * Turns folder entries, drive entries, filter texts and file name writes into the items and values
 * the file controls show. The functions work on data passed in and touch no disk, so the caller
 * reads the folder first. FileListItems filters entries by attributes and then through
 * MatchesMasks, which splits the list and hands each mask to MatchesMask. DirectoryItems puts the
 * open path items first and the closed subfolders after them, and CurrentDirectoryIndex and
 * DirectoryItemPath depend on that order. NormalFolder gives folders one common form before they
 * are split or stored.
 */
#include "ui/file_controls.h"

#include <algorithm>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/wildcard.h"

namespace qiv::ui {
namespace {

// Strips spaces only, not tabs. The result is a view into the caller's text and must not outlive
// it.
TextView Trimmed(TextView text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    return text;
}

bool Less(const Text& a, const Text& b) { return CompareText(a, b, true) < 0; }

}  // namespace

bool MatchesMask(TextView name, TextView mask) {
    TextView m = Trimmed(mask);
    if (m.empty()) return true;
    const bool hasDot = name.find(u'.') != TextView::npos;
    // "READ*." becomes "READ*" and takes "README" but not "README.TXT". A mask ending in two dots
    // is left to the plain match below.
    if (m.size() > 1 && m.back() == u'.' && m[m.size() - 2] != u'.')
        return !hasDot && WildcardMatch(m.substr(0, m.size() - 1), name);
    if (WildcardMatch(m, name)) return true;
    // "M*.*" fails on "Makefile" above for want of a dot, so it is tried again as "M*".
    return !hasDot && m.ends_with(u".*") && WildcardMatch(m.substr(0, m.size() - 2), name);
}

bool MatchesMasks(TextView name, TextView masks) {
    // Records whether a mask that is not blank was seen: "; ;" has none and matches everything,
    // while "*.txt;" has one and must match it.
    bool any = false;
    while (true) {
        const size_t semi = masks.find(u';');
        const TextView one = Trimmed(masks.substr(0, semi));
        if (!one.empty()) {
            any = true;
            if (MatchesMask(name, one)) return true;
        }
        if (semi == TextView::npos) break;
        masks.remove_prefix(semi + 1);
    }
    return !any;
}

std::vector<FileListItem> FileListItems(const std::vector<FolderEntry>& entries, TextView masks, int64_t fileType) {
    // The FileType bits below ftNormal are the attribute bits themselves.
    const uint32_t wanted = static_cast<uint32_t>(fileType) & 0x3F;
    const uint32_t special = kAttrHidden | kAttrSystem | kAttrVolumeId | kAttrDirectory;
    std::vector<FileListItem> items;
    for (const FolderEntry& e : entries) {
        if (e.name.empty() || e.name == u".") continue;
        // One special bit that was not asked for hides the entry. With FileType 66 (normal and
        // hidden), attributes 0x06 leave the system bit 0x04 over, so the entry is skipped.
        if ((e.attributes & special & ~wanted) != 0) continue;
        if (!(fileType & kFtNormal) && (e.attributes & wanted) == 0) continue;
        if (!MatchesMasks(e.name, masks)) continue;
        const bool directory = (e.attributes & kAttrDirectory) != 0;
        // Names are compared exactly, case included, and the first entry of a name is kept.
        if (std::any_of(items.begin(), items.end(), [&](const FileListItem& i) { return i.name == e.name; }))
            continue;
        items.push_back({directory ? u"[" + e.name + u"]" : e.name, e.name, directory});
    }
    // The brackets are part of the sort key, so folders sort by "[" and not by the first letter of
    // their name.
    std::stable_sort(items.begin(), items.end(),
                     [](const FileListItem& a, const FileListItem& b) { return Less(a.text, b.text); });
    return items;
}

std::vector<Text> ShownSubfolders(const std::vector<FolderEntry>& entries) {
    std::vector<Text> folders;
    for (const FolderEntry& e : entries) {
        if (!(e.attributes & kAttrDirectory) || (e.attributes & (kAttrHidden | kAttrSystem))) continue;
        if (e.name.empty() || e.name == u"." || e.name == u"..") continue;
        folders.push_back(e.name);
    }
    std::stable_sort(folders.begin(), folders.end(), Less);
    return folders;
}

// The length test in the loop keeps the backslash of "C:\", and a lone "\" stays too. "C:\Data\\"
// loses both of its trailing ones.
Text NormalFolder(TextView folder) {
    Text t(folder);
    if (t.size() == 2 && t[1] == u':') return t + u"\\";
    while (t.size() > 1 && t.back() == u'\\' && !(t.size() == 3 && t[1] == u':')) t.pop_back();
    return t;
}

std::vector<DirectoryItem> DirectoryItems(TextView folder, const std::vector<Text>& subfolders) {
    const Text path = NormalFolder(folder);
    std::vector<DirectoryItem> items;
    Text root = DrivePart(path);
    if (root.size() == 2 && root[1] == u':') root += u"\\";
    TextView rest = TextView(path).substr(std::min(root.size(), path.size()));
    if (!root.empty()) items.push_back({root, 0, true});
    while (!rest.empty()) {
        // Skips the separator left after a share root as well as doubled ones, so no item gets an
        // empty text.
        if (rest.front() == u'\\') {
            rest.remove_prefix(1);
            continue;
        }
        const size_t slash = rest.find(u'\\');
        // The level is the number of items already there: "C:\Data\Logs" gives "C:\" at 0, "Data"
        // at 1, "Logs" at 2, and its subfolders then all get 3.
        items.push_back({Text(rest.substr(0, slash)), static_cast<int>(items.size()), true});
        if (slash == TextView::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const int level = static_cast<int>(items.size());
    for (const Text& sub : subfolders) items.push_back({sub, level, false});
    return items;
}

int CurrentDirectoryIndex(const std::vector<DirectoryItem>& items) {
    int index = -1;
    // Stops at the first closed item; -1 means the list is empty or starts with a closed one.
    for (size_t i = 0; i < items.size() && items[i].open; ++i) index = static_cast<int>(i);
    return index;
}

Text DirectoryItemPath(const std::vector<DirectoryItem>& items, int index) {
    if (index < 0 || index >= static_cast<int>(items.size())) return {};
    const int current = CurrentDirectoryIndex(items);
    // An open item needs the path only up to itself, a closed one the whole open path and then its
    // own name. With "C:\", "Data" and "Logs" open, index 1 gives "C:\Data", and a closed "Old" at
    // 3 gives "C:\Data\Logs\Old".
    const int last = items[static_cast<size_t>(index)].open ? index : current;
    Text path;
    for (int i = 0; i <= last; ++i) path = i == 0 ? items[0].text : PathInFolder(path, items[static_cast<size_t>(i)].text);
    if (!items[static_cast<size_t>(index)].open) path = PathInFolder(path, items[static_cast<size_t>(index)].text);
    return path;
}

Text DriveItemText(const DriveEntry& drive, bool upperCase) {
    auto cased = [upperCase](TextView t) { return upperCase ? UpperCase(t) : LowerCase(t); };
    Text text = cased(Text(1, drive.letter)) + u":";
    switch (drive.kind) {
        case DriveKind::Removable:
            return text;
        case DriveKind::Network:
            return text + u" " + cased(drive.volume);
        default:
            // Unknown drives end up here too, and an empty label still shows its brackets, as in
            // "c: []".
            return text + u" [" + cased(drive.volume) + u"]";
    }
}

std::vector<FilterItem> ParseFilter(TextView filter) {
    std::vector<Text> parts;
    // A bar at the very end leaves the filter empty and adds no part, so "Text|*.txt|" gives one
    // pair.
    while (!filter.empty()) {
        const size_t bar = filter.find(u'|');
        parts.emplace_back(filter.substr(0, bar));
        if (bar == TextView::npos) break;
        filter.remove_prefix(bar + 1);
    }
    std::vector<FilterItem> items;
    for (size_t i = 0; i < parts.size(); i += 2) items.push_back({parts[i], i + 1 < parts.size() ? parts[i + 1] : Text()});
    return items;
}

FileNameWrite SplitFileNameWrite(TextView value, bool isFolder) {
    FileNameWrite w;
    if (isFolder) {
        w.directory = NormalFolder(value);
        return w;
    }
    const Text folder = ExtractFilePath(value);
    // An empty directory tells the caller to stay, so it is kept apart from normalizing.
    // "C:\Data\*.log" gives directory "C:\Data" and mask "*.log", with select left empty.
    w.directory = folder.empty() ? Text() : NormalFolder(folder);
    const Text name = ExtractFileName(value);
    if (name.find_first_of(u"*?") != Text::npos)
        w.mask = name;
    else
        w.select = name;
    return w;
}

Text PathInFolder(TextView directory, TextView name) { return IncludeBackslash(directory) + Text(name); }

}  // namespace qiv::ui
