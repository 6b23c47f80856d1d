// Host back-end of the variable statements' system table: GUIDs from the
// host's random source, temporary files and existence tests in the host's
// file system (engine backslashes read as slashes), the process
// environment, paths normalised as text. There is no redirection to switch.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "core/host_path.h"
#include "core/text_helpers.h"
#include "executor/variable_statements.h"

extern "C" char** environ;

namespace qiv {

namespace {

namespace fs = std::filesystem;

// The GUID is random except for its fixed marker bits. The mask on data3 keeps 12 random bits and
// puts 4 in the top digit, the mark of a version 4 GUID, so 0xABCD becomes 0x4BCD. The first byte
// of data4 gets the top bits 10, the standard variant, so 0xFF becomes 0xBF.
Text NewHostGuid() {
    std::random_device source;
    GuidFields fields;
    fields.data1 = source();
    fields.data2 = static_cast<uint16_t>(source());
    fields.data3 = static_cast<uint16_t>((source() & 0x0FFF) | 0x4000);
    for (uint8_t& b : fields.data4) b = static_cast<uint8_t>(source());
    fields.data4[0] = static_cast<uint8_t>((fields.data4[0] & 0x3F) | 0x80);
    return GuidToText(fields);
}

Text HexDigits(uint32_t value) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    Text text;
    // The loop tests after the first digit, so 0 gives "0" and not an empty text. Digits come out
    // lowest first and are inserted in front; there is no padding, so 0x1A3 gives "1A3".
    do {
        text.insert(text.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text;
}

// Tries up to 100 random names and keeps the first one that could be created. The name is joined
// straight onto `folder`, which is why the trailing backslash is required. The file is closed at
// once but stays on disk, holding the name for the caller.
Text HostTempFile(const Text& folder) {
    std::random_device source;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Text path = folder + u"qiv" + HexDigits(source() & 0xFFFF) + u".tmp";
        // "x": fails when the file exists, so the name is new.
        std::FILE* file = std::fopen(HostPath(path).string().c_str(), "wx");
        if (file != nullptr) {
            std::fclose(file);
            return path;
        }
        // A failed open in an existing folder is taken as a name already in use and tried again;
        // without the folder no name can succeed, so the search ends here.
        if (!fs::is_directory(HostPath(folder))) return Text();
    }
    return Text();
}

// `found` tells a variable that is defined but empty from one that is undefined; both give an
// empty text.
Text EnvironmentValue(const Text& name, bool& found) {
    const char* value = std::getenv(ToUtf8(name).c_str());
    found = value != nullptr;
    return found ? FromUtf8(value) : Text();
}

// %NAME% references of defined variables replaced; others stay.
Text HostExpandEnvironment(const Text& text) {
    Text result;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(u'%', at);
        if (open == Text::npos) break;
        const size_t close = text.find(u'%', open + 1);
        if (close == Text::npos) break;
        result.append(text, at, open - at);
        bool found = false;
        const Text value = EnvironmentValue(text.substr(open + 1, close - open - 1), found);
        if (found) {
            result += value;
            at = close + 1;
        } else {
            // The closing percent sign is not consumed, because it may open the next reference.
            // With A undefined and B = "x", "%A%B%" first copies "%A", goes on at the second sign,
            // and ends as "%Ax".
            result.append(text, open, close - open);
            at = close;
        }
    }
    // Copies what follows the last reference, including a lone percent sign, so "100%" comes back
    // unchanged.
    result.append(text, at, Text::npos);
    return result;
}

Text HostEnvironmentText() {
    Text text;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!text.empty()) text += kNewlineToken;
        text += FromUtf8(*entry);
    }
    return text;
}

// "." and ".." segments of a backslash path resolved as text; the drive
// part ("C:" or the first two segments of "\\server\share") stays.
Text NormalisedPath(const Text& path) {
    std::vector<Text> segments;
    Text head;
    size_t start = 0;
    if (path.rfind(u"\\\\", 0) == 0) {
        head = u"\\\\";
        start = 2;
    } else if (path.size() >= 2 && path[1] == u':') {
        head = path.substr(0, 2);
        start = 2;
    }
    const bool rooted = start < path.size() && path[start] == u'\\';
    // The server and share names are ordinary segments, so `keep` stops ".." from removing them:
    // "\\s\h\.." stays "\\s\h". With a drive nothing needs keeping, as "C:" is in `head`.
    size_t keep = head == u"\\\\" ? 2 : 0;
    // The test is <= so that a path ending in a backslash gets one more round with an empty
    // segment, which keeps that backslash. "C:\a\..\b\" collects "a", drops it, collects "b" and
    // then the empty segment, giving "C:\b\".
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == Text::npos) end = path.size();
        const Text segment = path.substr(start, end - start);
        if (segment == u"..") {
            if (segments.size() > keep) segments.pop_back();
        } else if (!segment.empty() && segment != u".") {
            segments.push_back(segment);
        } else if (segment.empty() && end == path.size() && !segments.empty()) {
            segments.push_back(Text());  // a trailing backslash
        }
        start = end + 1;
    }
    Text result = head;
    // Only a path with a backslash after its head gets one back, so the drive-relative "C:a" does
    // not turn into "C:\a".
    if (rooted && head != u"\\\\") result += u"\\";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) result += u"\\";
        result += segments[i];
    }
    return result;
}

VariableStatementSystemFunctions MakeHostTable() {
    VariableStatementSystemFunctions table;
    table.NewGuid = NewHostGuid;
    table.CreateTempFile = HostTempFile;
    table.ExpandEnvironment = HostExpandEnvironment;
    table.EnvironmentText = HostEnvironmentText;
    table.FullPathName = NormalisedPath;
    table.PathExists = [](const Text& path) {
        // The error-code form of exists does not throw for a file-system error; such a path counts
        // as missing.
        std::error_code ec;
        return !path.empty() && fs::exists(HostPath(path), ec);
    };
    table.ShortPath = [](const Text& path) { return path; };
    table.LongPath = [](const Text& path) { return path; };
    table.DisableFsRedirection = [] {};
    table.RevertFsRedirection = [] {};
    return table;
}

}  // namespace

VariableStatementSystemFunctions& VariableStatementSystem() {
    // Built on the first call and then shared. The reference lets a caller replace single entries,
    // and the replacement holds for later calls.
    static VariableStatementSystemFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
