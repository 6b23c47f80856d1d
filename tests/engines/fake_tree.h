// A folder tree for the file search whose listing order is fixed: each
// folder lists its entries in the order they were added.
#pragma once

#include <map>
#include <vector>

#include "core/wildcard.h"
#include "engines/find_files.h"

namespace qiv::test {

class FakeTree {
public:
    void Add(const Text& folder, const Text& name, bool isFolder, bool link = false) {
        folders_[folder].push_back({name, isFolder, link});
    }
    FindFilesFunctions Table() const {
        FindFilesFunctions table;
        table.List = [this](const Text& pattern, std::vector<FoundEntry>& entries) {
            entries.clear();
            const size_t slash = pattern.rfind(u'\\');
            const Text folder = slash == Text::npos ? Text() : pattern.substr(0, slash);
            const Text name = slash == Text::npos ? pattern : pattern.substr(slash + 1);
            const auto found = folders_.find(folder);
            if (found == folders_.end()) return false;
            for (const FoundEntry& entry : found->second)
                if (name == u"*.*" || WildcardMatch(name, entry.Name)) entries.push_back(entry);
            return true;
        };
        return table;
    }

private:
    std::map<Text, std::vector<FoundEntry>> folders_;
};

// The tree of the search tests: files and folders mixed on the top level,
// a folder two levels deep, a folder link with a file behind it, and the
// current folder (no folder part).
inline FakeTree FindFilesFixture() {
    FakeTree tree;
    tree.Add(u"C:\\top", u"b.txt", false);
    tree.Add(u"C:\\top", u"one", true);
    tree.Add(u"C:\\top", u"a.log", false);
    tree.Add(u"C:\\top", u"link", true, true);
    tree.Add(u"C:\\top", u"two", true);
    tree.Add(u"C:\\top", u"a.txt", false);
    tree.Add(u"C:\\top\\one", u"deep", true);
    tree.Add(u"C:\\top\\one", u"x.txt", false);
    tree.Add(u"C:\\top\\one\\deep", u"y.txt", false);
    tree.Add(u"C:\\top\\two", u"z.dat", false);
    tree.Add(u"C:\\top\\link", u"outside.txt", false);
    tree.Add(u"", u"bare.txt", false);
    tree.Add(u"", u"folder", true);
    return tree;
}

}  // namespace qiv::test
