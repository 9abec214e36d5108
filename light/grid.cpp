#include "light/grid.h"

#include <algorithm>
#include <cmath>

namespace levelray {

namespace {

constexpr double kMaxCells = 32768.0;
// Entries of all cells together: past it, the remaining lights are visited everywhere.
constexpr double kMaxEntries = 16.0 * 1024 * 1024;
constexpr float kMinCell = 64.0f;

// Whether a sphere of radius r round the cell's centre c can hold a point of
// the light's cone.
bool coneMayReach(const PreparedLight& light, const Vec3& c, float r) {
    const Vec3 v = c - light.origin;
    const float d = length(v);
    if (d <= r) return true;
    // The angle between the axis and the cell centre, less the cell's angular radius.
    const float cosToCell = dot(v, light.axis) / d;
    const float angle = std::acos(std::max(-1.0f, std::min(1.0f, cosToCell)));
    const float spread = std::asin(std::min(1.0f, r / d));
    const float outer = std::acos(std::max(-1.0f, std::min(1.0f, light.outerCos)));
    return angle - spread <= outer + 1e-3f;
}

// The cell of a coordinate counted in cells, limited to 0..n-1 before it
// is made an integer (a light far outside the level is still a float).
int32_t cellIndex(float cells, int32_t n) {
    const float f = std::floor(cells);
    if (!(f > 0.0f)) return 0;
    return f >= float(n - 1) ? n - 1 : int32_t(f);
}

}  // namespace

void LightGrid::build(const std::vector<PreparedLight>& lights, const Vec3& lo, const Vec3& hi) {
    *this = LightGrid();
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) || !isFinite(lo) || !isFinite(hi)) {
        for (size_t i = 0; i < lights.size(); ++i) everywhere_.push_back(uint32_t(i));
        return;
    }
    lo_ = lo - Vec3(1, 1, 1);
    const Vec3 extent = (hi + Vec3(1, 1, 1)) - lo_;
    const double volume = double(extent.x) * double(extent.y) * double(extent.z);
    cell_ = std::max(kMinCell, float(std::cbrt(volume / kMaxCells)));
    const float e[3] = {extent.x, extent.y, extent.z};
    // Limited before it is made an integer: a damaged level's extent may
    // be beyond any count of cells.
    for (int a = 0; a < 3; ++a)
        n_[a] = int32_t(std::min(256.0, std::max(1.0, std::ceil(double(e[a]) / double(cell_)))));
    const size_t cellCount = size_t(n_[0]) * size_t(n_[1]) * size_t(n_[2]);
    const float half = cell_ * 0.5f * std::sqrt(3.0f);

    std::vector<std::vector<uint32_t>> lists(cellCount);
    double entries = 0.0;
    for (size_t i = 0; i < lights.size(); ++i) {
        const PreparedLight& light = lights[i];
        const float r = light.reach;
        int32_t from[3], to[3];
        double covered = 1.0;
        const float o[3] = {light.origin.x - lo_.x, light.origin.y - lo_.y, light.origin.z - lo_.z};
        bool finite = std::isfinite(r);
        for (int a = 0; a < 3 && finite; ++a) {
            from[a] = cellIndex((o[a] - r) / cell_, n_[a]);
            to[a] = cellIndex((o[a] + r) / cell_, n_[a]);
            covered *= double(to[a] - from[a] + 1);
        }
        if (!finite || covered > 0.5 * double(cellCount) || entries + covered > kMaxEntries) {
            everywhere_.push_back(uint32_t(i));
            continue;
        }
        entries += covered;
        for (int32_t z = from[2]; z <= to[2]; ++z)
            for (int32_t y = from[1]; y <= to[1]; ++y)
                for (int32_t x = from[0]; x <= to[0]; ++x) {
                    // Distance from the light to the cell's box; the border
                    // cells stand for all of space beyond them.
                    const int32_t c[3] = {x, y, z};
                    float d2 = 0.0f;
                    for (int a = 0; a < 3; ++a) {
                        const float cmin = c[a] == 0 ? -INFINITY : float(c[a]) * cell_;
                        const float cmax = c[a] == n_[a] - 1 ? INFINITY : float(c[a] + 1) * cell_;
                        const float g = o[a] < cmin ? cmin - o[a] : (o[a] > cmax ? o[a] - cmax : 0.0f);
                        d2 += g * g;
                    }
                    if (d2 > r * r) continue;
                    const bool border = x == 0 || y == 0 || z == 0 || x == n_[0] - 1 || y == n_[1] - 1 ||
                                        z == n_[2] - 1;
                    if (light.spot && !border) {
                        const Vec3 centre = lo_ + Vec3((float(x) + 0.5f) * cell_, (float(y) + 0.5f) * cell_,
                                                       (float(z) + 0.5f) * cell_);
                        if (!coneMayReach(light, centre, half)) continue;
                    }
                    lists[(size_t(z) * size_t(n_[1]) + size_t(y)) * size_t(n_[0]) + size_t(x)].push_back(uint32_t(i));
                }
    }
    cellStart_.resize(cellCount + 1);
    size_t total = 0;
    for (size_t c = 0; c < cellCount; ++c) {
        cellStart_[c] = uint32_t(total);
        total += lists[c].size();
    }
    cellStart_[cellCount] = uint32_t(total);
    cellLights_.reserve(total);
    for (const auto& list : lists) cellLights_.insert(cellLights_.end(), list.begin(), list.end());
    cells_.assign(1, 1);
}

size_t LightGrid::cellOf(const Vec3& p) const {
    int32_t c[3];
    const float v[3] = {p.x - lo_.x, p.y - lo_.y, p.z - lo_.z};
    for (int a = 0; a < 3; ++a) {
        const float f = v[a] / cell_;
        // Not-a-number and points outside fall to a border cell.
        c[a] = f >= 0.0f ? std::min(n_[a] - 1, int32_t(std::min(f, 1e6f))) : 0;
    }
    return (size_t(c[2]) * size_t(n_[1]) + size_t(c[1])) * size_t(n_[0]) + size_t(c[0]);
}

}  // namespace levelray
