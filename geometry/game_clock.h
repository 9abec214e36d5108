// What the game shows at a moment of its clock: light style letters and animated texture frames.
#pragma once

#include <cstdint>

#include "geometry/scene.h"

namespace levelray {

// The brightness of a light style's string at game time `time` seconds, as
// the game animates it: letter (int)(10 time) mod length, value
// 22 (letter - 'a') / 256, so 'm' is 1.03125 and 'a' 0; an empty string 1.
float styleScaleAt(const char* letters, double time);

// The game's own strings of styles 0 to 11 (worldspawn sets them); null for
// any other style.
const char* standardLightStyle(int style);

// The frame of an animated texture the game shows at `time` seconds: five
// frames a second on the game's clock, frame ((int)(10 time) mod 2N) / 2 of
// a sequence of N. Each polygon of the scene whose texture is a frame of one
// of scene.animations takes the frame of that moment, of the other
// sequence where the polygon asks for it and the level has one.
void animateTextures(Scene& scene, double time);

// Which frame of a sequence of `frames` shows at `time`.
int32_t animationFrameAt(int32_t frames, double time);

}  // namespace levelray
