// The system calls of the executor's file statements (the reading ones of
// executor/file_read_statements.h and the changing ones of
// executor/file_change_statements.h), behind one replaceable table. Win32:
// executor/win/file_statement_system_win.cpp; host:
// executor/file_statement_system_host.cpp (the host's file system, Latin-1
// as the ANSI code page, no version information, no redirection). Tests
// replace entries to watch them or to make them fail.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/scope_exit.h"
#include "core/text.h"
#include "engines/native_errors.h"
#include "executor/executor_run.h"

namespace qiv {

inline constexpr uint32_t kFileAttributeReadOnly = 0x1;
inline constexpr uint32_t kFileAttributeHidden = 0x2;
inline constexpr uint32_t kFileAttributeSystem = 0x4;
inline constexpr uint32_t kFileAttributeArchive = 0x20;
inline constexpr uint32_t kFileAttributeNormal = 0x80;

struct FileStatementFunctions {
    // The calling thread's WOW64 file-system redirection off and back, as a
    // statement handler switches it (not forced).
    std::function<void()> RedirectionOff;
    std::function<void()> RedirectionBack;

    // A file (not a folder) exists at `path`; a folder exists there. Links
    // are followed.
    std::function<bool(const Text& path)> FileExists;
    std::function<bool(const Text& path)> FolderExists;
    // `path` itself is a link (a reparse point: junction or symbolic link),
    // whatever it points to.
    std::function<bool(const Text& path)> IsLink;
    // GetFileSize64: 0 when there is no such file.
    std::function<uint64_t(const Text& path)> FileSize;
    // The fixed version information; all 0 without one.
    std::function<FileVersionNumbers(const Text& path)> FileVersion;

    // An existing file opened for reading (shared for reading) or for
    // writing (not shared); 0 when it cannot be opened.
    std::function<intptr_t(const Text& path, bool forWriting)> OpenFile;
    // The position `offset` bytes from the start; false when it cannot be
    // set (a negative offset).
    std::function<bool(intptr_t file, int64_t offset)> SeekFile;
    // Up to `count` bytes at the position; `done` the count read.
    std::function<bool(intptr_t file, void* buffer, uint32_t count, uint32_t& done)> ReadFile;
    // The bytes at the position, the file growing when they reach past its end.
    std::function<bool(intptr_t file, const void* data, uint32_t count)> WriteFile;
    std::function<void(intptr_t file)> CloseFile;

    // Every byte of the file; false when it cannot be opened or read.
    std::function<bool(const Text& path, std::string& bytes)> ReadWholeFile;
    // Creates or overwrites the file with `bytes`; false on failure.
    std::function<bool(const Text& path, const std::string& bytes)> WriteWholeFile;

    // Bytes of the system's ANSI code page as text, and back (characters
    // the code page lacks become its default character).
    std::function<Text(std::string_view bytes)> AnsiToText;
    std::function<std::string(TextView text)> TextToAnsi;

    // GetPrivateProfileStringW of one key with an empty default and a
    // buffer of 26000 characters.
    std::function<Text(const Text& file, const Text& section, const Text& key)> ReadIniString;

    // SetFileAttributesW, DeleteFileW, RemoveDirectoryW (also the link
    // itself of a folder link), MoveFileW.
    std::function<bool(const Text& path, uint32_t attributes)> SetAttributes;
    std::function<bool(const Text& path)> RemoveFile;
    std::function<bool(const Text& path)> RemoveFolder;
    std::function<bool(const Text& from, const Text& to)> Rename;
};

// The table in force, and the back-end's own calls.
FileStatementFunctions& FileStatementSystem();
FileStatementFunctions PlatformFileStatementCalls();

// A file statement's handler: `Body` with the redirection off.
template <void (*Body)(ExecutorRun&)>
StatementOutcome RunWithRedirectionOff(ExecutorRun& run) {
    FileStatementFunctions& system = FileStatementSystem();
    system.RedirectionOff();
    const auto back = MakeScopeExit([&system] { system.RedirectionBack(); });
    Body(run);
    return StatementOutcome::Next;
}

// An existing file opened through the table, closed however the scope ends.
class StatementFile {
public:
    StatementFile(const Text& path, bool forWriting) : file_(FileStatementSystem().OpenFile(path, forWriting)) {}
    ~StatementFile() {
        if (file_ != 0) FileStatementSystem().CloseFile(file_);
    }
    StatementFile(const StatementFile&) = delete;
    StatementFile& operator=(const StatementFile&) = delete;

    explicit operator bool() const { return file_ != 0; }
    bool Seek(int64_t offset) const { return FileStatementSystem().SeekFile(file_, offset); }
    bool Read(void* buffer, uint32_t count, uint32_t& done) const {
        return FileStatementSystem().ReadFile(file_, buffer, count, done);
    }
    bool Write(const void* data, uint32_t count) const { return FileStatementSystem().WriteFile(file_, data, count); }

private:
    intptr_t file_;
};

}  // namespace qiv
