// What the wizard pages take from the engine's other subsystems (the
// component model's texts for the computed captions and the items of a
// component check list), and the question form that the native engine asks
// its retry and overwrite questions with. Connected by the main block
// before the dialogs are registered.
#pragma once

namespace qiv {

void ConnectDialogCollaborators();

}  // namespace qiv
