// The shortcut step against a recording shell: which property writes and
// which verbs each Windows version gets, in which order, the fall-back on
// the second path with the shell's pinned links renamed around it, the
// run's memory of start-menu pins, and the verb captions read from the
// shell's language files. The shell here is a table of files, verbs and
// captions; every call the step makes is written to one event list.
#include "system/shell_pinning.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/executor_globals.h"
#include "core/no_pin_queue.h"
#include "core/run_state.h"
#include "system/registry.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

using test::ScopedValue;

constexpr char16_t kSystem[] = u"C:\\Windows\\system32\\";
constexpr char16_t kShortcut[] = u"C:\\Users\\u\\Desktop\\App.lnk";
constexpr char16_t kProgram[] = u"C:\\Program Files\\App\\app.exe";
constexpr char16_t kAppData[] = u"C:\\Users\\u\\AppData\\Roaming";
// Spelled out in full and not derived from kAppData; the two must agree, since the rename test
// sets kAppData and expects links below this folder.
constexpr char16_t kPins[] = u"C:\\Users\\u\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\";

// The English captions, by resource number.
const std::map<uint32_t, Text> kCaptions = {
    {5386, u"Pin to Taskbar"},   {5387, u"Unpin from Taskbar"}, {5381, u"Pin to Start Menu"},
    {5382, u"Unpin from Start Menu"}, {51201, u"Pin to Start"}, {51394, u"Unpin from Start"},
};

class PinningShell;

// One file's verb list as the step sees it, with indexes from 0. It holds its own copy of the
// names, and at() throws on an index outside them, so a wrong index surfaces instead of reading
// past the end.
class RecordedVerbs final : public ShellVerbList {
public:
    RecordedVerbs(PinningShell& shell, Text path, std::vector<Text> names)
        : shell_(shell), path_(std::move(path)), names_(std::move(names)) {}
    int Count() override { return static_cast<int>(names_.size()); }
    Text Name(int index) override { return names_.at(index); }
    // Defined after PinningShell, because it needs the full class and only a forward declaration
    // stands here.
    void Invoke(int index) override;

private:
    PinningShell& shell_;
    Text path_;
    std::vector<Text> names_;
};

// The shell of the tests: files that exist, each file's verbs, the
// captions of the language files; every call noted in `events`.
class PinningShell {
public:
    // Puts a fake in place of each function the step calls. The lambdas hold this and read the
    // public members at call time, so a test can change the version, files or verbs between calls
    // without setting anything up again.
    PinningShell() {
        ShellPinningFunctions& t = ShellPinningSystem();
        t.Version = [this] { return version; };
        t.IsWow64 = [this] { return wow64; };
        t.IsNativeArm64 = [this] { return arm64; };
        // The fake compares paths exactly, so a test that uses a second spelling of a path has to
        // add that spelling to files as well.
        t.FileExists = [this](const Text& path) { return files.count(path) > 0; };
        t.SystemFolder = [] { return Text(kSystem); };
        // Notes the platform name in force during the search, which lets a test see whether the
        // 64-bit view was on at that moment. The folder is only recorded; the answer is
        // languageFiles whatever was asked.
        t.FindFilesBelow = [this](const Text& folder, const Text& name) {
            events.push_back(u"search " + folder + name + u" as " + Run().PlatformName);
            TStringList found;
            for (const Text& file : languageFiles) found.Add(file);
            return found;
        };
        // A caption set for this file and number wins, even an empty one, which is how a test
        // makes a language file without a text. Otherwise the English caption is used, and an
        // unknown number gives an empty text.
        t.ReadStringResource = [this](const Text& file, uint32_t id) {
            const auto own = captions.find({file, id});
            if (own != captions.end()) return own->second;
            const auto english = kCaptions.find(id);
            return english != kCaptions.end() ? english->second : Text();
        };
        // An event reads "property", path, property number, type, value. The value is the string
        // for kVtLpwstr and the number for other types, as in "property C:\a.lnk 12 19 1".
        t.WriteLinkProperty = [this](const Text& path, const LinkPropertyValue& v) {
            Text value = v.Type == kVtLpwstr ? v.String : IntToText(v.Number);
            events.push_back(u"property " + path + u" " + IntToText(v.Property) + u" " + IntToText(v.Type) + u" " +
                             value);
            return true;
        };
        t.AddLinkDataFlags = [this](const Text& path, uint32_t flags) {
            events.push_back(u"flags " + path + u" " + IntToText(static_cast<int>(flags)));
            return true;
        };
        // A path without an entry in verbs gives a null list, which stands for a shell that offers
        // the file nothing; failVerbs makes opening itself throw.
        t.OpenVerbs = [this](const Text& path) -> std::unique_ptr<ShellVerbList> {
            if (failVerbs) throw std::runtime_error("the shell is gone");
            const auto found = verbs.find(path);
            if (found == verbs.end()) return nullptr;
            return std::make_unique<RecordedVerbs>(*this, path, found->second);
        };
        // Changes files as well, so that later existence checks see the link under its new name.
        t.MoveFile = [this](const Text& from, const Text& to) {
            events.push_back(u"move " + from + u" -> " + to);
            files.erase(from);
            files.insert(to);
            return true;
        };
        // The result tells the caller whether it owes the matching "com off".
        t.InitializeCom = [this] {
            events.push_back(u"com on");
            return comOwed;
        };
        t.UninitializeCom = [this] { events.push_back(u"com off"); };
        t.DisableFsRedirection = [this] { events.push_back(u"redirection off"); };
        t.RevertFsRedirection = [this] { events.push_back(u"redirection on"); };
        t.ProcessMessages = [] {};
    }

    // Windows 7, the version on which the taskbar and the start menu both take verbs; tests that
    // need another one set it.
    ShellPinVersion version{6, 1};
    bool wow64 = false;
    bool arm64 = false;
    bool comOwed = true;
    bool failVerbs = false;
    bool failInvoke = false;
    std::set<Text> files{kShortcut, kProgram};
    std::map<Text, std::vector<Text>> verbs;
    std::vector<Text> languageFiles{u"C:\\Windows\\system32\\en-US\\shell32.dll.mui"};
    std::map<std::pair<Text, uint32_t>, Text> captions;
    // A pin of `path`'s file to the taskbar makes this link (the shell's own).
    std::map<Text, Text> pinCreates;
    std::vector<Text> events;

private:
    // Declared last, so it goes before the other members when the shell is destroyed. The lambdas
    // in the table refer to those members, which is why the order matters.
    ScopedValue<ShellPinningFunctions> saved_{ShellPinningSystem()};
};

// A refusal throws before the event is noted, so a failed verb leaves no "invoke" behind. The link
// from pinCreates appears for whichever verb is invoked on the path, an unpin too, so a test must
// clear the map before it unpins.
void RecordedVerbs::Invoke(int index) {
    if (shell_.failInvoke) throw std::runtime_error("refused");
    shell_.events.push_back(u"invoke " + path_ + u" " + names_.at(index));
    if (const auto made = shell_.pinCreates.find(path_); made != shell_.pinCreates.end())
        shell_.files.insert(made->second);
}

constexpr char16_t kShellFolders[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The user's "AppData" shell folder value set (or removed, for an empty
// text) for a scope, and put back as it was.
class ScopedAppData {
public:
    // had_ keeps a value that was missing apart from one that was empty; without it the destructor
    // would leave an empty value where there was none.
    explicit ScopedAppData(const Text& value) {
        uint32_t error = 0;
        had_ = RegReadString(kHkeyCurrentUser, kShellFolders, u"AppData", error, saved_);
        Set(value, !value.empty());
    }
    ~ScopedAppData() { Set(saved_, had_); }
    // A copy would put the old value back a second time, possibly over a later scope's value.
    ScopedAppData(const ScopedAppData&) = delete;
    ScopedAppData& operator=(const ScopedAppData&) = delete;

private:
    static void Set(const Text& value, bool present) {
        uint32_t error = 0;
        if (present)
            RegWriteString(kHkeyCurrentUser, kShellFolders, u"AppData", u"", error, value);
        else
            RegRemoveValue(kHkeyCurrentUser, kShellFolders, u"AppData", u"", error);
    }
    bool had_ = false;
    Text saved_;
};

// The remembered pins and the no-pin queue outlive a single test, so both are emptied before and
// after each one. The globals and the platform name get known values through the scoped members,
// and the helpers turn job lines into calls of ProcessPinJobs.
class ShellPinningTest : public ::testing::Test {
protected:
    void SetUp() override {
        PinnedPaths().Clear();
        NoPinQueue& queue = NoPinOnInstallJobs();
        // Taking out a snapshot of the queue's own contents leaves it empty.
        queue.Remove(queue.Snapshot());
    }
    void TearDown() override {
        PinnedPaths().Clear();
        NoPinQueue& queue = NoPinOnInstallJobs();
        queue.Remove(queue.Snapshot());
    }
    static TStringList Jobs(std::initializer_list<Text> lines) {
        TStringList list;
        for (const Text& line : lines) list.Add(line);
        return list;
    }
    // The new jobs come first here because most tests have no old ones; ProcessPinJobs takes them
    // the other way round, old before new.
    void Pin(std::initializer_list<Text> newJobs, std::initializer_list<Text> oldJobs = {}) {
        ProcessPinJobs(PinMode::Pin, Jobs(oldJobs), Jobs(newJobs), progress);
    }
    // Unpinning passes the jobs as the old ones, with an empty list of new ones.
    void Unpin(std::initializer_list<Text> oldJobs) { ProcessPinJobs(PinMode::Unpin, Jobs(oldJobs), Jobs({}), progress); }
    // The events that name verbs invoked.
    std::vector<Text> Invoked() const {
        std::vector<Text> out;
        for (const Text& e : shell.events)
            if (e.starts_with(u"invoke ") || e.starts_with(u"property ")) out.push_back(e);
        return out;
    }
    static Text Invoke(const Text& path, const Text& verb) { return u"invoke " + path + u" " + verb; }

    PinningShell shell;
    ScopedValue<ExecutorGlobals> globals_{Globals(), ExecutorGlobals()};
    // The tests for the 64-bit view compare against this "Win32", both while the view is off and
    // after it was put back.
    ScopedValue<Text> platform_{qiv::Run().PlatformName, Text(u"Win32")};
    std::vector<Text> progressSeen;
    // Writes a report as "text position/minimum..maximum", for instance "&Open 1/0..4".
    PinProgress progress = [this](const Text& text, int position, int minimum, int maximum) {
        progressSeen.push_back(text + u" " + IntToText(position) + u"/" + IntToText(minimum) + u".." +
                               IntToText(maximum));
    };
};

// ---- The property jobs ------------------------------------------------------

TEST_F(ShellPinningTest, ShortcutJobsWriteTheirPropertiesInOrderOnTheVersionsThatHaveThem) {
    const Text noPin = u"C:\\a.lnk", prevent = u"C:\\b.lnk", runAs = u"C:\\c.lnk", exclude = u"C:\\d.lnk",
               identity = u"C:\\e.lnk";
    // Each text is the event the fake notes for one write. Type 31 is kVtLpwstr, which is why only
    // the identity's event ends in a string; the others end in a number.
    const Text noPinWrite = u"property C:\\a.lnk 12 19 1";
    const Text preventWrite = u"property C:\\b.lnk 9 11 -1";
    const Text runAsWrite = u"flags C:\\c.lnk 8192";
    const Text excludeWrite = u"property C:\\d.lnk 8 11 -1";
    const Text identityWrite = u"property C:\\e.lnk 5 31 Maker.App";
    const Text pinned = Invoke(kShortcut, u"Pin to Taskbar");
    struct Case {
        ShellPinVersion version;
        std::vector<Text> expected;
    };
    // The run-as flag goes onto every version here. The other properties begin with 6.1, apart
    // from the no-pin option, which begins with 6.2, and the exclusion is written on 6.1 alone. On
    // 10.0 the taskbar pin falls away.
    const Case cases[] = {
        {{5, 1}, {runAsWrite}},
        {{6, 0}, {runAsWrite}},
        {{6, 1}, {preventWrite, runAsWrite, excludeWrite, identityWrite, pinned}},
        {{6, 2}, {noPinWrite, preventWrite, runAsWrite, identityWrite, pinned}},
        {{10, 0}, {noPinWrite, preventWrite, runAsWrite, identityWrite}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version.Major << "." << c.version.Minor);
        shell.events.clear();
        shell.version = c.version;
        // Set anew for each version, without never.lnk, so the jobs naming that file must be
        // skipped by the existence check.
        shell.files = {noPin, prevent, runAs, exclude, identity, kShortcut};
        shell.verbs[kShortcut] = {u"&Open", u"Pin to Taskbar"};
        NoPinOnInstallJobs().Add(noPin);
        // A shortcut that was never made gets nothing.
        NoPinOnInstallJobs().Add(u"C:\\never.lnk");
        ExecutorGlobals& g = Globals();
        g.PreventPinningJobs = Jobs({prevent, u"C:\\never.lnk"});
        g.RunAsAdministratorJobs = Jobs({runAs});
        g.ExcludeFromNewInstallJobs = Jobs({exclude});
        // This list takes two lines for a job: the shortcut's path, then its identity.
        g.AppUserModelIdJobs = Jobs({identity, u"Maker.App"});
        ProcessShortcutJobs(PinMode::Pin, Jobs({}), Jobs({Text(kShortcut) + u"|7|"}), progress);
        // Invoked() would not do here, since it drops the "flags" event of the run-as job. Only
        // the COM and search events are left out.
        std::vector<Text> written;
        for (const Text& e : shell.events)
            if (!e.starts_with(u"com ") && !e.starts_with(u"search ")) written.push_back(e);
        EXPECT_EQ(written, c.expected);
        // Empties the queue so that the next version starts with just the two paths it adds
        // itself.
        NoPinQueue& queue = NoPinOnInstallJobs();
        queue.Remove(queue.Snapshot());
    }
}

TEST_F(ShellPinningTest, TheStartPinOptionFollowsItsTwoSwitchesAndAMissingShortcutIsLeftAlone) {
    struct Case {
        bool userPinned, defaultOption;
        Text value;
    };
    // The default option decides first and gives 0 whatever the other switch says. Without it a
    // user pin gives 2 and no user pin gives 1.
    const Case cases[] = {{false, true, u"0"}, {true, true, u"0"}, {true, false, u"2"}, {false, false, u"1"}};
    for (const Case& c : cases) {
        shell.events.clear();
        SetStartPinOption(kShortcut, c.userPinned, c.defaultOption);
        EXPECT_EQ(shell.events, std::vector<Text>{Text(u"property ") + kShortcut + u" 12 19 " + c.value});
    }
    shell.events.clear();
    // With no file present each setter has to return before its write, and the empty path is
    // treated as one more missing file.
    shell.files.clear();
    SetAppUserModelId(kShortcut, u"Id");
    SetNoPinOnInstall(kShortcut);
    SetRunAsAdministrator(kShortcut);
    SetPreventPinning(u"");
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(ShellPinningTest, TheQuickLaunchFolderComesFromTheUsersShellFolders) {
    {
        // The inner block ends before the second value is set, so this scope has put the original
        // back by then and the next one saves that and not the removed state.
        const ScopedAppData missing(u"");
        EXPECT_EQ(QuickLaunchFolder(), u"");
    }
    const ScopedAppData appData(kAppData);
    // kAppData has no backslash at its end, while the result does, so file names can be appended
    // to it directly.
    EXPECT_EQ(QuickLaunchFolder(), Text(kAppData) + u"\\Microsoft\\Internet Explorer\\Quick Launch\\");
}

// ---- Verb captions ------------------------------------------------------------

TEST_F(ShellPinningTest, VerbCaptionsComeFromTheResourcesOfTheVersionSortedAndEachOnce) {
    const Text german = u"C:\\Windows\\system32\\de-DE\\shell32.dll.mui";
    const Text english = u"C:\\Windows\\system32\\en-US\\shell32.dll.mui";
    const Text british = u"C:\\Windows\\system32\\en-GB\\shell32.dll.mui";
    const Text empty = u"C:\\Windows\\system32\\xx-XX\\shell32.dll.mui";
    // The order counts: the American file comes before the British one, so "Pin to Taskbar" is
    // kept and "PIN TO TASKBAR" dropped as its equal. Numbers without a caption of their own fall
    // back to the same English text in all four files and come out once.
    shell.languageFiles = {german, english, british, empty};
    shell.captions[{german, 5386}] = u"An Taskleiste anheften";
    shell.captions[{german, 51201}] = u"An \"Start\" anheften";
    shell.captions[{british, 5386}] = u"PIN TO TASKBAR";
    // Empty captions must not reach the result, where they would be an entry that matches a verb
    // without a name.
    shell.captions[{empty, 5386}] = u"";
    shell.captions[{empty, 51201}] = u"";
    struct Case {
        ShellPinVersion version;
        PinMode mode;
        bool taskbar;
        std::vector<Text> expected;
    };
    // Start captions change their resource number with 6.3: 6.2 still reads 5381, "Pin to Start
    // Menu", and 6.3 reads 51201, "Pin to Start". Taskbar captions are not looked for on 5.1.
    const Case cases[] = {
        {{5, 1}, PinMode::Pin, true, {}},
        {{5, 1}, PinMode::Pin, false, {u"Pin to Start Menu"}},
        {{5, 1}, PinMode::Unpin, false, {u"Unpin from Start Menu"}},
        // Equal captions ignoring case: the first file's stays.
        {{6, 1}, PinMode::Pin, true, {u"An Taskleiste anheften", u"Pin to Taskbar"}},
        {{6, 2}, PinMode::Pin, false, {u"Pin to Start Menu"}},
        {{6, 3}, PinMode::Pin, false, {u"An \"Start\" anheften", u"Pin to Start"}},
        {{10, 0}, PinMode::Unpin, false, {u"Unpin from Start"}},
        {{10, 0}, PinMode::Unpin, true, {u"Unpin from Taskbar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version.Major << "." << c.version.Minor << " taskbar " << c.taskbar);
        shell.version = c.version;
        EXPECT_EQ(CollectPinVerbs(c.mode, c.taskbar), c.expected);
    }
}

TEST_F(ShellPinningTest, AnArmSystemIsSearchedInItsSixtyFourBitViewFromWindows81On) {
    shell.arm64 = true;
    // 6.2 and 6.3 lie on either side of the limit: the first searches as Win32 without touching
    // redirection, the second searches as x64 between switching it off and on.
    for (const ShellPinVersion version : {ShellPinVersion{6, 2}, ShellPinVersion{6, 3}}) {
        shell.version = version;
        shell.events.clear();
        CollectPinVerbs(PinMode::Pin, true);
        const Text as = version.AtLeast(6, 3) ? u"x64" : u"Win32";
        std::vector<Text> expected{Text(u"search ") + kSystem + u"shell32.dll.mui as " + as};
        // The braces copy expected[0] into a new list before the assignment replaces the vector,
        // so reading the old element here is valid.
        if (version.AtLeast(6, 3)) expected = {u"redirection off", expected[0], u"redirection on"};
        EXPECT_EQ(shell.events, expected);
        // The platform name is changed for the search only and must be back afterwards.
        EXPECT_EQ(qiv::Run().PlatformName, u"Win32");
    }
}

TEST_F(ShellPinningTest, APinVerbMatchesIgnoringCaseAndAccelerators) {
    // The resource itself carries an accelerator, so the ampersand has to be ignored on both sides
    // of the comparison.
    shell.captions[{shell.languageFiles[0], 5386}] = u"Pin to Tas&kbar";
    struct Case {
        Text caption;
        PinMode mode;
        bool match;
        bool already;
    };
    // When pinning, the unpin caption counts as a match too and sets already, since it means the
    // pin exists. When unpinning, the pin caption matches nothing. The whole caption is compared,
    // so "Pin to Taskbar now" is no match.
    const Case cases[] = {
        {u"Pin to Tas&kbar", PinMode::Pin, true, false},
        {u"Pin to Taskbar", PinMode::Pin, true, false},
        {u"&Pin To TASKBAR", PinMode::Pin, true, false},
        {u"Unpin from Taskbar", PinMode::Pin, true, true},
        {u"Unpin from &Taskbar", PinMode::Unpin, true, false},
        {u"Pin to Taskbar", PinMode::Unpin, false, false},
        {u"Pin to Taskbar now", PinMode::Pin, false, false},
        {u"&Open", PinMode::Pin, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "caption " << c.caption.size());
        // Starts as the opposite of what is expected, so a call that leaves it unwritten fails.
        bool already = !c.already;
        EXPECT_EQ(IsPinVerb(c.caption, c.mode, true, already), c.match);
        EXPECT_EQ(already, c.already);
    }
}

// ---- Pin jobs ---------------------------------------------------------------------

TEST_F(ShellPinningTest, EachVersionPinsOnlyTheTargetsItOffersAProgramAndSkipsTheRest) {
    const Text job = Text(kShortcut) + u"|";
    const std::vector<Text> classic{u"&Open", u"Pin to Tas&kbar", u"Pin to Start Men&u", u"P&roperties"};
    const std::vector<Text> modern{u"&Open", u"Pin to Tas&kbar", u"Pin to St&art"};
    const std::vector<Text> unpins{u"Unpin from Tas&kbar", u"Unpin from Start Men&u"};
    struct Case {
        ShellPinVersion version;
        PinMode mode;
        Text flags;
        std::vector<Text> verbs;
        std::vector<Text> expected;
    };
    const Text taskbar = Invoke(kShortcut, u"Pin to Tas&kbar");
    const Text startMenu = Invoke(kShortcut, u"Pin to Start Men&u");
    // In the flags 7 asks for the taskbar, X for the start menu and 8 for the start screen of 6.2.
    // Their order does not matter: "7X" and "X7" invoke the same verbs in the same order.
    const Case cases[] = {
        // Desktop shortcut, flags 7X, on Windows 7: both localized verbs.
        {{6, 1}, PinMode::Pin, u"7X", classic, {taskbar, startMenu}},
        {{6, 1}, PinMode::Pin, u"X7", classic, {taskbar, startMenu}},
        {{6, 1}, PinMode::Pin, u"", classic, {}},
        // No taskbar verbs before Windows 7, no start menu before XP.
        {{6, 0}, PinMode::Pin, u"7X", classic, {startMenu}},
        {{5, 0}, PinMode::Pin, u"7X", classic, {}},
        // Windows 8: the start screen through the start pin option.
        {{6, 2}, PinMode::Pin, u"8", classic, {Text(u"property ") + kShortcut + u" 12 19 2"}},
        {{6, 2}, PinMode::Unpin, u"8", classic, {Text(u"property ") + kShortcut + u" 12 19 0"}},
        {{6, 1}, PinMode::Pin, u"8", classic, {}},
        {{6, 3}, PinMode::Pin, u"8", classic, {}},
        // Windows 8.1 names the start menu's verb anew; Windows 10's
        // taskbar takes no pin.
        {{6, 3}, PinMode::Pin, u"X", modern, {Invoke(kShortcut, u"Pin to St&art")}},
        {{10, 0}, PinMode::Pin, u"7X", modern, {Invoke(kShortcut, u"Pin to St&art")}},
        {{6, 1}, PinMode::Unpin, u"7X", unpins,
         {Invoke(kShortcut, u"Unpin from Tas&kbar"), Invoke(kShortcut, u"Unpin from Start Men&u")}},
        // Pinned already: the unpin caption is the only taskbar verb.
        {{6, 1}, PinMode::Pin, u"7", unpins, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version.Major << "." << c.version.Minor << " flags " << c.flags.size()
                                        << (c.mode == PinMode::Pin ? " pin" : " unpin"));
        shell.events.clear();
        // A start menu pin remembered from the case before would make the next one skip its verb.
        PinnedPaths().Clear();
        shell.version = c.version;
        shell.verbs[kShortcut] = c.verbs;
        if (c.mode == PinMode::Pin)
            Pin({job + c.flags});
        else
            Unpin({job + c.flags});
        EXPECT_EQ(Invoked(), c.expected);
    }
}

TEST_F(ShellPinningTest, EveryVerbTriedIsReportedWithItsNumberAndTheCount) {
    shell.verbs[kShortcut] = {u"&Open", u"Pin to Taskbar", u"Pin to Start Menu", u"P&roperties"};
    Pin({Text(kShortcut) + u"|7X|"});
    // Positions count from 1 and the maximum is the number of verbs. The list has four, but the
    // third report is the last: both targets are done by then, so "P&roperties" is not tried.
    EXPECT_EQ(progressSeen, (std::vector<Text>{u"&Open 1/0..4", u"Pin to Taskbar 2/0..4", u"Pin to Start Menu 3/0..4"}));
}

TEST_F(ShellPinningTest, TheSecondPathTakesWhatTheShortcutsVerbsLeftUndone) {
    // The shortcut has no entry in verbs, so opening its list gives null and both targets are left
    // to the program.
    shell.verbs[kProgram] = {u"Pin to Taskbar", u"Pin to Start Menu"};
    // The shell offers the shortcut no verbs at all: the program is pinned.
    Pin({Text(kShortcut) + u"|7X|" + kProgram});
    EXPECT_EQ(Invoked(), (std::vector<Text>{Invoke(kProgram, u"Pin to Taskbar"), Invoke(kProgram, u"Pin to Start Menu")}));

    // The shortcut has the start menu's verb only: the program gets the
    // taskbar alone.
    shell.events.clear();
    // The first pin is remembered for the run; without this the start menu would be skipped in the
    // second part.
    PinnedPaths().Clear();
    shell.verbs[kShortcut] = {u"&Open", u"Pin to Start Menu"};
    Pin({Text(kShortcut) + u"|7X|" + kProgram});
    EXPECT_EQ(Invoked(), (std::vector<Text>{Invoke(kShortcut, u"Pin to Start Menu"), Invoke(kProgram, u"Pin to Taskbar")}));

    // Without a second file nothing else is tried.
    shell.events.clear();
    PinnedPaths().Clear();
    // The program's verbs stay in place and only the file goes, so it is the existence check that
    // rules the second path out.
    shell.files.erase(kProgram);
    Pin({Text(kShortcut) + u"|7X|" + kProgram});
    EXPECT_EQ(Invoked(), std::vector<Text>{Invoke(kShortcut, u"Pin to Start Menu")});
}

TEST_F(ShellPinningTest, TheShellsPinnedLinksAreRenamedAroundThePinOfTheSecondPath) {
    // The folder of the pinned links is found through this value, so it has to match kPins.
    const ScopedAppData appData(kAppData);
    // The two names differ only in case, App after the shortcut and app after the program. The
    // fake's set keeps them apart, so the rename shows up as a move.
    const Text shortcutPin = Text(kPins) + u"TaskBar\\App.lnk";
    const Text programPin = Text(kPins) + u"TaskBar\\app.lnk";
    shell.verbs[kProgram] = {u"Pin to Taskbar", u"Unpin from Taskbar"};
    // Invoking any verb on the program now adds this link to files, as the shell would on pinning.
    shell.pinCreates[kProgram] = programPin;

    // Pinning: the link the shell makes for the program is named after
    // the shortcut.
    Pin({Text(kShortcut) + u"|7|" + kProgram});
    std::vector<Text> moves;
    for (const Text& e : shell.events)
        if (e.starts_with(u"move ") || e.starts_with(u"invoke ")) moves.push_back(e);
    // The move can only follow the verb, because the link to rename does not exist before the
    // shell has made it.
    EXPECT_EQ(moves, (std::vector<Text>{Invoke(kProgram, u"Pin to Taskbar"), u"move " + programPin + u" -> " + shortcutPin}));
    EXPECT_TRUE(shell.files.count(shortcutPin));

    // Unpinning: it is named after the program again before the shell is
    // asked, so that the shell finds it.
    shell.events.clear();
    // Otherwise the fake would create the program's link again when the unpin verb is invoked.
    shell.pinCreates.clear();
    Unpin({Text(kShortcut) + u"|7|" + kProgram});
    moves.clear();
    for (const Text& e : shell.events)
        if (e.starts_with(u"move ") || e.starts_with(u"invoke ")) moves.push_back(e);
    EXPECT_EQ(moves, (std::vector<Text>{u"move " + shortcutPin + u" -> " + programPin, Invoke(kProgram, u"Unpin from Taskbar")}));
}

TEST_F(ShellPinningTest, AStartMenuPinIsNotRepeatedInTheRunUntilItIsUndone) {
    shell.verbs[kShortcut] = {u"Pin to Start Menu", u"Unpin from Start Menu"};
    const Text job = Text(kShortcut) + u"|X|" + kProgram;
    Pin({job});
    // Both paths of the job are remembered in lower case, although only the shortcut's verb was
    // invoked. A later job is thus recognised in another spelling.
    EXPECT_EQ(PinnedPaths().Lines(), (std::vector<Text>{u"c:\\users\\u\\desktop\\app.lnk", u"c:\\program files\\app\\app.exe"}));
    Pin({job});
    // Two Pin calls have run by now, and the single event shows that the second did nothing.
    EXPECT_EQ(Invoked(), std::vector<Text>{Invoke(kShortcut, u"Pin to Start Menu")});

    Unpin({job});
    EXPECT_TRUE(PinnedPaths().Empty());
    shell.events.clear();
    // Once the unpin has emptied the memory, the same job pins again.
    Pin({job});
    EXPECT_EQ(Invoked(), std::vector<Text>{Invoke(kShortcut, u"Pin to Start Menu")});
}

TEST_F(ShellPinningTest, OnlyWhatChangedBetweenTheInstalledAndTheNewJobsIsPinnedOrUnpinned) {
    const Text other = u"C:\\Users\\u\\Desktop\\Old.lnk";
    // The same path as kShortcut in other case: the jobs must be compared ignoring case, or the
    // taskbar pin would count as new.
    const Text spelled = u"c:\\users\\u\\desktop\\APP.lnk";
    shell.files.insert(other);
    shell.files.insert(spelled);
    shell.verbs[spelled] = {u"Pin to Taskbar", u"Pin to Start Menu"};
    shell.verbs[other] = {u"Unpin from Taskbar", u"Unpin from Start Menu"};
    // The installed product had the shortcut on the taskbar and the old
    // one in the start menu; the new one wants the shortcut in both.
    Pin({spelled + u"|7X|"}, {Text(kShortcut) + u"|7|", other + u"|X7|"});
    EXPECT_EQ(Invoked(), (std::vector<Text>{Invoke(spelled, u"Pin to Start Menu"),
                                            Invoke(other, u"Unpin from Taskbar"),
                                            Invoke(other, u"Unpin from Start Menu")}));
}

TEST_F(ShellPinningTest, AMissingShortcutAndAFailingShellGiveTheirResults) {
    shell.files.clear();
    // A missing shortcut is answered with "FILE" before COM is taken, hence no events at all.
    EXPECT_EQ(PinShortcut(kShortcut, kProgram, {true, true, false}, PinMode::Pin, progress), u"FILE");
    EXPECT_TRUE(shell.events.empty());

    shell.files = {kShortcut};
    shell.failVerbs = true;
    // Exceptions do not leave PinShortcut: one from opening the verbs and one from invoking a verb
    // both come back as "EXCEPT".
    EXPECT_EQ(PinShortcut(kShortcut, u"", {true, false, false}, PinMode::Pin, progress), u"EXCEPT");
    shell.failVerbs = false;
    shell.failInvoke = true;
    shell.verbs[kShortcut] = {u"Pin to Taskbar"};
    EXPECT_EQ(PinShortcut(kShortcut, u"", {true, false, false}, PinMode::Pin, progress), u"EXCEPT");
    shell.failInvoke = false;
    EXPECT_EQ(PinShortcut(kShortcut, u"", {true, false, false}, PinMode::Pin, progress), u"");
    // COM is let go after every call that took it, the failed ones too.
    int on = 0, off = 0;
    for (const Text& e : shell.events) on += e == u"com on", off += e == u"com off";
    // Three calls got as far as COM: the two that failed and the one that worked. The call on the
    // missing file took none.
    EXPECT_EQ(on, 3);
    EXPECT_EQ(off, 3);
}

TEST_F(ShellPinningTest, TheOutermostPinTakesComAndTheSixtyFourBitViewOnceForBothPaths) {
    shell.wow64 = true;
    Text platformSeen;
    shell.verbs[kProgram] = {u"Pin to Taskbar"};
    // The capture keeps the shell's own OpenVerbs, so the wrapper only notes the platform name
    // before passing the call on. platformSeen is held by reference, so the wrapper is good for
    // this test only.
    ShellPinningSystem().OpenVerbs = [&platformSeen, open = ShellPinningSystem().OpenVerbs](const Text& path) {
        platformSeen += qiv::Run().PlatformName + u" ";
        return open(path);
    };
    EXPECT_EQ(PinShortcutNoRedirect(kShortcut, kProgram, {true, false, false}, PinMode::Pin, progress), u"");
    // One entry for each path: the shortcut's list is opened first and found empty, then the
    // program's, both in the 64-bit view.
    EXPECT_EQ(platformSeen, u"x64 x64 ");
    std::vector<Text> frame;
    for (const Text& e : shell.events)
        if (!e.starts_with(u"search ") && !e.starts_with(u"invoke ")) frame.push_back(e);
    // Redirection encloses COM, and each appears once although two files were handled; taking them
    // for each path would show as a second pair.
    EXPECT_EQ(frame, (std::vector<Text>{u"redirection off", u"com on", u"com off", u"redirection on"}));
    EXPECT_EQ(qiv::Run().PlatformName, u"Win32");

    // COM that was running already is not let go.
    shell.events.clear();
    shell.wow64 = false;
    // InitializeCom now reports that nothing is owed, so an uninitialise here would end a use of
    // COM that belongs to someone else.
    shell.comOwed = false;
    PinShortcutNoRedirect(kShortcut, u"", {true, false, false}, PinMode::Pin, progress);
    for (const Text& e : shell.events) EXPECT_NE(e, u"com off");
}

}  // namespace
}  // namespace qiv
