#pragma once
// An icon whose artwork is made when it is first drawn or measured. Making a window asks for many
// icons it never shows (menu items, a menu bar's extension button, button boxes), and each one,
// made at once, reads and decodes its picture files.
#include <QIcon>

#include <functional>
#include <optional>

namespace plat {

// Make runs once, on the first use of the icon (or of a copy of it). Whether the icon is null
// counts as a use, unless the caller knows the answer (KnownNull): layouts ask it of every button
// (a tool button's or a dock title's size), and the answer alone then costs no artwork.
QIcon deferredIcon(std::function<QIcon()> Make, std::optional<bool> KnownNull = std::nullopt);

} // namespace plat
