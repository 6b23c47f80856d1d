/*
 * Joins the engine part of the running program and a given file into one executable, then puts it
 * under the file's name with two renames. All content goes into a staging file first, so the given
 * file keeps its name and bytes until the new program is complete and its handles are closed. The
 * copy helpers report failure by throwing, and the builder turns that into a false answer after
 * removing its own staging file.
 */
#include "core/win/light_mode_setup_win.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "core/errors.h"
#include "core/win/engine_image.h"
#include "core/win/handle.h"
#include "core/win/long_paths_win.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// Copies up to `limit` bytes from `source` to `target`; with `exact`, a
// source that ends before `limit` bytes is an error.
void CopyBytes(HANDLE source, HANDLE target, uint64_t limit, bool exact) {
    std::vector<char> buffer(64 * 1024);
    uint64_t copied = 0;
    while (copied < limit) {
        // The minimum is taken in 64 bits before the cast, so even the largest limit asks for no
        // more than the buffer holds. With a limit of 70000 and full reads, the requests are 65536
        // and then 4464 bytes.
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>(buffer.size(), limit - copied));
        DWORD got = 0;
        if (!::ReadFile(source, buffer.data(), want, &got, nullptr)) throw EFileStreamError(u"Stream read error");
        if (got == 0) break;
        DWORD written = 0;
        if (!::WriteFile(target, buffer.data(), got, &written, nullptr) || written != got)
            throw EFileStreamError(u"Stream write error");
        copied += got;
    }
    if (exact && copied < limit) throw EFileStreamError(u"Stream read error");
}

UniqueKernelHandle OpenForReading(const Text& path) {
    UniqueKernelHandle file(
        ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw EFileStreamError(FormatMessageText(u"Cannot open file \"%s\"", {path}));
    return file;
}

// Writes the new program to `staged`; `created` tells whether this call
// created that file. Every handle is closed on return.
void WriteLightModeProgram(const Text& file, const Text& staged, bool& created) {
    const UniqueKernelHandle program = OpenForReading(GetParamStr(0));
    // CREATE_NEW fails when the staging file already exists. `created` then stays false, and the
    // caller leaves that file alone.
    const UniqueKernelHandle target(
        ::CreateFileW(W(staged), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target) throw EFileStreamError(FormatMessageText(u"Cannot create file \"%s\"", {staged}));
    // Set before the first copy, so that a throw from any later step still gets the partial file
    // deleted.
    created = true;
    CopyBytes(program.Get(), target.Get(), GetStubSize(::GetModuleHandleW(nullptr)), true);
    const UniqueKernelHandle payload = OpenForReading(file);
    CopyBytes(payload.Get(), target.Get(), std::numeric_limits<uint64_t>::max(), false);
}

}  // namespace

LightModeBuilderFunctions SystemLightModeBuilderCalls() {
    LightModeBuilderFunctions f;
    f.MoveFileW = [](LPCWSTR existing, LPCWSTR target) { return ::MoveFileW(existing, target); };
    return f;
}

LightModeBuilderFunctions& LightModeBuilderCalls() {
    static LightModeBuilderFunctions calls = SystemLightModeBuilderCalls();
    return calls;
}

bool BuildLightModeSetup(const Text& file) {
    const Text staged = file + u".to";
    const Text kept = file + u".nox";
    bool created = false;
    try {
        WriteLightModeProgram(file, staged, created);
    } catch (const std::exception&) {
        // Unwinding has closed the target handle by now; it was opened without sharing, so the
        // delete would fail while it was open.
        if (created) ::DeleteFileW(W(staged));
        return false;
    }
    LightModeBuilderFunctions& calls = LightModeBuilderCalls();
    if (!calls.MoveFileW(W(file), W(kept))) {
        ::DeleteFileW(W(staged));
        return false;
    }
    // MoveFileW does not replace an existing file, so this rename needs the name that the first
    // one has just freed.
    if (!calls.MoveFileW(W(staged), W(file))) {
        calls.MoveFileW(W(kept), W(file));
        ::DeleteFileW(W(staged));
        return false;
    }
    return true;
}

}  // namespace qiv
