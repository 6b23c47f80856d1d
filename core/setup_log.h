// The setup log: the plain text file named by the log switch, to which the
// start-up road, the executor, the statements and the installation workers
// append complete lines. Every call is one open-append-close of the file;
// the first write of the process truncates it, so each run starts a fresh
// log. Lines are stored as UTF-16LE code units followed by CR LF, without
// a byte-order mark (the Windows NT form; Windows 9x, which used the ANSI
// code page, is not a target of this engine).
// Portable: includes no OS header.
#pragma once

#include <mutex>
#include <ostream>
#include <span>

#include "core/text.h"

namespace qiv {

// Appends `line` + CR LF to Run().LogFileName; does nothing when that name
// is empty. Callable from any thread: the calls of the process are
// serialized by one lock held for the whole call. I/O errors (a missing
// folder, a locked file, a full disk) lose the line and raise nothing.
void AppendLogLine(TextView line);

// Appends `text` as lines, in one call as above: every line break in it
// (CR LF, a lone CR, a lone LF) ends a line, and a final one adds no empty
// line. For messages, which may hold breaks of their own, such as the
// error texts that end a run.
void AppendLogText(TextView text);

// Writes `line` + CR LF at the current position of `out` as UTF-16LE code
// units: exactly (length + 2) x 2 bytes, in one block write.
void WriteUtf16Line(std::ostream& out, TextView line);

// True until the first write of the process has truncated the log.
bool LogFirstWrite();

// Clears LogFirstWrite for a writer that truncates the log itself (the
// Windows Installer worker writes its own block).
void ClearLogFirstWrite();

// One log writer with its own first-write flag and lock. The process has
// one (behind the functions above); tests make their own for a fresh flag.
class SetupLogWriter {
public:
    SetupLogWriter() = default;
    SetupLogWriter(const SetupLogWriter&) = delete;
    SetupLogWriter& operator=(const SetupLogWriter&) = delete;

    // Appends `line` + CR LF to the file `fileName`; nothing when empty.
    void Append(TextView fileName, TextView line);
    // Appends the lines of `text` (split as AppendLogText says) the same way.
    void AppendText(TextView fileName, TextView text);

    bool FirstWrite();
    void ClearFirstWrite();

private:
    void AppendLines(TextView fileName, std::span<const Text> lines);

    std::mutex mutex_;
    bool firstWrite_ = true;
};

}  // namespace qiv
