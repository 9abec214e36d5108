#include "light/setup.h"

#include <algorithm>
#include <cmath>

#include "geometry/baked_light.h"
#include "util/serial.h"

namespace levelray {

FullLighting::FullLighting() : serial(util::newSerial()) {}

namespace {

// The light value one step of a displayed channel stands for, divided by 256:
// lights whose unshadowed share at a point stays below it are left out there.
float lightCutoff(const LevelLights& level) {
    const float range = level.range > 0.0f && std::isfinite(level.range) ? level.range : 0.5f;
    // A displayed channel moves one step of 255 per 127.5 / m / 255 of the
    // final value (m the normal style scale), which is the light value times
    // the range.
    const float step = 127.5f / 255.0f / BakedLighting::normalStyleScale / range;
    return step / 256.0f;
}

// A light set up for shading: the world's defaults filled in and its reach
// found for `cutoff`.
PreparedLight prepareLight(const LightSource& source, const LevelLights& level, float cutoff) {
    PreparedLight p;
    p.origin = source.origin;
    p.colour = source.colour * (source.styleScale / 255.0f);
    p.light = source.light;
    const float s = level.scaleDistance > 0.0f ? level.scaleDistance : 1.0f;
    p.scaledWait = s * source.wait;
    p.falloff = source.falloff;
    p.falloffDistance = source.falloff == Falloff::linear ? source.falloffDistance : 0.0f;
    p.angleScale = source.angleScale >= 0.0f ? source.angleScale : level.angleScale;
    p.spot = source.spot;
    p.axis = source.axis;
    p.outerCos = source.outerCos;
    p.innerCos = source.innerCos;
    p.deviance = source.deviance;
    // Each copy of a jittered light shares its value, but a linear one keeps it whole.
    p.copies = source.deviance > 0.0f && source.falloff == Falloff::linear ? float(source.samples) : 1.0f;
    p.dirt = source.dirt < 0 ? level.dirt : source.dirt == 1;
    p.reach = lightReach(p, cutoff);
    // An area light's copies may stand in other leaves.
    if (level.visibility && p.deviance <= 0.0f) p.leaf = level.visibility->leafOf(p.origin);
    return p;
}

// Keeps the part of a polygon where coordinate `axis` is on the kept side of `value`.
void clipAxis(std::vector<Vec3>& poly, int axis, float value, bool keepAbove) {
    std::vector<Vec3> out;
    auto coord = [axis](const Vec3& v) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); };
    auto inside = [&](const Vec3& v) { return keepAbove ? coord(v) >= value : coord(v) <= value; };
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vec3& a = poly[i];
        const Vec3& b = poly[(i + 1) % poly.size()];
        const bool ia = inside(a), ib = inside(b);
        if (ia) out.push_back(a);
        if (ia != ib) {
            const float t = (value - coord(a)) / (coord(b) - coord(a));
            out.push_back(a + (b - a) * t);
        }
    }
    poly.swap(out);
}

// The centres of the pieces of facePieces.
std::vector<Vec3> pieceCentres(const Polygon& polygon, float size, float offset) {
    std::vector<Vec3> centres;
    for (const FacePiece& piece : facePieces(polygon, size, offset)) centres.push_back(piece.centre);
    return centres;
}

// Builds the grid over the bounds of `polygons` once `out.lights` is final.
void buildLightGrid(const std::vector<Polygon>& polygons, FullLighting& out) {
    Vec3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
    for (const Polygon& polygon : polygons)
        for (const Vec3& p : polygon.vertices) {
            lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    out.grid.build(out.lights, lo, hi);
}

}  // namespace

std::vector<FacePiece> facePieces(const Polygon& polygon, float size, float offset) {
    std::vector<FacePiece> centres;
    if (polygon.vertices.size() < 3 || !(size > 0.0f)) return centres;
    const Vec3& n = polygon.normal;
    const float an[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    const int drop = an[0] >= an[1] && an[0] >= an[2] ? 0 : (an[1] >= an[2] ? 1 : 2);
    const int u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
    auto coord = [](const Vec3& p, int a) { return a == 0 ? p.x : (a == 1 ? p.y : p.z); };
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (const Vec3& p : polygon.vertices) {
        lo[0] = std::min(lo[0], coord(p, u));
        hi[0] = std::max(hi[0], coord(p, u));
        lo[1] = std::min(lo[1], coord(p, v));
        hi[1] = std::max(hi[1], coord(p, v));
    }
    // Pieces from the face's own lowest corner, so a small face is one piece.
    const float first[2] = {lo[0], lo[1]};
    // A face far larger than any level would make too many pieces: count them first.
    const double count = double(std::ceil((hi[0] - first[0]) / size)) * double(std::ceil((hi[1] - first[1]) / size));
    if (!(count <= 65536.0)) return centres;
    std::vector<Vec3> piece;
    for (float a = first[0]; a < hi[0]; a += size) {
        for (float b = first[1]; b < hi[1]; b += size) {
            piece = polygon.vertices;
            clipAxis(piece, u, a, true);
            clipAxis(piece, u, a + size, false);
            clipAxis(piece, v, b, true);
            clipAxis(piece, v, b + size, false);
            if (piece.size() < 3) continue;
            // The area-weighted centre of the fan of triangles.
            Vec3 sum;
            float area = 0.0f;
            for (size_t i = 1; i + 1 < piece.size(); ++i) {
                const float w = length(cross(piece[i] - piece[0], piece[i + 1] - piece[0]));
                sum = sum + (piece[0] + piece[i] + piece[i + 1]) * (w / 3.0f);
                area += w;
            }
            if (!(area > 1e-3f)) continue;
            centres.push_back({sum * (1.0f / area) + n * offset, area * 0.5f});
        }
    }
    return centres;
}

namespace {

// Each surface copy of the templates in order, at most kMaxSurfaceCopies:
// `copy(source, polygon, centre)`.
template <typename Copy>
void forEachSurfaceCopy(const LevelLights& world, const std::vector<Polygon>& polygons, Copy&& copy) {
    size_t copies = 0;
    for (const LightSource& source : world.lights) {
        if (source.surfaceTextures.empty()) continue;
        for (const Polygon& polygon : polygons) {
            const int32_t t = polygon.material.textureIndex;
            if (std::find(source.surfaceTextures.begin(), source.surfaceTextures.end(), t) ==
                source.surfaceTextures.end())
                continue;
            for (const Vec3& centre : pieceCentres(polygon, 128.0f, source.surfaceOffset)) {
                if (copies == kMaxSurfaceCopies) break;
                ++copies;
                copy(source, polygon, centre);
            }
        }
    }
}

// A light whose copies are jittered over an area, each traced with every shadow ray.
bool isAreaLight(const LightSource& source) {
    return source.deviance > 0.0f && source.falloff != Falloff::localMinlight;
}

// How many area lights keep their soft shadows with `shadowRays` rays each.
size_t areaLightRoom(int shadowRays) { return size_t(kMaxAreaLightRays / std::max(1, shadowRays)); }

// An area light lit as one point at its centre. A linear one's copies each
// keep its whole value: its light and its fall grow with them, which keeps
// its value and its reach.
void litAsPoint(PreparedLight& p, const LevelLights& level, float cutoff) {
    if (p.falloff == Falloff::linear && p.copies != 1.0f) {
        p.light *= p.copies;
        if (!(p.falloffDistance > 0.0f)) p.scaledWait *= p.copies;
    }
    p.copies = 1.0f;
    p.deviance = 0.0f;
    p.reach = lightReach(p, cutoff);
    if (level.visibility) p.leaf = level.visibility->leafOf(p.origin);
}

}  // namespace

AreaLightCount countAreaLights(const std::shared_ptr<const LevelLights>& level, const std::vector<Polygon>& polygons,
                               int shadowRays) {
    AreaLightCount count;
    if (!level) return count;
    // Most levels have none: the templates' pieces are not made for them.
    bool any = false;
    for (const LightSource& source : level->lights) any = any || isAreaLight(source);
    if (!any) return count;
    for (const LightSource& source : level->lights)
        if (source.surfaceTextures.empty() && isAreaLight(source)) ++count.areaLights;
    forEachSurfaceCopy(*level, polygons, [&](const LightSource& source, const Polygon&, const Vec3&) {
        if (isAreaLight(source)) ++count.areaLights;
    });
    count.kept = std::min(count.areaLights, areaLightRoom(shadowRays));
    return count;
}

void prepareFullLighting(const std::shared_ptr<const LevelLights>& level, const std::vector<Polygon>& polygons,
                         FullLighting& out, int shadowRays) {
    const uint64_t serial = out.serial;
    out = FullLighting();
    out.serial = serial;
    out.level = level ? level : std::make_shared<const LevelLights>();
    const LevelLights& world = *out.level;
    out.cutoff = lightCutoff(world);
    // The area lights past the room, in order (the entities' first, then
    // the surface copies), are lit as points.
    const size_t room = areaLightRoom(shadowRays);
    size_t areas = 0;
    auto add = [&](const LightSource& source) {
        PreparedLight p = prepareLight(source, world, out.cutoff);
        if (isAreaLight(source) && ++areas > room) litAsPoint(p, world, out.cutoff);
        out.lights.push_back(p);
    };
    for (const LightSource& source : world.lights) {
        if (source.surfaceTextures.empty()) add(source);
    }
    forEachSurfaceCopy(world, polygons, [&](const LightSource& source, const Polygon& polygon, const Vec3& centre) {
        LightSource copy = source;
        copy.surfaceTextures.clear();
        copy.origin = centre;
        // The copies keep the template's own aim; else the face's normal.
        copy.spot = source.surfaceSpot || source.surfaceAimed;
        copy.axis = source.surfaceSpot ? polygon.normal : source.axis;
        add(copy);
    });
    out.usesDirt = world.minlightDirt;
    for (const PreparedLight& light : out.lights) out.usesDirt = out.usesDirt || light.dirt;
    for (const SunSource& sun : world.suns) out.usesDirt = out.usesDirt || sun.dirt;
    buildLightGrid(polygons, out);
}

}  // namespace levelray
