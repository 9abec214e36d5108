// Simplified stand-ins for the parts of level loading that another branch
// writes; enough to drive the loader's tests. Removed once that work is merged.
#include "tests/level/level_stub.h"

#include <cstdlib>
#include <cstring>

namespace {

// The position of a name is its slot and has to match the order of EntityKey and the size of
// Entity::keySlot.
const char* const keyNames[11] = {"classname", "origin", "mangle", "angle", "_light", "wait",
                                  "delay",     "color",  "model",  "target", "targetname"};
// Entity::get() returns a reference to this for a key the entity lacks, so it has to live as long
// as the program.
const KeyValue emptyStubKeyValue;

// Collects the quoted parts of one line, then takes the first as the key and the last as the
// value. A missing closing quote ends the part at the end of the line.
KeyValue parseLine(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while ((i = line.find('"', i)) != std::string::npos) {
        size_t end = line.find('"', i + 1);
        if (end == std::string::npos) end = line.size();
        tokens.push_back(line.substr(i + 1, end - i - 1));
        i = end + 1;
        if (i >= line.size()) break;
    }
    KeyValue kv;
    if (tokens.empty()) return kv;
    kv.key = tokens[0];
    if (tokens.size() > 1) kv.value = tokens.back();
    for (int s = 0; s < 11; ++s)
        if (kv.key == keyNames[s]) kv.keySlot = s;
    // Keys that begin with "light" share slot 4 with "_light", unless a name in the table already
    // matched.
    if (kv.keySlot < 0 && kv.key.compare(0, 5, "light") == 0) kv.keySlot = 4;
    const char* v = kv.value.c_str();
    switch (kv.keySlot) {
        case 1: case 2: case 7: {
            float x = 0, y = 0, z = 0;
            // The vector keeps its default unless all three numbers can be read.
            if (std::sscanf(v, "%f %f %f", &x, &y, &z) == 3) kv.vector = Vec3(x, y, z);
            break;
        }
        case 3: case 4: case 5: kv.number = std::strtof(v, nullptr); break;
        case 6: kv.integer = int32_t(std::strtol(v, nullptr, 10)); break;
        // Skips the first character, so "*3" gives 3. The check for an empty value keeps v + 1
        // from pointing past the terminator.
        case 8: kv.integer = kv.value.empty() ? 0 : int32_t(std::strtol(v + 1, nullptr, 10)); break;
        default: break;
    }
    return kv;
}

}  // namespace

const KeyValue& Entity::get(EntityKey key) const {
    int32_t slot = keySlot[int32_t(key)];
    return slot < 0 ? emptyStubKeyValue : pairs[size_t(slot)];
}
bool Entity::has(EntityKey key) const { return keySlot[int32_t(key)] >= 0; }
bool Entity::isBrushEntity() const { return get(EntityKey::classname).value.compare(0, 5, "func_") == 0; }

// Cuts the text into blocks from '{' to '}' and each block into lines, which parseLine() reads. A
// block without a closing brace runs to the end of the text.
std::vector<Entity> parseEntities(const char* text, size_t length) {
    std::vector<Entity> entities;
    std::string all(text, length);
    size_t p = 0;
    while ((p = all.find('{', p)) != std::string::npos) {
        size_t q = all.find('}', p);
        if (q == std::string::npos) q = all.size();
        std::string block = all.substr(p, q - p);
        Entity e;
        size_t i = 0;
        while ((i = block.find('"', i)) != std::string::npos) {
            size_t nl = block.find('\n', i);
            if (nl == std::string::npos) nl = block.size();
            KeyValue kv = parseLine(block.substr(i, nl - i));
            e.pairs.push_back(kv);
            // Stores an index because a pointer would break when pairs grows. For a repeated key
            // the last one wins, though both stay in pairs.
            if (kv.keySlot >= 0) e.keySlot[kv.keySlot] = int32_t(e.pairs.size() - 1);
            i = nl;
        }
        const std::string& cls = e.get(EntityKey::classname).value;
        if (e.has(EntityKey::classname)) {
            // The numbers are those of EntityClass. Any other classname leaves -1, none.
            if (cls == "worldspawn") e.entityClass = 0;
            else if (cls == "info_player_start") e.entityClass = 1;
            else if (cls == "info_intermission") e.entityClass = 2;
            else if (cls == "light" || cls == "light_fluoro" || cls == "light_fluorospark" || cls == "light_globe" ||
                     cls == "light_flame_large_yellow" || cls == "light_flame_small_yellow" ||
                     cls == "light_flame_small_white" || cls == "light_torch_small_walltorch")
                e.entityClass = 3;
        }
        entities.push_back(std::move(e));
        p = q;
    }
    return entities;
}

// Every colour black: the loader tests do not look at texel colours.
const uint8_t quakePalette[768] = {};

// Reads the width, height and offset of the first image from bytes 16, 20 and 24 of the record,
// copying them because the record may not be aligned. The palette is ignored: the index itself
// becomes the grey value, and indexes from 224 up are marked fullbright.
Texture decodeMipTex(const uint8_t* record, const uint8_t*) {
    Texture t;
    std::memcpy(&t.width, record + 16, 4);
    std::memcpy(&t.height, record + 20, 4);
    int32_t offset;
    std::memcpy(&offset, record + 24, 4);
    t.rowStride = t.width * 4;
    size_t n = size_t(t.width) * size_t(t.height);
    t.pixels.resize(n * 4);
    t.fullbright.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = record[offset + i];
        t.pixels[4 * i] = t.pixels[4 * i + 1] = t.pixels[4 * i + 2] = c;
        t.pixels[4 * i + 3] = 255;
        t.fullbright[i] = c >= 224;
    }
    return t;
}

Texture makeCheckerTexture() {
    Texture t;
    t.width = t.height = 64;
    // 64 texels of 4 bytes each.
    t.rowStride = 256;
    t.pixels.assign(64 * 64 * 4, 255);
    t.fullbright.assign(64 * 64, 1);
    return t;
}
