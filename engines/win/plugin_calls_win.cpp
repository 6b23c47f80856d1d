// Win32 back-end of the plug-in calls: the library loaded by its full path,
// the stdcall exports called under a fault guard, the ANSI conversions.
//
// The fault guard is a frame of the thread's exception chain (fs:[0])
// pushed right before the export runs, so it sees only what the plug-in's
// own handlers let pass: an access violation, an exception raised by the
// plug-in's runtime (a C++ or Pascal exception that nothing in the plug-in
// catches) and the like. It sends the thread to a landing point that
// drops the frames of the plug-in and returns to the caller as from a
// failed call. A C++ exception of a plug-in whose runtime unwinds without
// the system's exception chain ends inside that runtime (its terminate)
// and is out of reach.
#include <windows.h>
#include <versionhelpers.h>

#include <string>
#include <utility>

#include "core/errors.h"
#include "core/win/handle.h"
#include "core/win/platform_mode.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"
#include "engines/plugin_calls.h"

namespace qiv {

namespace {

#if defined(__i386__)

// A frame of the exception chain, with the jump back into GuardedCall.
struct GuardFrame {
    GuardFrame* next;
    void* handler;
    void* jump[5];
};

// The guard of the call running on this thread (a plain pointer).
thread_local GuardFrame* activeGuard = nullptr;

GuardFrame* ChainHead() {
    GuardFrame* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(GuardFrame* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

[[noreturn]] void LandAfterFault() {
    GuardFrame* guard = activeGuard;
    SetChainHead(guard->next);
    __builtin_longjmp(guard->jump, 1);
}

extern "C" EXCEPTION_DISPOSITION __cdecl CatchPluginFault(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                          void*) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0)
        return ExceptionContinueSearch;
    GuardFrame* guard = static_cast<GuardFrame*>(frame);
    if (guard != activeGuard) return ExceptionContinueSearch;
    // The landing runs on the dead part of the plug-in's stack, below the
    // guard frame.
    const DWORD top = (reinterpret_cast<DWORD>(guard) - 256) & ~DWORD{15};
    context->Esp = top - 4;
    context->Ebp = 0;
    context->Eip = reinterpret_cast<DWORD>(&LandAfterFault);
    context->EFlags &= ~DWORD{0x400};  // direction flag clear, as the compiler expects
    return ExceptionContinueExecution;
}

// Runs `call` with the guard frame in the chain; false when the plug-in
// faulted.
template <class Call>
__attribute__((noinline)) bool GuardedCall(Call& call) {
    GuardFrame guard{};
    GuardFrame* volatile previous = activeGuard;
    if (__builtin_setjmp(guard.jump) != 0) {
        activeGuard = previous;
        return false;
    }
    guard.next = ChainHead();
    guard.handler = reinterpret_cast<void*>(&CatchPluginFault);
    activeGuard = &guard;
    SetChainHead(&guard);
    call();
    SetChainHead(guard.next);
    activeGuard = previous;
    return true;
}

#else

template <class Call>
bool GuardedCall(Call& call) {
    call();
    return true;
}

#endif

using WideExport = int32_t(__stdcall*)(int32_t, const char16_t*, const char16_t*, PluginCallbackW, void*, char16_t*);
using AnsiExport = int32_t(__stdcall*)(int32_t, const char*, const char*, PluginCallbackA, void*, char*);

class Win32PluginLibrary : public PluginLibrary {
public:
    explicit Win32PluginLibrary(UniqueModule module) : module_(std::move(module)) {}
    // The library's detach code is the plug-in's too: freed under the guard.
    ~Win32PluginLibrary() override {
        HMODULE module = module_.Release();
        auto free = [module] { ::FreeLibrary(module); };
        GuardedCall(free);
    }

    bool HasExport(TextView name) override { return Export(name) != nullptr; }

    int32_t CallWide(int32_t window, const char16_t* variables, const char16_t* parameters, PluginCallbackW callback,
                     void* data, char16_t* buffer, size_t) override {
        const auto entry = reinterpret_cast<WideExport>(reinterpret_cast<void*>(Export(kPluginWideExport)));
        if (entry == nullptr) throw EPluginFault();
        volatile int32_t answer = 0;
        auto call = [&] { answer = entry(window, variables, parameters, callback, data, buffer); };
        if (!GuardedCall(call)) throw EPluginFault();
        return answer;
    }

    int32_t CallAnsi(int32_t window, const char* variables, const char* parameters, PluginCallbackA callback,
                     void* data, char* buffer, size_t) override {
        const auto entry = reinterpret_cast<AnsiExport>(reinterpret_cast<void*>(Export(kPluginAnsiExport)));
        if (entry == nullptr) throw EPluginFault();
        volatile int32_t answer = 0;
        auto call = [&] { answer = entry(window, variables, parameters, callback, data, buffer); };
        if (!GuardedCall(call)) throw EPluginFault();
        return answer;
    }

private:
    FARPROC Export(TextView name) const {
        const std::string ascii(name.begin(), name.end());
        return ::GetProcAddress(module_.Get(), ascii.c_str());
    }

    UniqueModule module_;
};

std::string TextToAnsi(const Text& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_ACP, 0, W(text), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                           nullptr);
    if (size <= 0) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, W(text), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

}  // namespace

PluginCallFunctions PlatformPluginCalls() {
    PluginCallFunctions table;
    table.Load = [](const Text& path) -> std::unique_ptr<PluginLibrary> {
        UniqueModule module(::LoadLibraryW(W(path)));
        if (!module.Valid()) return nullptr;
        return std::make_unique<Win32PluginLibrary>(std::move(module));
    };
    table.ToAnsi = TextToAnsi;
    table.FromAnsi = [](const std::string& bytes) { return AnsiToText(bytes); };
    table.IsWindows7OrLater = [] { return ::IsWindows7OrGreater() != FALSE; };
    table.DisableFsRedirection = [](bool force) { DisableFsRedirection(force); };
    table.RevertFsRedirection = [](bool force) { RevertFsRedirection(force); };
    return table;
}

}  // namespace qiv
