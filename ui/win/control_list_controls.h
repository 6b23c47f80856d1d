// The further control classes with a window peer (see ui/win/control_list.h
// and ui/win/runtime.h): one line X(TXxx) per class, its factory defined in
// ui/win/control_<name>.cpp.
#pragma once

#define QIV_MORE_CONTROL_PEERS(X) \
    X(TMemo) \
    X(TStaticText) \
    X(TPanel) \
    X(TGroupBox) \
    X(TRzRadioButton) \
    X(TListBox) \
    X(TComboBox) \
    X(TBevel) \
    X(TShape) \
    X(TImage) \
    X(TProgressBar) \
    X(TBitBtn) \
    X(TSpeedButton) \
    X(TTreeView) \
    X(TPTShellTree) \
    X(TPTShellList) \
    X(TPTShellCombo) \
    X(TCheckListBox) \
    X(TMaskEdit) \
    X(TRichEdit) \
    X(TListView) \
    X(TFileListBox) \
    X(TDirectoryListBox) \
    X(TDriveComboBox) \
    X(TFilterComboBox) \
    X(TGauge) \
    X(TTrackBar) \
    X(TUpDown) \
    X(TAnimate) \
    X(TPageControl) \
    X(TTabSheet) \
    X(THtmlViewer) \
    X(TRzBmpButton) \
    X(TRzFormShape) \
    /* end of the list */
