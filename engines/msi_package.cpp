/*
 * Edits a package's database in place before a run and, around a removal, the registry's record of
 * where the product came from. The package edits each open their own Database on the given path,
 * change tables through views or the summary information, and commit at the end. Properties take a
 * longer path: QueueMsiProperty collects them in the process-wide state, and
 * ApplyQueuedMsiProperties later writes them in one pass and empties that queue. A property
 * therefore has to be queued before the apply call that should carry it.
 */
#include "engines/msi_package.h"

#include <exception>
#include <initializer_list>
#include <vector>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/run_state.h"
#include "core/script_model.h"
#include "core/text_helpers.h"
#include "engines/msi_api.h"
#include "system/registry.h"
#include "system/system_info.h"

namespace qiv {

namespace {

// Summary information properties.
constexpr uint32_t kSummaryTemplate = 7;
// In an installation package this property holds the package code; the new-instance edit puts the
// setup's cache name there.
constexpr uint32_t kSummaryRevision = 9;
// Holds the lowest installer version that may open the package, as major * 100 + minor, so 500
// means 5.0.
constexpr uint32_t kSummaryPageCount = 14;
// A set of bit flags about the source files and elevation, not a count.
constexpr uint32_t kSummaryWordCount = 15;
// The update count the summary information is opened with.
constexpr uint32_t kSummaryUpdates = 1;

// Component attributes: 64-bit component, and the authoring side's mark of
// a component that stays 32-bit.
constexpr int32_t kComponent64Bit = 0x100;
// SetPackagePlatform reads this bit and clears it in the same pass, so the mark is gone from the
// package afterwards.
constexpr int32_t kComponentStays32Bit = 0x200;

// The queue of ApplyQueuedMsiProperties and the package the new-instance
// edit wrote.
struct MsiPackageState {
    // Set by the first queued property. While it is false, ApplyQueuedMsiProperties does not open
    // the package for properties.
    bool Queued = false;
    // Names and Values run in parallel: entry i of one belongs to entry i of the other, so they
    // must be filled and cleared together.
    TStringList Names;
    TStringList Values;
    std::vector<Text> HiddenNames;
    // Not part of the queue: emptying the queue leaves it, so it can still be asked for after the
    // apply.
    Text TransformedPath;
};

// Built on first use, so it does not depend on the order in which static objects of different
// files are set up.
MsiPackageState& State() {
    static MsiPackageState state;
    return state;
}

bool HoldsName(const std::vector<Text>& names, const Text& name) {
    for (const Text& held : names)
        if (CompareText(held, name, true) == 0) return true;
    return false;
}

// One open package database, closed (without commit) when it goes.
class Database {
public:
    // A failed open leaves the handle empty, which the bool conversion reports; the edits test it
    // before they touch a table. Direct mode has no transaction to roll back, so steps done before
    // a failure can stay in the package.
    explicit Database(const Text& path) {
        if (MsiApi().OpenDatabase(path, kMsiDbDirect, handle_.Out()) != kMsiSuccess) handle_.Reset();
    }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    MsiHandle Get() const { return handle_.Get(); }
    // The result is dropped, in line with edits that report no failure.
    void Commit() { MsiApi().DatabaseCommit(handle_.Get()); }

private:
    UniqueMsiHandle handle_;
};

// A record whose fields 1.. hold the texts.
UniqueMsiHandle TextRecord(std::initializer_list<Text> fields) {
    UniqueMsiHandle record(MsiApi().CreateRecord(static_cast<uint32_t>(fields.size())));
    // Field 0 of an installer record is its format text, so the data starts at 1. The texts {a, b}
    // become fields 1 and 2 and fill the first and second "?" of a query.
    uint32_t field = 1;
    for (const Text& value : fields) MsiApi().RecordSetString(record.Get(), field++, value);
    return record;
}

// Opens a view on `query`, runs it with the texts for its "?" markers in
// order, closes it again. The answer is ViewExecute's.
uint32_t RunStatement(MsiHandle database, const Text& query, std::initializer_list<Text> parameters) {
    UniqueMsiHandle view;
    // A query that cannot be opened is answered with this general code; the installer's own answer
    // is not passed on.
    if (MsiApi().DatabaseOpenView(database, query, view.Out()) != kMsiSuccess) return kMsiInstallFailure;
    const UniqueMsiHandle record = TextRecord(parameters);
    const uint32_t result = MsiApi().ViewExecute(view.Get(), record.Get());
    // Ends the execution of the view; the handle itself is released when `view` goes out of scope.
    MsiApi().ViewClose(view.Get());
    return result;
}

// Property `name` := `value`: the insert fails harmlessly for a property
// that exists, the update then sets it.
void WriteProperty(MsiHandle database, const Text& name, const Text& value) {
    // The property name is the table's key, which is why a second row of the same name is refused.
    RunStatement(database, u"INSERT INTO `Property` (`Property`, `Value`) VALUES (?, ?)", {name, value});
    // Markers are filled by position, so the value comes first here, the reverse of the insert.
    // After an insert that worked, this sets the same value once more.
    RunStatement(database, u"UPDATE `Property` SET `Value`=? WHERE `Property`=?", {value, name});
}

// Empty text stands for a missing property as well as for a failed open, execute or fetch; the
// caller cannot tell these apart.
Text ReadProperty(MsiHandle database, const Text& name) {
    UniqueMsiHandle view;
    if (MsiApi().DatabaseOpenView(database, u"SELECT `Value` FROM `Property` WHERE `Property`=?", view.Out()) !=
        kMsiSuccess)
        return Text();
    const UniqueMsiHandle parameters = TextRecord({name});
    Text value;
    if (MsiApi().ViewExecute(view.Get(), parameters.Get()) == kMsiSuccess) {
        UniqueMsiHandle row;
        // One fetch is enough, since a property name occurs at most once in the table.
        if (MsiApi().ViewFetch(view.Get(), row.Out()) == kMsiSuccess) MsiApi().RecordGetString(row.Get(), 1, value);
    }
    MsiApi().ViewClose(view.Get());
    return value;
}

// Sets one summary property, persists it and commits the database.
void WriteSummary(Database& database, uint32_t property, const MsiSummaryValue& value) {
    UniqueMsiHandle summary;
    MsiApi().GetSummaryInformation(database.Get(), kSummaryUpdates, summary.Out());
    MsiApi().SummaryInfoSetProperty(summary.Get(), property, value);
    // Persisting puts the new value into the open database, so it has to come before the commit.
    MsiApi().SummaryInfoPersist(summary.Get());
    database.Commit();
}

// The type tells the installer call which member of the value counts; the other members keep their
// defaults.
MsiSummaryValue IntegerValue(int32_t value) {
    MsiSummaryValue v;
    v.type = kMsiSummaryInteger;
    v.integer = value;
    return v;
}

MsiSummaryValue TextValue(const Text& value) {
    MsiSummaryValue v;
    v.type = kMsiSummaryText;
    v.text = value;
    return v;
}

// Every row of `query` (one integer column) rewritten through `change`.
template <class Change>
void RewriteRows(Database& database, const Text& query, Change change) {
    UniqueMsiHandle view;
    if (MsiApi().DatabaseOpenView(database.Get(), query, view.Out()) != kMsiSuccess) return;
    // The queries used here have no "?" markers, so no parameter record is given.
    MsiApi().ViewExecute(view.Get(), 0);
    for (;;) {
        UniqueMsiHandle row;
        // The end of the rows and an error both end the loop. The row's handle is released on each
        // round.
        if (MsiApi().ViewFetch(view.Get(), row.Out()) != kMsiSuccess) break;
        // `change` alters field 1 of the fetched record in memory only; ViewModify then carries it
        // into the table. The record must be one fetched from this same view.
        change(row.Get());
        MsiApi().ViewModify(view.Get(), kMsiModifyUpdate, row.Get());
    }
    MsiApi().ViewClose(view.Get());
}

// The entry of a flat list of triples, empty past its end.
Text Entry(const TStringList& list, int index) { return index < list.Count() ? list[index] : Text(); }

// Steps through the list by three, with one open and one commit for all triples. A last triple cut
// short is filled with empty texts: of four entries, the second round gets entry 3 and two empty
// ones.
template <class Edit>
void ForEachTriple(const Text& packagePath, const TStringList& triples, Edit edit) {
    Database database(packagePath);
    if (!database) return;
    for (int i = 0; i < triples.Count(); i += 3)
        edit(database.Get(), Entry(triples, i), Entry(triples, i + 1), Entry(triples, i + 2));
    database.Commit();
}

// A text value of the source list, expandable or plain.
bool ReadSourceText(uint32_t root, const Text& key, const Text& name, Text& text) {
    uint32_t error = 0;
    // The plain read runs only when the expandable one fails. The callers pass in an empty text
    // and carry on with it when neither succeeds.
    return RegReadExpandString(root, key, name, error, text) || RegReadString(root, key, name, error, text);
}

// Writes the expandable type even where the value read before was a plain one.
void WriteSourceText(uint32_t root, const Text& key, const Text& name, const Text& text) {
    uint32_t error = 0;
    RegWriteExpandString(root, key, name, Text(), error, text);
}

// Digits only, so "-1" or "+2" is refused before the conversion; the conversion in turn refuses a
// number too large for 32 bits.
bool IsDecimalName(const Text& name, int32_t& number) {
    if (name.empty()) return false;
    for (char16_t c : name)
        if (c < u'0' || c > u'9') return false;
    return TryStrToInt(name, number);
}

void UpdateSourceListUnder(uint32_t root, const Text& base, const Text& packageFolder, const Text& mediaFolder,
                           const Text& mediaPackagePath, bool rewriteNet) {
    // Keys are opened, never created: a product without its source list
    // keeps none.
    const Text sourceList = base + u"\\SourceList";
    if (RegKeyExists(root, sourceList, Text())) {
        Text last;
        ReadSourceText(root, sourceList, u"LastUsedSource", last);
        // The value reads like "n;1;D:\old\", a source type and index before the path. The last
        // semicolon is at position 3, so the head "n;1;" is kept and only the folder is exchanged.
        // Without a semicolon the folder stands alone.
        const size_t semicolon = last.rfind(u';');
        const Text head = semicolon == Text::npos ? Text() : last.substr(0, semicolon + 1);
        WriteSourceText(root, sourceList, u"LastUsedSource", head + packageFolder);
    }
    const Text media = sourceList + u"\\Media";
    if (RegKeyExists(root, media, Text()) && RegValueExists(root, media, u"MediaPackage", Text()))
        WriteSourceText(root, media, u"MediaPackage", mediaPackagePath);
    const Text net = sourceList + u"\\Net";
    if (!RegKeyExists(root, net, Text())) return;
    std::vector<Text> names;
    RegListNames(root, net, Text(), false, names);
    // One past the highest numbered entry: names 1, 2 and 5 give 6, so the two folders go to 6 and
    // 7. It is 64 bits wide because the entry 2147483647 plus one does not fit in 32.
    int64_t next = 1;
    for (const Text& name : names) {
        int32_t number = 0;
        if (!IsDecimalName(name, number)) continue;
        if (int64_t{number} + 1 > next) next = int64_t{number} + 1;
        // Tested after the number was counted, so that entries left as they are still push `next`
        // past themselves.
        if (!rewriteNet) continue;
        Text data;
        ReadSourceText(root, net, name, data);
        // An entry that points at an .msi file gets the package folder, anything else the media
        // folder.
        WriteSourceText(root, net, name, LowerCase(ExtensionOf(data)) == u"msi" ? packageFolder : mediaFolder);
    }
    // The two folders are added with or without rewriteNet, behind the entries already there; no
    // existing number is reused.
    WriteSourceText(root, net, IntToText(next), packageFolder);
    WriteSourceText(root, net, IntToText(next + 1), mediaFolder);
}

// The edits report no failure: whatever goes wrong leaves the package as
// far as it got.
template <class Edit>
void Quietly(Edit edit) {
    // Stops exceptions derived from std::exception, among them the one a NewGuid without GUIDs
    // raises. Anything else passes on to the caller.
    try {
        edit();
    } catch (const std::exception&) {
    }
}

}  // namespace

// Filled from the platform back-end on the first call. The reference lets a caller exchange an
// entry afterwards.
MsiPackageFunctions& MsiPackageSystem() {
    static MsiPackageFunctions table = PlatformMsiPackage();
    return table;
}

void QueueMsiProperty(const Text& name, const Text& value, bool hidden) {
    MsiPackageState& state = State();
    state.Queued = true;
    // A name queued twice stays in the list twice. The entries are written in order, so the later
    // value wins.
    state.Names.Add(name);
    state.Values.Add(EncodeNewlines(value));
    // Upper-casing makes "DbPassword" count as hidden even without the flag. The name is
    // remembered once, however often it is queued.
    if ((hidden || UpperCase(name).find(u"PASSWORD") != Text::npos) && !HoldsName(state.HiddenNames, name))
        state.HiddenNames.push_back(name);
}

void ApplyQueuedMsiProperties(const Text& packagePath) {
    RunState& run = Run();
    // Stands before the test for an empty queue, so a new instance gets its component codes even
    // when no property waits. The flag is set before the call: a renewal that fails is not tried
    // again.
    if (run.NewInstanceRequested && !run.ComponentIdsRegenerated) {
        run.ComponentIdsRegenerated = true;
        RegenerateComponentIds(packagePath);
    }
    MsiPackageState& state = State();
    if (!state.Queued) return;
    Quietly([&] {
        Database database(packagePath);
        if (!database) return;
        const int count = state.Names.Count();
        for (int i = 0; i < count; ++i) {
            // The new instance's package code and product code are written once, in the round of
            // the last queued property and before that property itself. An empty queue therefore
            // never reaches this step. WriteSummary commits, which also commits the properties of
            // the earlier rounds.
            if (i == count - 1 && run.NewInstanceRequested) {
                WriteSummary(database, kSummaryRevision, TextValue(Script().SetupCacheName));
                RunStatement(database.Get(), u"UPDATE `Property` SET `Value`=? WHERE `Property`=?",
                             {Script().ProductGuid, u"ProductCode"});
                state.TransformedPath = packagePath;
            }
            // The package's own actions turn "$QUOTE$" back into "'".
            const Text value = ReplaceAll(DecodeNewlines(state.Values[i]), u"'", u"$QUOTE$");
            WriteProperty(database.Get(), state.Names[i], value);
        }
        if (!state.HiddenNames.empty()) {
            const Text held = ReadProperty(database.Get(), u"MsiHiddenProperties");
            // The split names serve only for comparing; the text itself is extended from `held`,
            // so what the package already lists keeps its spelling and order.
            std::vector<Text> names = SplitSkippingEmpty(held, u';');
            Text list = held;
            for (const Text& name : state.HiddenNames) {
                if (HoldsName(names, name)) continue;
                names.push_back(name);
                // "A;B" plus PASSWORD1 becomes "A;B;PASSWORD1"; a list that already ends in ";"
                // gets no second one.
                if (!list.empty() && list.back() != u';') list += u';';
                list += name;
            }
            if (list != held) WriteProperty(database.Get(), u"MsiHiddenProperties", list);
        }
        database.Commit();
    });
    // Outside Quietly, so the queue is emptied even when the package could not be opened or the
    // edit broke off. The values would have to be queued again.
    state.Queued = false;
    state.Names.Clear();
    state.Values.Clear();
    state.HiddenNames.clear();
}

void RegenerateComponentIds(const Text& packagePath) {
    Quietly([&] {
        Database database(packagePath);
        if (!database) return;
        RewriteRows(database, u"SELECT `ComponentId` FROM `Component`", [](MsiHandle row) {
            // If no GUID can be made, the exception leaves the loop, skips the commit below and
            // ends in Quietly.
            MsiApi().RecordSetString(row, 1, MsiPackageSystem().NewGuid());
        });
        database.Commit();
    });
}

void SetPackagePlatform(const Text& packagePath, const Text& platform) {
    Quietly([&] {
        // Becomes true when the summary already named the wanted platform. The components are then
        // taken to fit it and are left alone.
        bool matched = false;
        {
            // This block closes the first database before the component pass opens the package
            // again.
            Database database(packagePath);
            if (!database) return;
            const bool arm64 = IsArm64(false);
            {
                // The inner block releases this summary handle before WriteSummary opens another
                // one on the same database.
                UniqueMsiHandle summary;
                MsiApi().GetSummaryInformation(database.Get(), kSummaryUpdates, summary.Out());
                MsiSummaryValue read;
                MsiApi().SummaryInfoGetProperty(summary.Get(), kSummaryTemplate, read);
                Text part;
                Text languages;
                // A template such as "Intel;1033" splits into the platform "Intel" and the
                // languages "1033".
                SplitAtSeparator(read.text, part, languages, u";");
                // In this order: on an Arm64 machine the last step sees "x64"
                // for every x64 package.
                const auto follow = [&](const char16_t* wanted, const char16_t* name) {
                    if (platform != wanted) return;
                    if (part == name)
                        matched = true;
                    else
                        part = name;
                };
                // For "x64" and a package marked "Intel;1033", the third step makes the part "x64"
                // and leaves `matched` false, so the components are rewritten. A package marked
                // "x64;1033" sets `matched`. On Arm64 the fourth step then turns the part into
                // "Arm64", and `matched` stays true.
                follow(u"Win32", u"Intel");
                follow(u"ia64", u"Intel64");
                follow(u"x64", u"x64");
                if (arm64) follow(u"x64", u"Arm64");
                MsiApi().SummaryInfoSetProperty(summary.Get(), kSummaryTemplate, TextValue(part + u";" + languages));
                MsiApi().SummaryInfoPersist(summary.Get());
                database.Commit();
            }
            // Arm64 packages need installer 5.0.
            if (arm64) WriteSummary(database, kSummaryPageCount, IntegerValue(500));
        }
        if (matched) return;
        Database database(packagePath);
        if (!database) return;
        const bool stays32 = platform == u"Win32";
        RewriteRows(database, u"SELECT `Attributes` FROM `Component`", [&](MsiHandle row) {
            // For x64, attributes 0x004 become 0x104, while 0x204 carries the 32-bit mark and
            // becomes 0x004. For Win32, 0x104 becomes 0x004. Other bits stay as they were.
            int32_t attributes = MsiApi().RecordGetInteger(row, 1);
            const bool marked32 = (attributes & kComponentStays32Bit) != 0;
            attributes &= ~kComponentStays32Bit;
            if (stays32 || marked32)
                attributes &= ~kComponent64Bit;
            else
                attributes |= kComponent64Bit;
            MsiApi().RecordSetInteger(row, 1, attributes);
        });
        database.Commit();
    });
}

void MarkPackageNoElevation(const Text& packagePath) {
    Quietly([&] {
        // No commit follows here because WriteSummary makes its own.
        Database database(packagePath);
        if (!database) return;
        // Word count 8: elevated privileges not required; the other bits go.
        WriteSummary(database, kSummaryWordCount, IntegerValue(8));
    });
}

void RenameMsiShortcuts(const Text& packagePath, const TStringList& triples) {
    Quietly([&] {
        ForEachTriple(packagePath, triples,
                      [](MsiHandle database, const Text& directory, const Text& name, const Text& description) {
                          // Rows are found by their directory, not by the shortcut's own key:
                          // several shortcuts in one directory get the same name and description.
                          RunStatement(database, u"UPDATE `Shortcut` SET `Name`=? WHERE `Directory_`=?",
                                       {name, directory});
                          RunStatement(database, u"UPDATE `Shortcut` SET `Description`=? WHERE `Directory_`=?",
                                       {description, directory});
                      });
    });
}

void RenameMsiProgIds(const Text& packagePath, const TStringList& triples) {
    Quietly([&] {
        ForEachTriple(packagePath, triples,
                      [](MsiHandle database, const Text& oldId, const Text& newId, const Text& description) {
                          // The description goes first because both statements look for the old
                          // id, which would no longer be found after a rename.
                          RunStatement(database, u"UPDATE `ProgId` SET `Description`=? WHERE `ProgId`=?",
                                       {description, oldId});
                          RunStatement(database, u"UPDATE `ProgId` SET `ProgId`=? WHERE `ProgId`=?", {newId, oldId});
                      });
    });
}

void ClearTempPackages(const Text& productCode) {
    Quietly([&] {
        const Text key = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\TempPackages";
        std::vector<Text> names;
        if (!RegListNames(kHkeyLocalMachine, key, Text(), false, names)) return;
        // The search is case-sensitive: a name with the code in lower case
        // stays.
        const Text code = UpperCase(productCode);
        // The names were read beforehand, so removing values does not disturb the walk. Testing
        // before counting down visits 2, 1, 0 for three names and nothing for none, without the
        // unsigned index going below zero.
        for (size_t i = names.size(); i-- > 0;) {
            if (names[i].find(code) == Text::npos) continue;
            uint32_t error = 0;
            // The error is not looked at, so one value that cannot be removed does not keep the
            // others.
            RegRemoveValue(kHkeyLocalMachine, key, names[i], Text(), error);
        }
    });
}

void UpdateMsiSourceList(const Text& productCode, const Text& packageFolder, const Text& mediaFolder,
                         const Text& mediaPackagePath, bool rewriteNet) {
    Quietly([&] {
        // The installer names its product keys by the packed code, not by the braced GUID.
        const Text packed = PackGuid(productCode);
        UpdateSourceListUnder(kHkeyCurrentUser, u"SOFTWARE\\Microsoft\\Installer\\Products\\" + packed, packageFolder,
                              mediaFolder, mediaPackagePath, rewriteNet);
        // The per-machine list comes second. A product registered in just one of the two places is
        // no special case, since absent keys are skipped.
        UpdateSourceListUnder(kHkeyClassesRoot, u"Installer\\Products\\" + packed, packageFolder, mediaFolder,
                              mediaPackagePath, rewriteNet);
    });
}

Text PackGuid(const Text& guid) {
    // The braces go, whatever the first and last characters are.
    const Text inner = guid.size() >= 2 ? guid.substr(1, guid.size() - 2) : Text();
    std::vector<Text> groups;
    size_t start = 0;
    // Splits at the dashes. A text without one gives a single group, and an empty one a single
    // empty group, so the packed form is empty too.
    for (;;) {
        const size_t dash = inner.find(u'-', start);
        groups.push_back(inner.substr(start, dash == Text::npos ? Text::npos : dash - start));
        if (dash == Text::npos) break;
        start = dash + 1;
    }
    Text packed;
    // {12345678-ABCD-EF01-2345-6789ABCDEF01} becomes 87654321DCBA10FE32547698BADCFE10. The first
    // three groups are reversed as a whole, the last two pair by pair ("2345" to "3254"). Groups
    // after the fifth are dropped.
    for (size_t g = 0; g < groups.size() && g < 5; ++g) {
        const Text& group = groups[g];
        if (g < 3) {
            packed.append(group.rbegin(), group.rend());
            continue;
        }
        for (size_t i = 0; i + 1 < group.size(); i += 2) {
            packed += group[i + 1];
            packed += group[i];
        }
        // A group of odd length keeps its last character in place: "ABC" gives "BAC".
        if (group.size() % 2 != 0) packed += group.back();
    }
    return packed;
}

bool IsArm64(bool alsoWindows11) { return IsNativeArm64(alsoWindows11); }

Text& TransformedPackagePath() { return State().TransformedPath; }

}  // namespace qiv
