/*
 * Turns each archive statement's parameters into archive work and writes the outcome as text into
 * the variable the script named. Extract, test, compress and delete fill a shared job record,
 * block in its creator until the worker is done, and end in FinishArchiveStatement. The listing
 * calls the archive library directly on the calling thread and takes no part in the cancel
 * protocol. Compression also reads and updates settings that outlive the statement, so its result
 * can depend on an earlier compression.
 */
#include "executor/archive_statements.h"

#include <memory>

#include "core/number_text.h"
#include "core/scope_exit.h"
#include "core/text_helpers.h"
#include "executor/archive_workers.h"
#include "executor/statement_conventions.h"

namespace qiv {

namespace {

// Format number and library code, one row each.
struct FormatRow {
    int32_t number;
    int32_t code;
};
// Code 0 is a valid entry, so a failed lookup needs a negative answer.
constexpr FormatRow kFormatCodes[] = {{0, 0}, {1, 5}, {2, 4}, {3, 6}, {4, 130}, {5, 132}, {6, 1}};

Text JobResult(bool result, const ArchiveJobCommon& job) { return result ? Text(u"SUCCESS") : job.ErrorText; }

// The end of every worker statement: the cancel protocol when the user
// cancelled during the wait, then the result.
StatementOutcome FinishArchiveStatement(ExecutorRun& run, const StatementParams& params, int resultParameter,
                                        bool result, const ArchiveJobCommon& job, TextView cancelTag) {
    // The outcome is held until the result is written, so a cancelled statement still fills its
    // result variable.
    const StatementOutcome outcome = IsCancelRequested() ? RunCancelProtocol(cancelTag) : StatementOutcome::Next;
    WriteResultCreating(params.ResultName(resultParameter), JobResult(result, job), StatementTag(run));
    return outcome;
}

bool Flag(const StatementParams& params, int n) { return TextToBoolean(params.Expanded(n)); }

}  // namespace

int32_t ArchiveFormatCodeOf(int32_t number) {
    for (const FormatRow& row : kFormatCodes)
        if (row.number == number) return row.code;
    return -1;
}

ArchiveCreationSettings& LastArchiveCreationSettings() {
    // One instance serves the whole program, and callers change it in place through the reference.
    static ArchiveCreationSettings settings;
    return settings;
}

Text JoinArchiveNames(const TStringList& names) {
    if (names.Count() == 0) return Text();
    // The entries a.txt and my file.txt become a.txt|"my file.txt", so the blank does not split
    // the second name.
    return names.DelimitedText(u'|', u'"');
}

StatementOutcome RunExtract7ZipArchive(ExecutorRun& run) {
    const StatementParams params(run);
    // Shared ownership matters here: the worker holds the job too, so the record survives if the
    // watchdog ends the wait while the worker is still running.
    auto job = std::make_shared<DirectExtractJob>();
    job->Archive = params.Path(1);
    job->TargetFolder = params.Path(2);
    job->Password = params.Expanded(4);
    job->OverwriteAll = Flag(params, 5);
    // Parameter 6 is negated: a true parameter turns the job's Flag off.
    job->Flag = !Flag(params, 6);
    job->TestOnly = false;
    const bool result = RunDirectExtract(job);
    return FinishArchiveStatement(run, params, 3, result, *job, kExtractArchiveWorker.CancelTag);
}

StatementOutcome RunTest7ZipArchive(ExecutorRun& run) {
    const StatementParams params(run);
    auto job = std::make_shared<DirectExtractJob>();
    job->Archive = params.Path(1);
    job->Password = params.Expanded(2);
    // The extraction worker serves tests too. With TestOnly set it never reads TargetFolder, which
    // is therefore left empty. The password is parameter 2 here, but parameter 4 in the
    // extraction.
    job->TestOnly = true;
    const bool result = RunDirectExtract(job);
    return FinishArchiveStatement(run, params, 3, result, *job, kExtractArchiveWorker.CancelTag);
}

StatementOutcome RunCompress7ZipArchive(ExecutorRun& run) {
    const StatementParams params(run);
    ArchiveCreationSettings& settings = LastArchiveCreationSettings();
    const int32_t code = ArchiveFormatCodeOf(StrToInt(params.Expanded(5)));
    // Format number 5 stores code 132. An unlisted number such as 9 gives -1 and leaves the code
    // of the previous compression in force.
    if (code >= 0) settings.FormatCode = code;
    // Read in this order: each true flag overwrites the mode.
    constexpr int32_t kModeOfFlag[] = {2, 0, 1};
    // Parameters 7, 8 and 9 stand for modes 2, 0 and 1. If 7 and 9 are both true, the mode is
    // first 2 and ends as 1; if none is true, the previous mode stays.
    for (int i = 0; i < 3; ++i)
        if (Flag(params, 7 + i)) settings.ModeCode = kModeOfFlag[i];

    auto job = std::make_shared<DirectCompressJob>();
    job->Archive = params.Path(1);
    job->Password = params.Expanded(2);
    job->FirstFiles = params.Path(3);
    job->SecondFiles = params.Path(4);
    job->Switches = params.Expanded(6);
    job->FormatCode = settings.FormatCode;
    job->ModeCode = settings.ModeCode;
    const bool result = RunDirectCompress(job);
    return FinishArchiveStatement(run, params, 10, result, *job, kCompressArchiveWorker.CancelTag);
}

StatementOutcome RunDelete7ZipArchive(ExecutorRun& run) {
    const StatementParams params(run);
    auto job = std::make_shared<DirectDeleteJob>();
    job->Archive = params.Path(1);
    job->Password = params.Expanded(2);
    job->Files = params.Path(3);
    const bool result = RunDirectDelete(job);
    return FinishArchiveStatement(run, params, 4, result, *job, kDeleteArchiveWorker.CancelTag);
}

StatementOutcome RunList7ZipArchive(ExecutorRun& run) {
    const StatementParams params(run);
    ArchiveWorkerFunctions& system = ArchiveWorkerSystem();
    Text value;
    {
        system.RedirectionOff(false);
        // The guard restores redirection even when the listing throws, and in any case before the
        // result variable is written.
        const auto back = MakeScopeExit([&system] { system.RedirectionBack(false); });
        TStringList names;
        Text errorText;
        // The prefix tells a failure from a list of names. The worker statements write their error
        // text without it.
        value = system.List(params.Path(1), params.Expanded(2), errorText, names) ? JoinArchiveNames(names)
                                                                                  : u"#ERROR\\" + errorText;
    }
    WriteResultCreating(params.ResultName(3), value, StatementTag(run));
    return StatementOutcome::Next;
}

}  // namespace qiv
