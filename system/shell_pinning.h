// Shell pinning and shortcut properties: what the shortcut statements
// queued for the run's shortcuts is carried out once the shortcut files
// exist. The property jobs give a shortcut its application identity, keep
// it out of the new-install highlight, forbid pinning, set its start pin
// option or mark it to run as administrator; the pin jobs pin it to (or
// unpin it from) the taskbar, the start menu and the start screen.
//
// Windows has no call that pins a program. Before Windows 10 the shortcut's
// own pin verbs are invoked through the shell's automation object, matched
// by their localized captions (string resources of the system's shell32.dll
// and its language files); on Windows 8 the start screen is reached through
// the shortcut's start pin option. The taskbar on Windows 10 and the start
// screen on Windows 8.1 and later offer no way that does not hand a program
// of ours to Explorer to run: those targets are skipped (counted as done).
//
// Every operation swallows its errors; a pin reports "EXCEPT" in its
// result, a shortcut that does not exist "FILE".
//
// Portable: includes no OS header. The system calls go through one
// replaceable table: Win32 back-end system/win/shell_pinning_win.cpp, host
// back-end system/shell_pinning_host.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"

namespace qiv {

// ---- Shortcut properties ---------------------------------------------------

// Numbers of the shell's application properties (format identifier
// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}) that the writers set.
inline constexpr uint32_t kPropertyAppUserModelId = 5;
inline constexpr uint32_t kPropertyExcludeFromShowInNewInstall = 8;
inline constexpr uint32_t kPropertyPreventPinning = 9;
inline constexpr uint32_t kPropertyStartPinOption = 12;

// Value types of a property value.
inline constexpr uint16_t kVtBool = 11;
inline constexpr uint16_t kVtUi4 = 19;
inline constexpr uint16_t kVtLpwstr = 31;

// The start pin option's values.
inline constexpr uint32_t kStartPinDefault = 0;
inline constexpr uint32_t kStartPinNoPinOnInstall = 1;
inline constexpr uint32_t kStartPinUserPinned = 2;

// The shell-link data flag of a shortcut that runs its target elevated.
inline constexpr uint32_t kLinkRunAsUser = 0x2000;

// One property value written into a shortcut's property store.
struct LinkPropertyValue {
    uint32_t Property = 0;  // its number within the format above
    uint16_t Type = 0;      // kVtLpwstr, kVtBool or kVtUi4
    Text String;            // kVtLpwstr
    int32_t Number = 0;     // kVtBool (-1 true) or kVtUi4
};

// Each writer does nothing when the shortcut file does not exist.
void SetAppUserModelId(const Text& path, const Text& id);
void SetExcludeFromShowInNewInstall(const Text& path);
void SetPreventPinning(const Text& path);
// 0 when `defaultOption`, else 2 when `userPinned`, else 1.
void SetStartPinOption(const Text& path, bool userPinned, bool defaultOption);
void SetNoPinOnInstall(const Text& path);
void SetStartPinnedByUser(const Text& path);
void SetRunAsAdministrator(const Text& path);

// The user's Quick Launch folder: the "AppData" value of the current user's
// Explorer "Shell Folders" key with "\Microsoft\Internet Explorer\Quick
// Launch\" appended; empty when the value is missing or unreadable.
Text QuickLaunchFolder();

// ---- Pin jobs ---------------------------------------------------------------

enum class PinMode { Pin, Unpin };

// One line of a pin job list: "path|flags|second path", split at the first
// "|" each time. The flags hold "7" (taskbar), "X" (start menu) and "8"
// (start screen) in any combination.
struct PinJob {
    Text Path;
    Text Flags;
    Text SecondPath;
};
PinJob ParsePinJob(const Text& line);

// What a pin is asked to reach.
struct PinTargets {
    bool Taskbar = false;
    bool StartMenu = false;
    bool StartScreen = false;
};
// The targets of a flag text.
PinTargets PinTargetsOf(TextView flags);

// A caption being tried: the text, its position among the verbs (from 1),
// the minimum (0) and the maximum (the verb count).
using PinProgress = std::function<void(const Text& text, int position, int minimum, int maximum)>;

// The shortcut step: the no-pin-on-install writes (Windows 8 and later),
// the prevent-pinning writes (Windows 7 and later), the run-as-administrator
// writes (every version), the exclude-from-new-install writes (Windows 7
// only), the application identities (Windows 7 and later), then
// ProcessPinJobs.
void ProcessShortcutJobs(PinMode mode, const TStringList& oldJobs, const TStringList& newJobs,
                         const PinProgress& progress);

// Pin mode: each new job pins what no old job of the same path (ignoring
// case) already had, then each old job unpins what no new job of its path
// still has. Unpin mode: each old job unpins all its flags. Every pin goes
// through PinShortcutNoRedirect; the results are not used.
void ProcessPinJobs(PinMode mode, const TStringList& oldJobs, const TStringList& newJobs,
                    const PinProgress& progress);

// Pins (or unpins) the shortcut `path`, falling back on `secondPath` when
// the shell offers the shortcut no verb that does the work. The result is
// empty when the work was attempted, "FILE" when neither file exists and
// "EXCEPT" when an error stopped it.
Text PinShortcut(const Text& path, const Text& secondPath, PinTargets targets, PinMode mode,
                 const PinProgress& progress);
// The same; under WOW64 with the run in 64-bit mode (TargetPlatform "x64")
// and the file-system redirection off for its duration.
Text PinShortcutNoRedirect(const Text& path, const Text& secondPath, PinTargets targets, PinMode mode,
                           const PinProgress& progress);

// The localized captions of the pin (or unpin) verb of the taskbar or the
// start menu, sorted, each once (ignoring case).
std::vector<Text> CollectPinVerbs(PinMode mode, bool taskbar);
// `caption` is one of those captions, ignoring case, or is one once every
// "&" is removed from both sides. When pinning finds no match, the unpin
// captions are tried alike: a match there also answers true and sets
// `alreadyDone`.
bool IsPinVerb(const Text& caption, PinMode mode, bool taskbar, bool& alreadyDone);

// The lower-cased paths pinned to the start menu in this run; a path in it
// is not pinned to the start menu again.
TStringList& PinnedPaths();

// ---- Back-end ----------------------------------------------------------------

struct ShellPinVersion {
    uint32_t Major = 0;
    uint32_t Minor = 0;
    bool AtLeast(uint32_t major, uint32_t minor) const {
        return Major > major || (Major == major && Minor >= minor);
    }
    bool Is(uint32_t major, uint32_t minor) const { return Major == major && Minor == minor; }
};

// The verbs of one file as the shell's automation object lists them.
class ShellVerbList {
public:
    virtual ~ShellVerbList() = default;
    virtual int Count() = 0;
    // The caption of verb `index` (from 0).
    virtual Text Name(int index) = 0;
    // Invokes verb `index`; raises when the shell refuses.
    virtual void Invoke(int index) = 0;
};

struct ShellPinningFunctions {
    std::function<ShellPinVersion()> Version;
    // This 32-bit process runs under WOW64.
    std::function<bool()> IsWow64;
    // The processor is an ARM64 one.
    std::function<bool()> IsNativeArm64;
    // A file (not a folder) of that path exists.
    std::function<bool(const Text& path)> FileExists;
    // The system folder, with a trailing backslash.
    std::function<Text()> SystemFolder;
    // The files named `name` anywhere below `folder` (full paths).
    std::function<TStringList(const Text& folder, const Text& name)> FindFilesBelow;
    // String resource `id` of the file, loaded as a module or else as a
    // data file, read into 260 characters; empty when there is none.
    std::function<Text(const Text& file, uint32_t id)> ReadStringResource;
    // The shortcut loaded read-write, the value set in its property store
    // and committed, the file saved back; false when any step failed.
    std::function<bool(const Text& path, const LinkPropertyValue& value)> WriteLinkProperty;
    // The same for flags added to the shortcut's shell-link data flags.
    std::function<bool(const Text& path, uint32_t flags)> AddLinkDataFlags;
    // The verbs of the file's shell item; null when they cannot be had.
    std::function<std::unique_ptr<ShellVerbList>(const Text& path)> OpenVerbs;
    std::function<bool(const Text& from, const Text& to)> MoveFile;
    // COM for the calling thread; true when this call initialised it (then
    // UninitializeCom is owed).
    std::function<bool()> InitializeCom;
    std::function<void()> UninitializeCom;
    // The calling thread's file-system redirection off, and back on.
    std::function<void()> DisableFsRedirection;
    std::function<void()> RevertFsRedirection;
    // The application handles the messages that are waiting.
    std::function<void()> ProcessMessages;
};
ShellPinningFunctions& ShellPinningSystem();

}  // namespace qiv
