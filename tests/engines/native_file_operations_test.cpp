// The file operations of the native engine on real files of the test's own
// folder: "Install Files" (sub-folders, the nested "Create Folder", the
// undo elements, shared counts, the overwrite rule, only-when-absent,
// critical files, targets in use, failed copies, self-registration,
// attributes), "Install Assembly" on both roads, "Create Folder",
// "Delete Files", and the copy with its hard-link rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/file_utils.h"
#include "core/host_path.h"
#include "core/text_helpers.h"
#include "engines/native_copy.h"
#include "engines/native_file_operations.h"
#include "engines/native_records.h"
#include "engines/native_thread.h"
#include "system/registry.h"
#ifndef _WIN32
#include "system/security_objects_host.h"
#endif
#include "tests/support/scoped_variable.h"
#include "tests/engines/native_fixture.h"

namespace qiv {
namespace {

using test::NativeEngineTest;
using test::ScopedValue;

constexpr TextView kRunOnceKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

void WriteBytes(const Text& path, const std::string& bytes) {
    std::filesystem::create_directories(HostPath(ExtractFilePath(path)));
    std::ofstream out(HostPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadBytes(const Text& path) {
    std::ifstream in(HostPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const Text& path) {
    std::error_code error;
    return std::filesystem::exists(HostPath(path), error);
}

class NativeFileOperationsTest : public NativeEngineTest {
protected:
    void SetUp() override {
        NativeEngineTest::SetUp();
        media_ = folderText_ + u"media\\";
        app_ = folderText_ + u"app\\";
        qiv::Run().MediaFolder = media_;
        ScriptVariables().SetItem(u"REVISIONCODE", u"rev");
        // Every existing target is written over unless a test says not.
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE", u"ALWAYS");
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
        NativeJournalSystem().EngineCacheFolder = [this](bool perMachine) {
            return folderText_ + (perMachine ? u"machine-cache\\" : u"user-cache\\");
        };
        NativeJournalSystem().MoveAtRestart = [this](const Text& from, const Text& to) {
            restartMoves_.push_back({from, to});
            return true;
        };
        NativeFileCallsTable& calls = NativeFileCalls();
        calls.SystemFolder = [] { return Text(u"C:\\sys\\"); };
        calls.RunAndWait = [this](const Text& program, const Text& parameters, const Text& folder) {
            runs_.push_back({program + u"|" + parameters + u"|" + folder + u"|" + qiv::Run().PlatformName});
            return true;
        };
        calls.SetAttributes = [this](const Text& path, uint32_t attributes, uint32_t& error) {
            attributes_.push_back({path, attributes});
            error = 0;
            return true;
        };
    }

    void TearDown() override {
        uint32_t error = 0;
        for (const Text& name : sharedNames_) RegRemoveValue(kHkeyLocalMachine, Text(kSharedDllsKey), name, u"", error);
        RemoveRunOnceOf(app_);
        NativeEngineTest::TearDown();
    }

    void Media(const Text& name, const std::string& bytes) { WriteBytes(media_ + name, bytes); }

    // The fields of an Install Files record of key H1 into app\.
    struct Options {
        bool readOnly = false, hidden = false, system = false, critical = false, selfRegister = false,
             shared = false, permanent = false, onlyWhenAbsent = false;
    };
    bool InstallFiles(const Options& o, const Text& key = u"H1") {
        TStringList fields;
        fields.Add(key);
        fields.Add(app_);
        for (bool flag : {o.readOnly, o.hidden, o.system, o.critical, o.selfRegister, o.shared, o.permanent,
                          o.onlyWhenAbsent})
            fields.Add(flag ? u"TRUE" : u"FALSE");
        return RunOperation(thread_, kNativeInstallFiles, fields);
    }

    // Failures are asked about and answered No (ignored), so that the
    // question shows what failed.
    void AnswerErrorsWithNo() {
        ScriptVariables().SetItem(u"NATIVE_ERROR", u"PROMPT");
        qiv::Run().SilentMode = false;
        answer_ = NativeAnswer::No;
    }
    Text ErrorOf(uint32_t code, const Text& detail) const {
        return NativeEngineHost().SystemErrorMessage(code) + u"\r\r" + detail;
    }

    std::vector<Text> Elements() const { return PendingNativeLog().Elements.Lines(); }
    std::vector<Text> Data() const { return PendingNativeLog().Data.Lines(); }
    bool HasLogLine(const Text& line) const {
        const std::vector<Text> lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The SharedDlls count of `file`, -1 when it has none.
    int64_t SharedCount(const Text& file) {
        sharedNames_.push_back(file);
        uint32_t error = 0, count = 0;
        if (!RegReadDWord(kHkeyLocalMachine, Text(kSharedDllsKey), file, error, count)) return -1;
        return count;
    }
    // The RunOnce commands of this user that name `part`, with their names.
    static std::vector<std::pair<Text, Text>> RunOnceCommandsOf(const Text& part) {
        std::vector<std::pair<Text, Text>> found;
        Text names;
        RegListValueNames(kHkeyCurrentUser, Text(kRunOnceKey), names, u"");
        TStringList list;
        list.SetText(names);
        for (int i = 0; i < list.Count(); ++i) {
            uint32_t error = 0;
            Text command;
            if (RegReadString(kHkeyCurrentUser, Text(kRunOnceKey), list[i], error, command) &&
                command.find(part) != Text::npos)
                found.push_back({list[i], command});
        }
        return found;
    }
    static void RemoveRunOnceOf(const Text& part) {
        for (const auto& [name, command] : RunOnceCommandsOf(part)) {
            uint32_t error = 0;
            RegRemoveValue(kHkeyCurrentUser, Text(kRunOnceKey), name, u"", error);
        }
    }
    // The media file lib.dll of statement H1, over a target that another
    // process holds: it neither opens exclusively nor moves aside.
    Text HeldTarget() {
        Media(u"lib.dll", "new");
        Table({{u"lib.dll", u""}});
        const Text target = app_ + u"lib.dll";
        WriteBytes(target, "old");
        NativeJournalSystem().OpenExclusive = [target](const Text& path) { return path != target; };
        NativeJournalSystem().MoveFile = [](const Text&, const Text&) { return false; };
        return target;
    }

    struct Move {
        Text from, to;
    };
    struct Attributes {
        Text path;
        uint32_t attributes;
    };

    Text media_, app_;
    TNativeThread thread_;
    std::vector<Move> restartMoves_;
    std::vector<Text> runs_;
    std::vector<Attributes> attributes_;
    std::vector<Text> sharedNames_;
    ScopedValue<NativeJournalFunctions> journal_{NativeJournalSystem()};
    ScopedValue<NativeFileCallsTable> calls_{NativeFileCalls()};
};

TEST_F(NativeFileOperationsTest, InstallsEveryEntryOfItsKeyIntoItsSubFolder) {
    Media(u"a.txt", "alpha");
    Media(u"dir\\b.txt", "beta");
    Media(u"other.txt", "other");
    Table({{u"a.txt", u""}, {u"dir\\b.txt", u"nested\\deeper"}});
    // The next statement's entries start after its own key; a NEWHEADER
    // pair ends the entries of the first.
    Script().NativeFileTable.Add(u"other.txt");
    Script().NativeFileTable.Add(u"NEWHEADER");
    ASSERT_TRUE(InstallFiles({}));

    const Text a = app_ + u"a.txt", b = app_ + u"nested\\deeper\\b.txt";
    EXPECT_EQ(ReadBytes(a), "alpha");
    EXPECT_EQ(ReadBytes(b), "beta");
    EXPECT_FALSE(Exists(app_ + u"other.txt"));
    // The missing folders were made by nested "Create Folder" operations
    // before the file's "Create File" element.
    EXPECT_EQ(Elements(), (std::vector<Text>{Text(kUndoDeleteFolder), Text(kUndoDeleteFile), Text(kUndoDeleteFolder),
                                             Text(kUndoDeleteFile)}));
    EXPECT_EQ(SplitNativeLogDataOnce(Data()[1]), std::vector<Text>{a});
    EXPECT_EQ(SplitNativeLogDataOnce(Data()[3]), std::vector<Text>{b});
    for (const Text& line : {Text(u"        <Install Files>"), u"        < " + a + u" >", u"        < " + b + u" >",
                             Text(u"        <Create Folder>"), u"        < " + app_ + u"nested\\deeper\\ >"})
        EXPECT_TRUE(HasLogLine(line)) << ToUtf8(line);
    // Plain files get no attributes, no registration and no count.
    EXPECT_TRUE(attributes_.empty());
    EXPECT_TRUE(runs_.empty());
}

TEST_F(NativeFileOperationsTest, AKeyMissingFromTheTableInstallsNothing) {
    Media(u"a.txt", "alpha");
    Table({{u"a.txt", u""}});
    ASSERT_TRUE(InstallFiles({}, u"H9"));
    EXPECT_FALSE(Exists(app_ + u"a.txt"));
    EXPECT_TRUE(Elements().empty());
    EXPECT_TRUE(HasLogLine(u"        </Install Files>"));
}

TEST_F(NativeFileOperationsTest, SharedFilesAreCountedUnderSharedDlls) {
    const Text counted = app_ + u"counted.dll", uncounted = app_ + u"uncounted.dll", fresh = app_ + u"fresh.dll",
               later = app_ + u"later.dll";
    for (const Text name : {u"counted.dll", u"uncounted.dll", u"fresh.dll", u"later.dll"}) Media(name, "new");
    WriteBytes(counted, "old");
    WriteBytes(uncounted, "old");
    uint32_t error = 0;
    ASSERT_TRUE(RegWriteDWord(kHkeyLocalMachine, Text(kSharedDllsKey), counted, u"", error, 3));
    sharedNames_.push_back(counted);
    Table({{u"counted.dll", u""}, {u"uncounted.dll", u""}, {u"fresh.dll", u""}, {u"later.dll", u""}});
    Options o;
    o.shared = true;
    ASSERT_TRUE(InstallFiles(o));

    struct Case {
        Text file;
        int64_t count;
    };
    // The note that a file was there before is taken afresh for each entry:
    // the new files after the uncounted one still start at 1.
    for (const Case& c : {Case{counted, 4}, Case{uncounted, 2}, Case{fresh, 1}, Case{later, 1}}) {
        EXPECT_EQ(SharedCount(c.file), c.count) << ToUtf8(c.file);
        EXPECT_TRUE(HasLogLine(u"          < share " + c.file + u" >"));
    }
    // Shared files get the sharing element instead of "Create File".
    EXPECT_EQ(Elements(), std::vector<Text>(4, Text(kUndoUnshareFile)));
}

TEST_F(NativeFileOperationsTest, ASharedFileThatTheOverwriteRuleKeepsIsCountedAllTheSame) {
    struct Case {
        const char* what;
        Text overwrite;
        int64_t countBefore;  // -1: none
        int64_t countAfter;
    };
    // Another product's copy of the library: the target is not older than
    // the media's file, so only an explicit rule writes it.
    const Case cases[] = {
        {"the same file, counted", u"PROMPT", 1, 2},
        {"the same file, not counted", u"PROMPT", -1, 2},
        {"never written over, counted", u"NEVER", 3, 4},
    };
    Media(u"lib.dll", "new");
    Table({{u"lib.dll", u""}});
    const Text target = app_ + u"lib.dll";
    Options o;
    o.shared = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(target, "old");
        ClearPending();
        uint32_t error = 0;
        RegRemoveValue(kHkeyLocalMachine, Text(kSharedDllsKey), target, u"", error);
        if (c.countBefore >= 0)
            ASSERT_TRUE(RegWriteDWord(kHkeyLocalMachine, Text(kSharedDllsKey), target, u"", error,
                                      static_cast<uint32_t>(c.countBefore)));
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE", c.overwrite);
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE_OLDER", u"FALSE");
        ASSERT_TRUE(InstallFiles(o));

        EXPECT_EQ(ReadBytes(target), "old");
        EXPECT_EQ(SharedCount(target), c.countAfter);
        // The uninstall takes this product's reference back.
        EXPECT_EQ(Elements(), std::vector<Text>{Text(kUndoUnshareFile)});
        EXPECT_TRUE(HasLogLine(u"          < share " + target + u" >"));
    }
}

TEST_F(NativeFileOperationsTest, EntriesThatAreLeftAlone) {
    struct Case {
        const char* what;
        Options options;
        Text overwrite;
        bool result;
    };
    Options onlyWhenAbsent, critical, plain;
    onlyWhenAbsent.onlyWhenAbsent = true;
    critical.critical = true;
    const Case cases[] = {
        // An existing target of an only-when-absent entry: not a word.
        {"only when absent", onlyWhenAbsent, u"ALWAYS", true},
        // Kept by the overwrite rule: the statement goes on, unless the
        // file is critical.
        {"kept, not critical", plain, u"NEVER", true},
        {"kept, critical", critical, u"NEVER", false},
    };
    Media(u"a.txt", "new");
    Table({{u"a.txt", u""}});
    const Text target = app_ + u"a.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(target, "old");
        ClearPending();
        ScriptVariables().SetItem(u"NATIVE_OVERWRITE", c.overwrite);
        EXPECT_EQ(InstallFiles(c.options), c.result);
        EXPECT_EQ(ReadBytes(target), "old");
        EXPECT_TRUE(Elements().empty());
        EXPECT_FALSE(HasLogLine(u"        < " + target + u" >"));
    }
}

TEST_F(NativeFileOperationsTest, ATargetInUseIsReplacedAtTheNextRestart) {
    const Text target = HeldTarget();
    Options o;
    o.selfRegister = true;
    ASSERT_TRUE(InstallFiles(o));

    EXPECT_EQ(ReadBytes(target), "old");
    ASSERT_EQ(restartMoves_.size(), 1u);
    const Text copyPath = restartMoves_[0].from;
    EXPECT_EQ(restartMoves_[0].to, target);
    EXPECT_EQ(copyPath, folderText_ + u"user-cache\\rev\\move.0");
    EXPECT_EQ(ReadBytes(copyPath), "new");
    EXPECT_TRUE(NativeJob().RebootRequired);
    // Its registration waits for the next logon instead of running now.
    EXPECT_TRUE(runs_.empty());
    const auto commands = RunOnceCommandsOf(target);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].second, u"C:\\sys\\regsvr32.exe \"" + target + u"\" /s");
    EXPECT_EQ(Elements(), (std::vector<Text>{Text(kUndoDeleteFile), Text(kUndoUnregisterFile)}));
    EXPECT_TRUE(HasLogLine(u"          < regsvr32 " + target + u" >"));
}

// A target that the overwrite check found missing is not looked up again
// to be deleted, and a folder found in place is not looked up for its
// later files; a target that is there still goes through the deletion
// (here: in use, so replaced at the next restart), and a folder made by
// the operation is looked up once more.
TEST_F(NativeFileOperationsTest, WhatTheOperationKnowsIsNotLookedUpAgain) {
    for (const char* name : {"a.txt", "lib.dll", "b.txt", "c.txt", "d.txt"}) Media(FromAscii(name), name);
    Table({{u"a.txt", u""}, {u"lib.dll", u""}, {u"b.txt", u"sub"}, {u"c.txt", u"sub"}, {u"d.txt", u"sub"}});
    const Text held = app_ + u"lib.dll";
    WriteBytes(held, "old");
    std::map<Text, int> fileLookUps, folderLookUps, opens;
    NativeJournalFunctions& files = NativeJournalSystem();
    files.FileExists = [&, real = files.FileExists](const Text& path) {
        ++fileLookUps[path];
        return real(path);
    };
    files.FolderExists = [&, real = files.FolderExists](const Text& path) {
        ++folderLookUps[path];
        return real(path);
    };
    files.OpenExclusive = [&](const Text& path) {
        ++opens[path];
        return path != held;
    };
    files.MoveFile = [](const Text&, const Text&) { return false; };
    ASSERT_TRUE(InstallFiles({}));

    for (const char* name : {"a.txt", "sub\\b.txt", "sub\\c.txt", "sub\\d.txt"}) {
        const Text target = app_ + FromAscii(name);
        EXPECT_EQ(ReadBytes(target), ToUtf8(ExtractFileName(target))) << name;
        EXPECT_EQ(fileLookUps[target], 0) << name;
        EXPECT_EQ(opens[target], 0) << name;
    }
    EXPECT_GE(fileLookUps[held], 1);
    EXPECT_EQ(opens[held], 1);
    ASSERT_EQ(restartMoves_.size(), 1u);
    EXPECT_EQ(restartMoves_[0].to, held);
    EXPECT_EQ(ReadBytes(restartMoves_[0].from), "lib.dll");
    EXPECT_EQ(folderLookUps[app_], 1);
    // Missing for b.txt, seen by c.txt, known to d.txt.
    EXPECT_EQ(folderLookUps[app_ + u"sub\\"], 2);
}

// A folder whose creation failed, and was let pass, is made for the next
// file of the folder.
TEST_F(NativeFileOperationsTest, AFolderThatCouldNotBeMadeIsTriedAgainByTheNextFile) {
    Media(u"b.txt", "beta");
    Media(u"c.txt", "gamma");
    Table({{u"b.txt", u"sub"}, {u"c.txt", u"sub"}});
    NativeFileCallsTable& calls = NativeFileCalls();
    int attempts = 0;
    calls.ForceFolders = [&, real = calls.ForceFolders](const Text& folder, uint32_t& error) {
        if (++attempts > 1) return real(folder, error);
        error = 5;
        return false;
    };
    AnswerErrorsWithNo();
    ASSERT_TRUE(InstallFiles({}));
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(Exists(app_ + u"sub\\b.txt"));
    EXPECT_EQ(ReadBytes(app_ + u"sub\\c.txt"), "gamma");
}

TEST_F(NativeFileOperationsTest, AReplacementThatCannotBeScheduledIsAFailure) {
    const Text target = HeldTarget();
    NativeJournalSystem().MoveAtRestart = [](const Text&, const Text&) { return false; };
    NativeFileCalls().LastError = [] { return uint32_t{5}; };
    AnswerErrorsWithNo();

    Options plain, critical;
    critical.critical = true;
    ASSERT_TRUE(InstallFiles(plain));
    // The failure went through the error processing with the target.
    EXPECT_EQ(thread_.ErrorQuestion, ErrorOf(5, target));
    EXPECT_FALSE(NativeJob().RebootRequired);
    EXPECT_TRUE(Elements().empty());
    EXPECT_FALSE(Exists(folderText_ + u"user-cache\\rev\\move.0"));
    EXPECT_FALSE(InstallFiles(critical));
}

TEST_F(NativeFileOperationsTest, AFailedCopyNeverCountsAsInstalled) {
    // Restartable copies leave a partial target behind when they fail or
    // are cancelled; so does the plain second attempt here.
    struct Case {
        const char* what;
        bool critical;
    };
    Media(u"lib.dll", "the whole file");
    Table({{u"lib.dll", u""}});
    const Text target = app_ + u"lib.dll";
    NativeFileCallsTable& calls = NativeFileCalls();
    int copies = 0;
    calls.CopyWithProgress = [&](const Text&, const Text& to, const NativeCopyProgressRoutine&, const int32_t*,
                                 uint32_t, uint32_t& error) {
        ++copies;
        WriteBytes(to, "the wh");
        error = 1235;  // ERROR_REQUEST_ABORTED
        return false;
    };
    calls.PlainCopy = [&](const Text&, const Text& to, uint32_t& error) {
        ++copies;
        WriteBytes(to, "the who");
        error = 112;  // ERROR_DISK_FULL
        return false;
    };
    std::filesystem::create_directories(HostPath(app_));
    AnswerErrorsWithNo();
    for (const Case& c : {Case{"not critical", false}, Case{"critical", true}}) {
        SCOPED_TRACE(c.what);
        thread_.ErrorQuestion.clear();
        std::filesystem::remove(HostPath(target));
        ClearPending();
        copies = 0;
        Options o;
        o.critical = c.critical;
        o.shared = true;
        o.selfRegister = true;
        o.readOnly = true;
        EXPECT_EQ(InstallFiles(o), !c.critical);
        EXPECT_EQ(copies, 2);
        EXPECT_TRUE(Exists(target));
        // Nothing follows a failed copy: no registration, count, attributes
        // or undo element.
        EXPECT_TRUE(Elements().empty());
        EXPECT_EQ(SharedCount(target), -1);
        EXPECT_TRUE(runs_.empty());
        EXPECT_TRUE(attributes_.empty());
        EXPECT_EQ(thread_.ErrorQuestion, ErrorOf(112, target));
    }
}

#ifndef _WIN32
// The host's security store stands in for the file's owner and access list.
TEST_F(NativeFileOperationsTest, ATakenOverTargetGetsItsPermissionsBackWhenTheCopyFails) {
    // A target in use whose permissions the override took over: the copy
    // that would replace it fails, and the target keeps nobody's grant.
    const Text target = HeldTarget();
    ResetHostSecurity();
    SecurityReading original;
    original.Owner = HostOtherUserSid();
    AceList list;
    list.Entries = {{kAccessAllowedAceType, 0, 0x1F01FF, HostOtherUserSid(), {}}};
    original.Dacl = list;
    SetHostObjectSecurity(target, kSeFileObject, original);
    const test::ScopedVariable enabled(u"NATIVE_OVERRIDE_PERMISSIONS", u"TRUE");
    NativeFileCallsTable& calls = NativeFileCalls();
    calls.CopyWithProgress = [](const Text&, const Text&, const NativeCopyProgressRoutine&, const int32_t*, uint32_t,
                                uint32_t& error) {
        error = 112;  // ERROR_DISK_FULL
        return false;
    };
    calls.PlainCopy = [](const Text&, const Text&, uint32_t& error) {
        error = 112;
        return false;
    };
    AnswerErrorsWithNo();
    ASSERT_TRUE(InstallFiles(Options{}));
    EXPECT_EQ(thread_.ErrorQuestion, ErrorOf(112, folderText_ + u"user-cache\\rev\\move.0"));

    SecurityReading now;
    ASSERT_TRUE(HostObjectSecurity(target, kSeFileObject, now));
    EXPECT_EQ(now.Owner, HostOtherUserSid());
    ASSERT_TRUE(now.Dacl);
    ASSERT_EQ(now.Dacl->Entries.size(), 1u) << "the process user's grant is gone again";
    EXPECT_EQ(now.Dacl->Entries[0].Sid, HostOtherUserSid());
    ResetHostSecurity();
}

#endif

TEST_F(NativeFileOperationsTest, SelfRegistrationAndAttributes) {
    struct Case {
        const char* what;
        Text name;
        bool wideImage;
        Text run;  // what ran: program|parameters|folder|platform during the run
        bool exeServer;
    };
    const Text folder = app_ + u"bin\\";
    const Case cases[] = {
        {"32-bit DLL", u"a.dll", false, u"C:\\sys\\regsvr32.exe|\"" + folder + u"a.dll\" /s|" + folder + u"|Win32",
         false},
        {"64-bit DLL", u"b.ocx", true, u"C:\\sys\\regsvr32.exe|\"" + folder + u"b.ocx\" /s|" + folder + u"|x64",
         false},
        {"server", u"c.EXE", false, u"", true},
    };
    std::vector<Text> servers;
    NativeFileCalls().RegisterExeServer = [&servers](const Text& file) {
        servers.push_back(file);
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script().NativeFileTable.Clear();
        Media(c.name, "image");
        Table({{c.name, u"bin"}});
        NativeFileCalls().IsNonX86Executable = [&c](const Text&) { return c.wideImage; };
        runs_.clear();
        servers.clear();
        attributes_.clear();
        ClearPending();
        qiv::Run().PlatformName = u"Win32";
        Options o;
        o.selfRegister = true;
        o.readOnly = o.hidden = o.system = true;
        ASSERT_TRUE(InstallFiles(o));
        const Text target = folder + c.name;
        EXPECT_EQ(runs_, c.run.empty() ? std::vector<Text>{} : std::vector<Text>{c.run});
        EXPECT_EQ(servers, c.exeServer ? std::vector<Text>{target} : std::vector<Text>{});
        EXPECT_EQ(qiv::Run().PlatformName, u"Win32");
        ASSERT_EQ(attributes_.size(), 1u);
        EXPECT_EQ(attributes_[0].path, target);
        EXPECT_EQ(attributes_[0].attributes, 0x87u);
        EXPECT_TRUE(HasLogLine(u"          < attributes " + target + u" >"));
        EXPECT_TRUE(HasLogLine(u"          < regsvr32 " + target + u" >"));
        EXPECT_EQ(Elements().back(), kUndoUnregisterFile);
    }
}

TEST_F(NativeFileOperationsTest, PermanentFilesLeaveNoUndoElement) {
    Media(u"a.dll", "x");
    Table({{u"a.dll", u""}});
    Options o;
    o.permanent = o.shared = o.selfRegister = true;
    ASSERT_TRUE(InstallFiles(o));
    EXPECT_EQ(SharedCount(app_ + u"a.dll"), 1);
    // Only the folder that the statement made is recorded.
    EXPECT_EQ(Elements(), std::vector<Text>{Text(kUndoDeleteFolder)});
}

TEST_F(NativeFileOperationsTest, InstallAssemblyIntoTheCacheOrAFolder) {
    Media(u"asm.dll", "assembly");
    Table({{u"asm.dll", u"asm, Version=1.0.0.0"}});
    const auto run = [this](bool intoCache) {
        TStringList fields;
        for (const Text& field : {Text(u"H1"), app_, Text(intoCache ? u"TRUE" : u"FALSE")}) fields.Add(field);
        return RunOperation(thread_, kNativeInstallAssembly, fields);
    };
    // Without an assembly cache the installation fails silently, once.
    int calls = 0;
    ASSERT_TRUE(run(true));
    EXPECT_TRUE(Elements().empty());
    EXPECT_FALSE(HasLogLine(u"        < GAC: asm.dll >"));
    NativeFileCalls().InstallAssembly = [&calls](const Text&, const Text&, bool) {
        ++calls;
        return false;
    };
    ASSERT_TRUE(run(true));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Elements().empty());
    ScriptVariables().SetItem(u"PRODUCTCODE", u"{PRODUCT}");
    ScriptVariables().SetItem(u"NATIVE_OVERWRITE_OLDER", u"true");
    Text seen;
    NativeFileCalls().InstallAssembly = [&seen](const Text& file, const Text& reference, bool force) {
        seen = file + u"|" + reference + u"|" + BoolToText(force);
        return true;
    };
    ASSERT_TRUE(run(true));
    EXPECT_EQ(seen, media_ + u"asm.dll|{PRODUCT}|" + BoolToText(true));
    EXPECT_EQ(Elements(), std::vector<Text>{Text(kUndoRemoveAssembly)});
    EXPECT_EQ(SplitNativeLogDataOnce(Data()[0]), std::vector<Text>{u"asm, Version=1.0.0.0"});
    EXPECT_TRUE(HasLogLine(u"        < GAC: asm.dll >"));
    EXPECT_FALSE(Exists(app_ + u"asm.dll"));
    // Into the folder: the file-installing core, "Create File" recorded.
    ClearPending();
    ASSERT_TRUE(run(false));
    EXPECT_EQ(ReadBytes(app_ + u"asm.dll"), "assembly");
    EXPECT_EQ(Elements().back(), kUndoDeleteFile);
    EXPECT_TRUE(HasLogLine(u"        < " + app_ + u"asm.dll >"));
}

TEST_F(NativeFileOperationsTest, CreateFolderMakesTheChainAndRecordsWhatWasMissing) {
    const auto create = [this](const Text& folder) {
        TStringList fields;
        fields.Add(folder);
        return RunOperation(thread_, kNativeCreateFolder, fields);
    };
    const Text deep = app_ + u"one\\two";
    ASSERT_TRUE(create(deep));
    EXPECT_TRUE(std::filesystem::is_directory(HostPath(deep)));
    ASSERT_EQ(Elements(), std::vector<Text>{Text(kUndoDeleteFolder)});
    EXPECT_TRUE(HasLogLine(u"        < " + deep + u" >"));
    // An existing folder: nothing to undo, the success line all the same.
    ClearPending();
    ASSERT_TRUE(create(app_));
    EXPECT_TRUE(Elements().empty());
    EXPECT_TRUE(HasLogLine(u"        < " + app_ + u" >"));
    // A folder that cannot be made goes through the error processing and
    // leaves no element.
    NativeFileCalls().ForceFolders = [](const Text&, uint32_t& error) {
        error = 5;
        return false;
    };
    const Text denied = app_ + u"denied";
    AnswerErrorsWithNo();
    ASSERT_TRUE(create(denied));
    EXPECT_TRUE(Elements().empty());
    EXPECT_EQ(thread_.ErrorQuestion, ErrorOf(5, denied));
    EXPECT_FALSE(HasLogLine(u"        < " + denied + u" >"));
    ScriptVariables().SetItem(u"NATIVE_ERROR", u"ABORT");
    EXPECT_FALSE(create(denied));
}

TEST_F(NativeFileOperationsTest, DeleteFilesRemovesOnlyTheFoldersOwnMatches) {
    for (const Text& name : {u"a.log", u"b.log", u"c.txt", u"sub\\d.log"}) WriteBytes(app_ + name, "x");
    TStringList fields;
    fields.Add(app_);
    fields.Add(u"*.log");
    ASSERT_TRUE(RunOperation(thread_, kNativeDeleteFiles, fields));
    EXPECT_FALSE(Exists(app_ + u"a.log"));
    EXPECT_FALSE(Exists(app_ + u"b.log"));
    EXPECT_TRUE(Exists(app_ + u"c.txt"));
    EXPECT_TRUE(Exists(app_ + u"sub\\d.log"));
    EXPECT_TRUE(Elements().empty());
    EXPECT_TRUE(HasLogLine(u"        < " + app_ + u"*.log >"));
}

TEST_F(NativeFileOperationsTest, AHardLinkStandsInForACopyOnlyWhereNobodyElseCanChangeTheSource) {
    NativeFileCalls().UserProfileFolder = [this] { return folderText_ + u"profile\\"; };
    const Text cache = folderText_ + u"machine-cache\\";
    struct Case {
        const char* what;
        Text hardlink, source, target;
        bool linked;
    };
    const Case cases[] = {
        {"from the machine cache", u"TRUE", cache + u"rev\\f1", app_ + u"f1", true},
        {"into the profile", u"true", media_ + u"f2", folderText_ + u"profile\\AppData\\f2", true},
        {"neither", u"TRUE", media_ + u"f3", app_ + u"f3", false},
        {"switched off", u"FALSE", cache + u"rev\\f4", app_ + u"f4", false},
        {"out of the cache by ..", u"TRUE", cache + u"..\\media\\f5", app_ + u"f5", false},
        {"the user cache", u"TRUE", folderText_ + u"user-cache\\f6", app_ + u"f6", false},
    };
    int links = 0;
    const NativeFileCallsTable platform = NativeFileCalls();
    NativeFileCalls().CreateHardLink = [&](const Text& target, const Text& source, uint32_t& error) {
        ++links;
        return platform.CreateHardLink(target, source, error);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptVariables().SetItem(u"NATIVE_HARDLINK", c.hardlink);
        WriteBytes(c.source, "linked or copied");
        std::filesystem::create_directories(HostPath(ExtractFilePath(c.target)));
        links = 0;
        progress_.clear();
        EXPECT_EQ(HardLinkAllowed(c.source, c.target), c.linked);
        uint32_t error = 0;
        ASSERT_TRUE(NativeCopyFile(c.source, c.target, nullptr, kCopyRestartable, nullptr, thread_, error));
        EXPECT_EQ(links, c.linked ? 1 : 0);
        EXPECT_EQ(ReadBytes(c.target), "linked or copied");
        // A link shares the source's data: a change of the target shows
        // in the source.
        WriteBytes(c.target, "changed");
        EXPECT_EQ(ReadBytes(c.source), c.linked ? "changed" : "linked or copied");
        // A link counts the file's size at once.
        EXPECT_EQ(!Progress().empty(), c.linked);
    }
    // Another drive is never linked.
    ScriptVariables().SetItem(u"NATIVE_HARDLINK", u"TRUE");
    EXPECT_FALSE(HardLinkAllowed(u"C:\\cache\\x", u"D:\\profile\\x"));
}

}  // namespace
}  // namespace qiv
