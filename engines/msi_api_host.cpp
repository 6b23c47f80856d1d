// Host back-end of the installer calls: the host has no Windows Installer,
// so every call answers kMsiCallNotImplemented, queries -1 and the calls
// that make handles no handle.
#include "engines/msi_api.h"

namespace qiv {

// Fills every member, since calling an empty std::function throws. Calls that hand back a handle,
// a record's text or a summary value also reset that output, so a caller that ignores the result
// code does not go on with a stale value.
MsiApiFunctions PlatformMsiApi() {
    MsiApiFunctions t;
    // -1 is the unknown-product state, so no product compares equal to kMsiInstallStateDefault.
    t.QueryProductState = [](const Text&) -> int32_t { return -1; };
    t.GetProductInfo = [](const Text&, const Text&, Text&) { return kMsiCallNotImplemented; };
    t.EnableLog = [](uint32_t, const Text&, uint32_t) { return kMsiCallNotImplemented; };
    t.SetInternalUI = [](uint32_t) { return kMsiCallNotImplemented; };
    // Drops both handlers; no run on the host ever calls them.
    t.SetExternalUI = [](uint32_t, MsiStringHandler, MsiRecordHandler) {};
    t.InstallProduct = [](const Text&, const Text&) { return kMsiCallNotImplemented; };
    t.ApplyPatch = [](const Text&, const Text&) { return kMsiCallNotImplemented; };
    t.SourceListAddSource = [](const Text&, const Text&, const Text&) { return kMsiCallNotImplemented; };
    // Zero leaves a UniqueMsiHandle filled through Out() empty, so its destructor has nothing to
    // close.
    t.OpenPackage = [](const Text&, MsiHandle& package) {
        package = 0;
        return kMsiCallNotImplemented;
    };
    t.SetProperty = [](MsiHandle, const Text&, const Text&) { return kMsiCallNotImplemented; };
    t.DoAction = [](MsiHandle, const Text&) { return kMsiCallNotImplemented; };
    // Neither restart mode is ever reported as set.
    t.GetMode = [](MsiHandle, int32_t) { return false; };
    t.OpenDatabase = [](const Text&, uint32_t, MsiHandle& database) {
        database = 0;
        return kMsiCallNotImplemented;
    };
    t.DatabaseOpenView = [](MsiHandle, const Text&, MsiHandle& view) {
        view = 0;
        return kMsiCallNotImplemented;
    };
    t.ViewExecute = [](MsiHandle, MsiHandle) { return kMsiCallNotImplemented; };
    // The code is neither kMsiSuccess nor kMsiNoMoreItems, so a caller can tell this failure from
    // the normal end of the rows.
    t.ViewFetch = [](MsiHandle, MsiHandle& record) {
        record = 0;
        return kMsiCallNotImplemented;
    };
    t.ViewModify = [](MsiHandle, int32_t, MsiHandle) { return kMsiCallNotImplemented; };
    t.ViewClose = [](MsiHandle) { return kMsiCallNotImplemented; };
    t.DatabaseCommit = [](MsiHandle) { return kMsiCallNotImplemented; };
    // Returns the handle itself, not a result code, so failure shows as 0.
    t.CreateRecord = [](uint32_t) -> MsiHandle { return 0; };
    t.RecordSetString = [](MsiHandle, uint32_t, const Text&) { return kMsiCallNotImplemented; };
    t.RecordSetInteger = [](MsiHandle, uint32_t, int32_t) { return kMsiCallNotImplemented; };
    t.RecordGetInteger = [](MsiHandle, uint32_t) -> int32_t { return -1; };
    t.RecordGetString = [](MsiHandle, uint32_t, Text& value) {
        value.clear();
        return kMsiCallNotImplemented;
    };
    // Same answer as for a bad handle; a loop over fields 1 to the count runs no pass.
    t.RecordGetFieldCount = [](MsiHandle) -> int32_t { return -1; };
    t.FormatRecord = [](MsiHandle, Text& text) {
        text.clear();
        return kMsiCallNotImplemented;
    };
    t.GetSummaryInformation = [](MsiHandle, uint32_t, MsiHandle& summary) {
        summary = 0;
        return kMsiCallNotImplemented;
    };
    // A default value has type 0, which marks the property as empty rather than as the integer 0
    // or an empty text.
    t.SummaryInfoGetProperty = [](MsiHandle, uint32_t, MsiSummaryValue& value) {
        value = MsiSummaryValue();
        return kMsiCallNotImplemented;
    };
    t.SummaryInfoSetProperty = [](MsiHandle, uint32_t, const MsiSummaryValue&) { return kMsiCallNotImplemented; };
    t.SummaryInfoPersist = [](MsiHandle) { return kMsiCallNotImplemented; };
    // UniqueMsiHandle ignores this result and skips the call for handle 0, so the failure code
    // does not disturb its clean-up.
    t.CloseHandle = [](MsiHandle) { return kMsiCallNotImplemented; };
    return t;
}

}  // namespace qiv
