// The control classes that have a window peer. Each line X(TXxx) names a
// factory `std::unique_ptr<ControlPeer> MakeTXxxPeer(TForm&, Component&)`
// defined in ui/win/control_<name>.cpp (see ui/win/runtime.h).
#pragma once

#define QIV_BASE_CONTROL_PEERS(X) X(TLabel) X(TEdit) X(TButton) X(TRzCheckBox)

// The further controls keep their list in a file of their own.
#if __has_include("ui/win/control_list_controls.h")
#include "ui/win/control_list_controls.h"
#endif
#ifndef QIV_MORE_CONTROL_PEERS
#define QIV_MORE_CONTROL_PEERS(X)
#endif
