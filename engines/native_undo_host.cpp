// Host back-end of the undo's system calls (engines/native_undo.h): the
// host's file system for folders and INI files. The host has no
// registration tool, no assembly cache, no service control manager and no
// ODBC installer: those entries answer "none".
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/host_path.h"
#include "core/string_list.h"
#include "engines/native_undo.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

// Windows numbers for these errors, since the host itself reports errno values. SystemCode picks
// from the first five, and the service calls of the table answer 120.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorCallNotImplemented = 120;

// The system error code a host error stands for.
uint32_t SystemCode(int error) {
    switch (error) {
        case ENOENT: return kErrorFileNotFound;
        case EACCES:
        case EPERM: return kErrorAccessDenied;
        case EBUSY: return kErrorSharingViolation;
        case ENOTEMPTY:
        // POSIX lets the failed removal of a non-empty directory report EEXIST as well as
        // ENOTEMPTY, so both get the same code.
        case EEXIST: return kErrorDirNotEmpty;
        default: return kErrorGenFailure;
    }
}

// The lines of an INI file; none when it does not exist.
std::vector<Text> IniLines(const Text& file) {
    std::error_code error;
    if (!fs::is_regular_file(HostPath(file), error)) return {};
    TStringList list;
    list.SetText(FromUtf8(ReadWholeFile(file)));
    return list.Lines();
}

// The section name of a "[name]" line.
bool SectionLine(const Text& line, Text& name) {
    const Text trimmed = TrimProfileText(line);
    // The length test comes first because front() and back() need a character and size() - 2 must
    // not wrap around. A "[]" line passes and gives an empty name.
    if (trimmed.size() < 2 || trimmed.front() != u'[' || trimmed.back() != u']') return false;
    name = TrimProfileText(TextView(trimmed).substr(1, trimmed.size() - 2));
    return true;
}

// The key of a "key=value" line, and its value.
bool KeyLine(const Text& line, Text& key, Text& value) {
    // Only the first equals sign splits, so "path = a=b" gives the key "path" and the value "a=b".
    const size_t equals = line.find(u'=');
    if (equals == Text::npos) return false;
    key = TrimProfileText(TextView(line).substr(0, equals));
    value = TrimProfileText(TextView(line).substr(equals + 1));
    return true;
}

// Where the key's line is (or npos) and where a new line of the section
// goes (npos: the section is missing).
void FindKey(const std::vector<Text>& lines, const Text& section, const Text& key, size_t& keyLine,
             size_t& sectionEnd) {
    // Only the first section of that name counts, since the next header line ends the search. For
    // the lines "[A]", "x=1", "" and "[B]" with section A and key y, sectionEnd becomes 1 at the
    // header and 2 at "x=1". The blank line leaves it at 2, so a new line goes in before the
    // blank, next to the section's other keys.
    keyLine = Text::npos;
    sectionEnd = Text::npos;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Text name, lineKey, value;
        if (SectionLine(lines[i], name)) {
            if (inSection) return;
            inSection = TextEqual(name, section, true);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (!TrimProfileText(lines[i]).empty()) sectionEnd = i + 1;
        // The first of several equal keys wins. The loop goes on after a match because sectionEnd
        // may still move.
        if (keyLine == Text::npos && KeyLine(lines[i], lineKey, value) && TextEqual(lineKey, key, true)) keyLine = i;
    }
}

Text ReadIni(const Text& file, const Text& section, const Text& key) {
    const std::vector<Text> lines = IniLines(file);
    size_t keyLine = 0, sectionEnd = 0;
    FindKey(lines, section, key, keyLine, sectionEnd);
    Text name, value;
    // A missing file, section or key and a key with no value all give an empty text, so a caller
    // cannot tell them apart. KeyLine runs again to fetch the value, as FindKey hands back just
    // the line's index.
    if (keyLine == Text::npos || !KeyLine(lines[keyLine], name, value)) return Text();
    return value;
}

bool WriteIni(const Text& file, const Text& section, const Text& key, const std::optional<Text>& value,
              uint32_t& code) {
    std::vector<Text> lines = IniLines(file);
    size_t keyLine = 0, sectionEnd = 0;
    FindKey(lines, section, key, keyLine, sectionEnd);
    if (!value) {
        // Nothing to remove counts as success, and the file is neither created nor rewritten.
        if (keyLine == Text::npos) return true;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(keyLine));
    } else if (keyLine != Text::npos) {
        lines[keyLine] = key + u"=" + *value;
    } else if (sectionEnd != Text::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), key + u"=" + *value);
    } else {
        lines.push_back(u"[" + section + u"]");
        lines.push_back(key + u"=" + *value);
    }
    std::string bytes;
    for (const Text& line : lines) bytes += ToUtf8(line) + "\r\n";
    std::ofstream out(HostPath(file), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing before the test flushes the buffer, so a write that fails only at that point is
    // noticed too. A file that could not be opened also fails the test, and either case gives code
    // 5.
    out.close();
    if (!out) {
        code = kErrorAccessDenied;
        return false;
    }
    return true;
}

}  // namespace

NativeUndoFunctions PlatformNativeUndoCalls() {
    NativeUndoFunctions table;
    // errno holds a failure only until another call changes it, so this has to be asked right
    // after the failed operation.
    table.LastFileError = [] { return SystemCode(errno); };
    table.RemoveFolder = [](const Text& folder, uint32_t& code) {
        std::error_code error;
        const fs::path path = HostPath(folder);
        if (!fs::is_directory(path, error)) {
            code = kErrorFileNotFound;
            return false;
        }
        // fs::remove does not descend into a folder, so one that still has contents stays and
        // gives 145.
        if (fs::remove(path, error)) return true;
        code = SystemCode(error.value());
        return false;
    };
    table.SystemFolder = [](bool) { return Text(); };
    table.RunAndWait = [](const Text&, const Text&, const Text&) { return int32_t{-1}; };
    table.UninstallAssembly = [](const Text&, const Text&, bool) { return false; };
    table.OpenServiceManager = [](uint32_t& code) {
        code = kErrorCallNotImplemented;
        return ServiceHandle();
    };
    table.OpenService = [](const ServiceHandle&, const Text&, uint32_t& code) {
        code = kErrorCallNotImplemented;
        return ServiceHandle();
    };
    table.DeleteService = [](const ServiceHandle&, uint32_t& code) {
        code = kErrorCallNotImplemented;
        return false;
    };
    table.SqlConfigDataSource = [](uint16_t, const Text&, const std::u16string&) { return false; };
    table.ReadIniString = ReadIni;
    table.WriteIniString = WriteIni;
    return table;
}

}  // namespace qiv
