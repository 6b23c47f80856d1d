// The check whether the setup's own media went away during the run (a CD
// or USB stick taken out): the executor asks it when the run ends.
#pragma once

#include "core/text.h"

namespace qiv {

// The drive part of a path as the platform library takes it: "C:" for a
// path with a drive letter, "\\server\share" for a network path, else
// empty.
Text ExtractFileDrive(TextView path);

// False when the drive of EXEDIR (the setup program's folder) is a fixed
// drive; on any other drive, true exactly when the EXEDIR folder no longer
// exists. The drive type comes from Facts().driveType.
bool IsSetupMediaRemoved();

}  // namespace qiv
