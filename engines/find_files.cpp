/*
 * Walks a folder tree depth first and gathers matching paths into one list that every recursion
 * level appends to. Both public searches run the same walk; the plain one passes no progress,
 * which turns off the reports, the position counter and the stop checks. A false result means only
 * "stop" and unwinds all levels, while the paths found so far stay in the list.
 */
#include "engines/find_files.h"

#include "core/file_utils.h"

namespace qiv {

namespace {

class Search {
public:
    Search(bool recurse, bool includeFolders, const FindFilesProgress* progress)
        : recurse_(recurse), includeFolders_(includeFolders), progress_(progress) {}

    // Appends the level of `mask` to `result`; false when the search was
    // asked to stop.
    bool Level(const Text& mask, TStringList& result) {
        if (progress_ != nullptr && progress_->FolderEntered) {
            int& counter = FindFilesProgressCounter();
            // Wraps after 100: 99 gives 100, then 100 gives 0.
            counter = (counter + 1) % 101;
            progress_->FolderEntered(counter);
        }
        const Text path = ExtractFilePath(mask);
        const Text folder = path.empty() ? Text() : IncludeBackslash(path);
        const Text pattern = ExtractFileName(mask);

        std::vector<FoundEntry> entries;
        // Lists with "*.*" because sub-folders must be found even when their names do not match
        // the pattern. A failed listing answers true, so the parent level carries on with its next
        // folder.
        if (!FindFilesSystem().List(folder + u"*.*", entries)) return true;
        for (const FoundEntry& entry : entries) {
            if (!entry.Folder) continue;
            if (recurse_ && !entry.ReparsePoint) {
                // With mask "C:\a\*.txt" and sub-folder "b", the next level gets "C:\a\b\*.txt".
                if (!Level(folder + entry.Name + u"\\" + pattern, result)) return false;
                if (StopRequested()) return false;
            }
            if (includeFolders_) result.Add(folder + entry.Name);
        }

        entries.clear();
        if (!FindFilesSystem().List(mask, entries)) return true;
        for (const FoundEntry& entry : entries) {
            // Folders that match the pattern were already handled in the first pass; taking them
            // here would list them twice.
            if (entry.Folder) continue;
            const Text file = folder + entry.Name;
            if (progress_ != nullptr && progress_->FileFound) progress_->FileFound(file);
            result.Add(file);
            // Checked after the add, so a file that was reported is also in the returned list.
            if (StopRequested()) return false;
        }
        return true;
    }

private:
    bool StopRequested() const {
        return progress_ != nullptr && progress_->StopRequested && progress_->StopRequested();
    }

    bool recurse_;
    bool includeFolders_;
    const FindFilesProgress* progress_;
};

}  // namespace

FindFilesFunctions& FindFilesSystem() {
    static FindFilesFunctions table = PlatformFindFiles();
    return table;
}

int& FindFilesProgressCounter() {
    static int counter = 0;
    return counter;
}

TStringList FindAllFiles(const Text& mask, bool recurse, bool includeFolders) {
    TStringList result;
    Search(recurse, includeFolders, nullptr).Level(mask, result);
    return result;
}

TStringList FindAllFilesInThread(const Text& mask, bool recurse, bool includeFolders,
                                 const FindFilesProgress& progress) {
    TStringList result;
    Search(recurse, includeFolders, &progress).Level(mask, result);
    return result;
}

}  // namespace qiv
