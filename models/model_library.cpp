/*
 * Finds a model file in a game folder, decodes it by its kind and keeps the outcome, so a repeated
 * request for the same game and name gets the same object. The kept files' bytes add up in one
 * running total, and what it leaves of the budget decides whether the next file is read and limits
 * a level file's scene. Results therefore depend on the order of requests. Calls change the shared
 * maps and total without a lock, so they must not overlap on one library.
 */
#include "models/model_library.h"

#include <cstring>
#include <vector>

#include "level/loader.h"

namespace levelray {

namespace {

void markDamaged(ModelFile& file, std::string reason) {
    file.state = ModelFile::State::damaged;
    file.reason = std::move(reason);
}

// Decodes the bytes of file `name` as what they are: a level file of its own
// (".bsp", its scene within `room` bytes), a sprite ("IDSP") or an alias model.
void decode(ModelFile& file, const std::string& name, const std::vector<uint8_t>& bytes, int64_t room) {
    // The name decides before the content does, and case counts: "b_box.BSP" goes on to the model
    // readers, as does a name that is only ".bsp".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bsp") == 0) {
        SceneLimits limits;
        limits.memoryBytes = room;
        const Status built = buildScene(bytes.data(), bytes.size(), file.brush, limits);
        if (built.ok())
            file.state = ModelFile::State::brush;
        else
            markDamaged(file, built.message);
        return;
    }
    // The length test keeps memcmp inside the buffer; a file of under four bytes goes to the alias
    // reader.
    const bool sprite = bytes.size() >= 4 && std::memcmp(bytes.data(), "IDSP", 4) == 0;
    std::string reason = sprite ? readSpriteModel(bytes.data(), bytes.size(), file.sprite)
                                : readAliasModel(bytes.data(), bytes.size(), file.alias);
    if (reason.empty())
        file.state = sprite ? ModelFile::State::sprite : ModelFile::State::alias;
    else
        markDamaged(file, std::move(reason));
}

// The memory a file holds once decoded from `fileBytes` bytes: a level
// file's scene and samples, a model's bytes; nothing for one that is not used.
int64_t heldBytes(const ModelFile& file, size_t fileBytes) {
    if (file.state == ModelFile::State::brush) {
        int64_t bytes = chargedSceneBytes(file.brush);
        if (file.brush.baked) bytes += int64_t(file.brush.baked->mono.size() + file.brush.baked->colour.size());
        return bytes;
    }
    if (file.state == ModelFile::State::alias || file.state == ModelFile::State::sprite) return int64_t(fileBytes);
    return 0;
}

}  // namespace

int64_t chargedSceneBytes(const Scene& scene) {
    int64_t bytes = 0;
    for (const Polygon& p : scene.polygons)
        bytes += int64_t(sizeof(Polygon)) + 32 + int64_t(p.vertices.size()) * int64_t(sizeof(Vec3) + sizeof(EdgePlane));
    for (const Texture& t : scene.textures) bytes += int64_t(sizeof(Texture)) + 32 + int64_t(t.pixels.size() + t.fullbright.size());
    return bytes;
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
    const GameFiles::Found found = gameFiles(game).find(name);
    std::vector<uint8_t> bytes;
    if (found.status.code == Status::Code::notFound) {
        file->state = ModelFile::State::missing;
    } else if (!found.status.ok()) {
        file->shown = found.file.shown;
        markDamaged(*file, found.status.message);
    } else if (file->shown = found.file.shown, found.bytes->size() > budget_ - used_) {
        // Refused before its bytes are read out. With a budget of 100 and 70 used, a file of 40 is
        // damaged, yet one of 20 asked for later still passes, because a refused file adds nothing
        // to the total.
        markDamaged(*file, "its " + std::to_string(found.bytes->size()) +
                               " bytes take the models past their memory budget of " + std::to_string(budget_) +
                               " bytes");
    } else if (!readAllBytes(*found.bytes, bytes)) {
        markDamaged(*file, "cannot be read");
    } else {
        decode(*file, name, bytes, budget_ - used_);
    }
    file->bytes = heldBytes(*file, bytes.size());
    used_ += file->bytes;
    // Missing and damaged files are kept too, so later requests get the same answer without
    // another search.
    files_.emplace(key, file);
    return file;
}

}  // namespace levelray
