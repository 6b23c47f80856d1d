// What the file controls show, without windows: mask matching, the entries
// of a folder for a file list's masks and file types, the folder list's
// path and subfolders, drive texts, filter pairs and FileName writes; and
// the controls' streamed properties read back through the model.
#include "ui/file_controls.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "ui/component.h"
#include "ui/form_loader.h"
#include "ui/form_stream.h"
#include "ui/form_text.h"

namespace qiv::ui {
namespace {

// Semicolons separate the masks, blanks around a mask are dropped, and a list with no mask in it,
// such as an empty text or ";;", matches everything. Two rules go beyond plain wildcards: "*.*"
// and "a?c.*" also take names without a dot, and "*." takes only names without one, so Makefile
// matches and make.in does not.
TEST(FileMasks, WildcardsIgnoringCaseWithTheDotRulesOfFolderSearches) {
    struct Case {
        const char16_t* name;
        const char16_t* masks;
        bool matches;
    };
    const Case cases[] = {
        {u"readme.txt", u"*.txt", true},     {u"README.TXT", u"*.txt", true},   {u"readme.txtx", u"*.txt", false},
        {u"a.txt.bak", u"*.txt", false},     {u"README", u"*.*", true},         {u"README", u"*", true},
        {u".hidden", u"*.*", true},          {u"..", u"*.*", true},             {u"abc.doc", u"a?c.*", true},
        {u"ac.doc", u"a?c.*", false},        {u"abc", u"a?c.*", true},          {u"Makefile", u"*.", true},
        {u"make.in", u"*.", false},          {u"setup.exe", u"*.txt;*.exe", true}, {u"setup.exe", u"*.txt; *.EXE ", true},
        {u"setup.dll", u"*.txt;*.exe", false}, {u"x.bin", u"", true},           {u"x.bin", u";;", true},
        {u"aaab", u"*a*b", true},            {u"aaa", u"*a*b", false},          {u"data1.csv", u"data?.csv", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMasks(c.name, c.masks), c.matches) << ToUtf8(c.name) << " / " << ToUtf8(c.masks);
}

std::vector<Text> Texts(const std::vector<FileListItem>& items) {
    std::vector<Text> out;
    for (const FileListItem& i : items) out.push_back(i.text);
    return out;
}

// The file type filters in two ways. With kFtNormal, plain, archive and read-only files are
// listed, and hidden ones need kFtHidden as well; without it only entries that carry an asked
// attribute appear, so kFtReadOnly alone leaves just locked.txt. Folders come first, and names
// sort ignoring case: alpha.TXT before Beta.txt.
TEST(FileListEntries, FileTypesMasksAndOrder) {
    // boot.txt has both the system and the hidden attribute, which is why it needs both bits in
    // the file type.
    const std::vector<FolderEntry> folder{
        {u".", kAttrDirectory},           {u"..", kAttrDirectory},        {u"sub", kAttrDirectory},
        {u"Beta.txt", kAttrArchive},      {u"alpha.TXT", 0},              {u"gamma.log", kAttrArchive},
        {u"locked.txt", kAttrReadOnly},   {u"secret.txt", kAttrHidden},   {u"boot.txt", kAttrSystem | kAttrHidden},
        {u"Hidden", kAttrDirectory | kAttrHidden}, {u"LABEL", kAttrVolumeId},
    };
    struct Case {
        const char* what;
        const char16_t* masks;
        int64_t fileType;
        std::vector<Text> shown;
    };
    const Case cases[] = {
        {"normal files only", u"*.*", kFtNormal, {u"alpha.TXT", u"Beta.txt", u"gamma.log", u"locked.txt"}},
        {"one mask", u"*.txt", kFtNormal, {u"alpha.TXT", u"Beta.txt", u"locked.txt"}},
        {"two masks", u"*.log;alpha*", kFtNormal, {u"alpha.TXT", u"gamma.log"}},
        {"folders as [name], '.' never", u"*.*", kFtNormal | kFtDirectory,
         {u"[..]", u"[sub]", u"alpha.TXT", u"Beta.txt", u"gamma.log", u"locked.txt"}},
        {"hidden ones", u"*.txt", kFtNormal | kFtHidden, {u"alpha.TXT", u"Beta.txt", u"locked.txt", u"secret.txt"}},
        {"system needs hidden too", u"*.txt", kFtNormal | kFtSystem, {u"alpha.TXT", u"Beta.txt", u"locked.txt"}},
        {"system and hidden", u"boot*", kFtNormal | kFtSystem | kFtHidden, {u"boot.txt"}},
        {"read-only without normal", u"*.*", kFtReadOnly, {u"locked.txt"}},
        {"folders without normal", u"*.*", kFtDirectory, {u"[..]", u"[sub]"}},
        {"archive without normal", u"*.*", kFtArchive, {u"Beta.txt", u"gamma.log"}},
        {"the volume label", u"*.*", kFtVolumeId, {u"LABEL"}},
        {"nothing asked", u"*.*", 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Texts(FileListItems(folder, c.masks, c.fileType)), c.shown) << c.what;

    const std::vector<FileListItem> items = FileListItems(folder, u"*.*", kFtNormal | kFtDirectory);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_TRUE(items[1].directory);
    EXPECT_EQ(items[1].name, u"sub") << "the entry's name without the brackets";
    EXPECT_FALSE(items[2].directory);
    EXPECT_EQ(Texts(FileListItems({{u"a.txt", 0}}, u"*.txt;a.*", kFtNormal)), std::vector<Text>{u"a.txt"})
        << "an entry two masks match is listed once";
}

// ShownSubfolders keeps the folders and sorts them, dropping files, the two dot entries and
// folders with the hidden or system attribute. DirectoryItems then puts the current path, one
// level per part, in front of them.
TEST(FolderList, ThePathFromTheRootDownThenTheSubfolders) {
    const std::vector<FolderEntry> entries{{u".", kAttrDirectory},     {u"..", kAttrDirectory},
                                           {u"zeta", kAttrDirectory},  {u"Alpha", kAttrDirectory},
                                           {u"file.txt", kAttrArchive}, {u"$sys", kAttrDirectory | kAttrSystem},
                                           {u"dot", kAttrDirectory | kAttrHidden}};
    const std::vector<Text> subs = ShownSubfolders(entries);
    EXPECT_EQ(subs, (std::vector<Text>{u"Alpha", u"zeta"}));

    const std::vector<DirectoryItem> items = DirectoryItems(u"C:\\users\\root\\", subs);
    struct Want {
        const char16_t* text;
        int level;
        bool open;
        const char16_t* path;
    };
    const Want want[] = {
        {u"C:\\", 0, true, u"C:\\"},
        {u"users", 1, true, u"C:\\users"},
        {u"root", 2, true, u"C:\\users\\root"},
        {u"Alpha", 3, false, u"C:\\users\\root\\Alpha"},
        {u"zeta", 3, false, u"C:\\users\\root\\zeta"},
    };
    ASSERT_EQ(items.size(), std::size(want));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].text, want[i].text) << i;
        EXPECT_EQ(items[i].level, want[i].level) << i;
        EXPECT_EQ(items[i].open, want[i].open) << i;
        // Each path is built from the item's ancestors only. zeta at index 4 follows Alpha on the
        // same level, and its path must not run through that sibling.
        EXPECT_EQ(DirectoryItemPath(items, static_cast<int>(i)), want[i].path) << i;
    }
    EXPECT_EQ(CurrentDirectoryIndex(items), 2);
    // Five items have the indexes 0 to 4; one past the end and a negative index both give an empty
    // path.
    EXPECT_EQ(DirectoryItemPath(items, 5), u"");
    EXPECT_EQ(DirectoryItemPath(items, -1), u"");

    // A bare drive gets its backslash, and since the root text then ends in one, joining tmp must
    // not add a second.
    const std::vector<DirectoryItem> root = DirectoryItems(u"Z:", {u"tmp"});
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].text, u"Z:\\");
    EXPECT_EQ(DirectoryItemPath(root, 1), u"Z:\\tmp");
    EXPECT_EQ(CurrentDirectoryIndex(root), 0);

    // Server and share together are the root of a network path, so docs is the second item and not
    // the third.
    const std::vector<DirectoryItem> unc = DirectoryItems(u"\\\\server\\share\\docs", {});
    ASSERT_EQ(unc.size(), 2u);
    EXPECT_EQ(unc[0].text, u"\\\\server\\share");
    EXPECT_EQ(DirectoryItemPath(unc, 1), u"\\\\server\\share\\docs");
}

TEST(FolderList, NormalFolderForms) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // Closing backslashes go, even two in a row, except at a drive root, where one is kept or
    // added: on Windows "C:" alone means the current folder of that drive, not its root.
    const Case cases[] = {{u"C:", u"C:\\"},          {u"C:\\", u"C:\\"},        {u"C:\\a\\", u"C:\\a"},
                          {u"C:\\a\\\\", u"C:\\a"},  {u"C:\\a", u"C:\\a"},      {u"\\\\s\\x\\", u"\\\\s\\x"}};
    for (const Case& c : cases) EXPECT_EQ(NormalFolder(c.in), c.out) << ToUtf8(c.in);
}

TEST(DriveBox, ItemTextsByDriveKindAndTextCase) {
    struct Case {
        DriveEntry drive;
        bool upper;
        const char16_t* text;
    };
    // Fixed, CD and RAM drives show the label in brackets, and an empty label still shows them. A
    // removable drive shows only its letter even when a label is given, and a network drive shows
    // its share path without brackets. The text case applies to letter and label alike.
    const Case cases[] = {
        {{u'C', DriveKind::Fixed, u"System"}, false, u"c: [system]"},
        {{u'C', DriveKind::Fixed, u"System"}, true, u"C: [SYSTEM]"},
        {{u'Z', DriveKind::Fixed, u""}, false, u"z: []"},
        {{u'A', DriveKind::Removable, u"FLOPPY"}, false, u"a:"},
        {{u'D', DriveKind::CdRom, u"Disc"}, true, u"D: [DISC]"},
        {{u'R', DriveKind::Ram, u"ram"}, false, u"r: [ram]"},
        {{u'N', DriveKind::Network, u"\\\\Server\\Share"}, false, u"n: \\\\server\\share"},
    };
    for (const Case& c : cases) EXPECT_EQ(DriveItemText(c.drive, c.upper), c.text) << ToUtf8(c.text);
}

TEST(FilterBox, DescriptionAndMaskPairs) {
    // The parts between the bars alternate between description and mask. These five parts make
    // three items, and the fifth, Odd, has no partner, so its mask stays empty.
    const std::vector<FilterItem> items = ParseFilter(u"Text files (*.txt)|*.txt|Programs|*.exe;*.com|Odd");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].description, u"Text files (*.txt)");
    EXPECT_EQ(items[0].mask, u"*.txt");
    EXPECT_EQ(items[1].mask, u"*.exe;*.com");
    EXPECT_EQ(items[2].description, u"Odd");
    EXPECT_EQ(items[2].mask, u"");
    EXPECT_TRUE(ParseFilter(u"").empty());
}

TEST(FileListFileName, WritesMoveTheFolderSelectOrSetTheMask) {
    struct Case {
        const char16_t* value;
        // Passed in as an argument, because the text "C:\data" alone cannot tell a folder from a
        // file without extension.
        bool isFolder;
        const char16_t* directory;
        const char16_t* select;
        const char16_t* mask;
    };
    // The part after the last backslash decides: with a wildcard it becomes the mask, otherwise
    // the name to select, and no row fills both. A value without a path leaves the directory
    // empty. For "C:\x.ini" the root keeps its backslash, as a folder in normal form does.
    const Case cases[] = {
        {u"C:\\data\\a.txt", false, u"C:\\data", u"a.txt", u""},
        {u"C:\\data\\", true, u"C:\\data", u"", u""},
        {u"C:\\data", true, u"C:\\data", u"", u""},
        {u"C:\\data\\*.log", false, u"C:\\data", u"", u"*.log"},
        {u"b?.txt", false, u"", u"", u"b?.txt"},
        {u"only.txt", false, u"", u"only.txt", u""},
        {u"C:\\x.ini", false, u"C:\\", u"x.ini", u""},
    };
    for (const Case& c : cases) {
        const FileNameWrite w = SplitFileNameWrite(c.value, c.isFolder);
        EXPECT_EQ(w.directory, c.directory) << ToUtf8(c.value);
        EXPECT_EQ(w.select, c.select) << ToUtf8(c.value);
        EXPECT_EQ(w.mask, c.mask) << ToUtf8(c.value);
    }
    // A backslash goes between the two only if the folder does not already end in one, as a drive
    // root does.
    EXPECT_EQ(PathInFolder(u"C:\\", u"a"), u"C:\\a");
    EXPECT_EQ(PathInFolder(u"C:\\d", u"a"), u"C:\\d\\a");
}

TEST(FileControlsModel, StreamedPropertiesReadBack) {
    const std::vector<uint8_t> bytes = CompileFormText(R"(object F: TForm
  object Label1: TLabel
  end
  object Edit1: TEdit
  end
  object Files: TFileListBox
    FileEdit = Edit1
    FileType = [ftReadOnly, ftHidden, ftDirectory, ftNormal]
    Mask = '*.txt;*.log'
    MultiSelect = True
    ShowGlyphs = True
  end
  object Folders: TDirectoryListBox
    DirLabel = Label1
    FileList = Files
  end
  object Drives: TDriveComboBox
    DirList = Folders
    TextCase = tcUpperCase
  end
  object Filter1: TFilterComboBox
    FileList = Files
    Filter = 'Texts|*.txt|All|*.*'
  end
end)");
    const FormNode root = ReadFormStream(bytes);
    Form form(root.className);
    LoadForm(form, root);
    struct Case {
        const char16_t* component;
        const char16_t* property;
        const char16_t* text;
    };
    // GetText gives each value in its text form, whatever its kind: a reference as the component's
    // name, a set without the blanks the source has after its commas.
    const Case cases[] = {
        {u"Files", u"FileEdit", u"Edit1"},
        {u"Files", u"FileType", u"[ftReadOnly,ftHidden,ftDirectory,ftNormal]"},
        {u"Files", u"Mask", u"*.txt;*.log"},
        {u"Files", u"MultiSelect", u"True"},
        {u"Files", u"ShowGlyphs", u"True"},
        {u"Folders", u"DirLabel", u"Label1"},
        {u"Folders", u"FileList", u"Files"},
        {u"Drives", u"DirList", u"Folders"},
        {u"Drives", u"TextCase", u"tcUpperCase"},
        {u"Filter1", u"FileList", u"Files"},
        {u"Filter1", u"Filter", u"Texts|*.txt|All|*.*"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(form.FindComponent(c.component)->GetText(c.property), c.text)
            << ToUtf8(c.component) << "." << ToUtf8(c.property);
    // As a number the set is the union of the same kFt bits that FileListItems takes as its file
    // type.
    EXPECT_EQ(form.FindComponent(u"Files")->Number(u"FileType"), kFtReadOnly | kFtHidden | kFtDirectory | kFtNormal);
    EXPECT_EQ(form.FindComponent(u"Drives")->Reference(u"DirList"), form.FindComponent(u"Folders"));

    // The defaults of what a dialog file leaves out.
    Form plain;
    // No stream is loaded here, so the values read below can come only from the defaults of the
    // component types.
    Component& files = plain.CreateComponent(u"TFileListBox", u"F1");
    Component& filter = plain.CreateComponent(u"TFilterComboBox", u"F2");
    Component& drives = plain.CreateComponent(u"TDriveComboBox", u"F3");
    EXPECT_EQ(files.String(u"Mask"), u"*.*");
    EXPECT_EQ(files.Number(u"FileType"), kFtNormal);
    EXPECT_EQ(filter.String(u"Filter"), u"All files (*.*)|*.*");
    EXPECT_EQ(drives.GetText(u"TextCase"), u"tcLowerCase");
}

}  // namespace
}  // namespace qiv::ui
