// Win32 back-end of the installer calls: msi.dll bound by name at the first
// call, from the system folder, and kept for the process. A missing library
// or entry point answers ERROR_CALL_NOT_IMPLEMENTED (queries -1, handles
// none). Texts come back through buffers that grow on ERROR_MORE_DATA.
#include <windows.h>

#include <mutex>
#include <utility>
#include <vector>

#include "core/win/system_library.h"
#include "core/win/wide.h"
#include "engines/msi_api.h"

namespace qiv {

namespace {

using Handle = unsigned long;  // MSIHANDLE
using StringUi = INT(WINAPI*)(LPVOID context, UINT type, LPCWSTR message);
using RecordUi = INT(WINAPI*)(LPVOID context, UINT type, Handle record);

struct MsiLibrary {
    HMODULE Module = nullptr;
    INT(WINAPI* QueryProductState)(LPCWSTR) = nullptr;
    UINT(WINAPI* GetProductInfo)(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD) = nullptr;
    UINT(WINAPI* EnableLog)(DWORD, LPCWSTR, DWORD) = nullptr;
    INT(WINAPI* SetInternalUI)(INT, HWND*) = nullptr;
    StringUi(WINAPI* SetExternalUI)(StringUi, DWORD, LPVOID) = nullptr;
    UINT(WINAPI* SetExternalUIRecord)(RecordUi, DWORD, LPVOID, RecordUi*) = nullptr;
    UINT(WINAPI* InstallProduct)(LPCWSTR, LPCWSTR) = nullptr;
    UINT(WINAPI* ApplyPatch)(LPCWSTR, LPCWSTR, INT, LPCWSTR) = nullptr;
    UINT(WINAPI* SourceListAddSource)(LPCWSTR, LPCWSTR, DWORD, LPCWSTR) = nullptr;
    UINT(WINAPI* OpenPackage)(LPCWSTR, Handle*) = nullptr;
    UINT(WINAPI* SetProperty)(Handle, LPCWSTR, LPCWSTR) = nullptr;
    UINT(WINAPI* DoAction)(Handle, LPCWSTR) = nullptr;
    BOOL(WINAPI* GetMode)(Handle, INT) = nullptr;
    UINT(WINAPI* OpenDatabase)(LPCWSTR, LPCWSTR, Handle*) = nullptr;
    UINT(WINAPI* DatabaseOpenView)(Handle, LPCWSTR, Handle*) = nullptr;
    UINT(WINAPI* ViewExecute)(Handle, Handle) = nullptr;
    UINT(WINAPI* ViewFetch)(Handle, Handle*) = nullptr;
    UINT(WINAPI* ViewModify)(Handle, INT, Handle) = nullptr;
    UINT(WINAPI* ViewClose)(Handle) = nullptr;
    UINT(WINAPI* DatabaseCommit)(Handle) = nullptr;
    Handle(WINAPI* CreateRecord)(UINT) = nullptr;
    UINT(WINAPI* RecordSetString)(Handle, UINT, LPCWSTR) = nullptr;
    UINT(WINAPI* RecordSetInteger)(Handle, UINT, INT) = nullptr;
    INT(WINAPI* RecordGetInteger)(Handle, UINT) = nullptr;
    UINT(WINAPI* RecordGetString)(Handle, UINT, LPWSTR, LPDWORD) = nullptr;
    UINT(WINAPI* RecordGetFieldCount)(Handle) = nullptr;
    UINT(WINAPI* FormatRecord)(Handle, Handle, LPWSTR, LPDWORD) = nullptr;
    UINT(WINAPI* GetSummaryInformation)(Handle, LPCWSTR, UINT, Handle*) = nullptr;
    UINT(WINAPI* SummaryInfoGetProperty)(Handle, UINT, UINT*, INT*, FILETIME*, LPWSTR, LPDWORD) = nullptr;
    UINT(WINAPI* SummaryInfoSetProperty)(Handle, UINT, UINT, INT, FILETIME*, LPCWSTR) = nullptr;
    UINT(WINAPI* SummaryInfoPersist)(Handle) = nullptr;
    UINT(WINAPI* CloseHandle)(Handle) = nullptr;
};

// A name the library does not export leaves `entry` null. The compiler cannot tell whether name
// and pointer type belong together, so a new member needs its signature checked by hand.
template <class Fn>
void Bind(HMODULE module, Fn& entry, const char* name) {
    entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The static makes the first caller load and bind while other threads wait. A failed load is
// remembered as well: later calls see the same empty table and do not try again.
const MsiLibrary& Msi() {
    static const MsiLibrary library = [] {
        MsiLibrary m;
        // Release gives up ownership, so the library is not unloaded and the bound pointers stay
        // valid.
        m.Module = LoadSystemLibrary(L"msi.dll").Release();
        // All function pointers are still null here, so callers need to test only their own and
        // not Module.
        if (m.Module == nullptr) return m;
        // Functions that take or return text are bound by their wide name, ending in W; those
        // without text have a single name and no suffix.
        Bind(m.Module, m.QueryProductState, "MsiQueryProductStateW");
        Bind(m.Module, m.GetProductInfo, "MsiGetProductInfoW");
        Bind(m.Module, m.EnableLog, "MsiEnableLogW");
        Bind(m.Module, m.SetInternalUI, "MsiSetInternalUI");
        Bind(m.Module, m.SetExternalUI, "MsiSetExternalUIW");
        Bind(m.Module, m.SetExternalUIRecord, "MsiSetExternalUIRecord");
        Bind(m.Module, m.InstallProduct, "MsiInstallProductW");
        Bind(m.Module, m.ApplyPatch, "MsiApplyPatchW");
        Bind(m.Module, m.SourceListAddSource, "MsiSourceListAddSourceW");
        Bind(m.Module, m.OpenPackage, "MsiOpenPackageW");
        Bind(m.Module, m.SetProperty, "MsiSetPropertyW");
        Bind(m.Module, m.DoAction, "MsiDoActionW");
        Bind(m.Module, m.GetMode, "MsiGetMode");
        Bind(m.Module, m.OpenDatabase, "MsiOpenDatabaseW");
        Bind(m.Module, m.DatabaseOpenView, "MsiDatabaseOpenViewW");
        Bind(m.Module, m.ViewExecute, "MsiViewExecute");
        Bind(m.Module, m.ViewFetch, "MsiViewFetch");
        Bind(m.Module, m.ViewModify, "MsiViewModify");
        Bind(m.Module, m.ViewClose, "MsiViewClose");
        Bind(m.Module, m.DatabaseCommit, "MsiDatabaseCommit");
        Bind(m.Module, m.CreateRecord, "MsiCreateRecord");
        Bind(m.Module, m.RecordSetString, "MsiRecordSetStringW");
        Bind(m.Module, m.RecordSetInteger, "MsiRecordSetInteger");
        Bind(m.Module, m.RecordGetInteger, "MsiRecordGetInteger");
        Bind(m.Module, m.RecordGetString, "MsiRecordGetStringW");
        Bind(m.Module, m.RecordGetFieldCount, "MsiRecordGetFieldCount");
        Bind(m.Module, m.FormatRecord, "MsiFormatRecordW");
        Bind(m.Module, m.GetSummaryInformation, "MsiGetSummaryInformationW");
        Bind(m.Module, m.SummaryInfoGetProperty, "MsiSummaryInfoGetPropertyW");
        Bind(m.Module, m.SummaryInfoSetProperty, "MsiSummaryInfoSetPropertyW");
        Bind(m.Module, m.SummaryInfoPersist, "MsiSummaryInfoPersist");
        Bind(m.Module, m.CloseHandle, "MsiCloseHandle");
        return m;
    }();
    return library;
}

constexpr UINT kNotImplemented = kMsiCallNotImplemented;
// The value the installer itself uses for a null integer field, -2147483648.
constexpr INT kNullInteger = static_cast<INT>(0x80000000u);

// Calls `read(buffer, size)` with a buffer that grows while the call
// answers ERROR_MORE_DATA (the size then holds the characters needed
// without the terminator); `text` gets what the last call wrote.
template <class Read>
UINT ReadText(Text& text, Read read) {
    // Most of the work is done by the size: a value of 300 characters makes the first call answer
    // ERROR_MORE_DATA with size 300, the buffer becomes 301, and the second call fills it.
    std::vector<wchar_t> buffer(260);
    for (;;) {
        // The size goes in as capacity and comes back as length, so it is set anew before each
        // call.
        DWORD size = static_cast<DWORD>(buffer.size());
        const UINT result = read(buffer.data(), &size);
        // The second test lets the loop repeat only when the buffer really grows. A call that
        // wants more but names no larger size ends with its error and an empty text instead of
        // looping forever.
        if (result == ERROR_MORE_DATA && size + 1 > buffer.size()) {
            buffer.assign(size + 1, L'\0');
            continue;
        }
        // The length is capped at one below the buffer size, so a size reported too large cannot
        // read past the end.
        text = result == ERROR_SUCCESS ? FromW(buffer.data(), size < buffer.size() ? size : buffer.size() - 1)
                                       : Text();
        return result;
    }
}

// For calls where null and an empty string differ. The pointer refers to `text` and must not be
// kept beyond it.
LPCWSTR OrNull(const Text& text) { return text.empty() ? nullptr : W(text); }

// The handlers of the run in progress. The installer calls the trampolines
// on threads of its own; they take a copy under the lock and call it
// outside it, so a handler may take long without blocking a change.
struct ExternalUiState {
    // Guards both handlers; hold it only to copy or replace them.
    std::mutex Lock;
    MsiStringHandler Strings;
    MsiRecordHandler Records;
};

// One state for the whole process: setting new handlers replaces the earlier ones. The trampolines
// find it here, as their context pointer is registered as null.
ExternalUiState& UiState() {
    static ExternalUiState state;
    return state;
}

// Answering 0 tells the installer that the message was not handled. A call that has already copied
// its handler may still run it after SetExternalUI has replaced it, so whatever the handler refers
// to must live long enough.
INT WINAPI StringTrampoline(LPVOID, UINT type, LPCWSTR message) {
    MsiStringHandler handler;
    {
        std::lock_guard<std::mutex> lock(UiState().Lock);
        handler = UiState().Strings;
    }
    if (!handler) return 0;
    // The message may be null, which the handler sees as an empty text.
    return handler(type, message == nullptr ? Text() : FromW(message));
}

// Works like StringTrampoline, but hands on the record handle as it came; it is not closed here.
INT WINAPI RecordTrampoline(LPVOID, UINT type, Handle record) {
    MsiRecordHandler handler;
    {
        std::lock_guard<std::mutex> lock(UiState().Lock);
        handler = UiState().Records;
    }
    if (!handler) return 0;
    return handler(type, record);
}

}  // namespace

// Filling the table does not load msi.dll; the first entry that calls Msi() does. Entries that
// return a handle set it to 0 first and fill it only on success, so a caller never sees a stale
// one.
MsiApiFunctions PlatformMsiApi() {
    MsiApiFunctions t;
    // The installer also uses -1 for a product it does not know, so a caller cannot tell that from
    // a missing library.
    t.QueryProductState = [](const Text& product) -> int32_t {
        return Msi().QueryProductState ? Msi().QueryProductState(W(product)) : -1;
    };
    t.GetProductInfo = [](const Text& product, const Text& property, Text& value) -> uint32_t {
        value.clear();
        if (!Msi().GetProductInfo) return kNotImplemented;
        // ReadText may run this lambda more than once, so it must do nothing but the query.
        return ReadText(value, [&](LPWSTR buffer, LPDWORD size) {
            return Msi().GetProductInfo(W(product), W(property), buffer, size);
        });
    };
    // An empty file name goes in as null, which switches logging off.
    t.EnableLog = [](uint32_t mode, const Text& file, uint32_t attributes) -> uint32_t {
        return Msi().EnableLog ? Msi().EnableLog(mode, OrNull(file), attributes) : kNotImplemented;
    };
    // Returns the previous level, so that a caller can restore it. The not-implemented code comes
    // back the same way and must not be taken for a level.
    t.SetInternalUI = [](uint32_t level) -> uint32_t {
        return Msi().SetInternalUI ? static_cast<uint32_t>(Msi().SetInternalUI(static_cast<INT>(level), nullptr))
                                   : kNotImplemented;
    };
    t.SetExternalUI = [](uint32_t filter, MsiStringHandler strings, MsiRecordHandler records) {
        // Noted before the moves below, because a moved-from handler no longer tells whether it
        // was set.
        const bool haveStrings = static_cast<bool>(strings);
        const bool haveRecords = static_cast<bool>(records);
        {
            // The handlers are stored before the trampolines are registered, so the first message
            // already finds them. The lock ends with this block, so a trampoline called during the
            // registration can take it.
            std::lock_guard<std::mutex> lock(UiState().Lock);
            UiState().Strings = std::move(strings);
            UiState().Records = std::move(records);
        }
        // Both kinds are registered each time; an empty handler passes null and filter 0, which
        // removes the earlier registration of that kind.
        if (Msi().SetExternalUIRecord)
            Msi().SetExternalUIRecord(haveRecords ? RecordTrampoline : nullptr, haveRecords ? filter : 0, nullptr,
                                      nullptr);
        if (Msi().SetExternalUI)
            Msi().SetExternalUI(haveStrings ? StringTrampoline : nullptr, haveStrings ? filter : 0, nullptr);
    };
    // Returns when the installation has ended; messages reach the trampolines meanwhile.
    t.InstallProduct = [](const Text& package, const Text& commandLine) -> uint32_t {
        return Msi().InstallProduct ? Msi().InstallProduct(W(package), W(commandLine)) : kNotImplemented;
    };
    t.ApplyPatch = [](const Text& patch, const Text& commandLine) -> uint32_t {
        // INSTALLTYPE_DEFAULT with no installed package named.
        return Msi().ApplyPatch ? Msi().ApplyPatch(W(patch), nullptr, 0, W(commandLine)) : kNotImplemented;
    };
    // An empty user is passed as null; the 0 is the reserved argument.
    t.SourceListAddSource = [](const Text& product, const Text& user, const Text& source) -> uint32_t {
        return Msi().SourceListAddSource ? Msi().SourceListAddSource(W(product), OrNull(user), 0, W(source))
                                         : kNotImplemented;
    };
    t.OpenPackage = [](const Text& path, MsiHandle& package) -> uint32_t {
        package = 0;
        if (!Msi().OpenPackage) return kNotImplemented;
        // The installer writes into a local of its own handle type, and the caller's variable is
        // set only from a successful result.
        Handle h = 0;
        const UINT result = Msi().OpenPackage(W(path), &h);
        package = result == ERROR_SUCCESS ? h : 0;
        return result;
    };
    t.SetProperty = [](MsiHandle package, const Text& name, const Text& value) -> uint32_t {
        return Msi().SetProperty ? Msi().SetProperty(package, W(name), W(value)) : kNotImplemented;
    };
    t.DoAction = [](MsiHandle package, const Text& action) -> uint32_t {
        return Msi().DoAction ? Msi().DoAction(package, W(action)) : kNotImplemented;
    };
    // False stands both for a mode that is not set and for a missing entry point.
    t.GetMode = [](MsiHandle package, int32_t mode) {
        return Msi().GetMode ? Msi().GetMode(package, mode) != FALSE : false;
    };
    t.OpenDatabase = [](const Text& path, uint32_t persist, MsiHandle& database) -> uint32_t {
        database = 0;
        if (!Msi().OpenDatabase) return kNotImplemented;
        Handle h = 0;
        // The persistence modes are small integers passed in the pointer.
        const UINT result =
            Msi().OpenDatabase(W(path), reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(persist)), &h);
        database = result == ERROR_SUCCESS ? h : 0;
        return result;
    };
    t.DatabaseOpenView = [](MsiHandle database, const Text& query, MsiHandle& view) -> uint32_t {
        view = 0;
        if (!Msi().DatabaseOpenView) return kNotImplemented;
        Handle h = 0;
        const UINT result = Msi().DatabaseOpenView(database, W(query), &h);
        view = result == ERROR_SUCCESS ? h : 0;
        return result;
    };
    // A record of 0 runs a query that has no parameters.
    t.ViewExecute = [](MsiHandle view, MsiHandle record) -> uint32_t {
        return Msi().ViewExecute ? Msi().ViewExecute(view, record) : kNotImplemented;
    };
    // The end of the rows is reported as a result other than ERROR_SUCCESS, with `record` at 0.
    // Each fetched record is a new handle that the caller has to close.
    t.ViewFetch = [](MsiHandle view, MsiHandle& record) -> uint32_t {
        record = 0;
        if (!Msi().ViewFetch) return kNotImplemented;
        Handle h = 0;
        const UINT result = Msi().ViewFetch(view, &h);
        record = result == ERROR_SUCCESS ? h : 0;
        return result;
    };
    t.ViewModify = [](MsiHandle view, int32_t mode, MsiHandle record) -> uint32_t {
        return Msi().ViewModify ? Msi().ViewModify(view, mode, record) : kNotImplemented;
    };
    t.ViewClose = [](MsiHandle view) -> uint32_t {
        return Msi().ViewClose ? Msi().ViewClose(view) : kNotImplemented;
    };
    t.DatabaseCommit = [](MsiHandle database) -> uint32_t {
        return Msi().DatabaseCommit ? Msi().DatabaseCommit(database) : kNotImplemented;
    };
    // 0 means no record, whether the call failed or could not be made.
    t.CreateRecord = [](uint32_t fields) -> MsiHandle {
        return Msi().CreateRecord ? Msi().CreateRecord(fields) : 0;
    };
    t.RecordSetString = [](MsiHandle record, uint32_t field, const Text& value) -> uint32_t {
        return Msi().RecordSetString ? Msi().RecordSetString(record, field, W(value)) : kNotImplemented;
    };
    t.RecordSetInteger = [](MsiHandle record, uint32_t field, int32_t value) -> uint32_t {
        return Msi().RecordSetInteger ? Msi().RecordSetInteger(record, field, value) : kNotImplemented;
    };
    // A missing entry point reads like a null field.
    t.RecordGetInteger = [](MsiHandle record, uint32_t field) -> int32_t {
        return Msi().RecordGetInteger ? Msi().RecordGetInteger(record, field) : kNullInteger;
    };
    t.RecordGetString = [](MsiHandle record, uint32_t field, Text& value) -> uint32_t {
        value.clear();
        if (!Msi().RecordGetString) return kNotImplemented;
        return ReadText(value, [&](LPWSTR buffer, LPDWORD size) {
            return Msi().RecordGetString(record, field, buffer, size);
        });
    };
    // The installer's answer for an invalid handle, 0xFFFFFFFF, becomes -1 through the cast, the
    // same as for a missing entry point.
    t.RecordGetFieldCount = [](MsiHandle record) -> int32_t {
        return Msi().RecordGetFieldCount ? static_cast<int32_t>(Msi().RecordGetFieldCount(record)) : -1;
    };
    // Field 0 holds the template: "Copying [1]" with "a.txt" in field 1 gives "Copying a.txt". The
    // install handle is 0, so no session's properties are available to the template.
    t.FormatRecord = [](MsiHandle record, Text& text) -> uint32_t {
        text.clear();
        if (!Msi().FormatRecord) return kNotImplemented;
        return ReadText(text, [&](LPWSTR buffer, LPDWORD size) { return Msi().FormatRecord(0, record, buffer, size); });
    };
    // `updateCount` is the highest number of properties that may be changed; 0 opens the summary
    // for reading only. The database is given by handle, so the path is null.
    t.GetSummaryInformation = [](MsiHandle database, uint32_t updateCount, MsiHandle& summary) -> uint32_t {
        summary = 0;
        if (!Msi().GetSummaryInformation) return kNotImplemented;
        Handle h = 0;
        const UINT result = Msi().GetSummaryInformation(database, nullptr, updateCount, &h);
        summary = result == ERROR_SUCCESS ? h : 0;
        return result;
    };
    // The type decides which part of the value counts. A file time is received but not handed on:
    // the caller then sees only its type.
    t.SummaryInfoGetProperty = [](MsiHandle summary, uint32_t property, MsiSummaryValue& value) -> uint32_t {
        value = MsiSummaryValue();
        if (!Msi().SummaryInfoGetProperty) return kNotImplemented;
        UINT type = 0;
        INT integer = 0;
        FILETIME time{};
        const UINT result = ReadText(value.text, [&](LPWSTR buffer, LPDWORD size) {
            return Msi().SummaryInfoGetProperty(summary, property, &type, &integer, &time, buffer, size);
        });
        // On failure the value keeps its reset type and number, and ReadText has already emptied
        // the text.
        if (result != ERROR_SUCCESS) return result;
        value.type = type;
        value.integer = integer;
        // For a property that is not text, ReadText may have picked up buffer contents that are no
        // value.
        if (type != kMsiSummaryText) value.text.clear();
        return result;
    };
    // Only the part that matches the type is passed. The time argument is null, so this entry
    // cannot write time properties.
    t.SummaryInfoSetProperty = [](MsiHandle summary, uint32_t property, const MsiSummaryValue& value) -> uint32_t {
        if (!Msi().SummaryInfoSetProperty) return kNotImplemented;
        const bool text = value.type == kMsiSummaryText;
        return Msi().SummaryInfoSetProperty(summary, property, value.type, text ? 0 : value.integer, nullptr,
                                            text ? W(value.text) : nullptr);
    };
    // Properties that were set reach the database only through this call, so it comes after the
    // last SummaryInfoSetProperty and before DatabaseCommit.
    t.SummaryInfoPersist = [](MsiHandle summary) -> uint32_t {
        return Msi().SummaryInfoPersist ? Msi().SummaryInfoPersist(summary) : kNotImplemented;
    };
    t.CloseHandle = [](MsiHandle handle) -> uint32_t {
        // Lets callers close a handle that was never opened, without loading the library for it.
        if (handle == 0) return ERROR_SUCCESS;
        return Msi().CloseHandle ? Msi().CloseHandle(handle) : kNotImplemented;
    };
    return t;
}

}  // namespace qiv
