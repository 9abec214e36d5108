/*
 * Converts a time in seconds to whole tenths, held between 0 and the int range, and uses the
 * remainder to pick a letter of a style string or a frame of a texture sequence. animateTextures
 * first fills two tables indexed by texture, then rewrites the polygons' texture indices through
 * them. Only the scene passed in changes.
 */
#include "geometry/game_clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace levelray {

float styleScaleAt(const char* letters, double time) {
    const size_t length = std::strlen(letters);
    if (length == 0) return 1.0f;
    // The game's clock runs on in tenths; a time past the int range (about
    // 6.8 years of game time) keeps its last tenth.
    const double tenths = std::min(std::floor(std::max(time, 0.0) * 10.0), 2147483647.0);
    // The string repeats: in "mamamamamama", 12 letters long, 1.35 s is tenth 13, so letter 1, an
    // 'a', gives 0.
    const int letter = letters[size_t(tenths) % length] - 'a';
    return float(22 * letter) / 256.0f;
}

const char* standardLightStyle(int style) {
    static const char* const strings[12] = {
        "m",
        "mmnmmommommnonmmonqnmmo",
        "abcdefghijklmnopqrstuvwxyzyxwvutsrqponmlkjihgfedcba",
        "mmmmmaaaaammmmmaaaaaabcdefgabcdefg",
        "mamamamamama",
        "jklmnopqrstuvwxyzyxwvutsrqponmlkj",
        "nmonqnmomnmomomno",
        "mmmaaaabcdefgmmmmaaaammmaamm",
        "mmmaaammmaaammmabcdefaaaammmmabcdefmmmaaaa",
        "aaaaaaaazzzzzzzz",
        "mmamammmmammamamaaamammma",
        "abcdefghijklmnopqrrqponmlkjihgfedcba",
    };
    return style >= 0 && style < 12 ? strings[style] : nullptr;
}

int32_t animationFrameAt(int32_t frames, double time) {
    if (frames < 1) return 0;
    const double tenths = std::min(std::floor(std::max(time, 0.0) * 10.0), 2147483647.0);
    // Each frame lasts two tenths: of 3 frames at 0.75 s, 7 mod 6 is 1, and 1 / 2 gives frame 0.
    // Doubling in 64 bits cannot overflow.
    return int32_t(int64_t(tenths) % (2 * int64_t(frames)) / 2);
}

void animateTextures(Scene& scene, double time) {
    // The texture each face of a texture shows, with frame 0 and with
    // another frame.
    std::vector<int32_t> shown(scene.textures.size(), -1), other(scene.textures.size(), -1);
    const auto frameOf = [&](const std::vector<int32_t>& frames) {
        return frames[size_t(animationFrameAt(int32_t(frames.size()), time))];
    };
    for (const TextureAnimation& animation : scene.animations) {
        // An empty sequence would still get frame 0, which frameOf would read out of bounds.
        if (animation.frames.empty()) continue;
        const int32_t own = frameOf(animation.frames);
        const int32_t alternate = animation.other.empty() ? own : frameOf(animation.other);
        // Every frame leads to the current one, so a face may start on any of them.
        for (int32_t k : animation.frames) {
            if (k < 0 || size_t(k) >= shown.size()) continue;
            shown[size_t(k)] = own;
            other[size_t(k)] = alternate;
        }
    }
    for (Polygon& polygon : scene.polygons) {
        const int32_t index = polygon.material.textureIndex;
        if (index < 0 || size_t(index) >= shown.size()) continue;
        const int32_t frame = (polygon.otherSequence ? other : shown)[size_t(index)];
        // Textures outside every animation still hold -1, and their faces keep their index.
        if (frame >= 0) polygon.material.textureIndex = frame;
    }
}

}  // namespace levelray
