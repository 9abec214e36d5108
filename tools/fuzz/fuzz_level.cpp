// libFuzzer target: arbitrary bytes through the whole load path, then tiny
// renders of whatever loads in every lighting and a lightmap lookup at every
// corner of every face, so that a level that loads can never crash the
// renderer either, nor make it read outside the light samples. The same
// bytes are also read as an entity's model file (alias model or sprite) and
// drawn standing on a floor. Bytes that begin as an archive (PAK, ZIP, 7z)
// are read as one, and each of its first members goes the same way; a
// member that is an archive is read as one in turn. Small levels also go
// through what the program does before a full picture: the compile settings
// read from their lightmaps, the styled lights and animated textures at a
// few moments of game time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/scene_prep.h"
#include "geometry/game_clock.h"
#include "image/image.h"
#include "level/entities.h"
#include "files/file_source.h"
#include "level/loader.h"
#include "files/libarchive_reader.h"
#include "files/pak.h"
#include "models/model_builder.h"
#include "level/light_lumps.h"
#include "render/baked.h"
#include "sched/render_job.h"
#include "util/threads.h"

using namespace levelray;

namespace {

template <typename T>
size_t listBytes(const std::vector<T>& list) {
    return list.capacity() * sizeof(T);
}

// Memory the loaded scene holds on to.
size_t sceneBytes(const Scene& scene) {
    size_t bytes = listBytes(scene.cameras) + listBytes(scene.lights.pointLights) + listBytes(scene.lights.spotLights);
    bytes += listBytes(scene.polygons);
    for (const Polygon& p : scene.polygons) bytes += listBytes(p.vertices) + listBytes(p.edgePlanes);
    bytes += listBytes(scene.textures);
    for (const Texture& t : scene.textures) bytes += listBytes(t.pixels) + listBytes(t.fullbright);
    if (scene.baked) bytes += listBytes(scene.baked->mono) + listBytes(scene.baked->colour);
    return bytes;
}

}  // namespace

// A model file placed on a lit floor and drawn in baked lighting.
void drawModel(std::shared_ptr<ModelFile> file, size_t size) {
    Scene scene;
    auto light = std::make_shared<BakedLighting>();
    light->mono.assign(64, 100);
    scene.baked = light;
    Material floor;
    scene.polygons.push_back(preparePolygon({Vec3(-64, -64, 0), Vec3(-64, 64, 0), Vec3(64, 64, 0), Vec3(64, -64, 0)},
                                            Vec3(0, 0, 1), floor));
    scene.polygons.back().solid = true;
    scene.cameras.push_back(Camera::lookAt(Vec3(-80, 0, 40), Vec3(1, 0, -0.3f), Vec3(0, 0, 1)));
    scene.cameras.back().rightScale = scene.cameras.back().upScale = 0.8f;
    EntityModelPlacement placed;
    placed.file = "progs/fuzz.mdl";
    placed.origin = Vec3(0, 0, 20);
    placed.angles = Vec3(10, 30, 5);
    placed.frame = int32_t(size % 7);
    placed.skin = int32_t(size % 3);
    placed.drop = EntityModelPlacement::Drop::monster;
    const EntityModelReport report =
        addEntityModels(scene, {placed}, [&](const std::string&) { return file; }, ModelBudget{64 << 20, 0});
    if (report.drawn != 1 && !report.pastBudget) __builtin_trap();
    RenderSettings settings;
    settings.width = 4;
    settings.height = 4;
    settings.threads = 1;
    settings.lighting = Lighting::baked;
    RenderJob job(settings);
    job.run(scene, scene.cameras[0]);
}

// The bytes as an alias model or a sprite.
void drawAsModel(const uint8_t* data, size_t size) {
    auto file = std::make_shared<ModelFile>();
    if (readAliasModel(data, size, file->alias).empty())
        file->state = ModelFile::State::alias;
    else if (readSpriteModel(data, size, file->sprite).empty())
        file->state = ModelFile::State::sprite;
    else
        return;
    drawModel(file, size);
}

// The bytes as a level.
void fuzzLevel(const uint8_t* data, size_t size) {
    drawAsModel(data, size);
    // Budgets far below the real ones keep each input quick and small; the
    // checks that enforce them are the same.
    SceneLimits limits;
    limits.memoryBytes = 64 << 20;
    limits.faces = 200000;
    Scene scene;
    std::vector<Entity> entities;
    const std::string error = buildScene(*bytesOfBuffer(data, size), scene, limits, nullptr, nullptr, &entities).message;
    if (!error.empty()) return;
    if (scene.cameras.empty()) __builtin_trap();  // a loaded level always has a camera
    // The level as a brush-model file (an ammo box) standing in another.
    auto brush = std::make_shared<ModelFile>();
    brush->state = ModelFile::State::brush;
    brush->brush = scene;
    drawModel(brush, size);
    // A loaded scene stays within its budget, besides the light samples,
    // which are copies of the file's own.
    const size_t bytes = sceneBytes(scene);
    if (bytes > size_t(limits.memoryBytes) + 4 * size + (1u << 20)) {
        std::fprintf(stderr, "a file of %zu bytes made a scene of %zu bytes\n", size, bytes);
        __builtin_trap();
    }

    RenderSettings settings;
    settings.width = 4;
    settings.height = 4;
    settings.detail = 1;
    settings.shadowRays = 1;
    settings.occlusionRays = 2;
    settings.occlusionStrength = 16;
    settings.gamma = 1.0f;
    settings.threads = 1;
    for (Lighting lighting : {Lighting::traced, Lighting::baked, Lighting::full}) {
        // Full light of a large level (its surface lights, its bounce pass)
        // takes longer than a fuzz input may; the small ones cover its rules.
        if (lighting == Lighting::full && scene.polygons.size() > 4096) continue;
        settings.lighting = lighting;
        RenderJob job(settings);
        job.run(scene, scene.cameras[0]);
    }

    // The level at other moments: its animated textures (a face keeps a
    // texture of the level) and light styles, drawn baked, then in full
    // light with the settings its lightmaps show and its styled lights
    // at that moment, as the program prepares a full picture.
    std::vector<int32_t> loaded(scene.polygons.size());
    for (size_t k = 0; k < scene.polygons.size(); ++k) loaded[k] = scene.polygons[k].material.textureIndex;
    const auto restTextures = [&] {
        for (size_t k = 0; k < scene.polygons.size(); ++k) scene.polygons[k].material.textureIndex = loaded[k];
    };
    for (double time : {0.25, 1e12}) {
        restTextures();
        animateTextures(scene, time);
        for (const Polygon& p : scene.polygons) {
            const int32_t t = p.material.textureIndex;
            if (t != loaded[size_t(&p - scene.polygons.data())] && (t < 0 || size_t(t) >= scene.textures.size()))
                __builtin_trap();
        }
    }
    restTextures();
    if (scene.polygons.size() <= 4096) {
        Options options;
        options.render = settings;
        options.render.lighting = Lighting::full;
        options.render.time = 0.7;
        showSceneAt(scene, entities, options);
        settings.lighting = Lighting::baked;
        RenderJob(settings).run(scene, scene.cameras[0]);
        settleLightSettings(scene, entities, "fuzz.bsp", options);
        showFullLightAt(scene, entities, options);
        settings.lighting = Lighting::full;
        RenderJob(settings).run(scene, scene.cameras[0]);
    }

    // Points on, around and far from each face all read samples of its own lightmap.
    if (scene.baked) {
        float sum = 0.0f;
        for (const Polygon& p : scene.polygons) {
            for (const Vec3& corner : p.vertices) {
                for (float scale : {1.0f, -3.0f, 1e30f}) {
                    const Vec3 at = corner * scale;
                    sum = sum + bakedLight(*scene.baked, p.lightmap, p.material, at).x;
                }
            }
        }
        if (sum < 0.0f) __builtin_trap();  // factors are never negative
    }

    // The head of a .lit file is checked without reading past what is there.
    checkLitFile(data, size < litHeaderSize ? size : size_t(litHeaderSize), int64_t(size), size / 3);
}

// The archive in `bytes` when its first bytes are those of one, under the
// fuzzer's small budget.
OpenedArchive openFuzzArchive(std::shared_ptr<const ByteSource> bytes) {
    ZipLimits limits;
    limits.memberBytes = 16 << 20;
    limits.keptBytes = 1 << 20;
    uint8_t head[6];
    const size_t length = bytes->size() < 6 ? size_t(bytes->size()) : 6;
    if (!bytes->read(0, head, length)) return OpenedArchive();
    if (isPakHead(head, length)) return openPakArchive(bytes, "fuzz.pak", "fuzz.pak");
    if (isZipHead(head, length)) return openZipArchive(bytes, "fuzz.zip", "fuzz.zip", limits);
    if (isSevenZipHead(head, length)) return openSevenZipArchive(bytes, "fuzz.7z", "fuzz.7z", limits);
    return OpenedArchive();
}

// An archive's directory and its first members, each as a level, or as an
// archive in turn (one deep), read back from the pieces its member keeps.
void fuzzArchive(std::shared_ptr<const ByteSource> bytes, int depth) {
    const OpenedArchive archive = openFuzzArchive(bytes);
    if (!archive.status.ok()) {
        // A refusal says why; bytes of no known kind say nothing.
        if (archive.status.code != Status::Code::notFound && archive.status.message.empty()) __builtin_trap();
        return;
    }
    const FileListing listing = archive.tree->list("");
    for (size_t i = 0; i < listing.names.size() && i < 4; ++i) {
        const OpenedFile member = archive.tree->open(listing.names[i]);
        if (!member.ok()) {
            if (member.reason.empty()) __builtin_trap();
            continue;
        }
        // Its head first, as a listing looks at it, then all of it.
        uint8_t head[6];
        const size_t headLength = member.bytes->size() < 6 ? size_t(member.bytes->size()) : 6;
        if (!member.bytes->read(0, head, headLength) && member.bytes->failure().empty()) __builtin_trap();
        if (depth == 0 && headLength >= 4 &&
            (isPakHead(head, headLength) || isZipHead(head, headLength) || isSevenZipHead(head, headLength))) {
            fuzzArchive(member.bytes, depth + 1);
            continue;
        }
        std::vector<uint8_t> all;
        if (!readAllBytes(*member.bytes, all)) {
            if (member.bytes->failure().empty()) __builtin_trap();
            continue;
        }
        if (int64_t(all.size()) != member.bytes->size()) __builtin_trap();
        if (!isZipHead(all.data(), all.size())) fuzzLevel(all.data(), all.size());
    }
}

// One thread an input: the fuzzer's jobs are its parallelism.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WorkerPool::ofRun().resize(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (isZipHead(data, size) || isPakHead(data, size) || isSevenZipHead(data, size))
        fuzzArchive(bytesOfBuffer(data, size), 0);
    else
        fuzzLevel(data, size);
    return 0;
}
