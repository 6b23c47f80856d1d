// Host back-end of the run-ending statements: no registry, no restart, no
// programs to start and no light-mode copy.
#include "core/errors.h"
#include "executor/run_ending.h"

namespace qiv {

bool SystemRebootComputer(uint32_t) { return false; }

Text RunningProgramPath() { return Text(); }

void WriteResumeValue(bool, bool, const Text&, const Text&) {
    throw ENotSupportedException(u"The host has no registry for the resume value");
}

std::unique_ptr<TThread> NewRunAppThread(std::shared_ptr<RunAppJob>) {
    throw ENotSupportedException(u"The host starts no programs");
}

bool PrepareLightModeSetup(const Text&, LightModeFiles&) { return false; }

void RestoreLightModeSetup(const LightModeFiles&) noexcept {}

}  // namespace qiv
