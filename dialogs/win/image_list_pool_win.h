// The hidden pool form of the run, ImageListPool: made by DlgInitialize
// before the first dialog is registered and freed by DlgFreeAll. In this
// build it is a hidden form with nothing on it.
#pragma once

#include "ui/win/form_win.h"

namespace qiv {

class TImageListPool : public ui::TForm {
public:
    TImageListPool();
};

// Makes the pool form (hidden, no owner) unless it exists.
void CreateImageListPool();
// Frees it; nothing when there is none.
void FreeImageListPool();
// The pool form, or null when there is none.
TImageListPool* ImageListPool();

}  // namespace qiv
