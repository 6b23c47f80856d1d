#include "executor/file_change_statements.h"

#include <string>
#include <vector>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "core/text_helpers.h"
#include "engines/find_files.h"
#include "engines/native_permissions.h"
#include "executor/file_read_statements.h"
#include "executor/file_statement_system.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

bool StartsWith(TextView text, TextView prefix) { return text.substr(0, prefix.size()) == prefix; }

// The steps of a path after its start ("C:", "\\", "\" or nothing), "."
// left out, ".." taking the step before back, each step without the
// trailing blanks and dots that the system drops. False when ".." goes
// above the start.
bool PathSteps(TextView rest, std::vector<Text>& steps) {
    size_t at = 0;
    while (at <= rest.size()) {
        const size_t end = std::min(rest.find(u'\\', at), rest.size());
        Text step(rest.substr(at, end - at));
        at = end + 1;
        if (step == u"..") {
            if (steps.empty()) return false;
            steps.pop_back();
            continue;
        }
        while (!step.empty() && (step.back() == u' ' || step.back() == u'.')) step.pop_back();
        if (!step.empty()) steps.push_back(std::move(step));
    }
    return true;
}

// Deletes the entries of `mask` (FindAllFiles with subfolders and folders,
// which lists a link but never enters it), last listed first, in passes
// until a pass leaves as many entries as it found: files first (their
// owner taken over where the setup allows it, their attributes made
// normal), then the folders that are empty by now. A link is only ever
// deleted or removed as itself.
void DeleteEntries(const Text& mask) {
    FileStatementFunctions& system = FileStatementSystem();
    TStringList entries = FindAllFiles(mask, true, true);
    for (;;) {
        const int count = entries.Count();
        for (int i = count - 1; i >= 0; --i) {
            const Text& entry = entries[i];
            if (!system.IsLink(entry)) {
                OverrideFilePermissions(entry, true);
                system.SetAttributes(entry, kFileAttributeNormal);
            }
            system.RemoveFile(entry);
        }
        for (int i = count - 1; i >= 0; --i) system.RemoveFolder(entries[i]);
        TStringList left = FindAllFiles(mask, true, true);
        if (left.Count() == count) return;
        entries = std::move(left);
    }
}

void WriteToBinaryFile(ExecutorRun& run) {
    const StatementParams params(run);
    const StatementFile file(params.RawPath(1), true);
    if (!file) return;
    if (!file.Seek(StrToInt64(params.Raw(3)))) return;
    Text data = params.Expanded(2);
    if (TextToBoolean(params.Raw(4))) data.push_back(u'\0');
    const std::string bytes = FileStatementSystem().TextToAnsi(data);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void WriteToTextFile(ExecutorRun& run) {
    const StatementParams params(run);
    FileStatementFunctions& system = FileStatementSystem();
    const Text path = params.Path(1);
    if (run.OpenText && LowerCase(run.OpenTextPath) == LowerCase(path)) CloseOpenTextFile(run);

    DecodedTextFile file;
    if (system.FileExists(path)) {
        std::string bytes;
        if (!system.ReadWholeFile(path, bytes)) return;
        file = DecodeTextFile(bytes);
    }
    TStringList lines;
    lines.SetText(file.text);
    if (TextToBoolean(params.Expanded(3)))
        lines.Insert(0, params.Expanded(2));
    else
        lines.Add(params.Expanded(2));
    system.SetAttributes(path, kFileAttributeNormal);
    system.WriteWholeFile(path, EncodeTextFile(lines.GetText(), file.encoding));
}

void DeleteFilesRecursive(ExecutorRun& run) {
    const StatementParams params(run);
    const Text mask = params.RawPath(1);
    const Text folder = ExtractFilePath(mask);
    if (IsEmptyOrRootPath(folder) || FileStatementSystem().IsLink(RemoveBackslash(folder))) return;
    DeleteEntries(mask);
}

void RemoveDirectory(ExecutorRun& run) {
    const StatementParams params(run);
    FileStatementFunctions& system = FileStatementSystem();
    const Text folder = params.RawPath(1);
    if (IsEmptyOrRootPath(folder)) return;
    if (system.IsLink(RemoveBackslash(folder))) {
        system.RemoveFolder(RemoveBackslash(folder));
        return;
    }
    DeleteEntries(IncludeBackslash(folder) + u"*.*");
    system.RemoveFolder(folder);
}

void SetFileAttributes(ExecutorRun& run) {
    const StatementParams params(run);
    struct Flag {
        int parameter;
        uint32_t attribute;
    };
    static constexpr Flag kFlags[] = {
        {2, kFileAttributeReadOnly},
        {3, kFileAttributeArchive},
        {4, kFileAttributeHidden},
        {5, kFileAttributeSystem},
    };
    uint32_t attributes = 0;
    for (const Flag& flag : kFlags)
        if (TextToBoolean(params.Raw(flag.parameter))) attributes |= flag.attribute;
    FileStatementSystem().SetAttributes(params.RawPath(1), attributes != 0 ? attributes : kFileAttributeNormal);
}

void RenameFileFolder(ExecutorRun& run) {
    const StatementParams params(run);
    FileStatementSystem().Rename(params.RawPath(1), params.RawPath(2));
}

}  // namespace

bool IsEmptyOrRootPath(TextView path) {
    Text p(path);
    for (char16_t& c : p)
        if (c == u'/') c = u'\\';
    const size_t first = p.find_first_not_of(u' ');
    if (first == Text::npos) return true;
    p.erase(0, first);
    if (StartsWith(p, u"\\\\?\\UNC\\"))
        p = u"\\\\" + p.substr(8);
    else if (StartsWith(p, u"\\\\?\\") || StartsWith(p, u"\\\\.\\"))
        p.erase(0, 4);

    std::vector<Text> steps;
    if (StartsWith(p, u"\\\\")) {
        // A server and a share are the root of a network path.
        return PathSteps(TextView(p).substr(2), steps) && steps.size() <= 2;
    }
    const bool drive = p.size() >= 2 && p[1] == u':';
    const bool rooted = drive ? p.size() > 2 && p[2] == u'\\' : StartsWith(p, u"\\");
    if (!PathSteps(TextView(p).substr(drive ? 2 : 0), steps)) return rooted || drive;
    // A relative path that comes back to where it starts names the current
    // folder: as good as empty.
    return steps.empty();
}

StatementOutcome RunWriteToBinaryFile(ExecutorRun& run) { return RunWithRedirectionOff<WriteToBinaryFile>(run); }
StatementOutcome RunWriteToTextFile(ExecutorRun& run) { return RunWithRedirectionOff<WriteToTextFile>(run); }
StatementOutcome RunDeleteFilesRecursive(ExecutorRun& run) { return RunWithRedirectionOff<DeleteFilesRecursive>(run); }
StatementOutcome RunRemoveDirectory(ExecutorRun& run) { return RunWithRedirectionOff<RemoveDirectory>(run); }
StatementOutcome RunSetFileAttributes(ExecutorRun& run) { return RunWithRedirectionOff<SetFileAttributes>(run); }
StatementOutcome RunRenameFileFolder(ExecutorRun& run) { return RunWithRedirectionOff<RenameFileFolder>(run); }

}  // namespace qiv
