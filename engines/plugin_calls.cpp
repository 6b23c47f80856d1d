/*
 * Carries one plug-in call from loading the library to storing its answer. RunPluginJob tries the
 * wide route and then, on an answer of 0, the ANSI route; both go through CallSequence, which asks
 * for a length, sizes a buffer and has it filled. While the plug-in runs, its callbacks reach the
 * job through a thread-local pointer that RunPluginJob sets beforehand and puts back afterwards.
 * Loading, code page conversion and redirection go through the table of PluginCallSystem.
 */
#include "engines/plugin_calls.h"

#include <limits>
#include <vector>

#include "core/case_map.h"
#include "core/file_utils.h"
#include "core/scope_exit.h"
#include "core/statement_params.h"
#include "core/variable_manager.h"

namespace qiv {

namespace {

// The job whose plug-in call runs on this thread, for the callbacks (a
// plain pointer: it has no destructor).
thread_local PluginJob* currentJob = nullptr;

// The text of a zero-terminated buffer, read no further than its end.
template <class Unit>
std::basic_string<Unit> BufferText(const std::vector<Unit>& buffer) {
    size_t length = 0;
    while (length < buffer.size() && buffer[length] != 0) ++length;
    // A buffer filled to the end without a terminator gives its whole length.
    return std::basic_string<Unit>(buffer.data(), length);
}

// Answers whether the plug-in may go on, after publishing its report.
int32_t ReportAndAsk(int32_t position, const Text& text) noexcept {
    try {
        // On a thread that is running no job the pointer is null: the report is dropped, but the
        // cancel question is still answered.
        if (currentJob != nullptr) currentJob->ReportProgress(text, position);
        TVariableManager& store = ScriptVariables();
        store.Lock(false);
        const auto unlock = MakeScopeExit([&store] { store.Unlock(false); });
        return store.GetItem(u"QUAV_thCancelled") == u"TRUE" ? 0 : 1;
    } catch (...) {
        // Nothing of the engine may unwind through the plug-in's frames.
        return 1;
    }
}

// The two-call sequence over one export: `call`(buffer, bytes) with a null
// buffer first, then with the buffer its answer sizes.
template <class Unit, class Call>
int32_t CallSequence(Call call, bool wide, std::basic_string<Unit>& result, bool& written) {
    int32_t answer = -1;
    try {
        answer = call(nullptr, 0);
    } catch (...) {
        return -1;
    }
    if (answer == -1) return answer;
    const size_t bytes = PluginBufferBytes(answer, wide);
    // Other negative answers, such as -2, end here as well, with no second call and the result
    // untouched.
    if (bytes == 0) return answer;
    // The buffer starts zeroed, so a plug-in that writes nothing gives an empty text. What the
    // second call answers is ignored.
    std::vector<Unit> buffer(bytes / sizeof(Unit), Unit{0});
    try {
        call(buffer.data(), bytes);
    } catch (...) {
        return answer;
    }
    result = BufferText(buffer);
    written = true;
    return answer;
}

}  // namespace

PluginCallFunctions& PluginCallSystem() {
    static PluginCallFunctions table = PlatformPluginCalls();
    return table;
}

size_t PluginBufferBytes(int32_t length, bool wide) {
    if (length < 0) return 0;
    // The extra 1 before the division rounds odd sizes up to a whole char16_t: length 0 gives 2
    // bytes, and length 2 gives 11, rounded to 12. Working in 64 bits keeps the multiplication by
    // 5 from overflowing for the largest int32_t.
    const uint64_t bytes = wide ? (static_cast<uint64_t>(length) * 5 + 1 + 1) / 2 * 2
                                : static_cast<uint64_t>(length) + 1;
    if (bytes > std::numeric_limits<size_t>::max() / 2) return 0;
    return static_cast<size_t>(bytes);
}

int32_t RunPlugin(int32_t window, const Text& dllPath, const Text& variables, const Text& parameters,
                  PluginCallbackW callback, void* data, Text& result) {
    std::unique_ptr<PluginLibrary> library = PluginCallSystem().Load(dllPath);
    if (library == nullptr || !library->HasExport(kPluginWideExport)) return 0;
    bool written = false;
    Text answerText;
    const int32_t answer = CallSequence<char16_t>(
        [&](char16_t* buffer, size_t bytes) {
            return library->CallWide(window, variables.c_str(), parameters.c_str(), callback, data, buffer, bytes);
        },
        true, answerText, written);
    if (written) result = answerText;
    return answer;
}

int32_t RunPluginAnsi(int32_t window, const Text& dllPath, const Text& variables, const Text& parameters,
                      PluginCallbackA callback, void* data, Text& result) {
    std::unique_ptr<PluginLibrary> library = PluginCallSystem().Load(dllPath);
    if (library == nullptr || !library->HasExport(kPluginAnsiExport)) return -1;
    PluginCallFunctions& system = PluginCallSystem();
    // Both texts need to be named objects here, because the two calls of the sequence receive
    // pointers into them.
    const std::string ansiVariables = system.ToAnsi(variables);
    const std::string ansiParameters = system.ToAnsi(parameters);
    bool written = false;
    std::string answerText;
    const int32_t answer = CallSequence<char>(
        [&](char* buffer, size_t bytes) {
            return library->CallAnsi(window, ansiVariables.c_str(), ansiParameters.c_str(), callback, data, buffer,
                                     bytes);
        },
        false, answerText, written);
    if (written) result = system.FromAnsi(answerText);
    return answer;
}

int32_t QIV_PLUGIN_CALL PluginProgressCallback(int32_t position, const char16_t* text) {
    return ReportAndAsk(position, text == nullptr ? Text() : Text(text));
}

int32_t QIV_PLUGIN_CALL PluginProgressCallbackAnsi(int32_t position, const char* text) {
    Text wide;
    try {
        if (text != nullptr) wide = PluginCallSystem().FromAnsi(text);
    } catch (...) {
        // A failed conversion costs only the text; the position is still reported and the plug-in
        // still gets its answer.
        wide.clear();
    }
    return ReportAndAsk(position, wide);
}

bool IsMsiExecPlugin(const Text& dllPath) { return TextEqual(ExtractFileName(dllPath), kMsiExecPlugin, true); }

void RunPluginJob(PluginJob& job) {
    PluginCallFunctions& system = PluginCallSystem();
    // Decided once, so that switching off and reverting stay paired.
    const bool switchRedirection = IsMsiExecPlugin(job.DllPath) && !system.IsWindows7OrLater();
    if (switchRedirection) system.DisableFsRedirection(true);
    const auto back = MakeScopeExit([&] {
        if (switchRedirection) system.RevertFsRedirection(true);
    });
    PluginJob* const previous = currentJob;
    currentJob = &job;
    const auto leave = MakeScopeExit([previous] { currentJob = previous; });

    const Text parameters = NormalizeCommaText(job.ParameterText);
    Text result;
    int32_t answer =
        RunPlugin(job.WindowHandle, job.DllPath, job.VariablesText, parameters, PluginProgressCallback, &job.Data, result);
    // Zero means a missing library or export, or a wide call that answered 0. A wide failure of -1
    // is not retried, and the empty result is stored.
    if (answer == 0) {
        answer = RunPluginAnsi(job.WindowHandle, job.DllPath, job.VariablesText, parameters,
                               PluginProgressCallbackAnsi, &job.Data, result);
        if (answer == -1) result = job.VariablesText;
    }
    job.StoreResult(result);
}

void TScriptThread::Execute() {
    try {
        RunPluginJob(*job_);
    } catch (...) {
        job_->SignalFinished();
        throw;
    }
    // Kept outside the try block so that an exception from the signal itself does not lead to a
    // second signal. The handler above signals before rethrowing, so a failed job also counts as
    // finished.
    job_->SignalFinished();
}

}  // namespace qiv
