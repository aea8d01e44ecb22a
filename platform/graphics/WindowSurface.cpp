#include "platform/graphics/WindowSurface.h"

#include <QBackingStore>
#include <QImage>
#include <QScreen>
#include <QThreadPool>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace plat {

void PrepareWindowSurface(QWidget* Window)
{
    if (!Window || !Window->isWindow() || !Window->isVisible())
        return;
    QBackingStore* store = Window->backingStore();
    if (!store)
        return;
    // The window manager has not placed a maximized window yet: it will get the screen's free area.
    // A surface made a little larger is kept by the toolkit when the window is placed.
    QSize size = Window->size();
    if (const QScreen* screen = Window->screen(); screen && (Window->isMaximized() || Window->isFullScreen()))
        size = Window->isFullScreen() ? screen->size() : screen->availableGeometry().size();
    if (size.isEmpty())
        return;
    if (store->size() != size)
        store->resize(size);
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    auto* image = static_cast<QImage*>(device);
    if (image->isNull())
        return;
    // The pages are filled in without writing to them: the contents stay what they are, so the
    // toolkit may paint into the memory (or let it go) while the worker is still at it.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(image->constBits()) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(image->constBits()) + uintptr_t(image->sizeInBytes());
    QThreadPool::globalInstance()->start([first, end] {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    });
}

} // namespace plat
