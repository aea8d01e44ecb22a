#pragma once
// An icon whose artwork is made when it is first drawn or measured. Making a window asks for many
// icons it never shows (menu items, a menu bar's extension button, button boxes), and each one,
// made at once, reads and decodes its picture files.
#include <QIcon>

#include <functional>

namespace plat {

// Make runs once, on the first use of the icon (or of a copy of it).
QIcon deferredIcon(std::function<QIcon()> Make);

} // namespace plat
