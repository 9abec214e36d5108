#include "light/setup.h"

#include <algorithm>
#include <cmath>

#include "geometry/baked_light.h"
#include "geometry/scene.h"
#include "light/sampling.h"
#include "util/serial.h"

namespace levelray {

FullLighting::FullLighting() : serial(util::newSerial()) {}

const Vec3* FullLighting::faceMinimum(int32_t textureIndex) const {
    if (textureIndex < 0 || size_t(textureIndex) >= faceMinlight.size()) return nullptr;
    const Vec3& m = faceMinlight[size_t(textureIndex)];
    return maxChannel(m) > 0.0f ? &m : nullptr;
}

Vec3 averageColour(const Texture& t) {
    double sum[3] = {0, 0, 0};
    const size_t texels = t.pixels.size() / 4;
    for (size_t i = 0; i < texels; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += t.pixels[i * 4 + size_t(2 - c)];  // stored blue first
    const double n = texels ? double(texels) : 1.0;
    return texels ? Vec3(float(sum[0] / n), float(sum[1] / n), float(sum[2] / n)) : Vec3(127.0f, 127.0f, 127.0f);
}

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

// The area-weighted centre of the fan of triangles of `v`, `offset` out
// along `normal`, and their area; false without area.
bool fanPiece(const std::vector<Vec3>& v, const Vec3& normal, float offset, FacePiece& out) {
    Vec3 sum;
    float area = 0.0f;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        const float w = length(cross(v[i] - v[0], v[i + 1] - v[0]));
        sum = sum + (v[0] + v[i] + v[i + 1]) * (w / 3.0f);
        area += w;
    }
    if (!(area > 1e-3f)) return false;
    out = FacePiece{sum * (1.0f / area) + normal * offset, area * 0.5f};
    return true;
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
    // Far from the origin a step may be below the floats' precision there:
    // a face whose steps no longer move stops, rather than loop for ever.
    for (float a = first[0]; a < hi[0] && a + size > a; a += size) {
        for (float b = first[1]; b < hi[1] && b + size > b; b += size) {
            piece = polygon.vertices;
            clipAxis(piece, u, a, true);
            clipAxis(piece, u, a + size, false);
            clipAxis(piece, v, b, true);
            clipAxis(piece, v, b + size, false);
            FacePiece centre;
            if (piece.size() >= 3 && fanPiece(piece, n, offset, centre)) centres.push_back(centre);
        }
    }
    return centres;
}

namespace {

// The whole of a polygon as one piece: its area-weighted centre, `offset`
// out along its normal, and its area; false for a face without area.
bool wholeFace(const Polygon& polygon, float offset, FacePiece& out) {
    if (polygon.vertices.size() < 3 || !fanPiece(polygon.vertices, polygon.normal, offset, out)) return false;
    return std::isfinite(out.area) && isFinite(out.centre);
}

// Each surface copy of the templates in order, at most kMaxSurfaceCopies:
// `copy(source, polygon, piece, emitter)`. Under `_surflight_radiosity`
// a template makes one emitter per face (`emitter` true, the piece the
// whole face), else a copy on every 128 x 128 piece of it. The faces of
// each texture name are listed once, so a template visits only its own;
// past kMaxSurfaceVisits faces visited in all (faces that make no copy,
// under many templates) the rest make none either.
template <typename Copy>
void forEachSurfaceCopy(const LevelLights& world, const std::vector<Polygon>& polygons, Copy&& copy) {
    bool any = false;
    for (const LightSource& source : world.lights) any = any || source.surfaceName >= 0;
    if (!any) return;
    // The polygons of each name, in their order.
    const std::vector<int32_t>& ids = world.textureNameIds;
    std::vector<uint32_t> first(1, 0), polygonsOfName;
    {
        std::vector<int32_t> nameOf(polygons.size(), -1);
        for (size_t k = 0; k < polygons.size(); ++k) {
            const int32_t t = polygons[k].material.textureIndex;
            if (t < 0 || size_t(t) >= ids.size() || ids[size_t(t)] < 0) continue;
            nameOf[k] = ids[size_t(t)];
            if (first.size() < size_t(nameOf[k]) + 2) first.resize(size_t(nameOf[k]) + 2, 0);
            ++first[size_t(nameOf[k]) + 1];
        }
        for (size_t n = 1; n < first.size(); ++n) first[n] += first[n - 1];
        std::vector<uint32_t> next(first.begin(), first.end() - 1);
        polygonsOfName.resize(first.back());
        for (size_t k = 0; k < polygons.size(); ++k)
            if (nameOf[k] >= 0) polygonsOfName[next[size_t(nameOf[k])]++] = uint32_t(k);
    }
    size_t copies = 0, visits = 0;
    for (const LightSource& source : world.lights) {
        const int32_t name = source.surfaceName;
        if (name < 0 || size_t(name) + 1 >= first.size()) continue;
        for (uint32_t at = first[size_t(name)]; at < first[size_t(name) + 1]; ++at) {
            if (copies == kMaxSurfaceCopies || visits == kMaxSurfaceVisits) return;
            ++visits;
            const Polygon& polygon = polygons[polygonsOfName[at]];
            if (world.surfaceRadiosity) {
                FacePiece face;
                if (!wholeFace(polygon, source.surfaceOffset, face)) continue;
                ++copies;
                copy(source, polygon, face, true);
                continue;
            }
            for (const FacePiece& piece : facePieces(polygon, 128.0f, source.surfaceOffset)) {
                if (copies == kMaxSurfaceCopies) break;
                ++copies;
                copy(source, polygon, piece, false);
            }
        }
    }
}

// The emitter a `_surflight_radiosity` template makes on a face whose
// texture averages `average`: the template's light times that colour
// (and its own) over the face's area, times `_surflightscale`, falling off
// as the inverse square of the distance from 16 units out, with
// 0.5 + 0.5 cos at both ends. `minlight` gets what the face itself is
// raised to: the template's light times its `_surflight_minlight_scale`,
// in the emitter's colour.
PreparedLight faceEmitter(const LightSource& source, const Polygon& polygon, const FacePiece& face,
                          const Vec3& average, const LevelLights& level, float cutoff, Vec3& minlight) {
    PreparedLight p;
    p.origin = face.centre;
    const Vec3 tint(average.x * source.colour.x, average.y * source.colour.y, average.z * source.colour.z);
    const float top = maxChannel(tint);
    minlight = Vec3();
    if (top > 0.0f && std::isfinite(top)) {
        const Vec3 colour = tint * (1.0f / top);
        p.colour = colour * source.styleScale;
        const float intensity = top / (255.0f * 255.0f) * source.light * face.area * level.surfaceLightScale;
        // The inverse-square falloff gives L 128^2 / d^2.
        p.light = intensity / 16384.0f;
        if (source.light > 0.0f && source.surfaceMinlightScale > 0.0f)
            minlight = p.colour * (source.light * source.surfaceMinlightScale);
    }
    p.scaledWait = 1.0f;
    p.falloff = Falloff::inverseSquare;
    p.angleScale = 0.5f;
    p.emitter = true;
    p.axis = polygon.normal;
    p.nearest = 16.0f;
    p.dirt = source.dirt < 0 ? level.dirt : source.dirt == 1;
    p.reach = lightReach(p, cutoff);
    if (level.visibility) p.leaf = level.visibility->leafOf(p.origin);
    return p;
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
        if (source.surfaceName < 0 && isAreaLight(source)) ++count.areaLights;
    // Face emitters are points.
    forEachSurfaceCopy(*level, polygons, [&](const LightSource& source, const Polygon&, const FacePiece&, bool emitter) {
        if (isAreaLight(source) && !emitter) ++count.areaLights;
    });
    count.kept = std::min(count.areaLights, areaLightRoom(shadowRays));
    return count;
}

void prepareFullLighting(const std::shared_ptr<const LevelLights>& level, const std::vector<Polygon>& polygons,
                         const std::vector<Texture>& textures, FullLighting& out, int shadowRays) {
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
        if (source.surfaceName < 0) add(source);
    }
    // The average colour of each texture a face emitter stands on, found once.
    std::vector<Vec3> averages;
    std::vector<char> averaged;
    forEachSurfaceCopy(world, polygons, [&](const LightSource& source, const Polygon& polygon, const FacePiece& piece,
                                            bool emitter) {
        if (emitter) {
            const int32_t t = polygon.material.textureIndex;
            Vec3 average(127.0f, 127.0f, 127.0f);
            if (t >= 0 && size_t(t) < textures.size()) {
                if (averages.size() <= size_t(t)) {
                    averages.resize(size_t(t) + 1);
                    averaged.resize(size_t(t) + 1, 0);
                }
                if (!averaged[size_t(t)]) averages[size_t(t)] = averageColour(textures[size_t(t)]);
                averaged[size_t(t)] = 1;
                average = averages[size_t(t)];
            }
            Vec3 minlight;
            out.lights.push_back(faceEmitter(source, polygon, piece, average, world, out.cutoff, minlight));
            if (maxChannel(minlight) > 0.0f && t >= 0) {
                if (out.faceMinlight.size() <= size_t(t)) out.faceMinlight.resize(size_t(t) + 1);
                Vec3& m = out.faceMinlight[size_t(t)];
                m = Vec3(std::max(m.x, minlight.x), std::max(m.y, minlight.y), std::max(m.z, minlight.z));
            }
            return;
        }
        LightSource copy = source;
        copy.surfaceName = -1;
        copy.origin = piece.centre;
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
