// The check whether the setup's own media went away during the run (a CD
// or USB stick taken out): the executor asks it when the run ends.
#pragma once

#include "core/text.h"

namespace qiv {

// False when the drive of EXEDIR (the setup program's folder) is a fixed
// drive; on any other drive, true exactly when the EXEDIR folder no longer
// exists. The drive type comes from Facts().driveType.
bool IsSetupMediaRemoved();

}  // namespace qiv
