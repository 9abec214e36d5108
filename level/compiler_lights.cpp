/*
 * Turns a level's entities into a LevelLights holding the world's settings, its suns and its other
 * light sources. readLevelLights numbers the texture names, reads each worldspawn and then the
 * light entities, in that order because lights fall back on the names and world settings.
 * readWorldKeys checks a text of overrides, and its result can be passed to readLevelLights or
 * withWorldKeys, where it outranks the worldspawn's own lines. withWorldKeys reads the entities
 * afresh, so withAmbient has to be applied after it or its minimum light is lost. readModelLight
 * works apart from these, on one entity's own keys.
 */
#include "level/compiler_lights.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "level/entities.h"
#include "util/ascii.h"

namespace levelray {

namespace {

constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;

// ASCII letters in lower case, as names in either case compare.
std::string lowerCase(std::string text) {
    // Only the bytes A to Z change, whatever the locale, so names with other bytes still compare
    // byte for byte.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// A colour as 0-255: three values within 0-1 are fractions of 255.
Vec3 colourOf(const EntityKeys& k, const char* name, const Vec3& fallback) {
    // A missing or unreadable value returns the fallback as it stands, without the scaling below,
    // so callers pass it in 0-255.
    Vec3 c;
    if (!k.vector(name, c)) return fallback;
    auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };
    // All three components must lie within 0-1 for the scaling: "1 0.5 0" becomes 255 127.5 0,
    // while "1 1 2" stays as it is because of the 2.
    if (unit(c.x) && unit(c.y) && unit(c.z)) c = c * 255.0f;
    return c;
}

// The axis of "yaw pitch" angles in degrees.
Vec3 axisOfAngles(float yaw, float pitch) {
    const float y = yaw * kRadiansPerDegree, p = pitch * kRadiansPerDegree;
    // Positive pitch points up: yaw 0 and pitch -90 give (0, 0, -1), straight down.
    return Vec3(std::cos(y) * std::cos(p), std::sin(y) * std::cos(p), std::sin(p));
}

// Takes the full opening angle of a cone and halves it, so 40 degrees gives cos 20, about 0.94.
float halfAngleCos(float fullDegrees) { return std::cos(fullDegrees * 0.5f * kRadiansPerDegree); }

// The dome of suns over one hemisphere: rings of 4E azimuths and the pole,
// `brightness` shared among them.
void addDome(std::vector<SunSource>& suns, float brightness, const Vec3& colour, bool upper, bool dirt,
             float angleScale) {
    // sqrt(63 / 4) is about 3.97 and rounds to 4, so there are 4 rings of 16 suns and one at the
    // pole, 65 in all.
    const int e = int(std::rint(std::sqrt((64.0f - 1.0f) / 4.0f)));
    const int count = 4 * e * e + 1;
    SunSource sun;
    // Dividing by the count keeps the total equal to the brightness: 130 in white gives each of
    // the 65 suns 2 per component.
    sun.colour = colour * (brightness / float(count) / 255.0f);
    sun.dirt = dirt;
    sun.angleScale = angleScale;
    sun.dome = true;
    const float side = upper ? 1.0f : -1.0f;
    for (int i = 0; i < e; ++i) {
        // With e = 4 the rings stand at 9, 27, 45 and 63 degrees. Dividing by e + 1 leaves the top
        // band to the pole sun.
        const float elevation = (float(i) + 0.5f) * 90.0f / float(e + 1) * kRadiansPerDegree;
        for (int j = 0; j < 4 * e; ++j) {
            const float azimuth = float(j) * 360.0f / float(4 * e) * kRadiansPerDegree;
            sun.towardSun = Vec3(std::cos(azimuth) * std::cos(elevation), std::sin(azimuth) * std::cos(elevation),
                                 side * std::sin(elevation));
            suns.push_back(sun);
        }
    }
    // Colour, dirt and angle scale carry over from the ring suns, as the same object is reused and
    // only its direction changes.
    sun.towardSun = Vec3(0.0f, 0.0f, side);
    suns.push_back(sun);
}

// Runs once for each worldspawn. Every plain setting is assigned anew, defaults included, so the
// last worldspawn decides them, while suns are appended and add up. Key names are given without
// the underscore because the keys are read folded.
void readWorld(const EntityKeys& k, LevelLights& out) {
    out.scaleDistance = k.number("dist", 1.0f);
    // The inner call supplies the fallback, so "anglesense" counts only when "anglescale" is
    // missing or unreadable; "minlight" and "light" pair up the same way below.
    out.angleScale = k.number("anglescale", k.number("anglesense", 0.5f));
    const float minlight = k.number("minlight", k.number("light", 0.0f));
    // The colour is weighted by the level over 255: white with a minlight of 51 gives 51 in each
    // component.
    out.minlight = colourOf(k, "minlight_color", Vec3(255, 255, 255)) * (minlight / 255.0f);
    out.maxlight = k.number("maxlight", 0.0f);
    out.range = k.number("range", 0.5f);
    out.gamma = k.number("gamma", 1.0f);
    out.dirt = k.integer("dirt", 0) == 1;
    out.dirtDepth = k.number("dirtdepth", 128.0f);
    out.dirtScale = k.number("dirtscale", 1.0f);
    out.dirtGain = k.number("dirtgain", 1.0f);
    out.dirtAngle = k.number("dirtangle", 88.0f);
    // Occlusion darkens the minimum light too unless the key says otherwise.
    out.minlightDirt = k.has("minlight_dirt") ? k.integer("minlight_dirt", 0) == 1 : out.dirt;
    out.bounce = k.number("bounce", 0.0f);
    out.bounceScale = k.number("bouncescale", 1.0f);
    out.bounceColourScale = k.number("bouncecolorscale", 0.0f);
    out.bounceStyled = k.integer("bouncestyled", 0) == 1;
    out.surfaceRadiosity = k.integer("surflight_radiosity", 0) == 1;
    out.surfaceLightScale = k.number("surflightscale", 1.0f);
    out.surfaceMinlightScale = k.number("surflight_minlight_scale", 1.0f);

    // A switch for one kind of light: 1 on, -1 (or 0 when given) off, else the world's.
    auto dirtFor = [&](const char* key) {
        // Reads out.dirt by reference, so the world's "dirt" must already have been stored above.
        if (!k.has(key)) return out.dirt;
        return k.integer(key, 0) == 1;
    };
    const float sunlight = k.number("sunlight", 0.0f);
    if (sunlight != 0.0f) {
        // Yaw, then pitch; the third number is not used. A failed read leaves the vector
        // untouched, so with neither key readable the light falls straight down.
        Vec3 mangle(0.0f, -90.0f, 0.0f);
        if (!k.vector("sunlight_mangle", mangle)) k.vector("sun_mangle", mangle);
        SunSource sun;
        // The angles say where the light travels, and a SunSource stores the opposite direction,
        // back towards the sun.
        sun.towardSun = -axisOfAngles(mangle.x, mangle.y);
        sun.colour = colourOf(k, "sunlight_color", Vec3(255, 255, 255)) * (sunlight / 255.0f);
        sun.penumbra = k.number("sunlight_penumbra", 0.0f);
        sun.dirt = dirtFor("sunlight_dirt");
        sun.angleScale = out.angleScale;
        out.suns.push_back(sun);
    }
    const float dome = k.number("sunlight2", 0.0f);
    if (dome != 0.0f)
        addDome(out.suns, dome, colourOf(k, "sunlight2_color", Vec3(255, 255, 255)), true, dirtFor("sunlight2_dirt"),
                out.angleScale);
    const float below = k.number("sunlight3", 0.0f);
    if (below != 0.0f)
        addDome(out.suns, below, colourOf(k, "sunlight3_color", Vec3(255, 255, 255)), false, dirtFor("sunlight2_dirt"),
                out.angleScale);
}

}  // namespace

LevelLights readLevelLights(const std::vector<Entity>& entities, const std::vector<std::string>& textureNames) {
    return readLevelLights(entities, textureNames, WorldKeys());
}

LevelLights readLevelLights(const std::vector<Entity>& entities, const std::vector<std::string>& textureNames,
                            const WorldKeys& keys) {
    LevelLights out;
    out.textureNames = textureNames;
    // The names once, in lower case: a template finds its textures by one
    // look-up, however many templates and textures the level has.
    std::unordered_map<std::string, int32_t> nameIds;
    out.textureNameIds.assign(textureNames.size(), -1);
    for (size_t i = 0; i < textureNames.size(); ++i) {
        if (textureNames[i].empty()) continue;
        // A repeated name keeps its first id because emplace does not overwrite: "Lava", "",
        // "LAVA", "sky" get 0, -1, 0, 1. One template can thus match several texture indices.
        out.textureNameIds[i] = nameIds.emplace(lowerCase(textureNames[i]), int32_t(nameIds.size())).first->second;
    }
    // Holds pointers into `entities`, and targets are found under folded key names, matching how
    // the lights below are read.
    const EntityIndex index(entities, KeyNames::folded);
    for (const Entity* world : index.worldspawns()) {
        if (keys.empty()) {
            readWorld(world->keys(KeyNames::folded), out);
            continue;
        }
        // The given keys as the world's last lines: the last line of a key wins.
        Entity replaced = *world;
        // Appending to `pairs` is enough, since EntityKeys searches that list from the back. The
        // copy's keySlot table is not updated, so Entity::get would not see these lines.
        for (const WorldKey& key : keys) {
            KeyValue line;
            line.key = key.key;
            line.value = key.value;
            replaced.pairs.push_back(line);
        }
        readWorld(replaced.keys(KeyNames::folded), out);
    }

    std::vector<LightSource> suns;  // `_sun` lights go after the world's sun
    for (const Entity& entity : entities) {
        const EntityKeys k = entity.keys(KeyNames::folded);
        if (!util::startsWith(k.text("classname"), "light")) continue;
        LightSource light;
        k.vector("origin", light.origin);
        light.light = k.number("light", 300.0f);
        light.wait = k.number("wait", 1.0f);
        // Zero and negative values are replaced by 1, so wait is positive from here on.
        if (!(light.wait > 0.0f)) light.wait = 1.0f;
        const int32_t delay = k.integer("delay", 0);
        // The number is cast straight to Falloff, so the range check must stay in step with that
        // enum; other values read as linear.
        light.falloff = delay >= 0 && delay <= 5 ? Falloff(delay) : Falloff::linear;
        light.falloffDistance = std::max(0.0f, k.number("falloff", 0.0f));
        light.colour = colourOf(k, "color", Vec3(255, 255, 255));
        light.angleScale = k.number("anglescale", k.number("anglesense", -1.0f));
        const int32_t style = k.integer("style", 0);
        light.style = style;
        const int32_t flags = k.integer("spawnflags", 0);
        // Flag 1 makes a light start off, but only if it can be switched: it has a targetname or a
        // style from 32 to 63.
        if ((flags & 1) && (k.has("targetname") || (style >= 32 && style <= 63))) light.styleScale = 0.0f;
        light.deviance = std::max(0.0f, k.number("deviance", 0.0f));
        light.samples = std::max(1, std::min(1024, k.integer("samples", 16)));
        if (k.has("dirt")) {
            const int32_t d = k.integer("dirt", 0);
            // Three states: 1 is on, 0 is off and -1 follows the world. The key's own -1 means
            // off, so it is stored as 0.
            light.dirt = d == 1 ? 1 : (d == -1 ? 0 : -1);
        }

        // The axis: towards the target, else along the angles.
        Vec3 mangle;
        bool aimed = false;
        if (k.has("target")) {
            const Vec3* target = index.target(k.text("target"));
            // A target at the light's own origin gives no direction to normalize, so such a light
            // falls through to its angles.
            if (target && *target != light.origin) {
                light.axis = normalized(*target - light.origin);
                aimed = true;
            }
        }
        if (!aimed && k.vector("mangle", mangle)) {
            light.axis = axisOfAngles(mangle.x, mangle.y);
            aimed = true;
        }
        // "cone" is a half angle and is doubled to match "angle", which is a full one: a cone of
        // 30 gives 60, and outerCos is cos 30. Both defaults come to 40 degrees.
        const float outer = k.has("cone") ? 2.0f * k.number("cone", 20.0f) : k.number("angle", 40.0f);
        const float soft = k.number("softangle", 0.0f);
        light.outerCos = halfAngleCos(outer);
        // The inner cone is set only when narrower than the outer one; otherwise innerCos keeps
        // its initial value.
        if (soft > 0.0f && soft < outer) light.innerCos = halfAngleCos(soft);

        // Tested before the spot and surface steps, so a sun never becomes either and never enters
        // out.lights.
        if (k.integer("sun", 0) == 1) {
            light.sun = true;
            if (!aimed) light.axis = Vec3(0.0f, 0.0f, -1.0f);
            suns.push_back(light);
            continue;
        }
        light.spot = aimed;

        if (k.has("surface")) {
            const auto found = nameIds.find(lowerCase(k.text("surface")));
            light.surfaceName = found == nameIds.end() ? -1 : found->second;
            light.surfaceOffset = k.number("surface_offset", 2.0f);
            light.surfaceSpot = k.integer("surface_spotlight", 0) == 1;
            // Keeps whether the template had a direction, because `spot` is cleared just below.
            light.surfaceAimed = aimed;
            light.surfaceMinlightScale = k.number("surflight_minlight_scale", out.surfaceMinlightScale);
            light.spot = false;
            // A template naming no texture of the level lights nothing.
            if (light.surfaceName < 0) continue;
        }
        out.lights.push_back(light);
    }
    for (const LightSource& light : suns) {
        SunSource sun;
        sun.towardSun = -light.axis;
        // A sun that starts off has a style scale of 0 and is still added, with a black colour.
        sun.colour = light.colour * (light.light * light.styleScale / 255.0f);
        sun.penumbra = 0.0f;
        // The per-light "follow the world" values, negative for dirt and angle scale, are resolved
        // here, since a SunSource gets final values.
        sun.dirt = light.dirt < 0 ? out.dirt : light.dirt == 1;
        sun.angleScale = light.angleScale >= 0.0f ? light.angleScale : out.angleScale;
        out.suns.push_back(sun);
    }
    return out;
}

namespace {

// The worldspawn light keys a list may give, without the underscore, and
// how many numbers each takes.
struct WorldKeyRule {
    const char* name;
    int numbers;
};
// Each name has to be one that readWorld looks up, or the key would be accepted and change
// nothing. readWorldKeys also lists these names in its message for an unknown key.
constexpr WorldKeyRule kWorldKeyRules[] = {
    {"anglescale", 1},      {"anglesense", 1},       {"bounce", 1},          {"bouncecolorscale", 1},
    {"bouncescale", 1},     {"bouncestyled", 1},     {"dirt", 1},            {"dirtangle", 1},
    {"dirtdepth", 1},       {"dirtgain", 1},         {"dirtscale", 1},       {"dist", 1},
    {"gamma", 1},           {"light", 1},            {"maxlight", 1},        {"minlight", 1},
    {"minlight_color", 3},  {"minlight_dirt", 1},    {"range", 1},           {"sun_mangle", 3},
    {"sunlight", 1},        {"sunlight2", 1},        {"sunlight2_color", 3}, {"sunlight2_dirt", 1},
    {"sunlight3", 1},       {"sunlight3_color", 3},  {"sunlight_color", 3},  {"sunlight_dirt", 1},
    {"sunlight_mangle", 3}, {"sunlight_penumbra", 1}, {"surflight_radiosity", 1},
};

// Runs of spaces, tabs and commas count as one break, so no word is empty: "dist 2, gamma 1" gives
// four words.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == ',') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != ',') ++end;
        words.push_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

bool finiteNumber(const std::string& word) {
    float v = 0.0f;
    char* stop = nullptr;
    v = std::strtof(word.c_str(), &stop);
    // The whole word must convert, which is stricter than parseNumber: "3x" is refused here but
    // would read as 3 there. Overflow, "inf" and "nan" are refused too.
    return !word.empty() && stop == word.c_str() + word.size() && std::isfinite(v);
}

}  // namespace

bool readModelLight(const Entity& entity, ModelLight& out) {
    const EntityKeys k = entity.keys(KeyNames::folded);
    out = ModelLight();
    const float minlight = k.number("minlight", 0.0f);
    if (minlight > 0.0f && std::isfinite(minlight)) {
        const Vec3 white(255, 255, 255);
        // "mincolor" is tried only when "minlight_color" is absent; one that is present but
        // unreadable gives white.
        const Vec3 colour = colourOf(k, k.has("minlight_color") ? "minlight_color" : "mincolor", white);
        out.minlight = (isFinite(colour) ? colour : white) * (minlight / 255.0f);
    }
    out.noDirt = k.integer("dirt", 0) == -1;
    // A black colour leaves all components at 0, so the entity then counts only if it turns dirt
    // off.
    return out.noDirt || out.minlight.x > 0.0f || out.minlight.y > 0.0f || out.minlight.z > 0.0f;
}

std::string readWorldKeys(const std::string& text, const std::string& flag, WorldKeys& keys) {
    const std::vector<std::string> words = wordsOf(text);
    // Collected apart and moved into `keys` only at the end, so a faulty text leaves the caller's
    // keys as they were.
    WorldKeys out;
    const std::string fault = "Value out of range for flag " + flag + ": ";
    if (words.empty()) return fault + text + " (accepted: auto, level or KEY VALUE pairs)";
    for (size_t i = 0; i < words.size();) {
        const std::string& key = words[i];
        const std::string bare = !key.empty() && key[0] == '_' ? key.substr(1) : key;
        const WorldKeyRule* rule = nullptr;
        for (const WorldKeyRule& r : kWorldKeyRules)
            if (util::sameIgnoringCase(bare, r.name)) rule = &r;
        if (!rule) {
            std::string names;
            for (const WorldKeyRule& r : kWorldKeyRules) names += std::string(names.empty() ? "_" : ", _") + r.name;
            return fault + key + " (accepted: auto, level or KEY VALUE pairs of " + names + ")";
        }
        std::string value;
        size_t n = 0;
        bool ok = true;
        // Stops at the rule's count or at the end of the words; n ends as the number of words
        // taken.
        for (; n < size_t(rule->numbers) && i + 1 + n < words.size(); ++n) {
            const std::string& word = words[i + 1 + n];
            if (!finiteNumber(word)) {
                ok = false;
                value += (n ? " " : "") + word;
                // Counts the bad word as well, since it is already in the text shown:
                // "minlight_color 255 x 0" reports "255 x".
                ++n;
                break;
            }
            // Joined by single spaces because parseVector would read the same number twice across
            // a double space.
            value += (n ? " " : "") + word;
        }
        if (!ok || n < size_t(rule->numbers))
            return fault + key + (value.empty() ? "" : " " + value) +
                   (rule->numbers == 1 ? " (accepted: a number)" : " (accepted: three numbers)");
        // Stores the table's spelling, not the user's, as EntityKeys compares case exactly:
        // "MinLight" becomes "_minlight". A key given twice is kept twice, and the later one wins.
        out.push_back(WorldKey{std::string("_") + rule->name, value});
        // Steps over the key and its values: in "dirt 1 sun_mangle 0 -90 0" i goes from 0 to 2 and
        // then to 6, the end.
        i += 1 + n;
    }
    keys = std::move(out);
    return std::string();
}

std::shared_ptr<const LevelLights> withWorldKeys(const std::shared_ptr<const LevelLights>& lights,
                                                 const std::vector<Entity>& entities, const WorldKeys& keys) {
    auto read = std::make_shared<LevelLights>(
        readLevelLights(entities, lights ? lights->textureNames : std::vector<std::string>(), keys));
    if (lights) {
        // readLevelLights does not fill these two, so they are carried over from the earlier
        // lights.
        read->visibility = lights->visibility;
        read->models = lights->models;
    }
    return read;
}

std::shared_ptr<const LevelLights> withAmbient(const std::shared_ptr<const LevelLights>& lights, float ambient) {
    // Works on a copy because the shared lights are const and others may hold them; null starts
    // from a default LevelLights.
    auto copy = std::make_shared<LevelLights>(lights ? *lights : LevelLights());
    // Replaces the level's minimum light and its colour instead of adding to them: 0.1 gives 25.5
    // in each component, and 0 removes it.
    copy->minlight = Vec3(255.0f, 255.0f, 255.0f) * ambient;
    return copy;
}

}  // namespace levelray
