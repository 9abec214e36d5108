#pragma once

// Small level files that ask the loader and the render for far more than
// their size: the fixtures of the hostile-input tests and fuzz seeds.

#include <cstdint>

#include "bspwriter/bspwriter.h"

namespace levelray {

namespace bspwriter {

// A room with a camera, and `faces` faces over one shared list of
// `corners` surfedges: a round polygon of that many corners in the floor,
// made once for each face.
LevelWriter polygonBomb(int32_t faces, int32_t corners);

// A room with a camera whose directory holds `entries` entries, all naming
// one record of width x height texels; the room's six sides and `quads`
// small squares each use another entry.
LevelWriter textureBomb(int32_t entries, int32_t width, int32_t height, int32_t quads);

}  // namespace bspwriter

}  // namespace levelray
