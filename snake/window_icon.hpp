// The window icon: the game's icon at a few sizes, as PNG bytes built into the program, so the
// window shows it wherever the program runs from.
#pragma once

#include <span>
#include <vector>

namespace coilrun {

std::vector<std::span<const unsigned char>> WindowIconPngs();

}  // namespace coilrun
