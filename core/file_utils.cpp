/*
 * Takes path texts apart and puts them together purely as characters, and settles folder creation,
 * short names and file sizes through the callables it is given. CreateDirectoryLongWith,
 * ShortPathNameWith and GetFileSize64With share one pattern: try one spelling of the path, then a
 * long-path spelling if that fails. ForceDirectoriesWith climbs to the parents with
 * ExtractFilePath and creates the levels on the way back down.
 */
#include "core/file_utils.h"

#include <algorithm>

#include "core/case_map.h"
#include "core/path_text.h"
#include "core/text_helpers.h"

namespace qiv {

namespace {

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of failing.
bool StartsWith(TextView text, TextView prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsUncPath(TextView path) { return StartsWith(path, u"\\\\") && !HasLongPathPrefix(path); }

}  // namespace

bool HasLongPathPrefix(TextView path) { return StartsWith(path, kLongPathPrefix); }

Text WithLongPathPrefix(TextView path) {
    if (HasLongPathPrefix(path)) return Text(path);
    return Text(kLongPathPrefix) + Text(path);
}

Text LongPathForm(TextView path) {
    if (HasLongPathPrefix(path) || StartsWith(path, u"\\\\.\\")) return Text(path);
    // Both leading backslashes go because the prefix brings its own: "\\srv\share\f" becomes
    // "\\?\UNC\srv\share\f".
    if (IsUncPath(path)) return Text(kLongUncPrefix) + Text(path.substr(2));
    return Text(kLongPathPrefix) + Text(path);
}

Text DrivePart(TextView path) {
    if (path.size() >= 2 && path[1] == u':') return Text(path.substr(0, 2));
    if (!StartsWith(path, u"\\\\")) return Text();
    // Server, then share: the drive part ends before the backslash that
    // follows the share name.
    const size_t serverEnd = path.find(u'\\', 2);
    if (serverEnd == TextView::npos) return Text(path);
    // For "\\srv\share\dir" serverEnd is 5 and shareEnd is 11, which gives "\\srv\share".
    const size_t shareEnd = path.find(u'\\', serverEnd + 1);
    return Text(shareEnd == TextView::npos ? path : path.substr(0, shareEnd));
}

Text ExtractFilePath(TextView path) {
    const size_t sep = path.find_last_of(u"\\:");
    return sep == TextView::npos ? Text() : Text(path.substr(0, sep + 1));
}

Text ExtractFileName(TextView path) {
    const size_t sep = path.find_last_of(u"\\:");
    return Text(sep == TextView::npos ? path : path.substr(sep + 1));
}

bool SameDrive(TextView a, TextView b) { return TextEqual(DrivePart(a), DrivePart(b), true); }

Text IncludeBackslash(TextView text) { return AddBackslash(text); }

Text RemoveBackslash(TextView text) {
    if (!text.empty() && text.back() == u'\\') text.remove_suffix(1);
    return Text(text);
}

Text FileTitle(TextView path) { return ExtractFileTitle(path); }

Text ExtensionOf(TextView path) {
    // The folder is cut off first, so that a dot in a folder name, as in "C:\a.b\c", is not taken
    // for an extension.
    const Text name = ExtractFileName(path);
    const size_t dot = name.rfind(u'.');
    return dot == Text::npos ? Text() : name.substr(dot + 1);
}

Text BoolToTrueFalse(bool value) { return BoolToText(value); }

bool CreateDirectoryLongWith(const Text& folder, const FolderCalls& calls) {
    if (calls.createFolder(folder)) return true;
    const Text longForm = LongPathForm(folder);
    if (calls.createFolder(longForm)) return true;
    // Creation also fails for a folder that is already there, which counts as success here.
    return calls.folderExists(longForm);
}

bool ForceDirectoriesWith(const Text& folder, const FolderCalls& calls, bool longRetry) {
    if (folder.empty()) throw EInOutErrorCode(u"Unable to create directory", 3);
    const Text dir = RemoveBackslash(folder);
    const Text parent = ExtractFilePath(dir);
    // "C:\" is down to "C:" by now and ends the climb by its length. A text such as "abc:" is its
    // own folder part and would recurse forever without the last test.
    if (dir.size() < 3 || calls.folderExists(dir) || parent == dir) return true;
    // The parent is never empty here: a text of 3 or more characters that
    // holds no delimiter is a relative name whose parent chain is the
    // current folder, which exists.
    if (!parent.empty() && !ForceDirectoriesWith(parent, calls, longRetry)) return false;
    return longRetry ? CreateDirectoryLongWith(dir, calls) : calls.createFolder(dir);
}

uint32_t ShortPathNameWith(const Text& longPath, char16_t* buffer, uint32_t length, const ShortNameCall& call) {
    uint32_t answer = call(longPath, buffer, length);
    if (answer == 0) answer = call(LongPathForm(longPath), buffer, length);
    // A success leaves the terminator out of its count and so stays below `length`.
    if (answer != 0) {
        // A needed size: the buffer holds nothing of use.
        if (answer >= length || buffer == nullptr) return answer;
        const char16_t* end = std::find(buffer, buffer + length, u'\0');
        return static_cast<uint32_t>(end - buffer);
    }
    const uint32_t needed = static_cast<uint32_t>(longPath.size()) + 1;
    // A path of 3 characters needs 4: with `length` 4 it is copied and 3 returned, with `length` 3
    // the answer is 4.
    if (buffer == nullptr || length < needed) return needed;
    std::copy(longPath.begin(), longPath.end(), buffer);
    buffer[longPath.size()] = u'\0';
    return needed - 1;
}

uint64_t GetFileSize64With(const Text& path, const FindSizeCall& find) {
    uint64_t size = 0;
    if (find(WithLongPathPrefix(path), size)) return size;
    // The new path starts with "\\?\", so IsUncPath rejects it and the recursion goes one level
    // deep at most.
    if (IsUncPath(path)) return GetFileSize64With(Text(kLongUncPrefix) + path.substr(2), find);
    return 0;
}

}  // namespace qiv
