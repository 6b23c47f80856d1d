/*
 * Carries out the shortcut work queued during the run: property writes into existing shortcuts
 * first, then the pin jobs. ProcessPinJobs compares the old and the new list and sends what
 * differs through PinShortcutNoRedirect and PinShortcut to PinShortcutWork, which tries the
 * captions of the shell's verbs one by one. Targets that find no verb go to the second path by way
 * of the same two functions, so calls nest, and the two scope classes count depth to set up and
 * restore once. PinnedPaths carries what was pinned to the start menu from one job to the next.
 */
#include "system/shell_pinning.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/case_map.h"
#include "core/executor_globals.h"
#include "core/file_utils.h"
#include "core/no_pin_queue.h"
#include "core/path_text.h"
#include "core/run_state.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "system/registry.h"

namespace qiv {

namespace {

constexpr char16_t kShellFoldersKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// These three parts are joined by plain concatenation, so each begins without a backslash and ends
// with one; a part lacking the last one would run into the name that follows.
constexpr char16_t kQuickLaunchPart[] = u"Microsoft\\Internet Explorer\\Quick Launch\\";
constexpr char16_t kTaskbarPins[] = u"User Pinned\\TaskBar\\";
constexpr char16_t kStartMenuPins[] = u"User Pinned\\StartMenu\\";

// The string resources of the verb captions: before Windows 8.1, and from
// Windows 8.1 on.
struct VerbCaptionRow {
    PinMode Mode;
    bool Taskbar;
    uint32_t Classic;
    uint32_t Modern;
};
// The table has a row for each of the four pairs of mode and target. The taskbar numbers are the
// same in both columns, while the start menu ones differ: pinning reads string 5381 on Windows 8
// and 51201 on Windows 8.1.
constexpr VerbCaptionRow kVerbCaptions[] = {
    {PinMode::Pin, true, 5386, 5386},
    {PinMode::Unpin, true, 5387, 5387},
    {PinMode::Pin, false, 5381, 51201},
    {PinMode::Unpin, false, 5382, 51394},
};

const VerbCaptionRow& CaptionRow(PinMode mode, bool taskbar) {
    for (const VerbCaptionRow& row : kVerbCaptions)
        if (row.Mode == mode && row.Taskbar == taskbar) return row;
    return kVerbCaptions[0];
}

PinMode Opposite(PinMode mode) { return mode == PinMode::Pin ? PinMode::Unpin : PinMode::Pin; }

// The empty test comes first so that a job without a second path never asks the back-end about an
// empty name.
bool ShortcutExists(const Text& path) { return !path.empty() && ShellPinningSystem().FileExists(path); }

// A property written into an existing shortcut; failures leave it as it was.
void WriteProperty(const Text& path, LinkPropertyValue value) {
    // The existence check lies inside the try as well, so an error it raises is dropped too. A
    // false from the back-end is ignored in the same way, and callers cannot tell whether the
    // value was written.
    try {
        if (ShortcutExists(path)) ShellPinningSystem().WriteLinkProperty(path, value);
    } catch (const std::exception&) {
        // The shortcut keeps what it had.
    }
}

LinkPropertyValue TrueValue(uint32_t property) { return {property, kVtBool, Text(), -1}; }

LinkPropertyValue StartPinValue(uint32_t option) {
    return {kPropertyStartPinOption, kVtUi4, Text(), static_cast<int32_t>(option)};
}

// Captions carry an ampersand before their access key, and its place can differ between the menu
// and the resource: "Pin to Tas&kbar" and "Pin to Taskbar" both become the latter here.
Text WithoutAccelerators(TextView caption) { return ReplaceAll(caption, u"&", u""); }

bool MatchesCaption(const Text& caption, const std::vector<Text>& captions) {
    const Text bare = WithoutAccelerators(caption);
    for (const Text& known : captions)
        if (TextEqual(caption, known, true) || TextEqual(bare, WithoutAccelerators(known), true)) return true;
    return false;
}

// TargetPlatform "x64" with the redirection off, for the outermost caller
// of a scope under WOW64; both restored at its end.
class Scoped64BitRun {
public:
    // A scope opened inside another finds Depth() above 0 and stays inactive. Without that, the
    // inner one would save "x64" as the name to restore and turn the redirection back on while the
    // outer one still needs it off.
    explicit Scoped64BitRun(bool wanted) {
        if (!wanted || Depth() > 0) return;
        active_ = true;
        ++Depth();
        saved_ = std::exchange(Run().PlatformName, Text(u"x64"));
        ShellPinningSystem().DisableFsRedirection();
    }
    // Undoes the constructor's steps, and does so on an exception too. An inactive scope leaves
    // the depth alone, because it never raised it.
    ~Scoped64BitRun() {
        if (!active_) return;
        ShellPinningSystem().RevertFsRedirection();
        Run().PlatformName = saved_;
        --Depth();
    }
    Scoped64BitRun(const Scoped64BitRun&) = delete;
    Scoped64BitRun& operator=(const Scoped64BitRun&) = delete;

private:
    static int& Depth() {
        static int depth = 0;
        return depth;
    }
    bool active_ = false;
    Text saved_;
};

// COM for the outermost pin call of the thread.
class ScopedPinCom {
public:
    ScopedPinCom() {
        // The depth rises for nested calls as well, but COM is initialised on the step from 0 to
        // 1. It is counted per thread because COM is initialised per thread.
        if (Depth()++ == 0) owed_ = ShellPinningSystem().InitializeCom();
    }
    ~ScopedPinCom() {
        // The decrement stands first in the condition so that it runs in every destructor. The
        // outermost scope is the last to go and the one whose owed_ may be true; if COM was
        // already up before it, owed_ is false and COM is left running.
        if (--Depth() == 0 && owed_) ShellPinningSystem().UninitializeCom();
    }
    ScopedPinCom(const ScopedPinCom&) = delete;
    ScopedPinCom& operator=(const ScopedPinCom&) = delete;

private:
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }
    bool owed_ = false;
};

void NotePinned(const Text& path, PinMode mode) {
    if (path.empty()) return;
    TStringList& pinned = PinnedPaths();
    // Paths are stored in lower case because lookups are made with a lower-cased path. Pinning
    // adds a path once; unpinning deletes until no entry is found, after which a later job may pin
    // the path again.
    const Text lower = LowerCase(path);
    if (mode == PinMode::Pin) {
        if (pinned.IndexOf(lower) < 0) pinned.Add(lower);
    } else {
        for (int at = pinned.IndexOf(lower); at >= 0; at = pinned.IndexOf(lower)) pinned.Delete(at);
    }
}

// The shell's pinned links of the Quick Launch folder, in the folders of
// the targets still asked for, renamed from `fromTitle` to `toTitle`.
void MovePinnedLinks(PinTargets targets, const Text& fromTitle, const Text& toTitle) {
    const Text quickLaunch = QuickLaunchFolder();
    // Equal titles need no renaming, and without a Quick Launch folder there is nowhere to look.
    if (quickLaunch.empty() || fromTitle == toTitle) return;
    ShellPinningFunctions& shell = ShellPinningSystem();
    for (const auto& [wanted, folder] : {std::pair{targets.Taskbar, kTaskbarPins}, {targets.StartMenu, kStartMenuPins}}) {
        if (!wanted) continue;
        const Text from = quickLaunch + folder + fromTitle + u".lnk";
        // A missing link is passed over and the result of the move is not used, so a failed rename
        // does not stop the pin. With titles "Tool" and "App", TaskBar\Tool.lnk becomes
        // TaskBar\App.lnk.
        if (shell.FileExists(from)) shell.MoveFile(from, quickLaunch + folder + toTitle + u".lnk");
    }
}

// The second path pinned in place of the shortcut, for the targets not yet
// done. When unpinning, the shell's pinned links of the shortcut are first
// named after the second path so that the shell finds them for it; when
// pinning, the links made for the second path are named after the shortcut
// afterwards.
Text PinSecondPath(const Text& path, const Text& secondPath, PinTargets left, PinMode mode,
                   const PinProgress& progress) {
    const Text title = FileTitle(path);
    const Text secondTitle = FileTitle(secondPath);
    if (mode == PinMode::Unpin) MovePinnedLinks(left, title, secondTitle);
    // The empty second path ends the nesting: the inner call has nothing further to fall back on.
    // Its result, "EXCEPT" included, becomes the result of the outer call.
    const Text result = PinShortcutNoRedirect(secondPath, Text(), left, mode, progress);
    if (mode == PinMode::Pin) MovePinnedLinks(left, secondTitle, title);
    return result;
}

Text PinShortcutWork(const Text& path, const Text& secondPath, PinTargets targets, PinMode mode,
                     const PinProgress& progress) {
    ShellPinningFunctions& shell = ShellPinningSystem();
    const ShellPinVersion version = shell.Version();
    const bool pin = mode == PinMode::Pin;
    // A target is done when it was not asked for or the system has none.
    bool startMenuDone = !targets.StartMenu || !version.AtLeast(5, 1);
    // On version 6.0, for example, a job for the taskbar and the start menu starts with the
    // taskbar already done and the start menu open, as 6.0 is at least 5.1 but below 6.1.
    bool taskbarDone = !targets.Taskbar || !version.AtLeast(6, 1);
    bool startScreenDone = !targets.StartScreen || !version.AtLeast(6, 2);

    // The taskbar of Windows 10 and the start screen of Windows 8.1 take
    // no pin from a program: nothing is done for them.
    if (!taskbarDone && version.AtLeast(10, 0)) taskbarDone = true;
    if (!startScreenDone) {
        // On version 6.2 alone the option is written: 2 when pinning, 0 when unpinning. The target
        // then counts as done whether or not the write succeeded, so it is never passed on to the
        // second path.
        if (version.Is(6, 2)) {
            if (pin)
                SetStartPinnedByUser(path);
            else
                SetStartPinOption(path, false, true);
        }
        startScreenDone = true;
    }
    // The list is consulted for pinning only; an unpin goes ahead whatever it holds.
    if (pin && !startMenuDone && PinnedPaths().IndexOf(LowerCase(path)) >= 0) startMenuDone = true;
    // Leaves before the shell is asked for verbs. A job for the taskbar alone on Windows 10 ends
    // here with the empty result.
    if (startMenuDone && taskbarDone) return Text();

    const bool secondExists = ShortcutExists(secondPath);
    // The flags are captured by reference, so the value reflects the moment of the call: before
    // the loop it holds all open targets, after it just those for which no verb was found.
    const auto left = [&] { return PinTargets{!taskbarDone, !startMenuDone, false}; };
    std::unique_ptr<ShellVerbList> verbs = shell.OpenVerbs(path);
    const int count = verbs ? verbs->Count() : 0;
    if (count == 0) return secondExists ? PinSecondPath(path, secondPath, left(), mode, progress) : Text();

    for (int i = 0; i < count && !(startMenuDone && taskbarDone); ++i) {
        const Text name = verbs->Name(i);
        if (progress) progress(name, i + 1, 0, count);
        bool already = false;
        // When pinning, finding the unpin verb means the shortcut is pinned already: the target is
        // done but the verb must not be invoked, since that would unpin it. If Invoke raises, the
        // steps after it are skipped, nothing is noted and PinShortcut answers "EXCEPT" without
        // trying the second path.
        if (!startMenuDone && IsPinVerb(name, mode, false, already)) {
            if (!already) verbs->Invoke(i);
            startMenuDone = true;
            NotePinned(path, mode);
            NotePinned(secondPath, mode);
        }
        already = false;
        if (!taskbarDone && IsPinVerb(name, mode, true, already)) {
            if (!already) verbs->Invoke(i);
            taskbarDone = true;
        }
    }
    // If the start menu verb was found but no taskbar verb, the second path is tried for the
    // taskbar alone.
    if (!(startMenuDone && taskbarDone) && secondExists)
        return PinSecondPath(path, secondPath, left(), mode, progress);
    return Text();
}

}  // namespace

// ---- Shortcut properties ---------------------------------------------------

void SetAppUserModelId(const Text& path, const Text& id) {
    WriteProperty(path, {kPropertyAppUserModelId, kVtLpwstr, id, 0});
}

void SetExcludeFromShowInNewInstall(const Text& path) {
    WriteProperty(path, TrueValue(kPropertyExcludeFromShowInNewInstall));
}

void SetPreventPinning(const Text& path) { WriteProperty(path, TrueValue(kPropertyPreventPinning)); }

void SetStartPinOption(const Text& path, bool userPinned, bool defaultOption) {
    WriteProperty(path, StartPinValue(defaultOption ? kStartPinDefault
                                      : userPinned  ? kStartPinUserPinned
                                                    : kStartPinNoPinOnInstall));
}

void SetNoPinOnInstall(const Text& path) { WriteProperty(path, StartPinValue(kStartPinNoPinOnInstall)); }

void SetStartPinnedByUser(const Text& path) { WriteProperty(path, StartPinValue(kStartPinUserPinned)); }

void SetRunAsAdministrator(const Text& path) {
    try {
        if (ShortcutExists(path)) ShellPinningSystem().AddLinkDataFlags(path, kLinkRunAsUser);
    } catch (const std::exception&) {
        // The shortcut keeps its flags.
    }
}

Text QuickLaunchFolder() {
    uint32_t error = 0;
    Text appData;
    if (!RegReadString(kHkeyCurrentUser, kShellFoldersKey, u"AppData", error, appData) || appData.empty())
        return Text();
    return AddBackslash(appData) + kQuickLaunchPart;
}

// ---- Pin jobs ---------------------------------------------------------------

PinJob ParsePinJob(const Text& line) {
    PinJob job;
    Text rest;
    // "C:\a.lnk|7X|C:\b.exe" gives the path C:\a.lnk and the rest "7X|C:\b.exe", which the second
    // split turns into the flags "7X" and the second path C:\b.exe.
    SplitAtSeparator(line, job.Path, rest, u"|");
    SplitAtSeparator(rest, job.Flags, job.SecondPath, u"|");
    return job;
}

PinTargets PinTargetsOf(TextView flags) {
    PinTargets targets;
    // The letters are matched by case, so "x" asks for nothing, and unknown characters are
    // ignored.
    targets.Taskbar = flags.find(u'7') != TextView::npos;
    targets.StartMenu = flags.find(u'X') != TextView::npos;
    targets.StartScreen = flags.find(u'8') != TextView::npos;
    return targets;
}

void ProcessShortcutJobs(PinMode mode, const TStringList& oldJobs, const TStringList& newJobs,
                         const PinProgress& progress) {
    const ShellPinVersion version = ShellPinningSystem().Version();
    const ExecutorGlobals& globals = Globals();
    // These writes must come before the pin jobs. On Windows 8 a pin to the start screen writes 2
    // into the same option, and in the other order this 1 would replace it.
    if (version.AtLeast(6, 2))
        for (const Text& path : NoPinOnInstallJobs().Snapshot()) SetNoPinOnInstall(path);
    if (version.AtLeast(6, 1))
        for (const Text& path : globals.PreventPinningJobs.Lines()) SetPreventPinning(path);
    for (const Text& path : globals.RunAsAdministratorJobs.Lines()) SetRunAsAdministrator(path);
    if (version.Is(6, 1))
        for (const Text& path : globals.ExcludeFromNewInstallJobs.Lines()) SetExcludeFromShowInNewInstall(path);
    if (version.AtLeast(6, 1)) {
        const TStringList& ids = globals.AppUserModelIdJobs;
        // The list alternates path and identity. The test on i + 1 leaves out a last path without
        // an identity: of three entries, the first two are used.
        for (int i = 0; i + 1 < ids.Count(); i += 2) SetAppUserModelId(ids[i], ids[i + 1]);
    }
    ProcessPinJobs(mode, oldJobs, newJobs, progress);
}

void ProcessPinJobs(PinMode mode, const TStringList& oldJobs, const TStringList& newJobs,
                    const PinProgress& progress) {
    // `job`'s flags without those that a job of `others` for the same
    // path has.
    const auto remaining = [](const PinJob& job, const TStringList& others) {
        Text flags = job.Flags;
        for (const Text& line : others.Lines()) {
            const PinJob other = ParsePinJob(line);
            if (!TextEqual(other.Path, job.Path, true)) continue;
            // Flags are taken away job by job, so several jobs for one path add up: "7X8" against
            // "7" and then "8" leaves "X".
            std::erase_if(flags, [&other](char16_t flag) { return other.Flags.find(flag) != Text::npos; });
        }
        return flags;
    };
    const auto run = [&progress](const PinJob& job, const Text& flags, PinMode direction) {
        const PinTargets targets = PinTargetsOf(flags);
        if (targets.Taskbar || targets.StartMenu || targets.StartScreen)
            PinShortcutNoRedirect(job.Path, job.SecondPath, targets, direction, progress);
    };
    if (mode == PinMode::Unpin) {
        for (const Text& line : oldJobs.Lines()) {
            const PinJob job = ParsePinJob(line);
            run(job, job.Flags, PinMode::Unpin);
        }
        return;
    }
    for (const Text& line : newJobs.Lines()) {
        const PinJob job = ParsePinJob(line);
        // With old flags "7X" and new flags "78" for one path, this loop pins "8" and the next one
        // unpins "X"; "7" is touched by neither.
        if (!job.Flags.empty()) run(job, remaining(job, oldJobs), PinMode::Pin);
    }
    for (const Text& line : oldJobs.Lines()) {
        const PinJob job = ParsePinJob(line);
        if (!job.Flags.empty()) run(job, remaining(job, newJobs), PinMode::Unpin);
    }
}

Text PinShortcut(const Text& path, const Text& secondPath, PinTargets targets, PinMode mode,
                 const PinProgress& progress) {
    if (!ShortcutExists(path) && !ShortcutExists(secondPath)) return u"FILE";
    try {
        // Declared outside PinShortcutWork so that the verb list opened there is released before
        // COM is closed, also when an exception passes through.
        const ScopedPinCom com;
        return PinShortcutWork(path, secondPath, targets, mode, progress);
    } catch (const std::exception&) {
        return u"EXCEPT";
    }
}

Text PinShortcutNoRedirect(const Text& path, const Text& secondPath, PinTargets targets, PinMode mode,
                           const PinProgress& progress) {
    // Opened before PinShortcut so that its existence checks see the same folders as the pinning
    // itself.
    const Scoped64BitRun wide(ShellPinningSystem().IsWow64());
    return PinShortcut(path, secondPath, targets, mode, progress);
}

std::vector<Text> CollectPinVerbs(PinMode mode, bool taskbar) {
    ShellPinningFunctions& shell = ShellPinningSystem();
    const ShellPinVersion version = shell.Version();
    const VerbCaptionRow& row = CaptionRow(mode, taskbar);
    const Text system = shell.SystemFolder();
    std::vector<Text> captions;
    const auto add = [&](const Text& file, uint32_t id) {
        Text caption = shell.ReadStringResource(file, id);
        // An empty string must stay out of the list, or a verb with an empty name would match it.
        if (!caption.empty()) captions.push_back(std::move(caption));
    };
    // Before version 6.0 the captions come from shell32.dll itself, and the taskbar gets an empty
    // list, which matches no verb.
    if (!version.AtLeast(6, 0)) {
        if (!taskbar) add(system + u"shell32.dll", row.Classic);
    } else {
        const bool modern = version.AtLeast(6, 3);
        // An ARM64 system's language files lie in its 64-bit system folder.
        const Scoped64BitRun wide(modern && !shell.IsWow64() && shell.IsNativeArm64());
        const TStringList files = shell.FindFilesBelow(system, u"shell32.dll.mui");
        // Each language file found adds its caption, so a verb is recognised in any of those
        // languages.
        for (const Text& file : files.Lines()) add(file, modern ? row.Modern : row.Classic);
    }
    // Of captions equal but for case, the first found stays.
    std::stable_sort(captions.begin(), captions.end(),
              [](const Text& a, const Text& b) { return LowerCase(a) < LowerCase(b); });
    // std::unique drops neighbours only, so it depends on the sort above, whose lower-cased key
    // brings captions differing in case together.
    captions.erase(std::unique(captions.begin(), captions.end(),
                               [](const Text& a, const Text& b) { return TextEqual(a, b, true); }),
                   captions.end());
    return captions;
}

bool IsPinVerb(const Text& caption, PinMode mode, bool taskbar, bool& alreadyDone) {
    alreadyDone = false;
    if (MatchesCaption(caption, CollectPinVerbs(mode, taskbar))) return true;
    // Tried for pinning only. When unpinning, a pin caption is no match, and the target stays open
    // for the second path.
    if (mode == PinMode::Pin && MatchesCaption(caption, CollectPinVerbs(Opposite(mode), taskbar))) {
        alreadyDone = true;
        return true;
    }
    return false;
}

TStringList& PinnedPaths() {
    static TStringList paths;
    return paths;
}

}  // namespace qiv
