/*
 * Reads files, INI entries, versions and the registry for the script and puts what it finds, or a
 * marker text for a failure, into script variables. The file handlers run inside
 * RunWithRedirectionOff; the registry handlers share RegistryStatement, which sets the registry
 * view around a reading function passed to it. Reading a text file line by line spans several
 * statements, so the decoded text and its position stay in the run until the end is reached or
 * another path is asked for. The decoding and encoding of text files here is also what the
 * text-writing statement relies on to keep a file's encoding.
 */
#include "executor/file_read_statements.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <tuple>
#include <vector>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "core/variable_access.h"
#include "core/version_compare.h"
#include "engines/native_undo.h"
#include "executor/file_statement_system.h"
#include "executor/registry_statements.h"
#include "executor/statement_conventions.h"
#include "system/registry.h"

namespace qiv {

namespace {

// Stands for a line break wherever several lines or names go into one variable.
constexpr TextView kNewline = u"$NEWLINE$";
// Before the path in "Read from Text File" it asks for all remaining lines at once; it is cut off
// before the file is opened.
constexpr TextView kReadAllPrefix = u"#READALL\\";

constexpr TextView kNoComputer = u"NO$COMPUTER";
constexpr TextView kNoKey = u"NO$KEY";
constexpr TextView kNoValue = u"NO$VALUE";
constexpr TextView kUnknownType = u"UNKNOWN$TYPE";
constexpr TextView kReadError = u"READ$ERROR";
constexpr TextView kBinaryValue = u"BINARY$VALUE";
// What "Read Registry" reads as the empty text.
constexpr TextView kRegistrySentinels[] = {kReadError, kNoKey, kNoValue, kUnknownType, kBinaryValue, kNoComputer};

// These three go into the script's variable in place of the data, so a script tells a failed
// binary read by comparing the text.
constexpr TextView kOpenFailed = u"QUAV_OPEN_FAILED";
constexpr TextView kSeekFailed = u"QUAV_SEEK_FAILED";
constexpr TextView kReadFailed = u"QUAV_READ_FAILED";

// ---- Encodings --------------------------------------------------------------

// The length of the valid UTF-8 sequence at `at`, 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are invalid).
size_t Utf8SequenceAt(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t low = 0;
    uint32_t code = 0;
    // The lead byte fixes the length and the smallest code point allowed for it. C0 and C1 could
    // only start overlong forms, and F5 and above would pass U+10FFFF, so they fall to the last
    // branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, low = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, low = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, low = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is invalid; the test also keeps the loop below
    // inside the bytes.
    if (at + length > bytes.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and then 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // The ranges of the lead byte do not catch everything: E0 80 80 gives 0, below 0x800, and ED
    // A0 80 gives the surrogate D800.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Empty and pure ASCII data count as valid, which DecodeTextFile relies on when it chooses between
// UTF-8 and ANSI.
bool IsValidUtf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = Utf8SequenceAt(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// ---- Variables -------------------------------------------------------------

// A result variable created when undefined and written with the statement's tag.
void WriteResult(ExecutorRun& run, const StatementParams& params, int n, TextView value) {
    WriteResultCreating(params.ResultVariable(n), value, StatementTag(run));
}

// The marker goes only between lines: "a" and "b" give "a$NEWLINE$b", a single line stays as it
// is, and no lines give the empty text.
Text JoinLines(const std::vector<Text>& lines) {
    Text joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += kNewline;
        joined += lines[i];
    }
    return joined;
}

// ---- Versions --------------------------------------------------------------

auto Ordered(const FileVersionNumbers& v) { return std::tie(v.Major, v.Minor, v.Release, v.Build); }

// A dotted version text as four parts, missing ones 0 (NextVersionNumber,
// read as unsigned numbers).
FileVersionNumbers VersionOfText(TextView text) {
    // A working copy, because NextVersionNumber takes each part off the front: "3.10" gives 3, 10,
    // 0, 0.
    Text rest(text);
    FileVersionNumbers v;
    for (uint32_t* part : {&v.Major, &v.Minor, &v.Release, &v.Build})
        *part = static_cast<uint32_t>(NextVersionNumber(rest));
    return v;
}

// ---- Registry --------------------------------------------------------------

// The root key of a root code; 0 for a code outside 0 to 4.
uint32_t RootOfCode(int32_t code) {
    switch (code) {
        case 0: return kHkeyClassesRoot;
        case 1: return kHkeyCurrentUser;
        case 2: return kHkeyLocalMachine;
        case 3: return kHkeyUsers;
        case 4: return kHkeyCurrentConfig;
        default: return 0;
    }
}

// Where a registry statement reads: parameter 1's result variable and
// computer, parameter 2's root.
struct RegistryPlace {
    Text variable;
    Text computer;  // empty, or "\\NAME"
    uint32_t root = 0;
};

// Creates the result variable, then reads the root code (EConvertError
// for a code that is no number).
RegistryPlace RegistryPlaceOf(ExecutorRun& run, const StatementParams& params) {
    RegistryPlace place;
    Text computer;
    SplitAtSeparator(params.Raw(1), place.variable, computer, u"|");
    // Done before the root code is converted, so the variable exists even when the conversion
    // raises.
    if (!place.variable.empty() && !IsVariableDefined(place.variable))
        SetVariable(UpperCase(place.variable), u"", StatementTag(run));
    const Text code = params.Raw(2);
    place.root = RootOfCode(StrToInt(code));
    // Only local machine (2) and users (3) are read on another computer; with the other codes a
    // computer named in parameter 1 is left out and the local registry is read.
    if (code == u"2" || code == u"3") place.computer = WithMachinePrefix(ExpandVariables(computer));
    return place;
}

// The UTF-16 units of a value's data (an odd last byte dropped).
Text UnitsOf(const TByteArray& data) {
    Text units(data.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
    return units;
}

Text HexOf(const TByteArray& data) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    Text hex;
    hex.reserve(data.size() * 2);
    for (const uint8_t b : data) {
        // High half first, so the byte 0x4F becomes "4F"; there is no separator between bytes.
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

// A multi-string's strings up to the first empty one.
Text MultiStringText(const TByteArray& data) {
    const Text units = UnitsOf(data);
    std::vector<Text> strings;
    for (size_t at = 0; at < units.size();) {
        // A last string without its terminating zero runs to the end of the data.
        const size_t end = std::min(units.find(u'\0', at), units.size());
        // Two zeros in a row end the list: "a", 0, "b", 0, 0 gives "a" and "b", and whatever
        // follows is ignored.
        if (end == at) break;
        strings.push_back(units.substr(at, end - at));
        at = end + 1;
    }
    return JoinLines(strings);
}

// The value's text by its type, or a sentinel. The value's data is read
// once, with the type it has, so a value name that holds a backslash is
// read as itself.
Text RegistryValueText(const RegistryPlace& place, const Text& key, const Text& valueName) {
    // The order of the tests decides which sentinel the script sees: root code, computer, key,
    // value, type, and last the read itself.
    if (place.root == 0) return Text(kNoKey);
    uint32_t error = 0;
    if (!RegCanConnect(place.root, place.computer, error)) return Text(kNoComputer);
    if (!RegKeyExists(place.root, key, place.computer)) return Text(kNoKey);
    uint32_t type = 0;
    if (!RegReadValueType(place.root, key, valueName, place.computer, type)) return Text(kNoValue);
    // The switch below counts on this test: its default branch takes what is left over as a
    // multi-string.
    if (type != kRegSz && type != kRegExpandSz && type != kRegDword && type != kRegBinary && type != kRegMultiSz)
        return Text(kUnknownType);
    TByteArray data;
    if (!RegReadRawValue(place.root, key, valueName, place.computer, error, data, type)) return Text(kReadError);
    switch (type) {
        case kRegSz:
        case kRegExpandSz: {
            const Text units = UnitsOf(data);
            // Stored strings usually carry their terminating zero, which must not reach the
            // script; without one the whole text is taken.
            return units.substr(0, units.find(u'\0'));
        }
        case kRegDword: {
            uint32_t value = 0;
            // Copies at most four bytes, so short data leaves the missing bytes 0 and longer data
            // cannot overrun `value`.
            std::memcpy(&value, data.data(), std::min(data.size(), sizeof value));
            // Shown as a signed number: 0xFFFFFFFF reads as -1.
            return IntToText(static_cast<int32_t>(value));
        }
        case kRegBinary:
            return HexOf(data);
        default:
            return MultiStringText(data);
    }
}

// ---- Handlers --------------------------------------------------------------

void GetFileVersion(ExecutorRun& run) {
    const StatementParams params(run);
    const FileVersionNumbers v = FileStatementSystem().FileVersion(params.Path(1));
    const Text text = IntToText(v.Major) + u"." + IntToText(v.Minor) + u"." + IntToText(v.Release) + u"." +
                      IntToText(v.Build);
    WriteResultDirect(params.Raw(2), text, StatementTag(run));
}

void DoesFileFolderExist(ExecutorRun& run) {
    const StatementParams params(run);
    FileStatementFunctions& system = FileStatementSystem();
    const Text path = params.Path(2);
    const bool exists = TextToBoolean(params.Raw(3)) ? system.FileExists(path) : system.FolderExists(path);
    WriteResult(run, params, 1, BoolToTrueFalse(exists));
}

// Failures come back as marker texts, but an offset or count that is no number raises. Both are
// converted only after the file has opened, so a file that does not open gives its marker whatever
// they hold.
Text ReadBinary(const StatementParams& params) {
    const Text path = params.RawPath(1);
    const StatementFile file(path, false);
    if (!file) return Text(kOpenFailed);
    const uint64_t size = FileStatementSystem().FileSize(path);
    const int64_t offset = StrToInt64(params.Raw(3));
    // The offset must lie on an existing byte: in a file of 10 bytes 9 is the last one allowed,
    // and in an empty file each offset fails.
    if (offset < 0 || static_cast<uint64_t>(offset) >= size || !file.Seek(offset)) return Text(kSeekFailed);
    const int32_t count = StrToInt(params.Raw(4));
    // The whole range must lie in the file: with 10 bytes, offset 6 and count 4 work and count 5
    // fails. The sign is tested first because the casts would turn a negative count into a huge
    // one.
    if (count <= 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > size) return Text(kReadFailed);
    std::string bytes(static_cast<size_t>(count), '\0');
    uint32_t done = 0;
    // A read that delivers fewer bytes than asked for also counts as failed.
    if (!file.Read(bytes.data(), static_cast<uint32_t>(count), done) || done != static_cast<uint32_t>(count))
        return Text(kReadFailed);
    // The text ends at the first zero byte; when there is none, find gives npos and the minimum
    // keeps the full length.
    bytes.resize(std::min(bytes.find('\0'), bytes.size()));
    return TrimProfileText(FileStatementSystem().AnsiToText(bytes));
}

void ReadFromBinaryFile(ExecutorRun& run) {
    const StatementParams params(run);
    // Read before the variable is touched, so when a conversion raises, nothing is written.
    const Text text = ReadBinary(params);
    WriteResult(run, params, 2, text);
}

void GetIniFileSettings(ExecutorRun& run) {
    const StatementParams params(run);
    // Created ahead of the try block, so the variable exists however the reading goes.
    CreateResultVariable(params.ResultVariable(1), StatementTag(run));
    Text value;
    try {
        const Text section = params.RawPath(3);
        const Text key = params.RawPath(4);
        // Without a section or a key there is no lookup, and the result is the empty text, the
        // same as after an exception.
        if (!section.empty() && !key.empty())
            value = FileStatementSystem().ReadIniString(params.RawPath(2), section, key);
    } catch (const std::exception&) {
        value.clear();
    }
    WriteResult(run, params, 1, value);
}

void CheckFileVersion(ExecutorRun& run) {
    const StatementParams params(run);
    CreateResultVariable(params.ResultVariable(1), StatementTag(run));
    FileStatementFunctions& system = FileStatementSystem();
    const FileVersionNumbers version = system.FileVersion(params.Path(2));
    // Parameter 3 chooses what to compare with: the version of the file in parameter 4, or the
    // version text in parameter 5.
    const FileVersionNumbers reference =
        TextToBoolean(params.Raw(3)) ? system.FileVersion(params.Path(4)) : VersionOfText(params.Expanded(5));
    WriteResult(run, params, 1, BoolToTrueFalse(Ordered(version) > Ordered(reference)));
}

// Each call hands out the next line, or all the remaining ones with the prefix, and says whether
// the end is reached. A script loops on the same path until the end variable is true.
void ReadFromTextFile(ExecutorRun& run) {
    const StatementParams params(run);
    const Text tag = StatementTag(run);
    Text path = params.Path(1);
    const ScriptVariable& lineVariable = params.ResultVariable(2);
    const ScriptVariable& endVariable = params.ResultVariable(3);
    CreateResultVariable(lineVariable, tag);
    CreateResultVariable(endVariable, tag);
    // The prefix counts only at the very start of the path and in exactly this case.
    const bool readAll = path.rfind(kReadAllPrefix, 0) == 0;
    if (readAll) path.erase(0, kReadAllPrefix.size());

    // The path is kept without the prefix, so a read-all on a file already begun continues from
    // its position and gives only the lines that are left. Paths are compared without regard to
    // case.
    if (!run.OpenText || LowerCase(run.OpenTextPath) != LowerCase(path)) {
        // Only one file is kept open: a script that alternates between two paths starts each of
        // them again from its first line.
        CloseOpenTextFile(run);
        std::string bytes;
        if (!FileStatementSystem().ReadWholeFile(path, bytes)) {
            // Reporting the end here stops a script that loops until the end; the line variable is
            // not written.
            WriteResultCreating(endVariable, u"TRUE", tag);
            return;
        }
        auto opened = std::make_shared<OpenTextFile>();
        // Only the text is kept, since reading on does not need the encoding.
        opened->text = DecodeTextFile(bytes).text;
        run.OpenText = std::move(opened);
        run.OpenTextPath = path;
    }

    OpenTextFile& file = *run.OpenText;
    if (!file.AtEnd()) {
        if (readAll) {
            std::vector<Text> lines;
            while (!file.AtEnd()) lines.push_back(file.ReadLine());
            WriteResultCreating(lineVariable, JoinLines(lines), tag);
        } else {
            WriteResultCreating(lineVariable, file.ReadLine(), tag);
        }
    }
    // Tested after the read, so the last line and the true end flag arrive together: a file of two
    // lines gives false with the first and true with the second.
    const bool atEnd = file.AtEnd();
    // Releases the run's hold on the object `file` refers to, so `file` must not be used after
    // this; hence the end flag is taken beforehand. The next statement with the same path opens
    // the file anew.
    if (atEnd) CloseOpenTextFile(run);
    WriteResultCreating(endVariable, BoolToTrueFalse(atEnd), tag);
}

void GetFileSize(ExecutorRun& run) {
    const StatementParams params(run);
    // Without a result variable there is nowhere to put the size, so the file is not looked at.
    if (params.Raw(1).empty()) return;
    WriteResult(run, params, 1, IntToText(static_cast<int64_t>(FileStatementSystem().FileSize(params.RawPath(2)))));
}

// A registry statement: in the run's registry view, the result variable
// made and the root read, then the text `read` gives (`failed` when it
// raises) written into the variable.
void RegistryStatement(ExecutorRun& run, Text (*read)(const ExecutorRun&, const StatementParams&, const RegistryPlace&),
                       TextView failed) {
    const StatementParams params(run);
    RegistryStatementSystemFunctions& system = RegistryStatementSystem();
    system.ApplyRegistryView();
    // Resets the view on every way out, also when the root code below raises.
    const auto reset = MakeScopeExit([&system] { system.ResetRegistryView(); });
    // Outside the try block on purpose of effect: a root code that is no number raises to the
    // caller and does not become the `failed` text.
    const RegistryPlace place = RegistryPlaceOf(run, params);
    Text result;
    try {
        result = read(run, params, place);
    } catch (const std::exception&) {
        result = failed;
    }
    WriteResultCreating(place.variable, result, StatementTag(run));
}

Text RegistryNames(const ExecutorRun&, const StatementParams& params, const RegistryPlace& place) {
    std::vector<Text> names;
    const bool subKeys = TextToBoolean(params.Raw(4));
    // A bad root code or a failed listing gives the empty text, just like a key with no names.
    if (place.root == 0 || !RegListNames(place.root, params.RawPath(3), place.computer, subKeys, names)) return Text();
    // The default value of a key has an empty name, which would be invisible in the joined text.
    for (Text& name : names)
        if (name.empty()) name = u"(Default)";
    return JoinLines(names);
}

Text RegistryValue(const ExecutorRun& run, const StatementParams& params, const RegistryPlace& place) {
    Text result = RegistryValueText(place, params.RawPath(3), params.RawPath(4));
    // Two commands share this reader: "Read Registry" gets empty text for a sentinel, while the
    // other command passes the sentinel on so that the script can tell the cases apart.
    if (run.CurrentCommand == u"Read Registry") {
        for (const TextView sentinel : kRegistrySentinels)
            if (result == sentinel) result.clear();
    }
    return result;
}

}  // namespace

FileStatementFunctions& FileStatementSystem() {
    // Built on first use and handed out by reference, so an entry replaced in the table holds for
    // all later calls.
    static FileStatementFunctions table = PlatformFileStatementCalls();
    return table;
}

// Tries the surest sign first: the UTF-16LE mark, then the UTF-8 mark, then whether the bytes form
// valid UTF-8, and last the ANSI code page, which takes whatever remains.
DecodedTextFile DecodeTextFile(std::string_view bytes) {
    DecodedTextFile decoded;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        decoded.encoding = TextFileEncoding::Utf16Le;
        const std::string_view units = bytes.substr(2);
        // Two bytes make one unit, low byte first, so 41 00 is "A"; an odd last byte is dropped.
        decoded.text.resize(units.size() / 2);
        for (size_t i = 0; i < decoded.text.size(); ++i)
            decoded.text[i] = static_cast<char16_t>(static_cast<unsigned char>(units[2 * i]) |
                                                    (static_cast<unsigned char>(units[2 * i + 1]) << 8));
        return decoded;
    }
    const bool bom = bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF";
    const std::string_view body = bom ? bytes.substr(3) : bytes;
    // With a mark the body is not validated. An empty file counts as UTF-8 with a mark, so text
    // later written to it gets one; pure ASCII counts as UTF-8 without, and its bytes stay the
    // same when encoded again.
    if (bom || bytes.empty() || IsValidUtf8(body)) {
        decoded.encoding = bom || bytes.empty() ? TextFileEncoding::Utf8WithBom : TextFileEncoding::Utf8;
        decoded.text = FromUtf8(body);
        return decoded;
    }
    // A lone E9 followed by an ASCII letter, for example, is no UTF-8 sequence and brings the file
    // here.
    decoded.encoding = TextFileEncoding::Ansi;
    decoded.text = FileStatementSystem().AnsiToText(bytes);
    return decoded;
}

// The counterpart of DecodeTextFile: it puts back the mark that decoding took off, so a file
// rewritten with its decoded encoding keeps its form.
std::string EncodeTextFile(TextView text, TextFileEncoding encoding) {
    switch (encoding) {
        case TextFileEncoding::Utf16Le: {
            std::string bytes("\xFF\xFE");
            bytes.reserve(2 + text.size() * 2);
            for (const char16_t unit : text) {
                // Low byte first, as the mark FF FE announces: U+20AC is written as AC 20.
                bytes.push_back(static_cast<char>(unit & 0xFF));
                bytes.push_back(static_cast<char>(unit >> 8));
            }
            return bytes;
        }
        case TextFileEncoding::Utf8:
            return ToUtf8(text);
        case TextFileEncoding::Ansi:
            return FileStatementSystem().TextToAnsi(text);
        case TextFileEncoding::Utf8WithBom:
            break;
    }
    return "\xEF\xBB\xBF" + ToUtf8(text);
}

Text OpenTextFile::ReadLine() {
    // Without a further line break the line runs to the end of the text.
    const size_t end = std::min(text.find_first_of(u"\r\n", position), text.size());
    Text line = text.substr(position, end - position);
    position = end;
    if (position < text.size()) {
        const bool cr = text[position] == u'\r';
        ++position;
        // CR LF is one break, while a lone CR or a lone LF is one too: in "a\r\nb" the first call
        // returns "a" and moves the position from 1 to 3.
        if (cr && position < text.size() && text[position] == u'\n') ++position;
    }
    return line;
}

void CloseOpenTextFile(ExecutorRun& run) {
    // Pointer and path are cleared together, because ReadFromTextFile and the text-writing
    // statement test both to recognise the open file. Calling this with no file open changes
    // nothing.
    run.OpenText.reset();
    run.OpenTextPath.clear();
}

StatementOutcome RunGetFileVersion(ExecutorRun& run) { return RunWithRedirectionOff<GetFileVersion>(run); }
StatementOutcome RunDoesFileFolderExist(ExecutorRun& run) { return RunWithRedirectionOff<DoesFileFolderExist>(run); }
StatementOutcome RunReadFromBinaryFile(ExecutorRun& run) { return RunWithRedirectionOff<ReadFromBinaryFile>(run); }
StatementOutcome RunGetIniFileSettings(ExecutorRun& run) { return RunWithRedirectionOff<GetIniFileSettings>(run); }
StatementOutcome RunCheckFileVersion(ExecutorRun& run) { return RunWithRedirectionOff<CheckFileVersion>(run); }
StatementOutcome RunReadFromTextFile(ExecutorRun& run) { return RunWithRedirectionOff<ReadFromTextFile>(run); }
StatementOutcome RunGetFileSize(ExecutorRun& run) { return RunWithRedirectionOff<GetFileSize>(run); }

StatementOutcome RunFindAllRegistry(ExecutorRun& run) {
    // A reading function that raises gives the empty text, so the script sees no difference from a
    // key without names.
    RegistryStatement(run, RegistryNames, Text());
    return StatementOutcome::Next;
}

StatementOutcome RunCheckRegistry(ExecutorRun& run) {
    // A failure is a read error, also for "Read Registry", which reads it
    // as the empty text.
    RegistryStatement(run, RegistryValue, run.CurrentCommand == u"Read Registry" ? TextView() : kReadError);
    return StatementOutcome::Next;
}

}  // namespace qiv
