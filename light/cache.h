// The full light of one render, kept at grid points across the visible faces and blended between them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/camera.h"
#include "geometry/scene.h"
#include "light/full_light.h"

namespace levelray {

// The full light of one render, kept at points laid out on a grid across
// each visible face. A grid point is computed when a pixel first needs it
// and kept for the rest of the render, so that its light, with all of its
// lights' shadow rays and its occlusion rays, is paid once for the pixels
// around it. A pixel blends the four grid points around it; for the lights
// and suns that some of them see and others do not (a shadow's or a
// cone's edge runs between them), it traces its own shadow rays, so that
// those edges stay as sharp as the pixels. The grid's spacing follows the
// size of a pixel where the face is met: a power of two of level units
// near a few pixels, at any distance.
//
// The light of a grid point depends on the point alone, never on which
// pixel asked first or on which thread: the picture is the same on any
// thread count. Safe to call from many threads at once.
class FullLightCache {
public:
    // The scenes and camera of the render; not owned, they must outlive it.
    FullLightCache(const Scene& visibleScene, const Scene& casterScene, const Camera& camera, int32_t width,
                   int32_t height, const FullLightRays& rays);
    ~FullLightCache();
    FullLightCache(const FullLightCache&) = delete;
    FullLightCache& operator=(const FullLightCache&) = delete;

    // The light value at a hit on visible polygon `polygon`, as fullLightValue gives it.
    Vec3 valueAt(size_t polygon, const HitInfo& hit) const;

    // Grid points kept so far (for tests and benchmarks).
    size_t keptPoints() const;

private:
    struct Frame;
    struct TileKey;
    struct Tile;
    struct Shards;

    // The grid point (i, j) of the tile `key`: the one kept, or computed into `scratch`.
    const FullLightSample& sampleAt(const TileKey& key, int32_t i, int32_t j, FullLightSample& scratch) const;
    // A pixel's own light for the lights and suns that the four grid points
    // around it do not agree on, added to `own`, and those lights taken out
    // of the points' `parts`; false where that cannot be done and the pixel
    // computes all of its light.
    bool traceEdgeLights(const FullLightSample* const corner[4], FullDirectLight parts[4], const HitInfo& hit,
                         float dirt, FullDirectLight& own) const;
    Tile* tileFor(const TileKey& key) const;

    const Scene& visible_;
    const Scene& casters_;
    const FullLighting& lighting_;
    FullLightRays rays_;
    bool orthographic_;
    float pixelSize_;  // a pixel's size in level units, per unit of distance in perspective
    float pixelsPerCell_;
    uint64_t serial_;  // tells this cache from any other, for what each thread keeps
    std::vector<Frame> frames_;
    std::unique_ptr<Shards> shards_;
    mutable std::atomic<size_t> bytes_{0};  // what the kept tiles and points take
    mutable std::atomic<size_t> kept_{0};
};

}  // namespace levelray
