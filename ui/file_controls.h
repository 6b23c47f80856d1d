// What the file controls show, decided apart from the windows: which
// entries of a folder a file list gives for its masks and file types, the
// folder list's path from the root down with the subfolders, the drive
// box's item texts, the filter box's description and mask pairs, and what
// a write of a file list's FileName does. The folder reading and the drive
// list come from the file system seam below.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text.h"

namespace qiv::ui {

// File attribute bits as the file system reports them.
inline constexpr uint32_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolumeId = 0x08,
                          kAttrDirectory = 0x10, kAttrArchive = 0x20;

// One entry of a folder ("." and ".." included where the system gives them).
struct FolderEntry {
    Text name;
    uint32_t attributes = 0;
};

enum class DriveKind { Removable, Fixed, Network, CdRom, Ram, Unknown };

struct DriveEntry {
    char16_t letter = 0;  // upper case
    DriveKind kind = DriveKind::Fixed;
    Text volume;          // the volume label; a network drive's remote name
};

// The seam of the file controls: the Win32 runtime gives the real one.
struct FileSystemCalls {
    std::function<std::vector<FolderEntry>(const Text& folder)> listFolder;
    std::function<std::vector<DriveEntry>()> drives;
    // The current folder of a drive ("C:" resolved), without a trailing
    // backslash unless it is the root.
    std::function<Text(char16_t letter)> driveFolder;
    std::function<bool(const Text& path)> folderExists;
    std::function<bool(const Text& path)> fileExists;
};

// Wildcard match of one mask ("*" any run, "?" one character), ignoring
// case; a mask ending in ".*" also takes a name without a dot, and "*."
// takes exactly the names without one.
bool MatchesMask(TextView name, TextView mask);
// The masks of a list separated by ";" (blanks around each ignored); an
// empty list or one of empty masks matches everything.
bool MatchesMasks(TextView name, TextView masks);

// One item of a file list: the shown text ("[name]" for a folder) and the
// entry's name.
struct FileListItem {
    Text text;
    Text name;
    bool directory = false;
};

// FileType bits of the model's set, in the order of TFileAttr.
inline constexpr int64_t kFtReadOnly = 1, kFtHidden = 2, kFtSystem = 4, kFtVolumeId = 8, kFtDirectory = 16,
                         kFtArchive = 32, kFtNormal = 64;

// The entries a file list shows, sorted by their shown text ignoring case:
// hidden, system, volume-label and folder entries only when FileType holds
// their kind ("." never, ".." as "[..]"), files matching the masks, and
// without ftNormal only the entries that carry one of FileType's
// attributes. The masks apply to folders too ("*.*" takes them all); an
// entry is listed once.
std::vector<FileListItem> FileListItems(const std::vector<FolderEntry>& entries, TextView masks, int64_t fileType);

// The subfolders a folder list shows: folders other than "." and "..",
// neither hidden nor system, sorted ignoring case.
std::vector<Text> ShownSubfolders(const std::vector<FolderEntry>& entries);

// A folder as the controls keep it: no trailing backslash except after a
// drive ("C:\"); "C:" becomes "C:\".
Text NormalFolder(TextView folder);

// A folder list item: its text, its indent level and whether it shows an
// open folder (the path from the root down to the current folder) or a
// closed one (the current folder's subfolders).
struct DirectoryItem {
    Text text;
    int level = 0;
    bool open = true;
};
// The items for `folder` (NormalFolder form): the root ("C:\" or
// "\\server\share"), every folder of the path below it, then the subfolders.
std::vector<DirectoryItem> DirectoryItems(TextView folder, const std::vector<Text>& subfolders);
// The index of the current folder among those items.
int CurrentDirectoryIndex(const std::vector<DirectoryItem>& items);
// The folder an item stands for.
Text DirectoryItemPath(const std::vector<DirectoryItem>& items, int index);

// A drive box item: the letter (lower case unless `upperCase`), ":", and
// for fixed, CD and RAM drives " [volume]", for network drives " " and the
// remote name, the texts in the letter's case.
Text DriveItemText(const DriveEntry& drive, bool upperCase);

// The "Description|mask|Description|mask" pairs of a filter text; a
// description without its mask gets an empty one.
struct FilterItem {
    Text description;
    Text mask;
};
std::vector<FilterItem> ParseFilter(TextView filter);

// What a write of a file list's FileName does: the folder it moves to
// (empty: stays), the name to select (empty: none) and a new mask (empty:
// stays; a name with wildcards becomes the mask).
struct FileNameWrite {
    Text directory;
    Text select;
    Text mask;
};
// `isFolder` says whether the whole value names an existing folder; a
// value without a folder part leaves the folder alone.
FileNameWrite SplitFileNameWrite(TextView value, bool isFolder);

// The full path of an entry of `directory`.
Text PathInFolder(TextView directory, TextView name);

}  // namespace qiv::ui
