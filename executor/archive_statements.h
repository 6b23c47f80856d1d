// The archive statements: "Extract 7Zip Archive", "Test 7Zip Archive",
// "Compress 7Zip Archive" and "Delete 7Zip Archive" on the archive workers
// (executor/archive_workers.h, each waited for on the executor's thread
// with its progress and cancel), and "List 7Zip Archive" on the executor's
// own thread. Each runs with the thread's file-system redirection off.
//
// Archive, folder and file-list parameters are expanded and pass the path
// treatment; a password and the switch text are expanded only. A result
// is "SUCCESS" or the job's error text ("#" and the library's error
// number for the library's own failures); the listing writes the entry
// names joined by "|" (a name holding a blank, a double quote or "|" in
// double quotes, an inner quote doubled) or "#ERROR\" and the error text.
// Portable: includes no OS header.
#pragma once

#include <cstdint>

#include "core/string_list.h"
#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

StatementOutcome RunExtract7ZipArchive(ExecutorRun& run);
StatementOutcome RunTest7ZipArchive(ExecutorRun& run);
StatementOutcome RunCompress7ZipArchive(ExecutorRun& run);
StatementOutcome RunDelete7ZipArchive(ExecutorRun& run);
StatementOutcome RunList7ZipArchive(ExecutorRun& run);

// The archive library's format code of "Compress 7Zip Archive"'s format
// number (0 to 6); -1 for any other number.
int32_t ArchiveFormatCodeOf(int32_t number);

// The creation settings that a compression without a format in the table,
// or without a mode flag, takes over from the previous one of the run
// (both 0 at program start).
struct ArchiveCreationSettings {
    int32_t FormatCode = 0;
    int32_t ModeCode = 0;
};
ArchiveCreationSettings& LastArchiveCreationSettings();

// The listing's result text of the entry names.
Text JoinArchiveNames(const TStringList& names);

}  // namespace qiv
