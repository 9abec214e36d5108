// The occlusion factor of a point: how much the faces near it darken its light.
#pragma once

#include "geometry/scene.h"
#include "light/sources.h"

namespace levelray {

// The occlusion factor of a point, traced on first need: 1 in the open,
// less in a corner, by rays over the hemisphere of its normal within the
// level's `_dirtangle`, as far as `_dirtdepth`.
class Dirt {
public:
    Dirt(const LevelLights& level, const Scene& scene, const Vec3& point, const Vec3& normal, int rays)
        : level_(level), scene_(scene), point_(point), normal_(normal), rays_(rays) {}
    // A factor known already, blended from the points around.
    Dirt(const LevelLights& level, const Scene& scene, float known)
        : level_(level), scene_(scene), rays_(0), done_(true), value_(known) {}

    float factor() {
        if (!done_) {
            done_ = true;
            value_ = compute();
        }
        return value_;
    }

private:
    float compute() const;

    const LevelLights& level_;
    const Scene& scene_;
    Vec3 point_, normal_;
    int rays_;
    bool done_ = false;
    float value_ = 1.0f;
};

}  // namespace levelray
