#pragma once

#include <cstdint>

namespace levelray {

// The game's 256-colour palette: red, green, blue per colour. Indices from
// quakePaletteFullbrightStart on are the self-lit colours.
extern const uint8_t quakePalette[768];

constexpr int quakePaletteFullbrightStart = 224;

}  // namespace levelray
