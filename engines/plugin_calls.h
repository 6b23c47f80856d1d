// Plug-in calls: a plug-in is a DLL of the setup that carries out a
// statement the engine does not know itself. The engine loads it for one
// call, hands it every script variable and the statement's parameter text,
// lets it report progress and learn about a cancel through a callback, and
// takes back a comma text of variables to set.
//
// Both exports are called twice: first with a null buffer (the answer is
// the length of the result, -1 a failure), then with a buffer the engine
// sizes from that length, into which the plug-in writes its result text.
// The wide export "RunTimeExecuteW" is tried first; a plug-in without it
// (or whose wide call answers 0) is called through the ANSI export
// "RunTimeExecute".
//
// The library itself is reached through a replaceable table (Win32
// back-end: engines/win/plugin_calls_win.cpp, which also keeps a fault of
// the plug-in from ending the engine; host back-end: engines/
// plugin_calls_host.cpp, where no library loads), so that the sequence and
// the answers are the same code everywhere.
// Portable: includes no OS header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/text.h"
#include "core/worker_thread.h"

namespace qiv {

#if defined(__i386__)
#define QIV_PLUGIN_CALL __attribute__((stdcall))
#else
#define QIV_PLUGIN_CALL
#endif

// The progress callback handed to the plug-in: (position, text) -> go on.
// Nonzero answers "go on", zero "stop".
using PluginCallbackW = int32_t(QIV_PLUGIN_CALL*)(int32_t position, const char16_t* text);
using PluginCallbackA = int32_t(QIV_PLUGIN_CALL*)(int32_t position, const char* text);

inline constexpr TextView kPluginWideExport = u"RunTimeExecuteW";
inline constexpr TextView kPluginAnsiExport = u"RunTimeExecute";
// The plug-in that runs Windows Installer packages: before Windows 7 its
// worker switches the redirection off for its own thread, from Windows 7
// on the statement leaves redirection and registry view alone.
inline constexpr TextView kMsiExecPlugin = u"mMSIExec.dll";

// A fault inside a plug-in's export (an exception or an access violation
// that the back-end caught).
class EPluginFault : public std::exception {
public:
    const char* what() const noexcept override { return "fault inside a plug-in"; }
};

// One loaded plug-in library; the library is freed when the object goes.
class PluginLibrary {
public:
    virtual ~PluginLibrary() = default;
    virtual bool HasExport(TextView name) = 0;
    // One call of the wide export. `buffer` is null in the first call, else
    // `bufferBytes` bytes for the result text. Raises EPluginFault when the
    // plug-in faulted.
    virtual int32_t CallWide(int32_t window, const char16_t* variables, const char16_t* parameters,
                             PluginCallbackW callback, void* data, char16_t* buffer, size_t bufferBytes) = 0;
    // The same for the ANSI export.
    virtual int32_t CallAnsi(int32_t window, const char* variables, const char* parameters,
                             PluginCallbackA callback, void* data, char* buffer, size_t bufferBytes) = 0;
};

struct PluginCallFunctions {
    // The library at the full path `path`; null when it does not load.
    std::function<std::unique_ptr<PluginLibrary>(const Text& path)> Load;
    // Text in the ANSI code page and back.
    std::function<std::string(const Text& text)> ToAnsi;
    std::function<Text(const std::string& bytes)> FromAnsi;
    // Windows 7 or later.
    std::function<bool()> IsWindows7OrLater;
    // The calling thread's file-system redirection off and back (forced:
    // whatever the engine's remembered state).
    std::function<void(bool force)> DisableFsRedirection;
    std::function<void(bool force)> RevertFsRedirection;
};
PluginCallFunctions& PluginCallSystem();
// The platform's table.
PluginCallFunctions PlatformPluginCalls();

// The bytes of the second call's buffer for a first answer of `length`:
// length x 5 + 1 for the wide export (rounded up to whole characters, so
// that the terminator of an empty answer fits), length + 1 for the ANSI
// export; 0 when the length gives no buffer (negative, or too large).
size_t PluginBufferBytes(int32_t length, bool wide);

// The wide call sequence: no library or no "RunTimeExecuteW" answers 0
// with nothing called; a fault in the first call answers -1; unless the
// answer is -1 the second call fills `result` (a fault there leaves it
// as it was). The answer is the first call's.
int32_t RunPlugin(int32_t window, const Text& dllPath, const Text& variables, const Text& parameters,
                  PluginCallbackW callback, void* data, Text& result);
// The same over "RunTimeExecute" with the texts in the ANSI code page; a
// library without that export counts as a failed first call (-1).
int32_t RunPluginAnsi(int32_t window, const Text& dllPath, const Text& variables, const Text& parameters,
                      PluginCallbackA callback, void* data, Text& result);

// The job of the plug-in worker, filled by the plug-in statement before
// the thread starts. The worker reports through the virtual members, which
// the statement's job record routes through its own lock.
class PluginJob {
public:
    virtual ~PluginJob() = default;

    Text DllPath;        // full path of the plug-in library
    Text VariablesText;  // every script variable as comma text of name, value pairs
    Text ParameterText;  // the statement's parameter 1, raw
    int32_t WindowHandle = 0;
    uint32_t Data = 0;   // passed by address, never read or written by the engine
    Text Result;         // the plug-in's answer: comma text of name, value pairs

    // Worker side: one progress report of the plug-in (DlgSetProgress).
    virtual void ReportProgress(const Text& text, int32_t position) {
        (void)text;
        (void)position;
    }
    // Worker side: the answer of the call.
    virtual void StoreResult(const Text& result) { Result = result; }
    // Worker side, its last act.
    virtual void SignalFinished() {
        TThread::Synchronize([this] { finished_.store(true); });
    }
    bool Finished() const { return finished_.load(); }

private:
    std::atomic<bool> finished_{false};
};

// The callbacks handed to the exports: the report goes to the job of the
// calling thread's plug-in call; the answer is False (stop) exactly when
// QUAV_thCancelled reads "TRUE" (read under the store's read lock).
int32_t QIV_PLUGIN_CALL PluginProgressCallback(int32_t position, const char16_t* text);
int32_t QIV_PLUGIN_CALL PluginProgressCallbackAnsi(int32_t position, const char* text);

// The calls of one job, on the calling thread: the redirection switched
// for "mMSIExec.dll" before Windows 7, the parameters normalised, the wide
// sequence and, when it answers 0, the ANSI one (whose -1 hands the
// variables back unchanged). The result starts empty for every call, so
// an answer of an earlier call is never taken for this one.
void RunPluginJob(PluginJob& job);

// The plug-in worker: RunPluginJob, then the finished flag through a call
// marshalled to the main thread.
class TScriptThread : public TThread {
public:
    explicit TScriptThread(std::shared_ptr<PluginJob> job) : job_(std::move(job)) {}

protected:
    void Execute() override;

private:
    std::shared_ptr<PluginJob> job_;
};

// The file name of `dllPath` is "mMSIExec.dll", ignoring case.
bool IsMsiExecPlugin(const Text& dllPath);

}  // namespace qiv
