#include "models/entity_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "geometry/bvh.h"
#include "geometry/rotation.h"
#include "level/entities.h"
#include "models/entity_table.h"
#include "level/loader.h"
#include "level/palette.h"
#include "level/texture.h"
#include "level/world_fog.h"
#include "util/ascii.h"

namespace levelray {

namespace {

// How far below a point the game looks for the face whose light a model takes.
constexpr float lightReach = 8192.0f;
// How far the game lets a falling entity drop.
constexpr float dropReach = 256.0f;
// A triangle's light in the game's scale: the level's light, its three
// channels together at most 288, times the vertex normal's shade, over 200,
// doubled as the level's faces are (a sample of 128 shows a texel as it is).
constexpr float lightChannelsCap = 288.0f;
constexpr float modelLightScale = 2.0f / 200.0f;

// The classes whose model progs_dump's "mdl_body" key replaces.
bool takesBodyKey(const std::string& c) {
    static const std::set<std::string> items = {
        "item_health",  "item_health_vial", "item_armor1",       "item_armor2", "item_armorInv",
        "item_armor_shard", "item_shells",  "item_spikes",       "item_rockets", "item_cells",
        "item_key1",    "item_key2",        "item_backpack",     "light_torch_small_walltorch",
        "misc_teleporttrain", "item_artifact_envirosuit", "item_artifact_invisibility",
        "item_artifact_invulnerability", "item_artifact_super_damage"};
    return util::startsWith(c, "monster_") || items.count(c) > 0;
}

bool isArmor(const std::string& c) { return c == "item_armor1" || c == "item_armor2" || c == "item_armorInv"; }

bool isItem(const std::string& c) { return util::startsWith(c, "item_") || util::startsWith(c, "weapon_"); }

// Walking monsters fall to the floor when they start; flying and swimming
// ones, Shub-Niggurath and progs_dump's dead bodies stay where they stand.
bool walks(const std::string& c) {
    return util::startsWith(c, "monster_") && !util::startsWith(c, "monster_dead_") && c != "monster_wizard" &&
           c != "monster_fish" && c != "monster_oldone" && c != "monster_oldone2";
}

// Hidden until something triggers them, so not there when the level loads.
bool hiddenAtStart(const std::string& c, int32_t spawnflags) {
    if (c == "monster_boss" || c == "monster_boss2") return true;
    if (util::startsWith(c, "monster_") && (spawnflags & 8)) return true;  // progs_dump: spawned by a trigger
    if (isItem(c) && (spawnflags & 64)) return true;
    return false;
}

// progs_dump: the worldspawn key that names the model of an item class in
// place of the game's, or nullptr.
const char* worldItemModelKey(const std::string& c, int32_t spawnflags) {
    const bool large = (spawnflags & 1) != 0;
    if (c == "item_health") return (spawnflags & 1) ? "h_15_mdl" : (spawnflags & 2) ? "h_mega_mdl" : "h_25_mdl";
    if (c == "item_health_vial") return "h_vial_mdl";
    if (c == "item_armor_shard") return "a_shr_mdl";
    if (c == "item_armor1") return "a_grn_mdl";
    if (c == "item_armor2") return "a_ylw_mdl";
    if (c == "item_armorInv") return "a_red_mdl";
    if (c == "item_shells") return large ? "s_lg_mdl" : "s_sm_mdl";
    if (c == "item_spikes") return large ? "n_lg_mdl" : "n_sm_mdl";
    if (c == "item_rockets") return large ? "r_lg_mdl" : "r_sm_mdl";
    if (c == "item_cells") return large ? "c_lg_mdl" : "c_sm_mdl";
    return nullptr;
}

// The first frame of the walk of a monster that starts on a patrol (its
// target a path_corner); -1 for the others.
int32_t patrolFrame(const std::string& c) {
    static const std::map<std::string, int32_t> walks = {
        {"monster_army", 90},      {"monster_demon1", 13},   {"monster_dog", 78},      {"monster_enforcer", 7},
        {"monster_fish", 39},      {"monster_hell_knight", 9}, {"monster_knight", 53}, {"monster_ogre", 9},
        {"monster_shalrath", 24},  {"monster_shambler", 17}, {"monster_tarbaby", 0},   {"monster_wizard", 0},
        {"monster_zombie", 15}};
    auto found = walks.find(c);
    return found == walks.end() ? -1 : found->second;
}

// Model space to the level: yaw about z, then pitch and roll. A model's
// positive pitch tilts its nose up.
Mat3 rotationOf(const Vec3& angles) {
    return rotationAboutAxis(Vec3(0, 0, 1), angles.y * degreesToRadians) *
           rotationAboutAxis(Vec3(0, 1, 0), -angles.x * degreesToRadians) *
           rotationAboutAxis(Vec3(1, 0, 0), angles.z * degreesToRadians);
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The nearest face of `wanted` kind that a ray from `origin` straight down
// meets within `reach`, passing through the others; -1 when none.
template <typename Wanted>
int firstFaceBelow(const Scene& scene, const Vec3& origin, float reach, Wanted wanted, HitInfo& hit) {
    Ray ray;
    ray.origin = origin;
    ray.direction = Vec3(0, 0, -1);
    float travelled = 0.0f;
    // Each step passes one unwanted face; a level cannot stack many under one point.
    for (int pass = 0; pass < 256; ++pass) {
        const int index = scene.nearestHit(ray, reach - travelled, &hit);
        if (index < 0) return -1;
        if (wanted(scene.polygons[size_t(index)])) {
            hit.distance += travelled;
            return index;
        }
        // On past this face: a little below its plane.
        travelled += hit.distance + 0.01f;
        ray.origin = Vec3(origin.x, origin.y, origin.z - travelled);
        if (!(travelled < reach)) return -1;
    }
    return -1;
}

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

// Memory of one model triangle: its polygon (record, corners, edge planes)
// and its light.
constexpr int64_t triangleBytes =
    int64_t(sizeof(Polygon)) + 32 + 3 * int64_t(sizeof(Vec3) + sizeof(EdgePlane)) + int64_t(sizeof(ModelTriangleLight));

int64_t sceneBytes(const Scene& scene) {
    int64_t bytes = 0;
    for (const Polygon& p : scene.polygons)
        bytes += int64_t(sizeof(Polygon)) + 32 + int64_t(p.vertices.size()) * int64_t(sizeof(Vec3) + sizeof(EdgePlane));
    for (const Texture& t : scene.textures) bytes += int64_t(sizeof(Texture)) + 32 + int64_t(t.pixels.size() + t.fullbright.size());
    return bytes;
}

}  // namespace

std::vector<EntityModelPlacement> placeEntityModels(const std::vector<Entity>& entities) {
    std::vector<EntityModelPlacement> placed;
    const EntityModelTable& table = entityModelTable();
    const EntityIndex index(entities);
    const Entity* worldspawn = index.worldspawn();
    EntityFacts world;
    if (worldspawn) {
        world.worldtype = worldspawn->keys().integer("worldtype", 0);
        world.worldStyle = worldspawn->keys().integer("style", 0) != 0;
    }
    std::set<std::string> pathCorners;
    for (const Entity& entity : entities) {
        if (entity.get(EntityKey::classname).value == "path_corner" && entity.has(EntityKey::targetname))
            pathCorners.insert(entity.get(EntityKey::targetname).value);
    }
    for (const Entity& entity : entities) {
        const std::string& classname = entity.get(EntityKey::classname).value;
        const EntityKeys keys = entity.keys();
        EntityFacts facts = world;
        facts.spawnflags = keys.integer("spawnflags", 0);
        // Not on normal skill.
        if (facts.spawnflags & 512) continue;
        if (hiddenAtStart(classname, facts.spawnflags)) continue;
        const EntityModelRow* row = findEntityModelRow(table, classname, facts);
        if (!row) continue;

        EntityModelPlacement p;
        p.classname = classname;
        p.file = row->model;
        if (row->modelKey) p.file = keys.text(row->model);
        if (const char* key = worldItemModelKey(classname, facts.spawnflags)) {
            if (worldspawn && !worldspawn->keys().text(key).empty()) p.file = worldspawn->keys().text(key);
        }
        if (takesBodyKey(classname) && !keys.text("mdl_body").empty()) p.file = keys.text("mdl_body");
        if (p.file.empty()) continue;

        p.frame = row->frame;
        if (!row->frameKey.empty()) {
            p.frame = keys.integer(row->frameKey, 0);
            // misc_model: frame 0 means its first_frame.
            if (p.frame == 0 && row->frameKey == "frame") p.frame = keys.integer("first_frame", 0);
        } else if (keys.has("frame") && !util::startsWith(classname, "monster_") &&
                   classname != "light_flame_large_yellow") {
            p.frame = keys.integer("frame", 0);
        }
        p.skin = row->skinKey.empty() ? row->skin : keys.integer(row->skinKey, 0);
        if (row->skinKey.empty() && keys.has("skin")) {
            const int32_t skin = keys.integer("skin", 0);
            if (!isArmor(classname) || skin != 0) p.skin = skin;
        }

        p.origin = entity.get(EntityKey::origin).vector;
        Vec3 angles;
        if (keys.vector("angles", angles))
            p.angles = angles;
        else
            p.angles = Vec3(0.0f, entity.get(EntityKey::angle).number, 0.0f);
        if (classname == "misc_teleporttrain") {
            const std::string& target = entity.get(EntityKey::target).value;
            const Vec3* found = index.target(target);
            if (!target.empty() && found) p.origin = *found + Vec3(16, 16, 16);
        }
        p.fullbright = row->fullbright || p.file == "progs/flame.mdl" || p.file == "progs/flame2.mdl";
        // A monster on patrol has begun its walk by the time the level is seen.
        if (const int32_t walk = patrolFrame(classname); walk >= 0 && row->condition.empty()) {
            const std::string& target = entity.get(EntityKey::target).value;
            if (!target.empty() && pathCorners.count(target)) p.frame = walk;
        }
        // progs_dump: suspended items (128) and those told not to drop (8388608) hang where they are.
        if (isItem(classname) && !(facts.spawnflags & (128 | 8388608)))
            p.drop = EntityModelPlacement::Drop::item;
        else if (classname == "misc_explobox" || classname == "misc_explobox2")
            p.drop = EntityModelPlacement::Drop::box;
        else if (walks(classname))
            p.drop = EntityModelPlacement::Drop::monster;
        placed.push_back(std::move(p));
    }
    return placed;
}

bool dropToFloor(const Scene& scene, Vec3& origin, float lift) {
    HitInfo hit;
    const int index = firstFaceBelow(scene, origin, lift + dropReach, [](const Polygon& p) { return p.solid; }, hit);
    if (index < 0 || hit.distance < lift) return false;
    origin.z = origin.z - (hit.distance - lift);
    return true;
}

Vec3 lightLevelBelow(const Scene& scene, const Vec3& point) {
    if (!scene.baked || scene.baked->mono.empty()) return Vec3(255, 255, 255);
    const BakedLighting& lighting = *scene.baked;
    HitInfo hit;
    // Liquids and sky carry no lightmap: the look goes on through them.
    const int index = firstFaceBelow(
        scene, point, lightReach, [](const Polygon& p) { return p.solid && !p.material.sky; }, hit);
    if (index < 0) return Vec3();
    const Polygon& face = scene.polygons[size_t(index)];
    if (!face.lightmap.present()) return Vec3();
    const std::pair<float, float> uv = face.material.textureCoordinates(hit.point);
    return lightmapLevel(lighting, face.lightmap, uv.first, uv.second);
}

const GameFiles& ModelLibrary::gameFiles(const std::string& game) {
    std::unique_ptr<GameFiles>& files = games_[game];
    if (!files) files = std::make_unique<GameFiles>(game);
    return *files;
}

std::shared_ptr<const ModelFile> ModelLibrary::get(const std::string& game, const std::string& name) {
    const auto key = std::make_pair(game, name);
    auto known = files_.find(key);
    if (known != files_.end()) return known->second;
    auto file = std::make_shared<ModelFile>();
    file->shown = name;
    auto damaged = [&](std::string reason) {
        file->state = ModelFile::State::damaged;
        file->reason = std::move(reason);
    };
    const GameFiles::Found found = gameFiles(game).find(name);
    std::vector<uint8_t> bytes;
    if (found.status.code == Status::Code::notFound) {
        file->state = ModelFile::State::missing;
    } else if (!found.status.ok()) {
        file->shown = found.file.shown;
        damaged(found.status.message);
    } else if (file->shown = found.file.shown, found.bytes->size() > budget_ - used_) {
        damaged("its " + std::to_string(found.bytes->size()) +
                " bytes take the models past their memory budget of " + std::to_string(budget_) + " bytes");
    } else if (!readAllBytes(*found.bytes, bytes)) {
        damaged("cannot be read");
    } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bsp") == 0) {
        SceneLimits limits;
        limits.memoryBytes = budget_ - used_;
        const Status built = buildScene(bytes.data(), bytes.size(), file->brush, limits);
        if (built.ok())
            file->state = ModelFile::State::brush;
        else
            damaged(built.message);
    } else if (bytes.size() >= 4 && std::memcmp(bytes.data(), "IDSP", 4) == 0) {
        std::string reason = readSpriteModel(bytes.data(), bytes.size(), file->sprite);
        if (reason.empty())
            file->state = ModelFile::State::sprite;
        else
            damaged(std::move(reason));
    } else {
        std::string reason = readAliasModel(bytes.data(), bytes.size(), file->alias);
        if (reason.empty())
            file->state = ModelFile::State::alias;
        else
            damaged(std::move(reason));
    }
    if (file->state == ModelFile::State::brush) {
        file->bytes = sceneBytes(file->brush);
        if (file->brush.baked) file->bytes += int64_t(file->brush.baked->mono.size() + file->brush.baked->colour.size());
        used_ += file->bytes;
    } else if (file->state == ModelFile::State::alias || file->state == ModelFile::State::sprite) {
        file->bytes = int64_t(bytes.size());
        used_ += file->bytes;
    }
    files_.emplace(key, file);
    return file;
}

namespace {

class ModelBuilder {
public:
    ModelBuilder(Scene& scene, int64_t budget) : scene_(scene), budget_(budget), used_(sceneBytes(scene)) {}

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
        mask = seeThrough ? paletteSeeThrough(indices, width, height) : nullptr;
        const int32_t index = int32_t(scene_.textures.size() - 1);
        textures_.emplace(key, std::make_pair(index, mask));
        return index;
    }

    // The triangles of an alias model at `origin`, turned by `angles`, lit
    // by `level` (or fully bright).
    bool addAlias(const ModelFile& file, const EntityModelPlacement& p, const Vec3& origin, const Vec3& level) {
        const AliasModel& m = file.alias;
        const size_t frame = p.frame >= 0 && size_t(p.frame) < m.frames.size() ? size_t(p.frame) : 0;
        const size_t skin = p.skin >= 0 && size_t(p.skin) < m.skins.size() ? size_t(p.skin) : 0;
        if (!charge(int64_t(m.triangles.size()) * triangleBytes)) return false;
        std::shared_ptr<const SeeThroughMask> mask;
        const int32_t textureIndex =
            texture(&file, int32_t(skin), p.fullbright, m.skins[skin].data(), m.skinWidth, m.skinHeight,
                    (m.flags & AliasModel::seeThroughFlag) != 0, mask);
        if (textureIndex < 0) return false;

        Vec3 angles = p.angles;
        if (m.flags & AliasModel::rotateFlag) angles.y = 0.0f;  // the client spins it: at time 0, yaw 0
        const Mat3 turn = rotationOf(angles);
        // Vertex normals: the sum of the faces' normals (area-weighted) at each vertex.
        const size_t n = size_t(m.vertexCount);
        std::vector<Vec3> position(n), normal(n);
        for (size_t v = 0; v < n; ++v) position[v] = origin + turn * m.position(frame, v);
        for (const AliasModel::Triangle& t : m.triangles) {
            const Vec3& a = position[size_t(t.vertex[0])];
            const Vec3 face = cross(position[size_t(t.vertex[2])] - a, position[size_t(t.vertex[1])] - a);
            if (!finite(face)) continue;
            for (int32_t v : t.vertex) normal[size_t(v)] = normal[size_t(v)] + face;
        }
        // The game's light comes from in front of a model and above it, and
        // turns with it.
        const Vec3 toLight = normalized(turn * Vec3(1.0f, 0.0f, 1.0f));
        std::vector<Vec3> vertexLight(n, Vec3(1, 1, 1));
        if (!p.fullbright) {
            for (size_t v = 0; v < n; ++v) {
                const float len = length(normal[v]);
                const float d = len > 0.0f ? dot(normal[v], toLight) / len : 0.0f;
                // The shade of the game's table of normal dots: 1 across the
                // light, up to 2 facing it, down to 0.7 facing away.
                const float shade = 1.0f + (d > 0.0f ? d : 0.3f * d);
                vertexLight[v] = (shade * modelLightScale) * level;
            }
        }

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
        const SpriteModel& s = file.sprite;
        Billboard b;
        b.textureIndex = texture(&file, 0, true, s.pixels.data(), s.width, s.height, true, b.seeThrough);
        if (b.textureIndex < 0 || !charge(int64_t(sizeof(Billboard)) + triangleBytes)) return false;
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
        int64_t bytes = sceneBytes(b);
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
    int64_t used_;
    std::map<std::tuple<const ModelFile*, int32_t, bool>, std::pair<int32_t, std::shared_ptr<const SeeThroughMask>>>
        textures_;
    std::shared_ptr<ModelLights> lights_;
    std::shared_ptr<BakedLighting> joined_;  // the level's samples and those of brush-model files
};

}  // namespace

EntityModelReport addEntityModels(Scene& scene, const std::vector<EntityModelPlacement>& placements,
                                  const std::function<std::shared_ptr<const ModelFile>(const std::string&)>& fileOf,
                                  int64_t memoryBytes) {
    EntityModelReport report;
    std::set<std::string> missing, damaged;
    struct Ready {
        const EntityModelPlacement* placement;
        std::shared_ptr<const ModelFile> file;
        Vec3 origin;
        Vec3 level;
    };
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
    if (ready.empty()) return report;

    // Falls and light are found on the level's own faces: by a visit of
    // every face for a few entities, else through a hierarchy over them
    // that is dropped before the models join the list.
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
        if (drop != Drop::none) {
            const float raise = drop == Drop::item ? 6.0f : drop == Drop::box ? 2.0f : 1.0f;
            const float lift = drop == Drop::monster ? 24.0f : 0.0f;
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

    ModelBuilder builder(scene, memoryBytes);
    // Room for every triangle at once: growing the list moves the level's polygons each time.
    size_t triangles = 0;
    for (const Ready& r : standing)
        triangles += r.file->state == ModelFile::State::alias ? r.file->alias.triangles.size() : 0;
    if (double(triangles) * double(triangleBytes) < double(memoryBytes)) scene.polygons.reserve(scene.polygons.size() + triangles);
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
    return report;
}

}  // namespace levelray
