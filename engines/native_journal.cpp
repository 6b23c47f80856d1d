#include "engines/native_journal.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "system/registry.h"

namespace qiv {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// ---- The undo elements --------------------------------------------------

// One forward action the interpreter records, the undo element that
// reverses it, the element's weight, and whether its one data item is
// itself a comma text that the reader splits again.
struct ElementRow {
    TextView action;
    TextView element;
    int64_t weight;
    bool nests;
};

constexpr TextView kWriteRegistry = u"Write Registry";
constexpr TextView kCreateFolder = u"Create Folder";
constexpr int64_t kRegistryKeyWeight = 512;
constexpr int64_t kFolderWeight = 1024;

// "Delete Registry" keeps its items flat, but its reader splits again
// when it finds a single item, as for the nested elements.
constexpr ElementRow kElements[] = {
    {kWriteRegistry, kUndoDeleteRegistry, kRegistryKeyWeight, true},
    {u"Create File", kUndoDeleteFile, 1024, false},
    {u"Register File", kUndoUnregisterFile, 102400, false},
    {u"Share File", kUndoUnshareFile, 512, false},
    {u"Share Self Registering File", kUndoUnshareSelfRegisteringFile, 102912, false},
    {u"Install Assembly", kUndoRemoveAssembly, 102400, false},
    {u"Create Service", kUndoDeleteService, 5120, false},
    {u"Install ODBC Driver", kUndoDeleteOdbcDriver, 10240, true},
    {u"Create ODBC DSN", kUndoRemoveOdbcDsn, 5120, true},
    {u"Set Environment", kUndoDeleteEnvironment, 1024, true},
    {u"Edit INI File", kUndoRemoveIniEntry, 10240, true},
    {kCreateFolder, kUndoDeleteFolder, kFolderWeight, false},
};

const ElementRow* RowOfAction(TextView action) {
    for (const ElementRow& row : kElements)
        if (SameUnits(row.action, action)) return &row;
    return nullptr;
}

bool LoggingOff() { return TextEqual(GetVariable(u"NATIVE_LOGGING"), u"FALSE", true); }

// Walks up from `path` while the level does not exist: each missing level
// is added to `items` (deepest first) and adds `levelWeight`; the walk
// ends at the first level that exists, or at a level that is its own
// parent. The weight of the levels added.
template <class Exists, class ParentOf>
int64_t AddMissingLevels(Text path, Exists exists, ParentOf parentOf, int64_t levelWeight, std::vector<Text>& items) {
    int64_t weight = 0;
    while (!exists(path)) {
        Text parent = parentOf(path);
        if (parent == path) break;
        items.push_back(std::move(path));
        path = std::move(parent);
        weight += levelWeight;
    }
    return weight;
}

// The text before the last backslash; empty when there is none.
Text ParentKey(const Text& key) {
    const size_t slash = key.rfind(u'\\');
    return slash == Text::npos ? Text() : key.substr(0, slash);
}

// "Write Registry": the items 0 to 2 of the data, then every key of the
// path that does not exist yet, deepest first.
int64_t RegistryItems(const Text& data, std::vector<Text>& items) {
    TStringList split;
    split.SetCommaText(data);
    for (int i = 0; i < 3; ++i) items.push_back(i < split.Count() ? split[i] : Text());

    Text rootText;
    Text machine;
    SplitAtSeparator(items[0], rootText, machine, u"|");
    int32_t rootValue = 0;
    const uint32_t root = TryStrToInt(rootText, rootValue) ? static_cast<uint32_t>(rootValue) : 0;
    if (root != kHkeyLocalMachine && root != kHkeyUsers) machine.clear();

    const auto exists = [&](const Text& key) { return RegKeyExists(root, key, machine); };
    return kRegistryKeyWeight +
           AddMissingLevels(RemoveBackslash(items[1]), exists, ParentKey, kRegistryKeyWeight, items);
}

// The folder part of `folder` without its trailing backslash ("C:\a" gives
// "C:", "C:" gives itself).
Text ParentFolder(const Text& folder) { return RemoveBackslash(ExtractFilePath(folder)); }

// "Create Folder": every folder of the path that does not exist yet,
// deepest first.
int64_t FolderItems(const Text& data, std::vector<Text>& items) {
    const auto exists = [](const Text& folder) { return NativeJournalSystem().FolderExists(folder); };
    return AddMissingLevels(RemoveBackslash(data), exists, ParentFolder, kFolderWeight, items);
}

// ---- Item encoding ------------------------------------------------------

// Line breaks inside an item are stored as tokens, so that every item
// stays on its line: CR LF as "$NEWLINE$" (the engine's escape), a lone CR
// and a lone LF as "$NEWLINE:CR$" and "$NEWLINE:LF$". A literal "$NEWLINE"
// (any case) keeps its text, its dollar written as "$NEWLINE:$$", so that
// every item decodes back to itself.
constexpr TextView kTokenStem = u"$NEWLINE";
constexpr TextView kLoneCrToken = u"$NEWLINE:CR$";
constexpr TextView kLoneLfToken = u"$NEWLINE:LF$";
constexpr TextView kDollarToken = u"$NEWLINE:$$";

bool StemAt(TextView text, size_t pos) {
    return pos + kTokenStem.size() <= text.size() && TextEqual(text.substr(pos, kTokenStem.size()), kTokenStem, true);
}

Text EncodeItem(TextView item) {
    Text escaped;
    escaped.reserve(item.size());
    for (size_t i = 0; i < item.size(); ++i) {
        const char16_t c = item[i];
        const bool pairStart = c == u'\r' && i + 1 < item.size() && item[i + 1] == u'\n';
        const bool pairEnd = c == u'\n' && i > 0 && item[i - 1] == u'\r';
        if (c == u'\r' && !pairStart) {
            escaped.append(kLoneCrToken);
        } else if (c == u'\n' && !pairEnd) {
            escaped.append(kLoneLfToken);
        } else if (c == u'$' && StemAt(item, i)) {
            escaped.append(kDollarToken);
        } else {
            escaped.push_back(c);
        }
    }
    // What is left of line breaks are CR LF pairs.
    return EncodeNewlines(escaped);
}

Text DecodeItem(TextView item) {
    Text out;
    out.reserve(item.size());
    size_t i = 0;
    while (i < item.size()) {
        if (item[i] == u'$' && StemAt(item, i)) {
            const TextView rest = item.substr(i + kTokenStem.size());
            const struct {
                TextView tail;
                TextView value;
            } tokens[] = {{u"$", u"\r\n"}, {u":CR$", u"\r"}, {u":LF$", u"\n"}, {u":$$", u"$"}};
            bool matched = false;
            for (const auto& token : tokens) {
                if (rest.size() >= token.tail.size() && TextEqual(rest.substr(0, token.tail.size()), token.tail, true)) {
                    out.append(token.value);
                    i += kTokenStem.size() + token.tail.size();
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out.push_back(item[i++]);
    }
    return out;
}

// ---- Journal files ------------------------------------------------------

// One journal file as read: its lines and whether it began with the
// UTF-8 byte-order mark.
struct JournalFile {
    bool exists = false;
    bool bom = false;
    std::vector<Text> lines;
};

std::vector<Text> SplitLines(TextView text) {
    TStringList list;
    list.SetText(text);
    return list.Lines();
}

bool IsValidUtf8(std::string_view bytes) { return ToUtf8(FromUtf8(bytes)) == bytes; }

Text DecodeJournalBytes(std::string_view bytes, bool& bom) {
    bom = bytes.substr(0, 3) == kUtf8Bom;
    if (bom) return FromUtf8(bytes.substr(3));
    if (IsValidUtf8(bytes)) return FromUtf8(bytes);
    return NativeJournalSystem().CodePageToText(std::string(bytes));
}

JournalFile LoadJournalFile(const Text& path) {
    JournalFile file;
    if (!NativeJournalSystem().FileExists(path)) return file;
    file.exists = true;
    file.lines = SplitLines(DecodeJournalBytes(NativeJournalSystem().ReadFile(path), file.bom));
    return file;
}

// The number of lines that SplitLines finds in `text` (TStringList::SetText:
// a line ends at CR, LF or CR LF; a last line break opens no line), counted
// without making them.
size_t CountLines(TextView text) {
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] != u'\r' && text[pos] != u'\n') ++pos;
        ++count;
        if (pos < text.size() && text[pos] == u'\r') ++pos;
        if (pos < text.size() && text[pos] == u'\n') ++pos;
    }
    return count;
}

// The lines of a journal file that LoadJournalFile would read; -1 for a
// missing file.
int64_t JournalLineCount(const Text& path) {
    if (!NativeJournalSystem().FileExists(path)) return -1;
    bool bom = false;
    return static_cast<int64_t>(CountLines(DecodeJournalBytes(NativeJournalSystem().ReadFile(path), bom)));
}

// The UTF-8 bytes of the lines of `parts`, one after the other, each line
// ended by CR LF, in one buffer sized up front.
std::string JournalBytes(std::initializer_list<std::span<const Text>> parts, bool bom) {
    size_t size = bom ? 3 : 0;
    // Each UTF-16 unit takes at most 3 bytes (a pair's two take 4).
    for (const std::span<const Text>& lines : parts)
        for (const Text& line : lines) size += line.size() * 3 + 2;
    std::string bytes;
    bytes.reserve(size);
    if (bom) bytes = kUtf8Bom;
    for (const std::span<const Text>& lines : parts) {
        for (const Text& line : lines) {
            bytes += ToUtf8(line);
            bytes += "\r\n";
        }
    }
    return bytes;
}

// Replaces the file whole: the new content goes to a file beside it, is
// flushed to the disk, and is renamed over the old file in one step, so
// that the old content or the new one is there, never a part of either.
// The content is the lines of `lines`, then those of `more`.
void ReplaceJournalFile(const Text& path, std::span<const Text> lines, bool bom, std::span<const Text> more = {}) {
    const Text temporary = path + u".tmp";
    NativeJournalSystem().WriteFileFlushed(temporary, JournalBytes({lines, more}, bom));
    NativeJournalSystem().ReplaceFile(temporary, path);
}

std::vector<Text> NativeLogFileList(const NativeLogFiles& files) {
    return {files.Elements, files.Data, files.Weights, files.Bitness};
}

std::vector<TStringList*> ListsOf(NativeLogLists& logs) {
    return {&logs.Elements, &logs.Data, &logs.Weights, &logs.Bitness};
}

void CutTo(TStringList& list, int count) {
    while (list.Count() > count) list.Delete(list.Count() - 1);
}

// The lines of all four files cut to the shortest; a missing file counts
// as empty with `missingCounts`, else it is left out.
bool EqualizeFiles(std::vector<JournalFile>& files, bool missingCounts) {
    size_t shortest = SIZE_MAX;
    for (const JournalFile& file : files)
        if (file.exists || missingCounts) shortest = std::min(shortest, file.lines.size());
    bool cut = false;
    for (JournalFile& file : files) {
        if (!file.exists || file.lines.size() <= shortest) continue;
        file.lines.resize(shortest);
        cut = true;
    }
    return cut;
}

Text& OpenedBase() {
    static Text base;
    return base;
}

Text SetupPackagePath() { return Run().SupportDir + Run().SetupBaseName + u".msi"; }

}  // namespace

// ---- Public -------------------------------------------------------------

NativeJournalFunctions& NativeJournalSystem() {
    static NativeJournalFunctions table = PlatformNativeJournalCalls();
    return table;
}

int NativeLogLists::Count() const {
    return std::min({Elements.Count(), Data.Count(), Weights.Count(), Bitness.Count()});
}

NativeLogFiles NativeLogFileNames(const Text& base) {
    return {base + u".native.elements.log", base + u".native.data.log", base + u".native.weight.log",
            base + u".native.bitness.log"};
}

NativeLogLists& PendingNativeLog() {
    static NativeLogLists pending;
    return pending;
}

NativeLogLists& OpenedNativeLog() {
    static NativeLogLists opened;
    return opened;
}

const Text& OpenedNativeLogBase() { return OpenedBase(); }

void NativeLogElement(const Text& action, const Text& data) {
    if (LoggingOff()) return;
    const ElementRow* row = RowOfAction(action);
    // An action without an undo element records nothing: a data line
    // without its element would pair every later element with the wrong
    // data.
    if (row == nullptr) return;

    std::vector<Text> items;
    int64_t weight = row->weight;
    if (SameUnits(action, kWriteRegistry)) {
        weight = RegistryItems(data, items);
    } else if (SameUnits(action, kCreateFolder)) {
        weight = FolderItems(data, items);
        if (items.empty()) return;  // the folder was there: nothing to undo
    } else {
        items.push_back(data);
    }

    NativeLogLists& pending = PendingNativeLog();
    pending.Elements.Add(Text(row->element));
    pending.Data.Add(JoinNativeLogData(items));
    pending.Weights.Add(IntToText(weight));
    pending.Bitness.Add(Run().PlatformName);
}

void DropLastNativeLogElement() {
    if (LoggingOff()) return;
    for (TStringList* list : ListsOf(PendingNativeLog()))
        if (!list->Empty()) list->Delete(list->Count() - 1);
}

void AppendNativeLogs(const Text& base, Text& createdFolder) {
    createdFolder.clear();
    NativeJournalFunctions& system = NativeJournalSystem();
    NativeLogLists& pending = PendingNativeLog();
    const bool nothingPending = pending.Elements.Empty() && pending.Data.Empty() && pending.Weights.Empty() &&
                                pending.Bitness.Empty();

    const Text folder = ExtractFilePath(base);
    if (!folder.empty() && !system.FolderExists(folder)) {
        if (nothingPending) return;
        createdFolder = IncludeBackslash(folder);
        if (!system.ForceFolders(folder)) throw EInOutErrorCode(u"Unable to create directory " + folder, 3);
    }

    const std::vector<Text> paths = NativeLogFileList(NativeLogFileNames(base));
    std::vector<JournalFile> files;
    for (const Text& path : paths) files.push_back(LoadJournalFile(path));
    // A journal left torn by an earlier run is cut first, so that the new
    // elements line up with their data, weights and platforms (a missing
    // file is about to be created with the new lines alone).
    EqualizeFiles(files, true);

    const std::vector<TStringList*> lists = ListsOf(pending);
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].exists && lists[i]->Empty()) continue;
        ReplaceJournalFile(paths[i], files[i].lines, files[i].bom, lists[i]->Lines());
        // Let go at once: the next file's bytes are made without these.
        std::vector<Text>().swap(files[i].lines);
    }
    // Cleared only now: an append that failed half-way keeps the elements,
    // and the next append cuts the files it had already replaced back to
    // the shortest before it adds them again.
    for (TStringList* list : lists) list->Clear();

    RepairNativeLogFiles(paths[0], paths[1], paths[2], paths[3], false);
}

void FlushPendingNativeLogs() {
    const NativeLogLists& pending = PendingNativeLog();
    if (pending.Elements.Empty() && pending.Data.Empty() && pending.Weights.Empty() && pending.Bitness.Empty())
        return;
    Text createdFolder;
    AppendNativeLogs(GetNativeLogBase(), createdFolder);
}

bool EqualizeNativeLogs(NativeLogLists& logs) {
    const int count = logs.Count();
    bool cut = false;
    for (TStringList* list : ListsOf(logs)) {
        if (list->Count() > count) cut = true;
        CutTo(*list, count);
    }
    return cut;
}

void RepairNativeLogFiles(const Text& elementsFile, const Text& dataFile, const Text& weightFile,
                          const Text& bitnessFile, bool second) {
    const std::vector<Text> paths = {elementsFile, dataFile, weightFile, bitnessFile};
    // Counted first: files of one length (the missing ones left out) need
    // no repair, and are not loaded line by line.
    int64_t shortest = -1;
    int64_t longest = -1;
    for (const Text& path : paths) {
        const int64_t count = JournalLineCount(path);
        if (count < 0) continue;
        shortest = shortest < 0 ? count : std::min(shortest, count);
        longest = std::max(longest, count);
    }
    if (shortest == longest) return;

    std::vector<JournalFile> files;
    for (const Text& path : paths) files.push_back(LoadJournalFile(path));
    std::vector<size_t> before;
    for (const JournalFile& file : files) before.push_back(file.lines.size());
    // A missing file is not created here: the journal is not complete, and
    // its readers find no element in it either way.
    if (!EqualizeFiles(files, false)) return;
    // Written back as UTF-8, so that a file that was read in the system
    // code page keeps its names.
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].lines.size() != before[i]) ReplaceJournalFile(paths[i], files[i].lines, files[i].bom);
    if (!second) RepairNativeLogFiles(elementsFile, dataFile, weightFile, bitnessFile, true);
}

std::vector<Text> ParseNativeLogLines(const std::string& bytes) {
    bool bom = false;
    return SplitLines(DecodeJournalBytes(bytes, bom));
}

NativeLogLists ReadNativeLogs(const Text& base) {
    NativeLogLists logs;
    const std::vector<Text> paths = NativeLogFileList(NativeLogFileNames(base));
    const std::vector<TStringList*> lists = ListsOf(logs);
    for (size_t i = 0; i < paths.size(); ++i) {
        for (Text& line : LoadJournalFile(paths[i]).lines) lists[i]->Add(std::move(line));
    }
    EqualizeNativeLogs(logs);
    return logs;
}

std::vector<Text> SplitNativeLogData(const Text& dataLine) {
    TStringList items;
    items.SetCommaText(dataLine);
    // Each split that changes a single item shortens it, and nested data
    // are one level deep: a few levels are all a journal can hold.
    constexpr int kMaxNesting = 4;
    for (int level = 0; level < kMaxNesting && items.Count() == 1; ++level) {
        TStringList inner;
        inner.SetCommaText(items[0]);
        if (inner.Lines() == items.Lines()) break;
        items = inner;
    }
    std::vector<Text> decoded;
    for (const Text& item : items.Lines()) decoded.push_back(DecodeItem(item));
    return decoded;
}

std::vector<Text> SplitNativeLogDataOnce(const Text& dataLine) {
    TStringList items;
    items.SetCommaText(dataLine);
    std::vector<Text> decoded;
    for (const Text& item : items.Lines()) decoded.push_back(DecodeItem(item));
    return decoded;
}

bool NativeLogDataNests(TextView element) {
    for (const ElementRow& row : kElements)
        if (SameUnits(row.element, element)) return row.nests;
    return false;
}

std::vector<Text> NativeLogDataItems(TextView element, const Text& dataLine) {
    return NativeLogDataNests(element) ? SplitNativeLogData(dataLine) : SplitNativeLogDataOnce(dataLine);
}

Text JoinNativeLogData(const std::vector<Text>& items) {
    TStringList list;
    for (const Text& item : items) list.Add(EncodeItem(item));
    return list.CommaText();
}

void OpenNativeLogs() {
    OpenedBase() = GetNativeLogBase();
    OpenedNativeLog() = ReadNativeLogs(OpenedBase());
}

void SaveNativeLogs() {
    const Text base = OpenedBase();
    NativeLogLists& opened = OpenedNativeLog();
    const Text folder = ExtractFilePath(base);
    if (!folder.empty() && !NativeJournalSystem().ForceFolders(folder))
        throw EInOutErrorCode(u"Unable to create directory " + folder, 3);
    const std::vector<Text> paths = NativeLogFileList(NativeLogFileNames(base));
    const std::vector<TStringList*> lists = ListsOf(opened);
    for (size_t i = 0; i < paths.size(); ++i) ReplaceJournalFile(paths[i], lists[i]->Lines(), true);
    RepairNativeLogFiles(paths[0], paths[1], paths[2], paths[3], false);
    for (TStringList* list : lists) list->Clear();
}

Text GetNativeLogBase() {
    const Text value = GetVariable(u"NATIVE_LOGGING");
    if (!value.empty() && !TextEqual(value, u"FALSE", true) &&
        NativeJournalSystem().FolderExists(ExtractFilePath(value)) && NativeLogsExist(value, false))
        return value;
    NativeJournalFunctions& system = NativeJournalSystem();
    return system.EngineCacheFolder(system.EngineCacheUsable(SetupPackagePath())) + GetVariable(u"REVISIONCODE") +
           u"\\" + GetVariable(u"PRODUCTCODE");
}

bool NativeLogsExist(const Text& base, bool createIfNone) {
    if (ExtractFilePath(base).empty()) return false;
    NativeJournalFunctions& system = NativeJournalSystem();
    const std::vector<Text> paths = NativeLogFileList(NativeLogFileNames(base));
    int present = 0;
    for (const Text& path : paths)
        if (system.FileExists(path)) ++present;
    if (present == static_cast<int>(paths.size())) return true;
    if (!createIfNone || present > 0) return false;
    try {
        for (const Text& path : paths) system.WriteFileFlushed(path, std::string());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace qiv
