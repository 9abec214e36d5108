#include "models/model_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "geometry/bvh.h"
#include "geometry/rotation.h"
#include "level/palette.h"
#include "level/texture.h"
#include "models/ground.h"

namespace levelray {

namespace {

// A triangle's light in the game's scale: the level's light, its three
// channels together at most 288, times the vertex normal's shade, over 200,
// doubled as the level's faces are (a sample of 128 shows a texel as it is).
constexpr float lightChannelsCap = 288.0f;
constexpr float modelLightScale = 2.0f / 200.0f;

// Model space to the level: yaw about z, then pitch and roll. A model's
// positive pitch tilts its nose up.
Mat3 rotationOf(const Vec3& angles) {
    return rotationAboutAxis(Vec3(0, 0, 1), angles.y * degreesToRadians) *
           rotationAboutAxis(Vec3(0, 1, 0), -angles.x * degreesToRadians) *
           rotationAboutAxis(Vec3(1, 0, 0), angles.z * degreesToRadians);
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The affine texture mapping of a triangle whose corners p[i] take texture
// coordinates (s[i], t[i]); false for a triangle without area.
bool triangleMapping(const Vec3 p[3], const float s[3], const float t[3], Material& m) {
    const Vec3 e1 = p[1] - p[0], e2 = p[2] - p[0];
    const float a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2);
    const float det = a * c - b * b;
    if (!(det > 0.0f) || !std::isfinite(det)) return false;
    auto axis = [&](float d1, float d2) {
        const float alpha = (c * d1 - b * d2) / det, beta = (a * d2 - b * d1) / det;
        return alpha * e1 + beta * e2;
    };
    m.sAxis = axis(s[1] - s[0], s[2] - s[0]);
    m.sOffset = s[0] - dot(m.sAxis, p[0]);
    m.tAxis = axis(t[1] - t[0], t[2] - t[0]);
    m.tOffset = t[0] - dot(m.tAxis, p[0]);
    return finite(m.sAxis) && finite(m.tAxis) && std::isfinite(m.sOffset) && std::isfinite(m.tOffset);
}

// The sum of the faces' normals (area-weighted) at each vertex of a posed model.
std::vector<Vec3> vertexNormals(const AliasModel& m, const std::vector<Vec3>& position) {
    std::vector<Vec3> normal(position.size());
    for (const AliasModel::Triangle& t : m.triangles) {
        const Vec3& a = position[size_t(t.vertex[0])];
        const Vec3 face = cross(position[size_t(t.vertex[2])] - a, position[size_t(t.vertex[1])] - a);
        if (!finite(face)) continue;
        for (int32_t v : t.vertex) normal[size_t(v)] = normal[size_t(v)] + face;
    }
    return normal;
}

// The light of each vertex of a model turned by `turn`, standing in the
// light `level`: the game's light comes from in front of a model and above
// it, and turns with it.
std::vector<Vec3> vertexLights(const std::vector<Vec3>& normal, const Mat3& turn, const Vec3& level) {
    const Vec3 toLight = normalized(turn * Vec3(1.0f, 0.0f, 1.0f));
    std::vector<Vec3> light(normal.size());
    for (size_t v = 0; v < normal.size(); ++v) {
        const float len = length(normal[v]);
        const float d = len > 0.0f ? dot(normal[v], toLight) / len : 0.0f;
        // The shade of the game's table of normal dots: 1 across the light,
        // up to 2 facing it, down to 0.7 facing away.
        const float shade = 1.0f + (d > 0.0f ? d : 0.3f * d);
        light[v] = (shade * modelLightScale) * level;
    }
    return light;
}

// Memory of one model triangle: its polygon (record, corners, edge planes)
// and its light.
constexpr int64_t triangleBytes =
    int64_t(sizeof(Polygon)) + 32 + 3 * int64_t(sizeof(Vec3) + sizeof(EdgePlane)) + int64_t(sizeof(ModelTriangleLight));

class ModelBuilder {
public:
    ModelBuilder(Scene& scene, int64_t budget, int64_t extraPolygonBytes, double time)
        : scene_(scene), budget_(budget), extra_(extraPolygonBytes), used_(chargedSceneBytes(scene)), time_(time) {}

    // Charges `bytes`; false once they would pass the budget.
    bool charge(int64_t bytes) {
        if (bytes > budget_ - used_) return false;
        used_ += bytes;
        return true;
    }

    // The scene texture of a model's skin (or sprite frame); -1 past the budget.
    int32_t texture(const ModelFile* file, int32_t skin, bool bright, const uint8_t* indices, int32_t width,
                    int32_t height, bool seeThrough, std::shared_ptr<const SeeThroughMask>& mask) {
        const auto key = std::make_tuple(file, skin, bright);
        auto found = textures_.find(key);
        if (found != textures_.end()) {
            mask = found->second.second;
            return found->second.first;
        }
        const int64_t texels = int64_t(width) * height;
        if (!charge(int64_t(sizeof(Texture)) + 32 + texels * (seeThrough ? 6 : 5))) return -1;
        scene_.textures.push_back(paletteTexture(indices, width, height, quakePalette, bright));
        scene_.textures.back().skin = true;
        mask = seeThrough ? paletteSeeThrough(indices, width, height) : nullptr;
        const int32_t index = int32_t(scene_.textures.size() - 1);
        textures_.emplace(key, std::make_pair(index, mask));
        return index;
    }

    // The triangles of an alias model at `origin`, turned by `angles`, lit
    // by `level` (or fully bright).
    bool addAlias(const ModelFile& file, const EntityModelPlacement& p, const Vec3& origin, const Vec3& level) {
        const AliasModel& m = file.alias;
        const int32_t shown = p.spawnFrame >= 0 && time_ < monstersDropAt ? p.spawnFrame : p.frame;
        const size_t frame = shown >= 0 && size_t(shown) < m.frames.size() ? size_t(shown) : 0;
        const size_t skin = p.skin >= 0 && size_t(p.skin) < m.skins.size() ? size_t(p.skin) : 0;
        // Groups of frames and skins show the pose and image of the moment.
        const size_t pose = m.poseAt(frame, time_);
        const size_t image = m.skinImageAt(skin, time_);  // below 4
        if (!charge(int64_t(m.triangles.size()) * (triangleBytes + extra_))) return false;
        std::shared_ptr<const SeeThroughMask> mask;
        const int32_t textureIndex =
            texture(&file, int32_t(skin * 4 + image), p.fullbright, m.skinImage(skin, image), m.skinWidth,
                    m.skinHeight, (m.flags & AliasModel::seeThroughFlag) != 0, mask);
        if (textureIndex < 0) return false;

        Vec3 angles = p.angles;
        if (m.flags & AliasModel::rotateFlag) angles.y = spinningYaw(time_);  // the client spins it
        const Mat3 turn = rotationOf(angles);
        const size_t n = size_t(m.vertexCount);
        std::vector<Vec3> position(n);
        for (size_t v = 0; v < n; ++v) position[v] = origin + turn * m.position(frame, v, pose);
        const std::vector<Vec3> vertexLight =
            p.fullbright ? std::vector<Vec3>(n, Vec3(1, 1, 1)) : vertexLights(vertexNormals(m, position), turn, level);

        auto lights = lights_ ? lights_ : std::make_shared<ModelLights>();
        lights_ = lights;
        const float half = float(m.skinWidth / 2);
        for (const AliasModel::Triangle& t : m.triangles) {
            Vec3 corner[3];
            float s[3], tc[3];
            for (int k = 0; k < 3; ++k) {
                const size_t v = size_t(t.vertex[k]);
                corner[k] = position[v];
                const AliasModel::TexCoord& st = m.texCoords[v];
                // A back-facing triangle's on-seam corners take the skin's back half.
                s[k] = float(st.s) + (!t.facesFront && st.onSeam ? half : 0.0f);
                tc[k] = float(st.t);
            }
            const Vec3 face = cross(corner[2] - corner[0], corner[1] - corner[0]);
            const float len = length(face);
            if (!(len > 0.0f) || !std::isfinite(len) || !finite(corner[0]) || !finite(corner[1]) ||
                !finite(corner[2]))
                continue;
            Material material;
            material.textureIndex = textureIndex;
            if (!triangleMapping(corner, s, tc, material)) continue;
            Polygon polygon = preparePolygon({corner[0], corner[1], corner[2]}, (1.0f / len) * face, material);
            polygon.solid = true;
            polygon.seeThrough = mask;
            polygon.modelTriangle = int32_t(lights->triangles.size());
            ModelTriangleLight light;
            for (int k = 0; k < 3; ++k) {
                light.corner[k] = corner[k];
                light.light[k] = vertexLight[size_t(t.vertex[k])];
            }
            lights->triangles.push_back(light);
            scene_.polygons.push_back(std::move(polygon));
        }
        return true;
    }

    bool addSprite(const ModelFile& file, const Vec3& origin) {
        // A group shows the picture of the moment.
        const size_t k = file.sprite.pictureAt(time_);
        const SpriteModel::Picture s = file.sprite.picture(k);
        Billboard b;
        b.textureIndex = texture(&file, int32_t(k), true, s.pixels.data(), s.width, s.height, true, b.seeThrough);
        if (b.textureIndex < 0 || !charge(int64_t(sizeof(Billboard)) + triangleBytes + extra_)) return false;
        b.origin = origin;
        b.left = float(s.left);
        b.top = float(s.top);
        b.width = float(s.width);
        b.height = float(s.height);
        scene_.billboards.push_back(b);
        return true;
    }

    // The faces of a brush-model file moved to `origin`, with its own
    // textures and its own lightmaps (their samples joined to the level's).
    bool addBrush(const ModelFile& file, const Vec3& origin) {
        const Scene& b = file.brush;
        const BakedLighting* own = b.baked.get();
        const bool levelLit = scene_.baked && !scene_.baked->mono.empty();
        const bool ownLit = own && !own->mono.empty();
        int64_t bytes = chargedSceneBytes(b) + int64_t(b.polygons.size()) * extra_;
        if (levelLit && ownLit) bytes += int64_t(own->mono.size()) * 4;
        if (!charge(bytes)) return false;

        // Sample offsets of the file's lightmaps in the joined samples.
        int32_t sampleBase = 0;
        if (levelLit && ownLit) {
            if (!joined_) joined_ = std::make_shared<BakedLighting>(*scene_.baked);
            BakedLighting& j = *joined_;
            const bool colour = !j.colour.empty() || !own->colour.empty();
            // Either side in colour: both are.
            if (colour && j.colour.empty())
                for (uint8_t v : j.mono) j.colour.insert(j.colour.end(), {v, v, v});
            if (colour) {
                if (own->colour.empty())
                    for (uint8_t v : own->mono) j.colour.insert(j.colour.end(), {v, v, v});
                else
                    j.colour.insert(j.colour.end(), own->colour.begin(), own->colour.end());
            }
            if (j.mono.size() + own->mono.size() > size_t(INT32_MAX)) return false;
            sampleBase = int32_t(j.mono.size());
            j.mono.insert(j.mono.end(), own->mono.begin(), own->mono.end());
        }
        const int32_t textureBase = int32_t(scene_.textures.size());
        scene_.textures.insert(scene_.textures.end(), b.textures.begin(), b.textures.end());
        for (int32_t missing : b.missingTextures) scene_.missingTextures.push_back(missing + textureBase);
        // A file without light of its own, in a lit level, is drawn unlit.
        int32_t unlit = -1;
        if (levelLit && !ownLit) {
            auto lights = lights_ ? lights_ : std::make_shared<ModelLights>();
            lights_ = lights;
            ModelTriangleLight full;
            for (Vec3& l : full.light) l = Vec3(1, 1, 1);
            unlit = int32_t(lights->triangles.size());
            lights->triangles.push_back(full);
        }
        for (const Polygon& face : b.polygons) {
            Polygon p = face;
            for (Vec3& v : p.vertices) v = v + origin;
            for (EdgePlane& e : p.edgePlanes) e.point = e.point + origin;
            p.point = p.point + origin;
            // The same texel at the moved point.
            p.material.sOffset = p.material.sOffset - dot(origin, p.material.sAxis);
            p.material.tOffset = p.material.tOffset - dot(origin, p.material.tAxis);
            if (p.material.textureIndex >= 0) p.material.textureIndex += textureBase;
            // The lightmap's place in texture coordinates stays as it was.
            p.lightmap.offset += sampleBase;
            if (unlit >= 0) p.modelTriangle = unlit;
            // Its rows of light keys are the file's own, not the level's.
            p.lightModel = -1;
            scene_.polygons.push_back(std::move(p));
        }
        return true;
    }

    void finish() {
        if (lights_) scene_.modelLights = lights_;
        if (joined_) scene_.baked = joined_;
    }

private:
    Scene& scene_;
    int64_t budget_;
    int64_t extra_;  // per polygon, besides its record
    int64_t used_;
    double time_;
    std::map<std::tuple<const ModelFile*, int32_t, bool>, std::pair<int32_t, std::shared_ptr<const SeeThroughMask>>>
        textures_;
    std::shared_ptr<ModelLights> lights_;
    std::shared_ptr<BakedLighting> joined_;  // the level's samples and those of brush-model files
};


// A placement whose file can be drawn, where it comes to rest and the light
// it takes there.
struct Ready {
    const EntityModelPlacement* placement;
    std::shared_ptr<const ModelFile> file;
    Vec3 origin;
    Vec3 level;
};

// The placements whose file can be drawn; the missing and damaged files go
// to the report, each once.
std::vector<Ready> readyModels(const std::vector<EntityModelPlacement>& placements, const ModelFileOf& fileOf,
                               EntityModelReport& report) {
    std::set<std::string> missing, damaged;
    std::vector<Ready> ready;
    for (const EntityModelPlacement& p : placements) {
        std::shared_ptr<const ModelFile> file = fileOf(p.file);
        if (!file || file->state == ModelFile::State::missing) {
            ++report.missingEntities;
            if (missing.insert(p.file).second) report.missing.push_back(p.file);
            continue;
        }
        if (file->state == ModelFile::State::damaged) {
            if (damaged.insert(file->shown).second) report.damaged.push_back(file->shown + ": " + file->reason);
            continue;
        }
        ready.push_back({&p, std::move(file), p.origin, Vec3()});
    }
    return ready;
}

// The ready models moved where they come to rest, alias models with the
// light they take there; items that fall out of the level are counted and
// left out. Falls and light are found on the level's own faces: by a visit
// of every face for a few entities, else through a hierarchy over them that
// is dropped before the models join the list.
std::vector<Ready> standModels(Scene& scene, std::vector<Ready> ready, EntityModelReport& report, double time) {
    const std::shared_ptr<const RayAccel> before = scene.accel;
    constexpr double linearTests = 2.0e7;
    if (double(ready.size()) * double(scene.polygons.size()) > linearTests)
        scene.accel = Bvh::build(scene.polygons);
    else
        scene.accel = nullptr;
    std::vector<Ready> standing;
    for (Ready& r : ready) {
        using Drop = EntityModelPlacement::Drop;
        const Drop drop = r.placement->drop;
        // Before its first think an entity stands at its map origin.
        const bool settled = drop == Drop::box || (drop == Drop::item && time >= itemsDropAt) ||
                             (drop == Drop::monster && time >= monstersDropAt);
        if (drop != Drop::none && settled) {
            const float raise = drop == Drop::item ? 6.0f : drop == Drop::box ? 2.0f : 1.0f;
            const float lift = r.placement->boxBelow;
            Vec3 o = r.origin + Vec3(0, 0, raise);
            if (dropToFloor(scene, o, lift)) {
                r.origin = o;
            } else if (drop == Drop::monster) {
                r.origin = r.origin + Vec3(0, 0, raise);  // stands where it was raised
            } else {
                ++report.fellOut;  // the game removes an item that falls out of the level
                continue;
            }
        }
        if (!r.placement->fullbright && r.file->state == ModelFile::State::alias) {
            Vec3 level = lightLevelBelow(scene, r.origin);
            const float sum = level.x + level.y + level.z;
            if (sum > lightChannelsCap) level = (lightChannelsCap / sum) * level;
            r.level = level;
        }
        standing.push_back(std::move(r));
    }
    scene.accel = before;
    return standing;
}

// Adds the standing models in order until one would pass the budget.
void buildModels(Scene& scene, const std::vector<Ready>& standing, int64_t memoryBytes, int64_t extraPolygonBytes,
                 EntityModelReport& report, double time) {
    ModelBuilder builder(scene, memoryBytes, extraPolygonBytes, time);
    // Room for every triangle at once: growing the list moves the level's polygons each time.
    size_t triangles = 0;
    for (const Ready& r : standing)
        triangles += r.file->state == ModelFile::State::alias ? r.file->alias.triangles.size() : 0;
    if (double(triangles) * double(triangleBytes + extraPolygonBytes) < double(memoryBytes)) scene.polygons.reserve(scene.polygons.size() + triangles);
    for (const Ready& r : standing) {
        const ModelFile::State state = r.file->state;
        const bool added = state == ModelFile::State::alias   ? builder.addAlias(*r.file, *r.placement, r.origin, r.level)
                           : state == ModelFile::State::brush ? builder.addBrush(*r.file, r.origin)
                                                              : builder.addSprite(*r.file, r.origin);
        if (!added) {
            report.pastBudget = true;
            break;
        }
        ++report.drawn;
    }
    builder.finish();
}

}  // namespace

float spinningYaw(double time) {
    const double steps = std::floor(std::fmod(std::max(time, 0.0) * 100.0, 360.0) * (65536.0 / 360.0));
    return float((360.0 / 65536.0) * double(int64_t(steps) & 65535));
}

EntityModelReport addEntityModels(Scene& scene, const std::vector<EntityModelPlacement>& placements,
                                  const ModelFileOf& fileOf, const ModelBudget& budget, double time) {
    EntityModelReport report;
    std::vector<Ready> ready = readyModels(placements, fileOf, report);
    if (ready.empty()) return report;
    buildModels(scene, standModels(scene, std::move(ready), report, time), budget.memoryBytes,
                budget.extraPolygonBytes, report, time);
    return report;
}

}  // namespace levelray
