// The statements that change files and folders at once, outside the
// installation engines (nothing is spooled or recorded for uninstall):
// "Write to Binary File", "Write to Text File", "Delete Files Recursive",
// "Remove Directory", "Set File Attributes" and "Rename File/Folder". Each
// runs with the file-system redirection off; file-system failures are
// silent.
//
// The deletions never reach past a link: a folder that is a junction or a
// symbolic link is removed as the link (its target and what the target
// holds stay, their owner and attributes untouched), and a path that is
// empty, a drive or a root deletes nothing.
//
// The system calls go through FileStatementSystem()
// (executor/file_statement_system.h).
// Portable: includes no OS header.
#pragma once

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

// True for a path that names no folder below a root: the empty text, a
// drive ("C:", "C:\"), the root of the current drive ("\"), a share or a
// server ("\\server\share\", "\\server"), also in the long forms
// ("\\?\C:\", "\\?\UNC\server\share"), "/" counting as "\" and "." and ".."
// steps taken into account ("C:\Temp\.." is a root).
bool IsEmptyOrRootPath(TextView path);

// "Write to Binary File": parameter 1 an existing file (path form of the
// raw parameter), 2 the data (expanded), 3 the offset, 4 true to append
// one zero character. The data in the ANSI code page overwrites the bytes
// at the offset, the file growing past its end as needed. A file that does
// not open for writing, or an offset that cannot be set, changes nothing.
// An offset that is no number raises EConvertError.
StatementOutcome RunWriteToBinaryFile(ExecutorRun& run);

// "Write to Text File": parameter 1 the file (path form), 2 the line
// (expanded), 3 true (expanded) to insert it as the first line, else it is
// appended. The file keeps its encoding (UTF-16LE, UTF-8 with or without
// its byte-order mark, ANSI); a new file is UTF-8 with a byte-order mark.
// Every line ends with CR LF, the read-only attribute is removed. A file
// that exists but cannot be read is left as it is. When the file is the
// one "Read from Text File" has open, it is closed first.
StatementOutcome RunWriteToTextFile(ExecutorRun& run);

// "Delete Files Recursive": parameter 1 a folder and a name pattern (path
// form of the raw parameter): every matching file of the folder and its
// subfolders goes, and every subfolder that becomes empty; the folder
// itself stays. A mask whose folder is empty or a root, or is itself a
// link, deletes nothing.
StatementOutcome RunDeleteFilesRecursive(ExecutorRun& run);

// "Remove Directory": parameter 1 a folder (path form of the raw
// parameter): the folder with everything in it (read-only files too). A
// folder that is a link is removed as the link alone; an empty path or a
// root removes nothing.
StatementOutcome RunRemoveDirectory(ExecutorRun& run);

// "Set File Attributes": parameter 1 the file or folder (path form of the
// raw parameter), 2 read-only, 3 archive, 4 hidden, 5 system (each true or
// false); none true makes it normal.
StatementOutcome RunSetFileAttributes(ExecutorRun& run);

// "Rename File/Folder": parameter 1 the existing path, 2 the new one (path
// forms of the raw parameters); a move to another volume works for files
// only.
StatementOutcome RunRenameFileFolder(ExecutorRun& run);

}  // namespace qiv
