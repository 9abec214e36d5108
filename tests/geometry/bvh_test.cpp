#include "geometry/bvh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/cull.h"
#include "geometry/see_through.h"
#include "geometry/polygon.h"
#include "geometry/scene.h"

#if __has_include("level/loader.h")
#include "level/loader.h"
#define LEVELRAY_HAVE_LOADER 1
#endif

namespace levelray {

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

class Rng {
public:
    explicit Rng(uint32_t seed) : engine_(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    Vec3 inBox(float extent) { return Vec3(uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent)); }
    Vec3 unit() {
        std::normal_distribution<float> n(0.0f, 1.0f);
        for (;;) {
            Vec3 v(n(engine_), n(engine_), n(engine_));
            if (lengthSquared(v) > 1e-6f) return normalized(v);
        }
    }

private:
    std::mt19937 engine_;
};

// A convex polygon around `centre`, wound clockwise seen from the side `normal` points to.
std::vector<Vec3> convexVertices(Rng& rng, const Vec3& centre, const Vec3& normal, float radius, int count) {
    Vec3 helper = std::fabs(normal.x) < 0.6f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    Vec3 u = normalized(cross(normal, helper));
    Vec3 v = cross(normal, u);
    std::vector<float> angles(static_cast<size_t>(count));
    for (float& a : angles) a = rng.uniform(0.0f, 6.2831853f);
    std::sort(angles.begin(), angles.end(), [](float a, float b) { return a > b; });
    std::vector<Vec3> vertices;
    for (float a : angles) vertices.push_back(centre + (radius * std::cos(a)) * u + (radius * std::sin(a)) * v);
    return vertices;
}

Polygon solidPolygon(const std::vector<Vec3>& vertices, const Vec3& normal) {
    Polygon p = preparePolygon(vertices, normal, Material());
    p.solid = true;
    return p;
}

// An axis-aligned box as six outward-facing quads, like the walls and pillars of a level.
void addBox(std::vector<Polygon>& out, const Vec3& lo, const Vec3& hi) {
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    struct Quad {
        int a, b, c, d;
        Vec3 n;
    };
    // Clockwise when seen from outside.
    const Quad quads[6] = {{0, 3, 2, 1, {0, 0, -1}}, {4, 5, 6, 7, {0, 0, 1}}, {0, 1, 5, 4, {0, -1, 0}},
                           {2, 3, 7, 6, {0, 1, 0}},  {1, 2, 6, 5, {1, 0, 0}},  {0, 4, 7, 3, {-1, 0, 0}}};
    for (const Quad& q : quads) {
        std::vector<Vec3> v = {c[q.a], c[q.b], c[q.c], c[q.d]};
        std::reverse(v.begin(), v.end());
        out.push_back(solidPolygon(v, q.n));
    }
}

// Makes a polygon a fence: a random see-through mask of a few texels, spread
// over it by random texture axes.
void makeFence(Rng& rng, Polygon& p, float radius) {
    auto mask = std::make_shared<SeeThroughMask>();
    mask->width = rng.integer(1, 6);
    mask->height = rng.integer(1, 6);
    for (int i = 0; i < mask->width * mask->height; ++i) mask->clear.push_back(rng.chance(0.5) ? 1 : 0);
    const float scale = rng.uniform(0.5f, 8.0f) / std::max(radius, 0.01f);
    p.material.sAxis = scale * rng.unit();
    p.material.tAxis = scale * rng.unit();
    p.material.sOffset = rng.uniform(-10.0f, 10.0f);
    p.material.tOffset = rng.uniform(-10.0f, 10.0f);
    p.seeThrough = mask;
}

// Random polygon soup with the awkward cases mixed in; some are fences.
std::vector<Polygon> randomSoup(Rng& rng, int count, float extent) {
    std::vector<Polygon> out;
    while (static_cast<int>(out.size()) < count) {
        const int kind = rng.integer(0, 15);
        const Vec3 centre = rng.inBox(extent);
        Vec3 normal = rng.unit();
        if (rng.chance(0.3)) {
            // Axis-aligned planes, as most of a level is.
            const int axis = rng.integer(0, 2);
            const float s = rng.chance(0.5) ? 1.0f : -1.0f;
            normal = Vec3(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f);
        }
        const float radius = rng.chance(0.1) ? rng.uniform(0.01f, 0.5f) : rng.uniform(1.0f, extent * 0.3f);
        std::vector<Vec3> v = convexVertices(rng, centre, normal, radius, rng.integer(3, 8));
        switch (kind) {
            case 0:  // exact duplicate of an earlier polygon: a tie
                if (!out.empty()) {
                    out.push_back(out[static_cast<size_t>(rng.integer(0, static_cast<int>(out.size()) - 1))]);
                    continue;
                }
                break;
            case 1:  // coplanar, overlapping, sharing the plane point of an earlier one
                if (!out.empty()) {
                    const Polygon& base = out[static_cast<size_t>(rng.integer(0, static_cast<int>(out.size()) - 1))];
                    std::vector<Vec3> w = convexVertices(rng, base.point, base.normal, radius, rng.integer(3, 6));
                    w[0] = base.point;
                    out.push_back(solidPolygon(w, base.normal));
                    continue;
                }
                break;
            case 2:  // coplanar with another plane point
                if (!out.empty()) {
                    const Polygon& base = out[static_cast<size_t>(rng.integer(0, static_cast<int>(out.size()) - 1))];
                    out.push_back(solidPolygon(convexVertices(rng, base.point, base.normal, radius, 5), base.normal));
                    continue;
                }
                break;
            case 3:  // repeated corner: a zero-length edge, edge planes that are not numbers
                v.insert(v.begin() + rng.integer(0, static_cast<int>(v.size()) - 1), v[0]);
                if (rng.chance(0.5)) std::rotate(v.begin(), v.begin() + 1, v.end());
                break;
            case 4:  // sliver
                v = {centre, centre + extent * 0.5f * rng.unit(), centre + extent * 0.5f * rng.unit()};
                v[2] = v[1] + 0.001f * (v[2] - v[1]);
                normal = normalized(cross(v[1] - v[0], v[2] - v[0]));
                if (!isFinite(normal)) continue;
                normal = -normal;
                break;
            case 5:  // huge
                v = convexVertices(rng, centre, normal, extent * 20.0f, 4);
                break;
            case 6:  // corners off the plane
                for (Vec3& x : v) x = x + rng.uniform(-radius, radius) * 0.3f * normal;
                break;
            case 7:  // wound the wrong way
                std::reverse(v.begin(), v.end());
                break;
            case 8:  // normal unrelated to the corners
                normal = rng.unit();
                break;
            case 9:  // too few corners, or none
                v.resize(static_cast<size_t>(rng.integer(0, 2)));
                break;
            case 10:  // collinear corners
                v = {centre, centre + Vec3(1, 2, 3), centre + Vec3(2, 4, 6), centre + Vec3(3, 6, 9)};
                break;
            case 11:  // a collinear extra corner, as level faces have
                v.insert(v.begin() + 1, 0.5f * v[0] + 0.5f * v[1]);
                break;
            case 12: {  // axis-aligned box
                const Vec3 size(rng.uniform(0.1f, extent * 0.2f), rng.uniform(0.1f, extent * 0.2f),
                                rng.uniform(0.1f, extent * 0.2f));
                addBox(out, centre, centre + size);
                continue;
            }
            default:
                break;
        }
        out.push_back(solidPolygon(v, normal));
        if (rng.chance(0.2)) makeFence(rng, out.back(), radius);
    }
    return out;
}

struct Stats {
    long rays = 0;
    long hits = 0;
    long occluded = 0;
    long near = 0;  // rays that also went through faces gathered near their origin
};

// One ray against the linear reference: index, every bit of the hit record
// (also when it must stay untouched), and the occlusion verdict.
void expectSame(const Scene& scene, const Ray& ray, float maxDistance, Stats& stats, const char* what) {
    const HitInfo untouched{Vec3(1.25f, -2.5f, 3.75f), Vec3(4, 5, 6), 7.5f};
    HitInfo linearHit = untouched, treeHit = untouched;
    const int linear = ray.intersectPolygons(maxDistance, scene.polygons, &linearHit);
    const int tree = scene.nearestHit(ray, maxDistance, &treeHit);
    const bool linearBlocked = ray.isOccluded(maxDistance, scene);
    const bool treeBlocked = scene.occluded(ray, maxDistance);
    // The same ray among the faces gathered near its origin, as the ambient
    // occlusion asks (it falls back to the tree where gathering does not pay).
    NearFaces near;
    scene.gatherNear(ray.origin, maxDistance, near);
    const bool nearBlocked = scene.occluded(ray, maxDistance, near);
    ++stats.rays;
    stats.hits += linear >= 0;
    stats.occluded += linearBlocked;
    stats.near += near.accel != nullptr;
    const bool same = linear == tree && bits(linearHit.distance) == bits(treeHit.distance) &&
                      bits(linearHit.point.x) == bits(treeHit.point.x) &&
                      bits(linearHit.point.y) == bits(treeHit.point.y) &&
                      bits(linearHit.point.z) == bits(treeHit.point.z) &&
                      bits(linearHit.normal.x) == bits(treeHit.normal.x) &&
                      bits(linearHit.normal.y) == bits(treeHit.normal.y) &&
                      bits(linearHit.normal.z) == bits(treeHit.normal.z) && linearBlocked == treeBlocked &&
                      linearBlocked == nearBlocked;
    if (!same) {
        ADD_FAILURE() << what << ": origin (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z
                      << ") direction (" << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z
                      << ") max " << maxDistance << ": linear " << linear << " at " << linearHit.distance
                      << " blocked " << linearBlocked << ", tree " << tree << " at " << treeHit.distance
                      << " blocked " << treeBlocked << ", near faces blocked " << nearBlocked;
        throw std::runtime_error("mismatch");  // one report per scene is enough
    }
}

// The ray kinds a render casts, plus hostile ones, against one scene.
void compareRandomRays(const Scene& scene, Rng& rng, float extent, int rays, Stats& stats) {
    const auto& polygons = scene.polygons;
    std::vector<Vec3> hitPoints;
    for (int i = 0; i < rays; ++i) {
        Ray ray;
        ray.origin = rng.inBox(extent * 1.5f);
        ray.direction = rng.unit();
        float maxDistance = kInf;
        const int kind = rng.integer(0, 11);
        switch (kind) {
            case 0: {  // axis-parallel, exactly zero components
                const int axis = rng.integer(0, 2);
                const float s = rng.chance(0.5) ? 1.0f : -1.0f;
                ray.direction = Vec3(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f);
                if (rng.chance(0.5) && !polygons.empty()) {
                    // run inside the plane of an axis-aligned polygon or through its corner
                    const Polygon& p = polygons[static_cast<size_t>(rng.integer(0, static_cast<int>(polygons.size()) - 1))];
                    if (!p.vertices.empty()) {
                        const Vec3 corner = p.vertices[static_cast<size_t>(rng.integer(0, static_cast<int>(p.vertices.size()) - 1))];
                        if (axis != 0) ray.origin.x = corner.x;
                        if (axis != 1) ray.origin.y = corner.y;
                        if (axis != 2) ray.origin.z = corner.z;
                    }
                }
                break;
            }
            case 1: {  // two zero components off, one on: diagonal in an axis plane
                const int axis = rng.integer(0, 2);
                Vec3 d = rng.unit();
                if (axis == 0) d.x = 0.0f;
                if (axis == 1) d.y = 0.0f;
                if (axis == 2) d.z = 0.0f;
                if (lengthSquared(d) > 0.0f) ray.direction = normalized(d);
                break;
            }
            case 2:
            case 3: {  // aimed at a corner, an edge or just outside of a polygon
                if (polygons.empty()) break;
                const Polygon& p = polygons[static_cast<size_t>(rng.integer(0, static_cast<int>(polygons.size()) - 1))];
                if (p.vertices.size() < 2) break;
                const size_t k = static_cast<size_t>(rng.integer(0, static_cast<int>(p.vertices.size()) - 1));
                const Vec3 a = p.vertices[k], b = p.vertices[(k + 1) % p.vertices.size()];
                Vec3 target = kind == 2 ? a : a + rng.uniform(0.0f, 1.0f) * (b - a);
                if (rng.chance(0.3)) target = target + rng.uniform(-1e-3f, 1e-3f) * rng.unit();
                if (rng.chance(0.3)) target = target + rng.uniform(-0.01f, 0.01f) * (a - b);  // past the corner
                const Vec3 d = target - ray.origin;
                if (!(lengthSquared(d) > 0.0f)) break;
                ray.direction = normalized(d);
                const int bound = rng.integer(0, 2);
                if (bound == 1) maxDistance = length(d);
                break;
            }
            case 4: {  // grazing: almost in the plane of a polygon
                if (polygons.empty()) break;
                const Polygon& p = polygons[static_cast<size_t>(rng.integer(0, static_cast<int>(polygons.size()) - 1))];
                if (!isFinite(p.normal) || !(lengthSquared(p.normal) > 0.5f)) break;
                Vec3 t = cross(p.normal, rng.unit());
                if (!(lengthSquared(t) > 1e-6f)) break;
                t = normalized(t);
                const float tilt = rng.chance(0.5) ? 1e-5f * rng.uniform(0.5f, 3.0f) : rng.uniform(0.0f, 0.01f);
                ray.direction = normalized(t - tilt * p.normal);
                ray.origin = p.point + rng.uniform(0.0f, 2.0f) * p.normal - extent * rng.uniform(0.0f, 1.0f) * t;
                break;
            }
            case 5:
            case 6: {  // shadow-like: from a hit point toward a point, bounded by its distance
                if (hitPoints.empty()) break;
                ray.origin = hitPoints[static_cast<size_t>(rng.integer(0, static_cast<int>(hitPoints.size()) - 1))];
                const Vec3 target = rng.inBox(extent);
                const Vec3 v = target - ray.origin;
                const float w = length(v);
                if (!(w > 0.0f)) break;
                ray.direction = Vec3(v.x / w, v.y / w, v.z / w);
                maxDistance = w;
                break;
            }
            case 7: {  // occlusion-like: a folded hemisphere direction, 16 units; t == 0 gives NaN
                if (hitPoints.empty()) break;
                ray.origin = hitPoints[static_cast<size_t>(rng.integer(0, static_cast<int>(hitPoints.size()) - 1))];
                const Vec3 n = rng.unit();
                Vec3 d = rng.unit();
                if (rng.chance(0.05)) d = Vec3(n.y, -n.x, 0.0f);  // may be perpendicular: t can be 0
                const float t = dot(n, d);
                ray.direction = normalized(t * d);
                maxDistance = 16.0f;
                break;
            }
            case 8: {  // hostile numbers
                const int h = rng.integer(0, 7);
                if (h == 0) ray.direction = Vec3(kNaN, kNaN, kNaN);
                if (h == 1) ray.direction = Vec3(0, 0, 0);
                if (h == 2) ray.direction.y = kInf;
                if (h == 3) maxDistance = kNaN;
                if (h == 4) maxDistance = -rng.uniform(0.0f, 10.0f);
                if (h == 5) ray.origin.z = kNaN;
                if (h == 6) ray.origin = ray.origin * 1e6f;  // beyond the tree's reach: answered linearly
                if (h == 7) maxDistance = 0.0f;
                break;
            }
            default:
                break;
        }
        expectSame(scene, ray, maxDistance, stats, "random ray");

        // The same ray bounded exactly at its hit distance, and one float short of it.
        HitInfo hit;
        const int index = ray.intersectPolygons(maxDistance, polygons, &hit);
        if (index >= 0 && std::isfinite(hit.distance)) {
            expectSame(scene, ray, hit.distance, stats, "bounded at the hit");
            expectSame(scene, ray, std::nextafter(hit.distance, -kInf), stats, "bounded short of the hit");
            if (isFinite(hit.point) && hitPoints.size() < 4096) hitPoints.push_back(hit.point);
        }
    }
}

Scene sceneOf(std::vector<Polygon> polygons) {
    Scene scene;
    scene.polygons = std::move(polygons);
    buildAccel(scene);
    return scene;
}

// The caster hierarchy built beside the copy, over the source list and the
// picks, is the one built over the copy, also for lists answered linearly.
TEST(Bvh, CasterHierarchyBuiltBesideTheCopyIsTheSame) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        Rng rng(seed);
        Scene level;
        level.polygons = randomSoup(rng, rng.integer(0, 120), 100.0f);
        for (size_t i = 0; i < level.polygons.size(); i += 3) level.polygons[i].solid = false;
        if (seed % 8 == 0 && !level.polygons.empty()) level.polygons[0].point.x = std::nanf("");
        Scene built = copyCasterScene(level);
        buildAccel(built);
        Scene beside;
        copyCasterSceneWithHierarchy(level, beside);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_EQ(beside.polygons.size(), built.polygons.size());
        const Bvh::Stats a = Bvh::of(built)->stats(), b = Bvh::of(beside)->stats();
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.treePolygons, b.treePolygons);
        EXPECT_EQ(a.alwaysTested, b.alwaysTested);
        EXPECT_EQ(a.linearOnly, b.linearOnly);
        EXPECT_EQ(a.depth, b.depth);
        Stats stats;
        try {
            compareRandomRays(beside, rng, 100.0f, 500, stats);
        } catch (const std::runtime_error&) {
        }
    }
}

TEST(Bvh, MatchesLinearOnRandomSoups) {
    Stats stats;
    for (uint32_t seed = 1; seed <= 160; ++seed) {
        Rng rng(seed);
        const float extent = seed % 4 == 0 ? 4000.0f : (seed % 4 == 1 ? 1.0f : 100.0f);
        const Scene scene = sceneOf(randomSoup(rng, rng.integer(1, 160), extent));
        SCOPED_TRACE("seed " + std::to_string(seed));
        try {
            compareRandomRays(scene, rng, extent, 2500, stats);
        } catch (const std::runtime_error&) {
        }
    }
    // The rays must actually exercise hits, misses and both verdicts.
    EXPECT_GT(stats.rays, 800000);
    EXPECT_GT(stats.hits, stats.rays / 10);
    EXPECT_GT(stats.occluded, stats.rays / 10);
    EXPECT_LT(stats.hits, stats.rays * 9 / 10);
    EXPECT_GT(stats.near, stats.rays / 20);
}

TEST(Bvh, MatchesLinearOnPolygonsOfManyCorners) {
    // Past 64 corners a polygon's box is clipped from some of its edges
    // only; round, wrongly wound and rotated ones must still answer exactly.
    Stats stats;
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        Rng rng(5000 + seed);
        const float extent = 100.0f;
        std::vector<Polygon> polygons;
        for (int i = 0; i < 30; ++i) {
            const Vec3 normal = rng.unit();
            std::vector<Vec3> v = convexVertices(rng, rng.inBox(extent), normal, rng.uniform(1.0f, extent * 0.3f),
                                                 rng.integer(60, 700));
            if (rng.chance(0.2)) std::reverse(v.begin(), v.end());
            if (rng.chance(0.3)) std::rotate(v.begin(), v.begin() + rng.integer(1, 50), v.end());
            polygons.push_back(solidPolygon(v, normal));
        }
        EXPECT_GE(Bvh::build(polygons)->stats().treePolygons, 15u);  // all but the wrongly wound, mostly
        const Scene scene = sceneOf(std::move(polygons));
        try {
            compareRandomRays(scene, rng, extent, 3000, stats);
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_GT(stats.hits, stats.rays / 10);
    EXPECT_LT(stats.hits, stats.rays * 9 / 10);
}

TEST(Bvh, MatchesLinearInBoxRooms) {
    // Axis-aligned walls and crates: flat boxes, rays along the axes and in the walls' planes.
    Stats stats;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Rng rng(1000 + seed);
        std::vector<Polygon> polygons;
        for (int i = 0; i < 60; ++i) {
            Vec3 lo(std::round(rng.uniform(-512, 512)), std::round(rng.uniform(-512, 512)), std::round(rng.uniform(-512, 512)));
            Vec3 size(std::round(rng.uniform(1, 256)), std::round(rng.uniform(1, 256)), std::round(rng.uniform(1, 64)));
            addBox(polygons, lo, lo + size);
        }
        const Scene scene = sceneOf(std::move(polygons));
        try {
            compareRandomRays(scene, rng, 512.0f, 4000, stats);
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_GT(stats.hits, stats.rays / 10);
}

TEST(Bvh, DegenerateAndNonFinitePolygons) {
    const Vec3 up(0, 0, 1);
    const std::vector<Vec3> square = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    struct Case {
        const char* name;
        Polygon polygon;
    };
    Polygon noEdges = solidPolygon(square, up);
    noEdges.edgePlanes.clear();  // hit anywhere on its plane
    Polygon halfPlane = solidPolygon(square, up);
    halfPlane.edgePlanes.resize(1);
    Polygon wedge = solidPolygon(square, up);
    wedge.edgePlanes.resize(2);
    Polygon nanNormal = solidPolygon(square, Vec3(kNaN, 0, 1));
    Polygon infCorner = solidPolygon({{0, 0, 0}, {0, kInf, 0}, {1, 1, 0}}, up);
    Polygon nanFirst = solidPolygon({{kNaN, 0, 0}, {0, 1, 0}, {1, 1, 0}}, up);
    Polygon hugeFirst = solidPolygon({{3e38f, 0, 0}, {0, 1, 0}, {1, 1, 0}}, up);
    const Case cases[] = {
        {"zero-length edge", solidPolygon({{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, up)},
        {"no corners", solidPolygon({}, up)},
        {"one corner", solidPolygon({{0.5f, 0.5f, 0}}, up)},
        {"two corners", solidPolygon({{0, 0, 0}, {1, 1, 0}}, up)},
        {"no edge planes", noEdges},
        {"one edge plane", halfPlane},
        {"two edge planes", wedge},
        {"zero normal", solidPolygon(square, Vec3(0, 0, 0))},
        {"long normal", solidPolygon(square, Vec3(0, 0, 10))},
        {"normal not a number", nanNormal},
        {"infinite corner", infCorner},
        {"first corner not a number", nanFirst},
        {"first corner near the float limit", hugeFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rng rng(7);
        // The odd polygon among ordinary ones, at several positions of the list.
        std::vector<Polygon> polygons = randomSoup(rng, 40, 2.0f);
        polygons.insert(polygons.begin() + 20, c.polygon);
        polygons.push_back(c.polygon);
        const Scene scene = sceneOf(polygons);
        Stats stats;
        try {
            compareRandomRays(scene, rng, 2.0f, 3000, stats);
            // Onto the plane far outside the corners, straight down and at a
            // grazing angle: an unbounded polygon takes these.
            const float reach = Bvh::of(scene)->stats().originLimit;
            for (int i = 0; i < 400; ++i) {
                Ray ray;
                ray.origin = Vec3(rng.uniform(-reach, reach), rng.uniform(-reach, reach), rng.uniform(0.0f, 3.0f));
                ray.direction = Vec3(0, 0, -1);
                if (i % 2) {
                    const float a = rng.uniform(0.0f, 6.283f);
                    ray.direction = normalized(Vec3(std::cos(a), std::sin(a), -rng.uniform(1e-5f, 1e-3f)));
                }
                expectSame(scene, ray, kInf, stats, "onto the plane");
            }
        } catch (const std::runtime_error&) {
        }
    }
}

TEST(Bvh, SlabTestIsClosedAndIgnoresZeroTimesInfinity) {
    const float box[6] = {0, 0, 0, 1, 1, 1};
    const float below = std::nextafter(0.0f, -1.0f);
    struct Case {
        Vec3 origin, direction;
        float maxT;
        bool hit;
        float tNear;
    } cases[] = {
        {{-1, 0.5f, 0.5f}, {1, 0, 0}, kInf, true, 1.0f},
        {{-1, 0.5f, 0.5f}, {1, 0, 0}, 1.0f, true, 1.0f},  // touching at the bound
        {{-1, 0.5f, 0.5f}, {1, 0, 0}, 0.5f, false, 0},
        {{-1, 0.5f, 0.5f}, {-1, 0, 0}, kInf, false, 0},  // pointing away
        {{0.5f, 0.5f, 0.5f}, {0, 0, -1}, kInf, true, 0.0f},  // from inside
        {{2, 0.5f, 0.5f}, {-1, 0, 0}, kInf, true, 1.0f},
        {{0, 0.5f, -1}, {0, 0, 1}, kInf, true, 1.0f},      // in the face x = 0: 0 * inf
        {{1, 0.5f, -1}, {0, 0, 1}, kInf, true, 1.0f},      // in the face x = 1
        {{1, 1, -1}, {-0.0f, -0.0f, 1}, kInf, true, 1.0f}, // along an edge, negative zeros
        {{-1, 0.5f, 0}, {1, 0, 0}, kInf, true, 1.0f},      // in the face z = 0, last axis
        {{-1, 0.5f, 1}, {1, 0, 0}, kInf, true, 1.0f},      // in the face z = 1
        {{-1, 1, 1}, {1, 0, -0.0f}, kInf, true, 1.0f},
        {{below, 0.5f, -1}, {0, 0, 1}, kInf, false, 0},    // just outside the face
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, kInf, true, 0.0f}, // no direction at all, inside
        {{0.5f, 0.5f, 2}, {0, 0, 0}, kInf, false, 0},      // no direction, outside
        {{-1, 0.5f, 0.5f}, {1, 0, 0}, -1.0f, false, 0},
    };
    int lane = 0;
    for (const Case& c : cases) {
        // The box in one lane, the other lanes empty.
        Bvh::Node node;
        for (int l = 0; l < Bvh::kWidth; ++l) {
            for (int r = 0; r < 6; ++r) node.box[r][l] = r < 3 ? kInf : -kInf;
        }
        for (int r = 0; r < 6; ++r) node.box[r][lane] = box[r];
        const Bvh::Slab slab(Ray{c.origin, c.direction});
        // All eight lanes at once (on a processor with AVX2) and in halves: the same verdicts.
        float tNear[Bvh::kWidth], tNearHalves[Bvh::kWidth];
        const unsigned mask = slab.hits(node, c.maxT, tNear);
        EXPECT_EQ(slab.hitsInHalves(node, c.maxT, tNearHalves), mask);
        EXPECT_EQ(mask, c.hit ? 1u << lane : 0u) << c.origin.x << " " << c.origin.y << " " << c.origin.z;
        if (c.hit) {
            EXPECT_EQ(tNear[lane], c.tNear);
            EXPECT_EQ(tNearHalves[lane], c.tNear);
        }
        lane = (lane + 1) % Bvh::kWidth;
    }
}

TEST(Bvh, EdgeCasesOfTheListQueries) {
    // The square from above: hit at 5 with its normal; from below: its back.
    const Vec3 up(0, 0, 1);
    const std::vector<Vec3> square = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    Scene scene = sceneOf({solidPolygon(square, up), solidPolygon(square, up)});
    ASSERT_TRUE(scene.accel);
    HitInfo hit;
    Ray down{Vec3(0.5f, 0.5f, 5), Vec3(0, 0, -1)};
    EXPECT_EQ(scene.nearestHit(down, kInf, &hit), 0);  // two identical: the lower index
    EXPECT_EQ(hit.distance, 5.0f);
    EXPECT_EQ(hit.point, Vec3(0.5f, 0.5f, 0));
    EXPECT_EQ(hit.normal, up);
    EXPECT_EQ(scene.nearestHit(down, 5.0f, &hit), 0);  // bound at exactly the distance
    EXPECT_EQ(scene.nearestHit(down, std::nextafter(5.0f, 0.0f), &hit), -1);
    EXPECT_FALSE(scene.occluded(down, 4.0f));
    EXPECT_TRUE(scene.occluded(down, 5.0f));
    EXPECT_EQ(scene.nearestHit(Ray{Vec3(0.5f, 0.5f, -5), up}, kInf, &hit), -1);
    EXPECT_EQ(scene.nearestHit(Ray{Vec3(0, 0, 5), Vec3(0, 0, -1)}, kInf, &hit), 0);  // the corner
    EXPECT_EQ(scene.nearestHit(Ray{Vec3(1.5f, 0.5f, 5), Vec3(0, 0, -1)}, kInf, &hit), -1);
    // A direction that is not a number is blocked by the first polygon the linear visit meets.
    EXPECT_TRUE(scene.occluded(Ray{Vec3(0.5f, 0.5f, 5), Vec3(kNaN, kNaN, kNaN)}, 16.0f));

    Scene empty = sceneOf({});
    HitInfo untouched{Vec3(1, 2, 3), Vec3(4, 5, 6), 7};
    EXPECT_EQ(empty.nearestHit(down, kInf, &untouched), -1);
    EXPECT_EQ(untouched.distance, 7.0f);
    EXPECT_FALSE(empty.occluded(Ray{Vec3(0, 0, 0), Vec3(kNaN, kNaN, kNaN)}, 16.0f));

    // A list that is not the one the hierarchy was built for is answered linearly.
    Scene other = scene;
    other.polygons.pop_back();
    EXPECT_EQ(other.nearestHit(down, kInf, &hit), 0);

    // A copy shares the hierarchy but not the list it refers to: it answers
    // from its own list, also once the original is gone.
    auto original = std::make_unique<Scene>(sceneOf({solidPolygon(square, up)}));
    const Scene copy = *original;
    original.reset();
    ASSERT_TRUE(copy.accel);
    EXPECT_EQ(copy.nearestHit(down, kInf, &hit), 0);
    EXPECT_EQ(hit.distance, 5.0f);
    EXPECT_TRUE(copy.occluded(down, 5.0f));
    EXPECT_FALSE(copy.occluded(down, 4.0f));
}

TEST(Bvh, BuildsATreeAndSurvivesHostileLists) {
    Rng rng(99);
    std::vector<Polygon> polygons;
    for (int i = 0; i < 1700; ++i) {
        Vec3 lo = rng.inBox(2000.0f);
        addBox(polygons, lo, lo + Vec3(rng.uniform(1, 64), rng.uniform(1, 64), rng.uniform(1, 64)));
    }
    auto bvh = Bvh::build(polygons);
    const Bvh::Stats s = bvh->stats();
    EXPECT_FALSE(s.linearOnly);
    EXPECT_EQ(s.treePolygons, polygons.size());
    EXPECT_EQ(s.alwaysTested, 0u);
    EXPECT_LT(s.depth, 40);
    EXPECT_GT(s.originLimit, 2000.0f);

    // Many polygons at one spot: the split finds nothing to separate, yet the build ends.
    std::vector<Polygon> same(5000, polygons[0]);
    EXPECT_LE(Bvh::build(same)->stats().depth, 80);

    // Corners that are not numbers or infinite never hang the build.
    std::vector<Polygon> hostile = polygons;
    for (int i = 0; i < 200; ++i) {
        Polygon& p = hostile[static_cast<size_t>(rng.integer(0, static_cast<int>(hostile.size()) - 1))];
        std::vector<Vec3> v = p.vertices;
        v[static_cast<size_t>(rng.integer(1, static_cast<int>(v.size()) - 1))].x = i % 2 ? kNaN : -kInf;
        p = solidPolygon(v, p.normal);
    }
    const Bvh::Stats hs = Bvh::build(hostile)->stats();
    EXPECT_FALSE(hs.linearOnly);
    EXPECT_GT(hs.alwaysTested, 0u);
    hostile[5] = solidPolygon({{kNaN, 0, 0}, {0, 1, 0}, {1, 1, 0}}, Vec3(0, 0, 1));
    EXPECT_TRUE(Bvh::build(hostile)->stats().linearOnly);
}

#ifdef LEVELRAY_HAVE_LOADER

// Rays of a real render: primary rays from the level's camera on a pixel grid,
// then from every hit shadow-like rays toward the lights and occlusion-like
// rays along folded hemisphere directions, against the scenes a render uses.
class BvhLevel : public ::testing::TestWithParam<const char*> {};

TEST_P(BvhLevel, MatchesLinearOnRenderRays) {
    const char* dir = std::getenv("LEVELRAY_LEVELS");
    if (!dir) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    const std::string path = std::string(dir) + "/" + GetParam();
    Scene level;
    ASSERT_TRUE(loadLevelFile(path, level).status.ok()) << path;
    fitCamerasToImage(level.cameras, 320, 240);
    // As the render makes it: the hierarchy built while the casters are copied.
    Scene casters;
    copyCasterSceneWithHierarchy(level, casters);
    EXPECT_FALSE(Bvh::of(casters)->stats().linearOnly);

    Rng rng(2024);
    Stats stats;
    std::vector<Vec3> lights;
    for (const Light& l : casters.lights.pointLights) lights.push_back(l.position);
    for (const SpotLight& l : casters.lights.spotLights) lights.push_back(l.position);
    // Shadow rays toward (points near) lights and folded hemisphere rays of
    // the ambient occlusion, from a shaded point.
    auto secondary = [&](const HitInfo& hit) {
        for (int k = 0; k < 2 && !lights.empty(); ++k) {
            const Vec3 target = lights[static_cast<size_t>(rng.integer(0, static_cast<int>(lights.size()) - 1))] +
                                rng.uniform(0.0f, 4.0f) * rng.unit();
            const Vec3 v = target - hit.point;
            const float len = length(v);
            if (!(len > 0.0f)) continue;
            expectSame(casters, Ray{hit.point, Vec3(v.x / len, v.y / len, v.z / len)}, len, stats, "shadow ray");
        }
        for (int k = 0; k < 3; ++k) {
            Vec3 d = rng.unit();
            if (d.z < 0.0f) d.z = -d.z;
            const float t = dot(hit.normal, d);
            expectSame(casters, Ray{hit.point, normalized(t * d)}, 16.0f, stats, "occlusion ray");
        }
    };
    try {
        // Primary rays of every camera on a coarse pixel grid.
        for (const Camera& camera : level.cameras) {
            Scene visible = cullScene(level, camera);
            buildAccel(visible);
            const int w = 48, h = 36;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const float ndcX = ((static_cast<float>(x) + 0.5f) / w - 0.5f) * 2.0f;
                    const float ndcY = ((static_cast<float>(y) + 0.5f) / h - 0.5f) * -2.0f;
                    const Ray primary = camera.primaryRay(ndcX, ndcY);
                    expectSame(visible, primary, camera.farDistance, stats, "primary ray");
                    HitInfo hit;
                    if (primary.intersectPolygons(camera.farDistance, visible.polygons, &hit) >= 0) secondary(hit);
                }
            }
        }
        // Rays from anywhere in the level's extent, so that a level whose
        // camera sees nothing is covered as well.
        Vec3 lo(kInf, kInf, kInf), hi(-kInf, -kInf, -kInf);
        for (const Polygon& p : casters.polygons) {
            for (const Vec3& v : p.vertices) {
                lo = Vec3(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
                hi = Vec3(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
            }
        }
        for (int i = 0; i < 600 && !casters.polygons.empty(); ++i) {
            const Ray ray{Vec3(rng.uniform(lo.x, hi.x), rng.uniform(lo.y, hi.y), rng.uniform(lo.z, hi.z)), rng.unit()};
            expectSame(casters, ray, 10000.0f, stats, "ray in the level");
            HitInfo hit;
            if (ray.intersectPolygons(10000.0f, casters.polygons, &hit) >= 0) secondary(hit);
        }
    } catch (const std::runtime_error&) {
    }
    EXPECT_GT(stats.hits, 0);
    EXPECT_GT(stats.near, 0);
}

INSTANTIATE_TEST_SUITE_P(SharedLevels, BvhLevel,
                         ::testing::Values("brick01.bsp", "pd_breakables.bsp", "pd_cutscenes.bsp", "pd_gravity.bsp",
                                           "pd_heal.bsp", "pd_ionous.bsp", "pd_keys.bsp", "pd_lava.bsp",
                                           "prefab_shadows.bsp", "prefab_trains.bsp"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

#endif

}  // namespace

}  // namespace levelray
