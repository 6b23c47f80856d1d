#include "dialogs/win/image_list_pool_win.h"

#include <memory>

namespace qiv {

namespace {

std::unique_ptr<TImageListPool>& PoolSlot() {
    static std::unique_ptr<TImageListPool> pool;
    return pool;
}

}  // namespace

TImageListPool::TImageListPool() : ui::TForm(u"TForm") {
    Model().SetString(u"Name", u"ImageListPool");
    Model().SetText(u"BorderStyle", u"bsNone");
    DoCreate();
}

void CreateImageListPool() {
    if (!PoolSlot()) PoolSlot() = std::make_unique<TImageListPool>();
}

void FreeImageListPool() { PoolSlot().reset(); }

TImageListPool* ImageListPool() { return PoolSlot().get(); }

}  // namespace qiv
