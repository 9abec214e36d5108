// The light grid: which lights may reach each cell of the level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "light/sources.h"
#include "geometry/vec3.h"

namespace levelray {

// The lights that may reach each cell of a grid over the level, so that a
// shaded point visits only the lights near it instead of scanning them all.
// A light is listed in a cell when its reach sphere (and, for a spotlight,
// its cone) overlaps the cell; lights that reach most of the level are kept
// in one list visited everywhere.
class LightGrid {
public:
    LightGrid() = default;
    // `lo`..`hi` bound the points that will be shaded; points outside visit
    // the cell nearest them, whose lists cover the whole border region.
    void build(const std::vector<PreparedLight>& lights, const Vec3& lo, const Vec3& hi);

    template <typename Visit>
    void forEachNear(const Vec3& p, Visit&& visit) const {
        for (uint32_t i : everywhere_) visit(i);
        if (cells_.empty()) return;
        const size_t c = cellOf(p);
        for (uint32_t k = cellStart_[c]; k < cellStart_[c + 1]; ++k) visit(cellLights_[k]);
    }

private:
    size_t cellOf(const Vec3& p) const;

    Vec3 lo_;
    float cell_ = 1.0f;
    int32_t n_[3] = {0, 0, 0};
    std::vector<char> cells_;  // non-empty once built with any cell
    std::vector<uint32_t> cellStart_;
    std::vector<uint32_t> cellLights_;
    std::vector<uint32_t> everywhere_;
};

}  // namespace levelray
