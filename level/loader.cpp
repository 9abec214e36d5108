#include "level/loader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "geometry/polygon.h"
#include "level/bsp.h"
#include "level/entities.h"
#include "level/palette.h"
#include "level/pak.h"
#include "level/texture.h"

namespace {

// 3.1415 / 180 in single precision: degrees to radians.
constexpr float degreesToRadians = 0.017452778f;

// Directory entries may share one miptex record and missing entries all get a
// copy of the placeholder, so the decoded texels are limited to what the
// textures lump could hold plus this many placeholder textures' worth.
constexpr int64_t placeholderTexelAllowance = 256 * 64 * 64;
// Each directory entry also costs its texture and name records and their
// allocations, about as much as this many texels (five bytes each), so that a
// directory of 4-byte entries naming one tiny image cannot multiply memory.
constexpr int64_t textureEntryTexels = 32;

// Entity records may take this many bytes per byte of entity text, plus a
// constant: real levels need about 5; a text of minimal lines would need 44.
constexpr int64_t entityBytesPerTextByte = 16;
constexpr int64_t entityBytesAllowance = 65536;

// Polygons (repeated when brush entities name one model many times) may take
// this many bytes per byte of file, plus a constant; real levels need about 3.
constexpr int64_t polygonBytesPerFileByte = 8;
constexpr int64_t polygonBytesAllowance = 65536;

// Memory of one prepared polygon of n corners: its record and its three
// per-corner lists, each with an allocation's bookkeeping.
int64_t polygonBytes(int64_t corners) {
    constexpr int64_t allocation = 16;
    return int64_t(sizeof(Polygon)) + 3 * allocation +
           corners * int64_t(2 * sizeof(Vec3) + sizeof(EdgePlane));
}

// Largest texture width whose row stride (4 bytes a texel) fits an int32.
constexpr int32_t maxTextureWidth = std::numeric_limits<int32_t>::max() / 4;

// Lump offsets are signed 32-bit: files of 2 GiB or more are refused.
constexpr long maxFileSize = 0x7fffffffL;

struct TextureName {
    bool present = false;
    std::string text;

    bool startsWith(const char* prefix) const { return present && text.compare(0, strlen(prefix), prefix) == 0; }
};

std::string range(int64_t first, int64_t count) {
    return std::to_string(first) + ".." + std::to_string(first + count - 1);
}

class SceneBuilder {
public:
    SceneBuilder(const uint8_t* bytes, size_t length, std::string& error)
        : lumps_(bytes, length), error_(error), length_(length) {}

    bool build(Scene& scene);

private:
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    bool readTextures(Scene& scene);
    bool addModel(Scene& scene, int32_t modelIndex);
    bool addFace(Scene& scene, int64_t faceIndex);

    LevelLumps lumps_;
    std::string& error_;
    size_t length_;
    std::vector<TextureName> textureNames_;
    std::vector<Vec3> corners_;
    int64_t polygonBytesUsed_ = 0;
};

bool SceneBuilder::build(Scene& scene) {
    if (!lumps_.error.empty()) return fail(lumps_.error);

    const EntityCounts counts = countEntities(lumps_.entityText, lumps_.entityLength);
    const int64_t entityBytes = int64_t(counts.entities) * int64_t(sizeof(Entity)) +
                                int64_t(counts.pairs) * int64_t(sizeof(KeyValue));
    const int64_t entityLimit = int64_t(lumps_.entityLength) * entityBytesPerTextByte + entityBytesAllowance;
    if (entityBytes > entityLimit)
        return fail("entity text of " + std::to_string(lumps_.entityLength) + " bytes holds " +
                    std::to_string(counts.entities) + " entities and " + std::to_string(counts.pairs) +
                    " key lines, needing " + std::to_string(entityBytes) + " bytes of records (accepted: at most " +
                    std::to_string(entityLimit) + ")");

    std::vector<Entity> entities = parseEntities(lumps_.entityText, lumps_.entityLength);
    std::vector<CameraSpot> spots;
    CameraSpot playerStart;
    std::vector<const Entity*> deferredLights;
    std::vector<int32_t> modelList;
    std::unordered_map<std::string, Vec3> targetPositions;

    for (const Entity& entity : entities) {
        switch (EntityClass(entity.entityClass)) {
            case EntityClass::world:
                scene.lights.ambient =
                    entity.has(EntityKey::light) ? entity.get(EntityKey::light).number / 255.0f : 0.0f;
                break;
            case EntityClass::playerStart: playerStart = spotFromPlayerStart(entity); break;
            case EntityClass::intermission: spots.push_back(spotFromIntermission(entity)); break;
            case EntityClass::light:
                if (entity.has(EntityKey::target))
                    deferredLights.push_back(&entity);
                else
                    scene.lights.pointLights.push_back(pointLightFromEntity(entity));
                break;
            case EntityClass::none: break;
        }
        if (entity.has(EntityKey::model) && entity.isBrushEntity())
            modelList.push_back(entity.get(EntityKey::model).integer);
        if (entity.has(EntityKey::targetname) && entity.has(EntityKey::origin))
            targetPositions.emplace(entity.get(EntityKey::targetname).value, entity.get(EntityKey::origin).vector);
    }

    for (size_t i = deferredLights.size(); i-- > 0;) {
        const Entity& entity = *deferredLights[i];
        auto found = targetPositions.find(entity.get(EntityKey::target).value);
        // A target at the light's own position gives no direction to aim at:
        // such a light shines all round like an untargeted one.
        if (found != targetPositions.end() && found->second != entity.get(EntityKey::origin).vector)
            scene.lights.spotLights.push_back(spotLightFromEntity(entity, found->second));
        else
            scene.lights.pointLights.push_back(pointLightFromEntity(entity));
    }

    modelList.push_back(0);
    if (spots.empty()) spots.push_back(playerStart);

    if (!readTextures(scene)) return false;

    if (lumps_.models.count == 0) return fail("models lump holds no world model");
    for (size_t i = modelList.size(); i-- > 0;) {
        if (!addModel(scene, modelList[i])) return false;
    }

    const float scale = levelCameraScale();
    scene.cameras.resize(spots.size());
    for (size_t i = 0; i < spots.size(); ++i) {
        scene.cameras[i] = Camera::lookAt(spots[i].position, spots[i].direction, Vec3(0, 0, 1));
        scene.cameras[i].rightScale = scale;
        scene.cameras[i].upScale = scale;
    }
    return true;
}

bool SceneBuilder::readTextures(Scene& scene) {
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

    scene.textures.reserve(size_t(count));
    textureNames_.reserve(size_t(count));
    const Texture placeholder = makeCheckerTexture();
    const int64_t placeholderTexels = int64_t(placeholder.width) * placeholder.height;
    const int64_t texelLimit = lumpLength + placeholderTexelAllowance;
    int64_t texels = 0;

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
            const std::string named = which + " (" + name.text + ")";
            const std::string size = std::to_string(mip.width) + " x " + std::to_string(mip.height);
            if (mip.width < 0 || mip.height < 0) return fail(named + " has a negative size " + size);
            if (mip.width > maxTextureWidth) return fail(named + " is too wide: " + size);
            // An empty texture or a sky too narrow for its two layers cannot be
            // sampled: it shows the placeholder, and keeps its name and flags.
            const bool usable = mip.width > 0 && mip.height > 0 && !(name.startsWith("sky") && mip.width < 2);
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
        texels += recordTexels + textureEntryTexels;
        if (texels > texelLimit)
            return fail("textures lump of " + lumpSize + " bytes decodes to more than " + std::to_string(texelLimit) +
                        " texels");
        scene.textures.push_back(record ? decodeMipTex(record, quakePalette) : placeholder);
        textureNames_.push_back(std::move(name));
    }
    return true;
}

bool SceneBuilder::addModel(Scene& scene, int32_t modelIndex) {
    // A brush entity naming a model the file lacks draws nothing.
    if (!lumps_.models.contains(modelIndex)) return true;
    const BspModel model = lumps_.models[modelIndex];
    const std::string which = "model " + std::to_string(modelIndex);
    if (model.faceCount < 0) return fail(which + " has a negative face count " + std::to_string(model.faceCount));
    if (model.firstFace < 0 || int64_t(model.firstFace) + model.faceCount > int64_t(lumps_.faces.count))
        return fail(which + " uses faces " + range(model.firstFace, model.faceCount) + " of " +
                    std::to_string(lumps_.faces.count));
    for (int64_t f = model.firstFace; f < int64_t(model.firstFace) + model.faceCount; ++f) {
        if (!addFace(scene, f)) return false;
    }
    return true;
}

bool SceneBuilder::addFace(Scene& scene, int64_t faceIndex) {
    const BspFace face = lumps_.faces[faceIndex];
    const std::string which = "face " + std::to_string(faceIndex);
    auto of = [](int64_t index, size_t count) { return std::to_string(index) + " of " + std::to_string(count); };

    if (face.surfEdgeCount < 0) return fail(which + " has a negative edge count " + std::to_string(face.surfEdgeCount));
    // Fewer than three corners enclose no area (and one or none leaves no edge
    // plane to test against): such a face is left out below.
    if (face.surfEdgeCount >= 3 && (face.firstSurfEdge < 0 || int64_t(face.firstSurfEdge) + face.surfEdgeCount >
                                                                 int64_t(lumps_.surfEdges.count)))
        return fail(which + " uses surfedges " + range(face.firstSurfEdge, face.surfEdgeCount) + " of " +
                    std::to_string(lumps_.surfEdges.count));
    // Faces repeated by several brush entities still may not grow the scene
    // beyond a small multiple of the file. Faces that are left out count
    // too, so that repeating them cannot make the load take forever.
    polygonBytesUsed_ += polygonBytes(face.surfEdgeCount);
    const int64_t polygonLimit = int64_t(length_) * polygonBytesPerFileByte + polygonBytesAllowance;
    if (polygonBytesUsed_ > polygonLimit)
        return fail("the models' faces need more than " + std::to_string(polygonLimit) +
                    " bytes of polygons, more than a file of " + std::to_string(length_) + " bytes allows");
    if (face.surfEdgeCount < 3) return true;
    if (!lumps_.planes.contains(face.planeIndex)) return fail(which + " uses plane " + of(face.planeIndex, lumps_.planes.count));
    if (!lumps_.texInfo.contains(face.texInfoIndex))
        return fail(which + " uses texinfo " + of(face.texInfoIndex, lumps_.texInfo.count));
    const BspTexInfo texInfo = lumps_.texInfo[face.texInfoIndex];
    if (texInfo.mipTexIndex < 0 || size_t(texInfo.mipTexIndex) >= textureNames_.size())
        return fail(which + " uses texinfo " + std::to_string(face.texInfoIndex) + " with texture " +
                    of(texInfo.mipTexIndex, textureNames_.size()));

    corners_.clear();
    for (int64_t k = 0; k < face.surfEdgeCount; ++k) {
        const int32_t surfEdge = lumps_.surfEdges[face.firstSurfEdge + k].edge;
        const int64_t edgeIndex = surfEdge > 0 ? int64_t(surfEdge) : -int64_t(surfEdge);
        if (!lumps_.edges.contains(edgeIndex)) return fail(which + " uses edge " + of(edgeIndex, lumps_.edges.count));
        const BspEdge edge = lumps_.edges[edgeIndex];
        const uint32_t vertex = surfEdge > 0 ? edge.startVertex : edge.endVertex;
        if (!lumps_.vertices.contains(vertex)) return fail(which + " uses vertex " + of(vertex, lumps_.vertices.count));
        corners_.push_back(lumps_.vertices[vertex].point);
    }

    const Vec3 normal = lumps_.planes[face.planeIndex].normal * float(1 - 2 * int64_t(face.side));
    // A corner or normal that is not a number or infinite would give plane
    // distances the ray test accepts: such a face is left out, the level kept.
    if (!isFinite(normal)) return true;
    for (const Vec3& corner : corners_) {
        if (!isFinite(corner)) return true;
    }
    Material material = materialFromTexInfo(texInfo);
    const TextureName& name = textureNames_[size_t(material.textureIndex)];
    material.sky = name.startsWith("sky");
    Polygon polygon = preparePolygon(corners_, normal, material);
    polygon.solid = !name.startsWith("*");
    scene.polygons.push_back(std::move(polygon));
    return true;
}

}  // namespace

float levelCameraScale() { return std::tan(1.0471667f) * 0.5f; }

Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = (a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j]) + a.m[i][2] * b.m[2][j];
    return r;
}

Vec3 operator*(const Mat3& a, const Vec3& v) {
    return Vec3((a.m[0][0] * v.x + a.m[0][1] * v.y) + a.m[0][2] * v.z,
                (a.m[1][0] * v.x + a.m[1][1] * v.y) + a.m[1][2] * v.z,
                (a.m[2][0] * v.x + a.m[2][1] * v.y) + a.m[2][2] * v.z);
}

Mat3 rotationAboutAxis(const Vec3& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    Mat3 r;
    r.m[0][0] = c + x * x * t;
    r.m[0][1] = x * y * t - z * s;
    r.m[0][2] = x * z * t + y * s;
    r.m[1][0] = x * y * t + z * s;
    r.m[1][1] = c + y * y * t;
    r.m[1][2] = y * z * t - x * s;
    r.m[2][0] = x * z * t - y * s;
    r.m[2][1] = y * z * t + x * s;
    r.m[2][2] = c + z * z * t;
    return r;
}

CameraSpot spotFromIntermission(const Entity& entity) {
    const Vec3 mangle = entity.get(EntityKey::mangle).vector;
    const float pitch = mangle.x, yaw = mangle.y;
    const Mat3 m = rotationAboutAxis(Vec3(0, 0, 1), yaw * degreesToRadians) *
                   rotationAboutAxis(Vec3(0, 1, 0), pitch * degreesToRadians);
    return {entity.get(EntityKey::origin).vector, m * Vec3(1, 0, 0)};
}

CameraSpot spotFromPlayerStart(const Entity& entity) {
    const Mat3 m = rotationAboutAxis(Vec3(0, 0, 1), entity.get(EntityKey::angle).number * degreesToRadians);
    return {entity.get(EntityKey::origin).vector + Vec3(0, 0, 56), m * Vec3(1, 0, 0)};
}

Light pointLightFromEntity(const Entity& entity) {
    float level = entity.get(EntityKey::light).number;
    if (level == 0.0f) level = 300.0f;
    Light light;
    light.position = entity.get(EntityKey::origin).vector;
    light.intensity = level;
    light.falloff = 1.0f;
    light.range = level;
    light.size = 16.0f;
    return light;
}

SpotLight spotLightFromEntity(const Entity& entity, const Vec3& targetPosition) {
    SpotLight spot;
    static_cast<Light&>(spot) = pointLightFromEntity(entity);
    float cone = entity.get(EntityKey::angle).number;
    if (cone == 0.0f) cone = 40.0f;
    const Vec3 d = targetPosition - spot.position;
    const float len = length(d);
    spot.direction = Vec3(d.x / len, d.y / len, d.z / len);
    spot.cutoff = -std::cos(((cone * 0.5f) * 3.1415f) / 180.0f);
    return spot;
}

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

Scene buildScene(const uint8_t* bytes, size_t length, std::string* error) {
    std::string problem;
    Scene scene;
    bool ok = SceneBuilder(bytes, length, problem).build(scene);
    if (error) *error = problem;
    return ok ? scene : Scene();
}

LoadResult loadLevelFile(const std::string& path, Scene& scene, int32_t width, int32_t height) {
    LoadResult result;
    auto invalid = [&](const std::string& what) {
        result.status = LoadStatus::invalid;
        result.message = "Invalid map file: " + path + ": " + what;
        return result;
    };

    std::vector<uint8_t> buffer;
    // A path that names a file is that file; only otherwise may it name a
    // member of an archive. A directory or device opens on some systems but
    // holds no level.
    std::error_code code;
    if (std::filesystem::is_regular_file(path, code)) {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!file) {
            result.status = LoadStatus::cannotOpen;
            return result;
        }

        const long start = std::ftell(file.get());
        if (start < 0 || std::fseek(file.get(), 0, SEEK_END) != 0) return invalid("cannot find the file size");
        const long size = std::ftell(file.get());
        if (size < 0 || std::fseek(file.get(), start, SEEK_SET) != 0) return invalid("cannot find the file size");
        if (size > maxFileSize)
            return invalid("file is " + std::to_string(size) + " bytes; files of 2 GiB or more are not supported");

        buffer.assign(size_t(size), 0);
        const size_t got = size > 0 ? std::fread(buffer.data(), 1, size_t(size), file.get()) : 0;
        if (got != size_t(size))
            return invalid("read " + std::to_string(got) + " of " + std::to_string(size) + " bytes");
    } else {
        PakMember member = readPakMember(path);
        if (member.status == PakStatus::noArchive) {
            result.status = LoadStatus::cannotOpen;
            return result;
        }
        if (member.status != PakStatus::found) return invalid(member.message);
        buffer = std::move(member.bytes);
    }

    Scene built;
    {
        std::string problem;
        built = buildScene(buffer.data(), buffer.size(), &problem);
        if (!problem.empty()) return invalid(problem);
    }
    std::vector<uint8_t>().swap(buffer);

    scene = std::move(built);
    // A zero or negative image size has no aspect ratio to fit.
    if (width > 0 && height > 0) {
        const float factor = float(height) / float(width);
        for (Camera& camera : scene.cameras) camera.upScale = camera.upScale * factor;
    }
    return result;
}
