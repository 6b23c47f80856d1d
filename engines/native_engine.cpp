/*
 * Decides for each installation statement whether it is collected or run now, passes it to the
 * spooler, and follows a False answer with a rollback when that is allowed. The options are read
 * from the script variables at each call, so a script can change them between statements. The job
 * state and the host table are process-wide objects created on first use.
 */
#include "engines/native_engine.h"

#include <algorithm>
#include <iterator>

#include "core/case_map.h"
#include "core/executor_globals.h"
#include "core/variable_access.h"
#include "engines/native_journal.h"
#include "engines/native_records.h"
#include "engines/native_spooler.h"

namespace qiv {

namespace {

// The statements that install files from the setup's media.
constexpr TextView kFileInstallingKinds[] = {kNativeInstallFiles, kNativeInstallAssembly, kNativeInstallService,
                                             kNativeInstallOdbcDriver};

bool InstallsMediaFiles(const Text& command) {
    return std::find(std::begin(kFileInstallingKinds), std::end(kFileInstallingKinds), command) !=
           std::end(kFileInstallingKinds);
}

// After a run that answered False: the rollback, when it is allowed.
bool RollBackAfter(bool answer) {
    // The rollback is never collected, and its own answer is dropped: the caller still receives
    // the False that started it.
    if (!answer && IsNativeRollbackEnabled()) NativeSpool(Text(kNativeRollback), nullptr, nullptr, false, 0);
    return answer;
}

}  // namespace

NativeJobState& NativeJob() {
    // Never destroyed: its thread may outlive the statics of the process.
    static auto* job = new NativeJobState;
    return *job;
}

NativeEngineHostFunctions& NativeEngineHost() {
    static NativeEngineHostFunctions table = PlatformNativeEngineHost();
    return table;
}

bool IsDelayUntilApplyChanges() {
    return TextEqual(ScriptVariables().GetItem(u"DELAYUNTIL_APPLYCHANGES"), u"TRUE", true);
}

bool IsNativeRollbackEnabled() {
    // Any value but FALSE, even an empty one, leaves rollback on.
    return !TextEqual(ScriptVariables().GetItem(u"NATIVE_ROLLBACK"), u"FALSE", true) &&
           !Globals().ApplyInstallWasCalled;
}

bool RunNativeInstallStatement(const Text& command, const std::vector<const TStringList*>& parameterLists,
                               const TStringList& statementList, int32_t statementIndex) {
    const bool collect = IsDelayUntilApplyChanges();
    // Only statements that run now need their media at this point. When the media cannot be had,
    // the statement has not started, so this False skips RollBackAfter and earlier changes stay.
    if (!collect && InstallsMediaFiles(command) && !AcquireNativeSource()) return false;
    return RollBackAfter(NativeSpool(command, &parameterLists, &statementList, collect, statementIndex));
}

bool RunDelayedNativeInstalls(const std::vector<const TStringList*>& parameterLists,
                              const TStringList& statementList) {
    // Collecting is switched off explicitly: DELAYUNTIL_APPLYCHANGES may still be TRUE during the
    // replay, and obeying it would collect the replay instead of running it.
    return RollBackAfter(NativeSpool(Text(kNativeDelayedInstall), &parameterLists, &statementList, false, 0));
}

void RollbackNativeChanges() {
    if (IsNativeEngineEnabled() && IsNativeRollbackEnabled())
        NativeSpool(Text(kNativeRollback), nullptr, nullptr, false, 0);
}

}  // namespace qiv
