#include "level/loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "util/ascii.h"
#include "util/printable.h"
#include "util/threads.h"
#include "geometry/polygon.h"
#include "level/bsp.h"
#include "level/compiler_lights.h"
#include "level/entities.h"
#include "level/light_lumps.h"
#include "level/palette.h"
#include "files/file_source.h"
#include "level/texture.h"
#include "level/viewpoints.h"
#include "level/entity_lights.h"
#include "level/visibility.h"
#include "level/world_fog.h"

namespace levelray {

namespace {

// Memory of one prepared polygon of n corners: its record and its two
// per-corner lists, each with an allocation's bookkeeping.
int64_t polygonBytes(int64_t corners) {
    constexpr int64_t allocation = 16;
    return int64_t(sizeof(Polygon)) + 2 * allocation + corners * int64_t(sizeof(Vec3) + sizeof(EdgePlane));
}

// Memory of one decoded texture of n texels: its record, four colour bytes
// and a fullbright byte a texel, and the two allocations.
int64_t textureBytes(int64_t texels) {
    constexpr int64_t allocation = 16;
    return int64_t(sizeof(Texture) + sizeof(std::string)) + 2 * allocation + texels * 5;
}

// Largest texture width whose row stride (4 bytes a texel) fits an int32.
constexpr int32_t maxTextureWidth = std::numeric_limits<int32_t>::max() / 4;

// Lump offsets are signed 32-bit: files of 2 GiB or more are refused.
constexpr int64_t maxFileSize = 0x7fffffff;

struct TextureName {
    bool present = false;
    std::string text;  // empty when not present

    bool equalsIgnoringCase(const char* word) const { return present && util::sameIgnoringCase(text, word); }
};

// A face's texture and its mapping, as its texinfo gives them.
Material materialFromTexInfo(const BspTexInfo& texInfo) {
    Material material;
    material.textureIndex = texInfo.mipTexIndex;
    material.sAxis = Vec3(texInfo.s[0], texInfo.s[1], texInfo.s[2]);
    material.sOffset = texInfo.s[3];
    material.tAxis = Vec3(texInfo.t[0], texInfo.t[1], texInfo.t[2]);
    material.tOffset = texInfo.t[3];
    material.tint = Vec3(0, 0, 0);
    return material;
}

std::string range(int64_t first, int64_t count) {
    return std::to_string(first) + ".." + std::to_string(first + count - 1);
}

// A brush entity draws model n of this file for a "model" value of "*n"
// with n of 1 or more; 0 when the value names none. "*0" and the name of a
// model file ("maps/b_batt1.bsp", the ammo boxes) are no brush model: taken
// as model 0 they would repeat the whole world.
int32_t brushModelNumber(const Entity& entity) {
    const KeyValue& model = entity.get(EntityKey::model);
    if (model.value.empty() || model.value[0] != '*' || model.integer < 1) return 0;
    return model.integer;
}

class SceneBuilder {
public:
    SceneBuilder(const ByteSource& file, const SceneLimits& limits, std::string& error,
                 std::vector<LoadNote>& notes)
        : lumps_(file), limits_(limits), error_(error), notes_(notes), file_(file), length_(size_t(file.size())) {}

    bool build(Scene& scene);
    // After build: whether the level has an intermission camera or a player start.
    bool hasViewpoint() const { return hasViewpoint_; }
    // Where build leaves the level's entities, when set.
    std::vector<Entity>* entitiesOut_ = nullptr;

private:
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    // Adds bytes to the scene's memory; false with a message naming `what`
    // once that passes the budget.
    bool charge(int64_t bytes, const std::string& what) {
        memoryUsed_ += bytes;
        if (memoryUsed_ <= limits_.memoryBytes) return true;
        return fail(what + " take the scene past its memory budget of " + std::to_string(limits_.memoryBytes) +
                    " bytes");
    }
    // The entity records, charged against the budget before they are made.
    bool readEntities(std::vector<Entity>& entities);
    // The worldspawn's ambient light and fog, and the lights of the light
    // entities: a targeted light is a spotlight aimed at its target.
    void addEntityLights(const std::vector<Entity>& entities, const EntityIndex& index, Scene& scene);
    // Where the level's cameras stand: its intermission cameras, else its
    // player start (or the zero spot); notes whether it has either.
    std::vector<CameraSpot> cameraSpots(const std::vector<Entity>& entities);
    // The models the level draws: those its brush entities name, the world
    // last; with the look of each (the bits of ModelLook) and each one's
    // row in `modelLights` (-1: no light keys of its own).
    static std::vector<int32_t> drawnModels(const std::vector<Entity>& entities, std::vector<char>& looks,
                                            std::vector<int32_t>& lightRows, std::vector<ModelLight>& modelLights);
    bool readTextures();
    // The lights as the level's compiler reads them, with the leaf
    // visibility and the brush entities' own light keys.
    bool readCompilerLights(const std::vector<Entity>& entities, std::vector<ModelLight> modelLights, Scene& scene);
    // The faces the models draw, each once, the world's first (`worldFaces`
    // of them): their polygons counted and charged, their corners checked
    // against the surfedges.
    bool listFaces(const std::vector<int32_t>& models, std::vector<int64_t>& faces, size_t& worldFaces,
                   std::vector<uint32_t>& entries);
    // Points each polygon at the first entry of its texture's record, then
    // charges and decodes the records that polygons use, once each (none
    // when no picture is made).
    bool useTextures(Scene& scene);
    // The animated textures among those `used` marks (per entry), every
    // frame's entry.
    std::vector<TextureAnimation> animations(const std::vector<char>& used) const;
    bool readLighting(const std::vector<Entity>& entities);
    // The first `wanted` bytes of a lump outside the standard ones (all of
    // it when it is shorter): false, with a note, when it does not lie
    // inside the file or cannot be read.
    bool extraLump(const BspxLump& lump, const char* what, int64_t wanted, std::vector<uint8_t>& bytes);
    // The model's record, its face range checked against the faces lump.
    bool readModel(int32_t modelIndex, BspModel& model);
    bool countModel(int32_t modelIndex, size_t& polygons);
    // Marks the model's faces not marked yet as drawn by entry `entry` of
    // the model list.
    bool markModelFaces(int32_t modelIndex, uint32_t entry, std::vector<uint32_t>& owner);
    // Appends the faces of the model that entry `entry` draws and that can
    // make a polygon (three corners or more); countModel has checked and
    // charged them.
    bool modelFaces(int32_t modelIndex, uint32_t entry, const std::vector<uint32_t>& owner,
                    std::vector<int64_t>& faces);
    // The polygons of `faces`, in their order, made in pieces side by side.
    // Also sets the scene's world box from the polygons of the first
    // `worldFaces` faces.
    bool addFaces(Scene& scene, const std::vector<int64_t>& faces, size_t worldFaces,
                  const std::vector<uint32_t>& entries, const std::vector<char>& looks,
                  const std::vector<int32_t>& lightRows);
    // The polygon of one face; kept false for a face that draws nothing, and
    // false with `error` set for a damaged one. Only reads the builder.
    bool facePolygon(int64_t faceIndex, std::vector<Vec3>& corners, Polygon& polygon, bool& kept,
                     std::string& error) const;

    LevelLumps lumps_;
    const SceneLimits& limits_;
    std::string& error_;
    std::vector<LoadNote>& notes_;
    const ByteSource& file_;
    size_t length_;
    std::shared_ptr<BakedLighting> baked_ = std::make_shared<BakedLighting>();
    std::vector<uint8_t> luxelShifts_;  // per face; empty: 16 texels a luxel
    std::vector<TextureName> textureNames_;
    std::vector<std::shared_ptr<const SeeThroughMask>> seeThrough_;  // per texture; null for all but fences
    // Per directory entry: its record in the file (null: the placeholder),
    // the texels it holds, and the first entry of the same record.
    std::vector<const uint8_t*> textureRecords_;
    std::vector<int64_t> recordTexels_;
    std::vector<int32_t> textureEntry_;
    int64_t memoryUsed_ = 0;
    int64_t facesWalked_ = 0;
    bool hasViewpoint_ = false;
};

// One step per lump, in the order the budgets and the messages of a damaged
// file depend on: the entities, the textures, the light, the compiler's
// lights and the visibility, the models and their faces.
bool SceneBuilder::build(Scene& scene) {
    if (!lumps_.error.empty()) return fail(lumps_.error);
    std::vector<Entity> entities;
    if (!readEntities(entities)) return false;
    const EntityIndex index(entities);
    addEntityLights(entities, index, scene);
    const std::vector<CameraSpot> spots = cameraSpots(entities);
    if (!readTextures()) return false;
    if (!readLighting(entities)) return false;
    std::vector<char> looks;
    std::vector<int32_t> lightRows;
    std::vector<ModelLight> modelLights;
    const std::vector<int32_t> models = drawnModels(entities, looks, lightRows, modelLights);
    if (!readCompilerLights(entities, std::move(modelLights), scene)) return false;
    std::vector<int64_t> faces;
    std::vector<uint32_t> entries;
    size_t worldFaces = 0;
    if (!listFaces(models, faces, worldFaces, entries)) return false;
    if (!addFaces(scene, faces, worldFaces, entries, looks, lightRows)) return false;
    if (!useTextures(scene)) return false;

    scene.cameras.resize(spots.size());
    for (size_t i = 0; i < spots.size(); ++i) scene.cameras[i] = cameraAtSpot(spots[i]);
    scene.baked = std::move(baked_);
    if (entitiesOut_) *entitiesOut_ = std::move(entities);
    return true;
}

bool SceneBuilder::readEntities(std::vector<Entity>& entities) {
    // The records' texts are copies of the entity text, hence its length.
    const EntityCounts counts = countEntities(lumps_.entityText, lumps_.entityLength);
    const int64_t entityBytes = int64_t(counts.entities) * int64_t(sizeof(Entity)) +
                                int64_t(counts.pairs) * int64_t(sizeof(KeyValue)) + int64_t(lumps_.entityLength);
    if (!charge(entityBytes, "entity text of " + std::to_string(lumps_.entityLength) + " bytes holds " +
                                 std::to_string(counts.entities) + " entities and " + std::to_string(counts.pairs) +
                                 " key lines, whose records"))
        return false;
    entities = parseEntities(lumps_.entityText, lumps_.entityLength);
    return true;
}

void SceneBuilder::addEntityLights(const std::vector<Entity>& entities, const EntityIndex& index, Scene& scene) {
    if (const Entity* world = index.worldspawn()) {
        scene.lights.ambient = world->has(EntityKey::light) ? world->get(EntityKey::light).number / 255.0f : 0.0f;
        scene.fog = fogOfWorld(*world);
    }
    std::vector<const Entity*> targeted;
    for (const Entity& entity : entities) {
        if (EntityClass(entity.entityClass) != EntityClass::light) continue;
        if (entity.has(EntityKey::target))
            targeted.push_back(&entity);
        else
            scene.lights.pointLights.push_back(pointLightFromEntity(entity));
    }
    for (size_t i = targeted.size(); i-- > 0;) {
        const Entity& entity = *targeted[i];
        const Vec3* target = index.target(entity.get(EntityKey::target).value);
        // A target at the light's own position gives no direction to aim at:
        // such a light shines all round like an untargeted one.
        if (target && *target != entity.get(EntityKey::origin).vector)
            scene.lights.spotLights.push_back(spotLightFromEntity(entity, *target));
        else
            scene.lights.pointLights.push_back(pointLightFromEntity(entity));
    }
}

std::vector<CameraSpot> SceneBuilder::cameraSpots(const std::vector<Entity>& entities) {
    std::vector<CameraSpot> spots;
    CameraSpot playerStart;
    for (const Entity& entity : entities) {
        if (EntityClass(entity.entityClass) == EntityClass::playerStart) {
            playerStart = spotFromPlayerStart(entity);
            hasViewpoint_ = true;
        } else if (EntityClass(entity.entityClass) == EntityClass::intermission) {
            spots.push_back(spotFromIntermission(entity));
            hasViewpoint_ = true;
        }
    }
    if (spots.empty()) spots.push_back(playerStart);
    return spots;
}

namespace {

// The light compiler casts shadows from the world, from func_detail and
// func_group (world brushes to it, unless `_shadow -1`), and from other
// brush entities only with `_shadow 1`, `_shadowself`, `_shadowworldonly`
// or `_switchableshadow` (each taken as casting on everything).
bool compilerCastsShadow(const Entity& entity) {
    const EntityKeys keys = entity.keys(KeyNames::folded);
    const int32_t shadow = keys.integer("shadow", 0);
    const std::string& classname = entity.get(EntityKey::classname).value;
    if (classname == "func_detail" || classname == "func_group") return shadow != -1;
    return shadow > 0 || keys.integer("shadowself", 0) != 0 || keys.integer("shadowworldonly", 0) != 0 ||
           keys.integer("switchableshadow", 0) != 0;
}

// What a drawn model's faces are, in bits.
enum ModelLook : char { castsShadow = 1, otherSequence = 2 };

}  // namespace

std::vector<int32_t> SceneBuilder::drawnModels(const std::vector<Entity>& entities, std::vector<char>& looks,
                                               std::vector<int32_t>& lightRows, std::vector<ModelLight>& modelLights) {
    std::vector<int32_t> models;
    looks.clear();
    lightRows.clear();
    modelLights.clear();
    for (const Entity& entity : entities) {
        if (entity.isBrushEntity() && brushModelNumber(entity) > 0) {
            models.push_back(brushModelNumber(entity));
            const bool framed = entity.keys().integer("frame", 0) != 0;
            looks.push_back(char((compilerCastsShadow(entity) ? castsShadow : 0) | (framed ? otherSequence : 0)));
            ModelLight light;
            const bool own = readModelLight(entity, light);
            lightRows.push_back(own ? int32_t(modelLights.size()) : -1);
            if (own) modelLights.push_back(light);
        }
    }
    models.push_back(0);
    looks.push_back(castsShadow);
    lightRows.push_back(-1);
    return models;
}

bool SceneBuilder::readCompilerLights(const std::vector<Entity>& entities, std::vector<ModelLight> modelLights,
                                      Scene& scene) {
    std::vector<std::string> names;
    names.reserve(textureNames_.size());
    for (const TextureName& name : textureNames_) names.push_back(name.present ? name.text : std::string());
    auto lights = std::make_shared<LevelLights>(readLevelLights(entities, names));
    lights->models = std::move(modelLights);
    // Only a help to the full lighting: a level whose visibility is damaged or too large loads without it.
    lights->visibility = readLeafVisibility(file_, limits_.memoryBytes - memoryUsed_);
    if (lights->visibility && !charge(lights->visibility->bytes(), "the visibility")) return false;
    scene.levelLights = std::move(lights);
    return true;
}

bool SceneBuilder::listFaces(const std::vector<int32_t>& models, std::vector<int64_t>& faces, size_t& worldFaces,
                             std::vector<uint32_t>& entries) {
    if (lumps_.models.count == 0) return fail("models lump holds no world model");
    // Faces are counted and their polygons' memory charged before any is
    // built, so that a level past a budget is refused before it costs it.
    size_t polygonCount = 0;
    for (size_t i = models.size(); i-- > 0;) {
        if (!countModel(models[i], polygonCount)) return false;
    }
    // A face that several brush entities draw (one model named by many, or
    // models sharing faces) is the same polygon each time: it is made once,
    // where its last copy would stand, the copy that wins the ties of the
    // nearest hit (the render visits the list from its end). The budgets
    // above still count every copy.
    std::vector<uint32_t> owner(lumps_.faces.count, ~uint32_t(0));
    for (size_t i = 0; i < models.size(); ++i) {
        if (!markModelFaces(models[i], uint32_t(i), owner)) return false;
    }
    faces.reserve(std::min(polygonCount, size_t(lumps_.faces.count)));
    // The world's faces come first.
    for (size_t i = models.size(); i-- > 0;) {
        if (!modelFaces(models[i], uint32_t(i), owner, faces)) return false;
        entries.resize(faces.size(), uint32_t(i));
        if (i + 1 == models.size()) worldFaces = faces.size();
    }
    // Each face is made once, and a compiler gives each its own run of
    // surfedges, so the corners made stay within the file's surfedges. Faces
    // that share one run would make a small file's polygons (and every ray's
    // work on them) as large as its faces times its surfedges.
    int64_t corners = 0;
    for (const int64_t f : faces) corners += lumps_.faces[f].surfEdgeCount;
    if (corners > int64_t(lumps_.surfEdges.count))
        return fail("the faces' " + std::to_string(corners) + " corners pass the " +
                    std::to_string(lumps_.surfEdges.count) + " surfedges of the file: faces share their edges");
    return true;
}

std::string lumpPlace(const char* name, int64_t offset, int64_t length, size_t fileLength) {
    return std::string(name) + " lump at offset " + std::to_string(offset) + " with length " + std::to_string(length) +
           " lies outside the file of " + std::to_string(fileLength) + " bytes";
}

bool SceneBuilder::extraLump(const BspxLump& lump, const char* what, int64_t wanted, std::vector<uint8_t>& bytes) {
    if (lump.offset < 0 || lump.length < 0 || lump.offset + lump.length > int64_t(length_)) {
        notes_.push_back({what, lumpPlace(lump.name.c_str(), lump.offset, lump.length, length_)});
        return false;
    }
    bytes.resize(size_t(std::min(wanted, lump.length)));
    if (!file_.read(lump.offset, bytes.data(), bytes.size())) {
        notes_.push_back({what, "cannot read the " + lump.name + " lump"});
        return false;
    }
    return true;
}

// Only baked lighting reads these, so damage here leaves the level loadable:
// without its lighting lump it draws unlit, as a level compiled without light.
bool SceneBuilder::readLighting(const std::vector<Entity>& entities) {
    const BspLump& lump = lumps_.header.lump(LumpIndex::lighting);
    const int64_t end = int64_t(lump.offset) + int64_t(lump.length);
    if (lump.length != 0) {
        if (lump.offset < 0 || lump.length < 0 || end > int64_t(length_)) {
            notes_.push_back({"light", lumpPlace("lighting", lump.offset, lump.length, length_)});
        } else {
            baked_->mono.resize(size_t(lump.length));
            if (!file_.read(lump.offset, baked_->mono.data(), baked_->mono.size())) {
                baked_->mono.clear();
                notes_.push_back({"light", "cannot read the lighting lump"});
            }
        }
    }
    switchOffStyles(entities, *baked_);

    const BspxDirectory bspx = readBspxDirectory(file_, lumps_.header);
    if (!bspx.error.empty()) notes_.push_back({"BSPX lumps", bspx.error});
    std::vector<uint8_t> data;
    if (const BspxLump* rgb = bspx.find("RGBLIGHTING")) {
        // Only a lump of the matching size is read; the others are refused by their length.
        const int64_t wanted = 3 * int64_t(baked_->mono.size());
        if (extraLump(*rgb, "colour light", rgb->length == wanted ? wanted : 0, data)) {
            std::string reason = readLumpColour(data.data(), rgb->length, baked_->mono.size(), baked_->colour);
            if (!reason.empty()) notes_.push_back({"colour light", std::move(reason)});
        }
    }
    if (const BspxLump* shifts = bspx.find("LMSHIFT")) {
        if (extraLump(*shifts, "luxel sizes", int64_t(lumps_.faces.count), data)) {
            std::string reason = readLuxelShifts(data.data(), shifts->length, lumps_.faces.count, luxelShifts_);
            if (!reason.empty()) notes_.push_back({"luxel sizes", std::move(reason)});
        }
    }
    return charge(int64_t(baked_->mono.size() + baked_->colour.size() + luxelShifts_.size()), "the baked light");
}

bool SceneBuilder::readTextures() {
    const uint8_t* lump = lumps_.textures;
    const int64_t lumpLength = int64_t(lumps_.texturesLength);
    const std::string lumpSize = std::to_string(lumpLength);
    if (lumpLength == 0) return true;  // a level without textures
    if (lumpLength < 4) return fail("textures lump of " + lumpSize + " bytes has no room for its count");
    const int32_t count = readInt32(lump);
    if (count < 0) return fail("textures lump has a negative count " + std::to_string(count));
    if (4 + 4 * int64_t(count) > lumpLength)
        return fail("textures lump lists " + std::to_string(count) + " textures but has room for " +
                    std::to_string((lumpLength - 4) / 4));

    textureNames_.reserve(size_t(count));
    std::vector<const uint8_t*> records;  // null: the placeholder
    records.reserve(size_t(count));
    const Texture placeholder = makeCheckerTexture();
    const int64_t placeholderTexels = int64_t(placeholder.width) * placeholder.height;
    recordTexels_.reserve(size_t(count));

    for (int32_t i = 0; i < count; ++i) {
        const int32_t offset = readInt32(lump + 4 + 4 * int64_t(i));
        const std::string which = "texture " + std::to_string(i);
        TextureName name;
        const uint8_t* record = nullptr;
        int64_t recordTexels = placeholderTexels;
        if (offset != -1) {
            if (offset < 0 || int64_t(offset) + int64_t(BspMipTex::byteSize) > lumpLength)
                return fail(which + " at offset " + std::to_string(offset) + " runs outside the textures lump of " +
                            lumpSize + " bytes");
            const BspMipTex mip = BspMipTex::read(lump + offset);
            name.present = true;
            name.text = mip.nameText();
            const std::string named = which + " (" + util::printableLine(name.text, util::Utf8::escaped) + ")";
            const std::string size = std::to_string(mip.width) + " x " + std::to_string(mip.height);
            if (mip.width < 0 || mip.height < 0) return fail(named + " has a negative size " + size);
            if (mip.width > maxTextureWidth) return fail(named + " is too wide: " + size);
            // An empty texture or a sky too narrow for its two layers cannot be
            // sampled: it shows the placeholder, and keeps its name and flags.
            const bool usable =
                mip.width > 0 && mip.height > 0 && !(util::startsWith(name.text, "sky") && mip.width < 2);
            if (usable) {
                const int64_t imageTexels = int64_t(mip.width) * int64_t(mip.height);
                const int64_t imageStart = int64_t(offset) + int64_t(mip.mipOffsets[0]);
                if (mip.mipOffsets[0] < 0 || imageStart + imageTexels > lumpLength)
                    return fail(named + " image of " + size + " texels at offset " +
                                std::to_string(mip.mipOffsets[0]) + " runs outside the textures lump of " +
                                lumpSize + " bytes");
                record = lump + offset;
                recordTexels = imageTexels;
            }
        }
        // An entry costs its name and an empty texture; the texels are
        // charged once per record, and only for the records faces use
        // (useTextures), since entries may share one record.
        if (!charge(int64_t(sizeof(TextureName) + sizeof(Texture)), "the textures")) return false;
        records.push_back(record);
        recordTexels_.push_back(recordTexels);
        textureNames_.push_back(std::move(name));
    }
    // Entries that share a record (or show the placeholder) stand for the
    // first of them.
    std::unordered_map<const uint8_t*, int32_t> first;
    textureEntry_.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        textureEntry_[i] = first.emplace(records[i], int32_t(i)).first->second;
    textureRecords_ = std::move(records);
    return true;
}

std::vector<TextureAnimation> SceneBuilder::animations(const std::vector<char>& used) const {
    // The two sequences of each name after the frame character, compared as
    // the game compares them: each slot the entry of that frame, -1 while
    // unseen; digits first, then the letters a to j.
    std::map<std::string, std::array<int32_t, 20>> sequences;
    for (size_t i = 0; i < textureNames_.size(); ++i) {
        const std::string& name = textureNames_[i].text;
        if (name.size() < 2 || name[0] != '+') continue;
        const char c = char(std::tolower(static_cast<unsigned char>(name[1])));
        const int slot = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'j' ? 10 + c - 'a' : -1;
        if (slot < 0) continue;
        auto inserted = sequences.emplace(name.substr(2), std::array<int32_t, 20>());
        if (inserted.second) inserted.first->second.fill(-1);
        int32_t& entry = inserted.first->second[size_t(slot)];
        if (entry < 0) entry = textureEntry_[i];
    }
    // A sequence with a gap is one the game refuses to load: it stays still.
    const auto frames = [](const int32_t* slots) {
        size_t n = 0;
        while (n < 10 && slots[n] >= 0) ++n;
        for (size_t k = n; k < 10; ++k)
            if (slots[k] >= 0) return std::vector<int32_t>();
        return std::vector<int32_t>(slots, slots + n);
    };
    std::vector<TextureAnimation> found;
    for (const auto& entry : sequences) {
        const std::vector<int32_t> digits = frames(entry.second.data());
        const std::vector<int32_t> letters = frames(entry.second.data() + 10);
        bool shown = false;
        for (const std::vector<int32_t>* run : {&digits, &letters})
            for (int32_t k : *run) shown = shown || used[size_t(k)];
        if (!shown) continue;
        if (digits.size() >= 2 || (!digits.empty() && !letters.empty())) found.push_back({digits, letters});
        if (letters.size() >= 2 || (!letters.empty() && !digits.empty())) found.push_back({letters, digits});
    }
    return found;
}

bool SceneBuilder::useTextures(Scene& scene) {
    const size_t count = textureRecords_.size();
    std::vector<char> used(count, 0);
    for (Polygon& polygon : scene.polygons) {
        int32_t& index = polygon.material.textureIndex;
        index = textureEntry_[size_t(index)];
        used[size_t(index)] = 1;
    }
    scene.animations = animations(used);
    for (const TextureAnimation& animation : scene.animations)
        for (const std::vector<int32_t>* run : {&animation.frames, &animation.other})
            for (int32_t frame : *run) used[size_t(frame)] = 1;
    scene.textures.resize(count);
    seeThrough_.resize(count);
    const Texture placeholder = makeCheckerTexture();
    for (size_t i = 0; i < count; ++i) {
        if (!used[i] || !limits_.decodeTextures) continue;
        const uint8_t* record = textureRecords_[i];
        const bool fence = record && util::startsWith(textureNames_[i].text, "{");
        // A fence texture may need a see-through mask of one byte a texel.
        if (!charge(textureBytes(recordTexels_[i]) + (fence ? recordTexels_[i] : 0), "the textures")) return false;
        scene.textures[i] = record ? decodeMipTex(record, quakePalette) : placeholder;
        if (!record) scene.missingTextures.push_back(int32_t(i));
        if (fence) seeThrough_[i] = decodeSeeThrough(record);
    }
    for (Polygon& polygon : scene.polygons) polygon.seeThrough = seeThrough_[size_t(polygon.material.textureIndex)];
    return true;
}

bool SceneBuilder::readModel(int32_t modelIndex, BspModel& model) {
    model = lumps_.models[modelIndex];
    const std::string which = "model " + std::to_string(modelIndex);
    if (model.faceCount < 0) return fail(which + " has a negative face count " + std::to_string(model.faceCount));
    if (model.firstFace < 0 || int64_t(model.firstFace) + model.faceCount > int64_t(lumps_.faces.count))
        return fail(which + " uses faces " + range(model.firstFace, model.faceCount) + " of " +
                    std::to_string(lumps_.faces.count));
    return true;
}

// Checks the faces of one model as far as the polygon count and memory need
// and charges them; a model the file lacks draws nothing.
bool SceneBuilder::countModel(int32_t modelIndex, size_t& polygons) {
    if (!lumps_.models.contains(modelIndex)) return true;
    BspModel model;
    if (!readModel(modelIndex, model)) return false;
    // Faces that are left out count too, so that repeating them cannot make
    // the load take forever.
    facesWalked_ += model.faceCount;
    if (facesWalked_ > limits_.faces)
        return fail("the models' faces, repeats included, take the scene past its budget of " +
                    std::to_string(limits_.faces) + " faces");
    int64_t bytes = 0;
    for (int64_t f = model.firstFace; f < int64_t(model.firstFace) + model.faceCount; ++f) {
        const BspFace face = lumps_.faces[f];
        const std::string which = "face " + std::to_string(f);
        if (face.surfEdgeCount < 0)
            return fail(which + " has a negative edge count " + std::to_string(face.surfEdgeCount));
        // Fewer than three corners enclose no area (and one or none leaves no
        // edge plane to test against): such a face is left out.
        if (face.surfEdgeCount < 3) continue;
        if (face.firstSurfEdge < 0 ||
            int64_t(face.firstSurfEdge) + face.surfEdgeCount > int64_t(lumps_.surfEdges.count))
            return fail(which + " uses surfedges " + range(face.firstSurfEdge, face.surfEdgeCount) + " of " +
                        std::to_string(lumps_.surfEdges.count));
        bytes += polygonBytes(face.surfEdgeCount);
        ++polygons;
    }
    return charge(bytes, "the models' polygons");
}

bool SceneBuilder::markModelFaces(int32_t modelIndex, uint32_t entry, std::vector<uint32_t>& owner) {
    // A brush entity naming a model the file lacks draws nothing.
    if (!lumps_.models.contains(modelIndex)) return true;
    BspModel model;
    if (!readModel(modelIndex, model)) return false;
    for (int64_t f = model.firstFace; f < int64_t(model.firstFace) + model.faceCount; ++f) {
        if (owner[size_t(f)] == ~uint32_t(0)) owner[size_t(f)] = entry;
    }
    return true;
}

bool SceneBuilder::modelFaces(int32_t modelIndex, uint32_t entry, const std::vector<uint32_t>& owner,
                              std::vector<int64_t>& faces) {
    if (!lumps_.models.contains(modelIndex)) return true;
    BspModel model;
    if (!readModel(modelIndex, model)) return false;
    for (int64_t f = model.firstFace; f < int64_t(model.firstFace) + model.faceCount; ++f) {
        if (owner[size_t(f)] == entry && lumps_.faces[f].surfEdgeCount >= 3) faces.push_back(f);
    }
    return true;
}

bool SceneBuilder::addFaces(Scene& scene, const std::vector<int64_t>& faces, size_t worldFaces,
                            const std::vector<uint32_t>& entries, const std::vector<char>& looks,
                            const std::vector<int32_t>& lightRows) {
    scene.polygons.resize(faces.size());
    std::vector<char> kept(faces.size(), 0);
    // The first damaged face in list order decides the message, as if the
    // faces were made one after another: each piece stops at its own first.
    std::mutex failureMutex;
    size_t failedAt = faces.size();
    std::string failure;
    inPieces(faces.size(), 512, 8, [&](size_t begin, size_t end) {
        std::vector<Vec3> corners;
        std::string error;
        for (size_t k = begin; k < end; ++k) {
            bool keep = false;
            if (!facePolygon(faces[k], corners, scene.polygons[k], keep, error)) {
                std::lock_guard<std::mutex> lock(failureMutex);
                if (k < failedAt) {
                    failedAt = k;
                    failure = std::move(error);
                }
                return;
            }
            kept[k] = keep;
            scene.polygons[k].castsShadow = (looks[entries[k]] & castsShadow) != 0;
            scene.polygons[k].otherSequence = (looks[entries[k]] & otherSequence) != 0;
            scene.polygons[k].lightModel = lightRows[entries[k]];
        }
    });
    if (failedAt < faces.size()) return fail(std::move(failure));
    // Faces that draw nothing leave gaps: close them, keeping the order.
    size_t used = 0;
    for (size_t k = 0; k < faces.size(); ++k) {
        if (!kept[k]) continue;
        // The box the file's world model records may be far larger than its
        // faces: the box of what a plan view draws (the sky left out).
        if (k < worldFaces && !scene.polygons[k].material.sky)
            for (const Vec3& v : scene.polygons[k].vertices) scene.worldBox = unite(scene.worldBox, v);
        if (used != k) scene.polygons[used] = std::move(scene.polygons[k]);
        ++used;
    }
    scene.polygons.resize(used);
    return true;
}

bool SceneBuilder::facePolygon(int64_t faceIndex, std::vector<Vec3>& corners, Polygon& polygon, bool& kept,
                               std::string& error) const {
    kept = false;
    const BspFace face = lumps_.faces[faceIndex];
    auto failed = [&](const std::string& what) {
        error = "face " + std::to_string(faceIndex) + " uses " + what;
        return false;
    };
    auto of = [](int64_t index, size_t count) { return std::to_string(index) + " of " + std::to_string(count); };

    // countModel has checked the edge count and the surfedge range.
    if (face.surfEdgeCount < 3) return true;
    if (!lumps_.planes.contains(face.planeIndex)) return failed("plane " + of(face.planeIndex, lumps_.planes.count));
    if (!lumps_.texInfo.contains(face.texInfoIndex))
        return failed("texinfo " + of(face.texInfoIndex, lumps_.texInfo.count));
    const BspTexInfo texInfo = lumps_.texInfo[face.texInfoIndex];
    if (texInfo.mipTexIndex < 0 || size_t(texInfo.mipTexIndex) >= textureNames_.size())
        return failed("texinfo " + std::to_string(face.texInfoIndex) + " with texture " +
                      of(texInfo.mipTexIndex, textureNames_.size()));

    corners.clear();
    for (int64_t k = 0; k < face.surfEdgeCount; ++k) {
        const int32_t surfEdge = lumps_.surfEdges[face.firstSurfEdge + k].edge;
        const int64_t edgeIndex = surfEdge > 0 ? int64_t(surfEdge) : -int64_t(surfEdge);
        if (!lumps_.edges.contains(edgeIndex)) return failed("edge " + of(edgeIndex, lumps_.edges.count));
        const BspEdge edge = lumps_.edges[edgeIndex];
        const uint32_t vertex = surfEdge > 0 ? edge.startVertex : edge.endVertex;
        if (!lumps_.vertices.contains(vertex)) return failed("vertex " + of(vertex, lumps_.vertices.count));
        corners.push_back(lumps_.vertices[vertex].point);
    }

    const Vec3 normal = lumps_.planes[face.planeIndex].normal * float(1 - 2 * int64_t(face.side));
    // A corner or normal that is not a number or infinite would give plane
    // distances the ray test accepts: such a face is left out, the level kept.
    if (!isFinite(normal)) return true;
    for (const Vec3& corner : corners) {
        if (!isFinite(corner)) return true;
    }
    Material material = materialFromTexInfo(texInfo);
    const TextureName& name = textureNames_[size_t(material.textureIndex)];
    // The mappers' mark for an invisible volume: the game never draws it.
    if (name.equalsIgnoringCase("trigger")) return true;
    material.sky = util::startsWith(name.text, "sky");
    polygon = preparePolygon(corners, normal, material);
    polygon.solid = !util::startsWith(name.text, "*");
    const int luxelShift = luxelShifts_.empty() ? 4 : luxelShifts_[size_t(faceIndex)];
    polygon.lightmap = faceLightmap(face, corners, material, luxelShift, baked_->mono.size());
    kept = true;
    return true;
}

}  // namespace

Status buildScene(const uint8_t* bytes, size_t length, Scene& scene, const SceneLimits& limits,
                  std::vector<LoadNote>* notes, bool* hasViewpoint) {
    return buildScene(*bytesOfBuffer(bytes, length), scene, limits, notes, hasViewpoint);
}

Status buildScene(const ByteSource& file, Scene& scene, const SceneLimits& limits, std::vector<LoadNote>* notes,
                  bool* hasViewpoint, std::vector<Entity>* entities) {
    std::string problem;
    std::vector<LoadNote> found;
    scene = Scene();
    SceneBuilder builder(file, limits, problem, found);
    builder.entitiesOut_ = entities;
    const bool ok = builder.build(scene);
    if (notes) *notes = ok ? std::move(found) : std::vector<LoadNote>();
    if (hasViewpoint) *hasViewpoint = ok && builder.hasViewpoint();
    if (ok) return Status();
    scene = Scene();
    return Status::invalid(problem);
}

namespace {

std::string noteLine(const LoadNote& note, const std::string& path) {
    return "Ignoring " + note.what + " of " + path + ": " + note.reason;
}

// The colour samples of a ".lit" file: the reason it cannot be used, or
// empty (with `colour` left empty when there is no such file).
std::string readLitFile(const FileRef& lit, size_t lightingLength, std::vector<uint8_t>& colour) {
    const OpenedFile opened = lit.open();
    switch (opened.problem) {
        case OpenedFile::Problem::none: break;
        case OpenedFile::Problem::missing: return std::string();
        case OpenedFile::Problem::notRegular: return "not a regular file";
        case OpenedFile::Problem::cannotOpen: return "cannot be opened: " + opened.reason;
        case OpenedFile::Problem::damaged: return opened.reason;
    }
    const ByteSource& bytes = *opened.bytes;
    uint8_t head[litHeaderSize];
    const size_t headLength = size_t(std::min<int64_t>(bytes.size(), litHeaderSize));
    if (!bytes.read(0, head, headLength)) return "cannot be read";
    std::string reason = checkLitFile(head, headLength, bytes.size(), lightingLength);
    if (!reason.empty()) return reason;
    // The size matches three bytes per sample of a lump inside the level file.
    std::vector<uint8_t> samples(size_t(bytes.size() - litHeaderSize));
    if (!samples.empty() && !bytes.read(litHeaderSize, samples.data(), samples.size())) {
        const std::string failure = bytes.failure();
        return failure.empty() ? "cannot read its " + std::to_string(samples.size()) + " bytes of colour" : failure;
    }
    colour = std::move(samples);
    return std::string();
}

}  // namespace

std::string notALevel(const uint8_t* head, size_t length) {
    if (length < 4) return std::string();
    auto is = [&](const char* signature, size_t n) { return std::memcmp(head, signature, n) == 0; };
    // The level formats read, and the archives (whose own messages speak).
    if (is("\x1d\0\0\0", 4) || is("BSP2", 4) || is("2PSB", 4) || is("PACK", 4) || is("PK\x03\x04", 4) ||
        is("PK\x05\x06", 4) || is("7z\xbc\xaf", 4))
        return std::string();
    std::string begins;
    bool printable = true;
    for (size_t i = 0; i < 4; ++i) printable = printable && head[i] >= 0x20 && head[i] < 0x7f;
    if (printable) {
        begins = "\"" + std::string(reinterpret_cast<const char*>(head), 4) + "\"";
    } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%02x %02x %02x %02x", head[0], head[1], head[2], head[3]);
        begins = hex;
    }
    struct Known {
        const char* signature;
        const char* what;
    };
    static const Known known[] = {
        {"IDPO", "a model file"},
        {"IDSP", "a sprite file"},
        {"WAD2", "a texture file"},
        {"IBSP", "a Quake 2 or Quake 3 level"},
        {"\x1e\0\0\0", "a Half-Life level"},
        {"VBSP", "a Source level"},
    };
    for (const Known& k : known) {
        if (is(k.signature, 4)) return "not a Quake 1 level (it begins with " + begins + ", " + k.what + ")";
    }
    return "not a Quake 1 level (it begins with " + begins + ")";
}

namespace {

LoadResult cannotOpen(const std::string& path, const std::string& reason) {
    return {Status::notFound("Could not open map file: " + path + ": " + reason), {}, false};
}

LoadResult invalidFile(const std::string& path, const std::string& what) {
    return {Status::invalid("Invalid map file: " + path + ": " + what), {}, false};
}

}  // namespace

LoadResult loadLevel(const FileRef& file, Scene& scene, const LoadOptions& options) {
    const std::string& shown = file.shown;
    const OpenedFile opened = file.open();
    if (!opened.ok()) {
        // Inside an archive the archive speaks: it lacks the member or is damaged.
        if (opened.problem == OpenedFile::Problem::damaged || file.inArchive()) return invalidFile(shown, opened.reason);
        return cannotOpen(shown, opened.reason);
    }
    const int64_t size = opened.bytes->size();
    if (size > maxFileSize)
        return invalidFile(shown,
                           "file is " + std::to_string(size) + " bytes; files of 2 GiB or more are not supported");

    LoadResult result;
    Scene built;
    {
        std::vector<LoadNote> notes;
        SceneLimits limits;
        limits.decodeTextures = options.textures;
        const Status status = buildScene(*opened.bytes, built, limits, &notes, &result.hasViewpoint, options.entities);
        if (!status.ok()) {
            // A file of another kind is named for what it is, not for the
            // lump its bytes happen to misplace.
            uint8_t head[4] = {};
            const size_t length = size_t(std::min<int64_t>(size, 4));
            const std::string other = opened.bytes->read(0, head, length) ? notALevel(head, length) : std::string();
            if (!other.empty()) return invalidFile(shown, other);
            return {status.within("Invalid map file: " + shown + ": "), {}, false};
        }
        for (const LoadNote& note : notes) result.notes.push_back(noteLine(note, shown));
    }
    if (options.colourFile && built.baked && built.baked->colour.empty()) {
        const FileRef lit = file.sibling(litPathOf(file.name));
        std::vector<uint8_t> colour;
        const std::string reason = readLitFile(lit, built.baked->mono.size(), colour);
        if (!reason.empty()) {
            result.notes.push_back(noteLine({"colour light", reason}, lit.shown));
        } else if (!colour.empty()) {
            auto lighting = std::make_shared<BakedLighting>(*built.baked);
            lighting->colour = std::move(colour);
            built.baked = std::move(lighting);
        }
    }
    scene = std::move(built);
    return result;
}

LoadResult loadLevelFile(const std::string& path, Scene& scene, const LoadOptions& options) {
    const ResolvedPath resolved = resolvePath(path);
    if (resolved.status.code == Status::Code::notFound) return cannotOpen(path, resolved.status.message);
    if (!resolved.status.ok()) return invalidFile(path, resolved.status.message);
    return loadLevel(resolved.file, scene, options);
}

LoadResult loadLevelFrom(const FileRef& file, Scene& scene, const LoadOptions& options) {
    return file.tree ? loadLevel(file, scene, options) : loadLevelFile(file.name, scene, options);
}

}  // namespace levelray
