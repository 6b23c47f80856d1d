// The statements that look at files, folders and the registry and report
// what they find in script variables: "Get File Version", "Does
// File/Folder Exist", "Read from Binary File", "Get INI File Settings",
// "Find All Registry", "Check Registry" (and "Read Registry", which shares
// its handler), "Check File Version", "Read from Text File" and "Get File
// Size". None changes the system. The file statements run with the
// file-system redirection off, the registry statements in the run's
// registry view (RegistryStatementSystem()), reading through the registry
// layer (system/registry.h).
//
// Text files are read (and written by "Write to Text File") in the
// encoding they carry: UTF-16LE after the byte-order mark FF FE, UTF-8
// (with or without its byte-order mark), or else the system's ANSI code
// page, so that a file that is not UTF-8 is neither misread nor re-encoded.
//
// The system calls go through FileStatementSystem()
// (executor/file_statement_system.h).
// Portable: includes no OS header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.h"
#include "executor/executor_run.h"

namespace qiv {

// ---- Text files in their encodings ---------------------------------------

enum class TextFileEncoding {
    Utf8WithBom,  // also a new or empty file
    Utf8,         // valid UTF-8 without a byte-order mark
    Utf16Le,      // after FF FE
    Ansi,         // anything else: the system's ANSI code page
};

struct DecodedTextFile {
    TextFileEncoding encoding = TextFileEncoding::Utf8WithBom;
    Text text;  // without the byte-order mark
};

// The file's bytes as text, in the encoding they are told to be in (an
// odd last byte of UTF-16 is dropped).
DecodedTextFile DecodeTextFile(std::string_view bytes);
// `text` as the bytes of a file in `encoding` (with the byte-order mark
// where the encoding has one).
std::string EncodeTextFile(TextView text, TextFileEncoding encoding);

// The text file that "Read from Text File" reads between statements: its
// text and the read position. The file is read whole when it is opened, so
// the engine holds no handle on it between statements.
struct OpenTextFile {
    Text text;
    size_t position = 0;

    bool AtEnd() const { return position >= text.size(); }
    // The next line without its break (CR LF, a lone CR or a lone LF).
    Text ReadLine();
};

// Closes the run's open text file (nothing when none is open):
// OpenTextPath becomes empty and the next read of any path starts at its
// first line. The end of the run calls it, and "Write to Text File" on the
// open path.
void CloseOpenTextFile(ExecutorRun& run);

// ---- Handlers --------------------------------------------------------------

// "Get File Version": parameter 1 the file (path form), 2 the result
// variable (also as $NAME$): the four parts of the file's version joined
// with ".", "0.0.0.0" without version information.
StatementOutcome RunGetFileVersion(ExecutorRun& run);

// "Does File/Folder Exist": parameter 1 the result variable, 2 the path
// (path form), 3 true to test for a file, else for a folder: "TRUE" or
// "FALSE", links followed.
StatementOutcome RunDoesFileFolderExist(ExecutorRun& run);

// "Read from Binary File": parameter 1 the file (path form of the raw
// parameter), 2 the result variable, 3 the offset, 4 the byte count: the
// bytes in the ANSI code page up to the first zero byte, blanks and
// control characters trimmed at both ends; "QUAV_OPEN_FAILED" when the file
// does not open, "QUAV_SEEK_FAILED" for an offset outside it,
// "QUAV_READ_FAILED" for a count of zero or less, one that reaches past
// the end, or a failed read. An offset or count that is no number raises
// EConvertError.
StatementOutcome RunReadFromBinaryFile(ExecutorRun& run);

// "Get INI File Settings": parameter 1 the result variable, 2 the profile
// file, 3 the section, 4 the key (each the path form of the raw
// parameter): the key's value, empty when it is missing and when the
// section or the key is empty.
StatementOutcome RunGetIniFileSettings(ExecutorRun& run);

// "Find All Registry": parameter 1 the result variable, optionally
// followed by "|" and a computer (used for the root codes "2" and "3"
// only), 2 the root code (0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER,
// 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS, 4 HKEY_CURRENT_CONFIG), 3 the key,
// 4 true for the subkeys' names, else the values' ("(Default)" for the
// default value), joined with "$NEWLINE$"; empty when the computer or the
// key cannot be reached and for a root code outside 0 to 4. A root code
// that is no number raises EConvertError.
StatementOutcome RunFindAllRegistry(ExecutorRun& run);

// "Check Registry" and "Read Registry": parameters 1 to 3 as for "Find
// All Registry", 4 the value name. A string's text (an expandable one not
// expanded), a number's signed decimal, a binary value's bytes as
// upper-case hexadecimal pairs, a multi-string's strings joined with
// "$NEWLINE$"; else "NO$COMPUTER", "NO$KEY" (also for a root code outside
// 0 to 4), "NO$VALUE", "UNKNOWN$TYPE" or "READ$ERROR". "Read Registry"
// gives the empty text for every one of these sentinels (and for
// "BINARY$VALUE"), also when a string value holds one.
StatementOutcome RunCheckRegistry(ExecutorRun& run);

// "Check File Version": parameter 1 the result variable, 2 the file, 3
// true to compare with the file of parameter 4, else with the version text
// of parameter 5 (missing parts 0): "TRUE" when the file's version is the
// greater one, else "FALSE". A version text part that is no number (but
// the last) raises EConvertError.
StatementOutcome RunCheckFileVersion(ExecutorRun& run);

// "Read from Text File": parameter 1 the file (path form), with the prefix
// "#READALL\" for the whole rest of it; 2 the line variable, 3 the
// end-of-file variable (optional). Successive statements on one path read
// successive lines; another path, or the same one after its end was
// reached, starts from the first line. A file that does not open sets the
// end-of-file variable to "TRUE" and leaves the line variable alone.
StatementOutcome RunReadFromTextFile(ExecutorRun& run);

// "Get File Size": parameter 1 the result variable (empty: nothing is
// done), 2 the file (path form of the raw parameter): its size in bytes,
// 0 when it is missing.
StatementOutcome RunGetFileSize(ExecutorRun& run);

}  // namespace qiv
