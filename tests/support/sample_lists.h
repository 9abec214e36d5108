#pragma once

#include <vector>

#include "geometry/samplers.h"

namespace levelray {

// List forms of the samplers, as the lighting was first written: element
// count-1 receives the first draws and element 0 the last, so a consumer
// visiting from the last element to the first sees the draw order. The
// shading draws sample by sample in that order instead; the tests compare
// it with these. A negative count gives an empty list.
inline std::vector<Vec3> ringSamples(const Vec3& center, const Vec3& axis, int count, float size) {
    std::vector<Vec3> samples(count > 0 ? static_cast<size_t>(count) : 0);
    const RingSampler ring(center, axis, size);
    for (size_t i = samples.size(); i-- > 0;) samples[i] = ring.next();
    return samples;
}

inline std::vector<Vec3> hemisphereDirections(int count) {
    std::vector<Vec3> directions(count > 0 ? static_cast<size_t>(count) : 0);
    for (size_t i = directions.size(); i-- > 0;) directions[i] = nextHemisphereDirection();
    return directions;
}

}  // namespace levelray
