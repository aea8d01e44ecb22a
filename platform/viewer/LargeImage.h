#pragma once
// 32-bit pictures of many megabytes in memory backed by huge pages where the kernel offers them
// (transparent huge pages in "madvise" mode): a fresh 48 MB buffer is otherwise touched in 12,000
// page faults, which on some machines costs half a second, more than the work done with it.
#include <QImage>

namespace plat {

// An uninitialised width x height picture of a 32-bit format; null when the size is not positive,
// too large for QImage, or memory runs out. Small pictures come from QImage's own allocation.
QImage makeLargeImage(int width, int height, QImage::Format format);

} // namespace plat
