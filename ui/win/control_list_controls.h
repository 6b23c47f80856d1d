// The further control classes with a window peer (see ui/win/control_list.h
// and ui/win/runtime.h): one line X(TXxx) per class, its factory defined in
// ui/win/control_<name>.cpp.
#pragma once

#define QIV_MORE_CONTROL_PEERS(X)                                                                               \
    X(TMemo) X(TStaticText) X(TPanel) X(TGroupBox) X(TRzRadioButton) X(TListBox) X(TComboBox) X(TBevel) X(TShape) \
        X(TImage) X(TProgressBar) X(TBitBtn) X(TSpeedButton) \
        X(TRzBmpButton) X(TRzFormShape)
