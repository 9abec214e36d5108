#pragma once

#include <cstdint>

namespace levelray {

// The memory one scene may take: its level's records, textures and
// polygons, and the models added to it. Real levels stay far below it; it
// keeps a small hostile file from costing gigabytes. An archive member may
// inflate to as much, and a run's model files together take as much.
constexpr int64_t sceneMemoryBudget = int64_t(1) << 30;

}  // namespace levelray
