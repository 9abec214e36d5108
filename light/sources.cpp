/*
 * Computes how much of a light is left at a distance and, by solving the same curves for the
 * distance, how far away the light still has to be considered.
 */
#include "light/sources.h"

#include <algorithm>
#include <cmath>

namespace levelray {

float falloffValue(const PreparedLight& light, float d) {
    // With a positive `nearest`, a point at the light itself does not divide by zero in the
    // inverse curves.
    d = std::max(d, light.nearest);
    const float L = light.light, sw = light.scaledWait;
    switch (light.falloff) {
        case Falloff::linear:
            if (light.falloffDistance > 0.0f) return d < light.falloffDistance ? L * (1.0f - d / light.falloffDistance) : 0.0f;
            // Both signs stop at 0: L = -300 with sw = 1 gives -200 at distance 100 and 0 from 300
            // on.
            return L >= 0.0f ? std::max(0.0f, L - sw * d) : std::min(0.0f, L + sw * d);
        case Falloff::inverse: return L * 128.0f / (sw * d);
        case Falloff::inverseSquare: {
            const float x = sw * d;
            return L * 16384.0f / (x * x);
        }
        case Falloff::none: return L;
        case Falloff::inverseSquareOffset: {
            const float x = sw * d + 128.0f;
            return L * 16384.0f / (x * x);
        }
        case Falloff::localMinlight: return 0.0f;
    }
    return 0.0f;
}

float lightReach(const PreparedLight& light, float cutoff) {
    const float m = std::max(light.colour.x, std::max(light.colour.y, light.colour.z)) * std::fabs(light.light) *
                    light.copies;
    const float sw = light.scaledWait;
    if (!(m > 0.0f)) return 0.0f;
    float reach = INFINITY;
    switch (light.falloff) {
        case Falloff::linear:
            reach = light.falloffDistance > 0.0f ? light.falloffDistance : std::fabs(light.light) / sw;
            break;
        case Falloff::inverse: reach = m * 128.0f / (sw * cutoff); break;
        case Falloff::inverseSquare: reach = 128.0f * std::sqrt(m / cutoff) / sw; break;
        // The inverse-square solution less the offset of 128: m = 400, cutoff = 4 and sw = 1 give
        // 1280 - 128 = 1152. With m below the cutoff the difference is negative, hence the 0.
        case Falloff::inverseSquareOffset: reach = std::max(0.0f, 128.0f * std::sqrt(m / cutoff) - 128.0f) / sw; break;
        case Falloff::none:
        case Falloff::localMinlight: reach = INFINITY; break;
    }
    if (light.bounce) reach = std::max(reach, 128.0f * std::sqrt(m / cutoff));
    // Jittered copies stand anywhere in their box.
    return reach + light.deviance * 1.7320508f;
}

}  // namespace levelray
