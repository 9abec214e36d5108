#include "app/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/output_file.h"
#include "util/args.h"

namespace levelray {

namespace {

// The TGA header stores width and height in 16 bits.
constexpr int32_t maxImageSide = 65535;
// The image buffer size is a signed 32-bit byte count.
constexpr int64_t imageByteLimit = int64_t(1) << 31;
// detail x detail sample offsets are held per render; this keeps them at a few
// megabytes. Zero or less stays accepted. Ray counts need no bound: samples are
// drawn one at a time, so a large count only takes longer.
constexpr int32_t maxDetail = 1024;
// Each worker is a real thread.
constexpr int32_t maxThreads = 1024;

// What a value must be, beyond its kind.
struct Accepted {
    enum class Rule { any, between, atMost, atLeast, oneOf } rule = Rule::any;
    double low = 0.0;
    double high = 0.0;
    std::vector<std::string> values;
};

struct OptionRow;
// Writes the value the row's argument read to the row's field, when the
// value is accepted; otherwise returns why not and leaves the record alone.
using Store = std::function<std::string(const OptionRow&, const util::Arg&, Options&)>;

// One option. The builders below (text, integer, number, flag, choice,
// parsed, help) fill a row from the field it writes; its default is that
// field's initial value.
struct OptionRow {
    const char* name = "";
    char shortName = 0;
    const char* description = "";
    // The argument that reads the option's token, with the default the
    // usage text shows.
    std::function<std::unique_ptr<util::Arg>(const OptionRow&)> makeArg;
    Store store;                // none for --help and --version
    bool showsUsage = false;    // --help
    bool showsVersion = false;  // --version
    Accepted accepted;
    // Required: the message when the text is empty, unless a flag waives it.
    const char* missing = nullptr;
    bool Options::*waivedBy = nullptr;
    std::function<bool(const Options&)> empty;
    bool valueMayBeginWithDash = false;
    bool showDefault = true;
    // What the value names, for the completion and the manual page.
    OptionValue value = OptionValue::none;

    OptionRow& between(double lo, double hi) {
        accepted.rule = Accepted::Rule::between;
        accepted.low = lo;
        accepted.high = hi;
        return *this;
    }
    OptionRow& atMost(double hi) {
        accepted.rule = Accepted::Rule::atMost;
        accepted.high = hi;
        return *this;
    }
    OptionRow& atLeast(double lo) {
        accepted.rule = Accepted::Rule::atLeast;
        accepted.low = lo;
        return *this;
    }
    OptionRow& oneOf(std::vector<std::string> values) {
        accepted.rule = Accepted::Rule::oneOf;
        accepted.values = std::move(values);
        return *this;
    }
    // For text rows.
    OptionRow& required(const char* message, bool Options::*unless = nullptr) {
        missing = message;
        waivedBy = unless;
        return *this;
    }
    OptionRow& dashValues() {
        valueMayBeginWithDash = true;
        return *this;
    }
    // For an option whose default means "not given": the usage text shows none.
    OptionRow& noDefaultShown() {
        showDefault = false;
        return *this;
    }
    // For a text row whose value is a folder.
    OptionRow& folderValue() {
        value = OptionValue::folder;
        return *this;
    }
};

// A row's field: a member of the record, or of its render settings.
template <typename O, typename T>
auto& fieldOf(O& options, T Options::*member) {
    return options.*member;
}
template <typename O, typename T>
auto& fieldOf(O& options, T RenderSettings::*member) {
    return options.render.*member;
}

template <typename Member>
auto defaultOf(Member member) {
    const Options defaults;
    return fieldOf(defaults, member);
}

// The default of an option that is not given stands for nothing; its
// argument still needs a value of its kind.
template <typename T>
T shownValue(const T& value) {
    return value;
}
template <typename T>
T shownValue(const std::optional<T>& value) {
    return value.value_or(T());
}

std::string numberRange(const Accepted& a, bool integral);

template <typename T>
std::function<std::unique_ptr<util::Arg>(const OptionRow&)> argument(T byDefault) {
    return [byDefault](const OptionRow& row) -> std::unique_ptr<util::Arg> {
        auto arg = std::make_unique<util::ValueArg<T>>(row.name, row.shortName, byDefault, row.missing != nullptr,
                                                       row.description);
        arg->valueMayBeginWithDash = row.valueMayBeginWithDash;
        arg->showDefault = row.showDefault;
        // A number that is not finite is refused as it is read, with the row's range.
        if (std::is_same<T, float>::value && row.accepted.rule != Accepted::Rule::any)
            arg->accepted = numberRange(row.accepted, false);
        return arg;
    };
}

template <typename T>
const T& valueOf(const util::Arg& arg) {
    return static_cast<const util::ValueArg<T>&>(arg).value;
}

std::string outOfRange(const OptionRow& row, const std::string& shown, const std::string& accepted) {
    return std::string("Value out of range for flag --") + row.name + ": " + shown + " (accepted: " + accepted + ")";
}

size_t choiceIndex(const OptionRow& row, const std::string& text) {
    const std::vector<std::string>& names = row.accepted.values;
    size_t i = 0;
    while (i < names.size() && names[i] != text) ++i;
    return i;
}

std::string textFault(const OptionRow& row, const std::string& text) {
    const Accepted& a = row.accepted;
    if (a.rule != Accepted::Rule::oneOf || choiceIndex(row, text) < a.values.size()) return std::string();
    std::string accepted;
    for (size_t i = 0; i < a.values.size(); ++i) accepted += (i ? ", " : "") + a.values[i];
    return outOfRange(row, text, accepted);
}

// A number value as %g shows it, with more digits where the float needs them,
// so that a value just outside a range is never shown as the bound itself.
std::string numberText(double v, bool integral) {
    if (integral) return std::to_string(static_cast<long long>(v));
    char buffer[64];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
        if (std::strtof(buffer, nullptr) == static_cast<float>(v)) break;
    }
    return buffer;
}

// The range of a between or at-most row as its messages word it.
std::string numberRange(const Accepted& a, bool integral) {
    if (a.rule == Accepted::Rule::between) return numberText(a.low, integral) + " to " + numberText(a.high, integral);
    if (a.rule == Accepted::Rule::atLeast) return "at least " + numberText(a.low, integral);
    return "at most " + numberText(a.high, integral);
}

std::string numberFault(const OptionRow& row, double v, bool integral) {
    const Accepted& a = row.accepted;
    if ((a.rule == Accepted::Rule::between && !(v >= a.low && v <= a.high)) ||
        (a.rule == Accepted::Rule::atMost && v > a.high) || (a.rule == Accepted::Rule::atLeast && !(v >= a.low)))
        return outOfRange(row, numberText(v, integral), numberRange(a, integral));
    return std::string();
}

OptionRow makeRow(const char* name, char shortName, const char* description) {
    OptionRow row;
    row.name = name;
    row.shortName = shortName;
    row.description = description;
    return row;
}

template <typename Member>
OptionRow text(const char* name, char shortName, Member field, const char* description) {
    OptionRow row = makeRow(name, shortName, description);
    row.value = OptionValue::path;
    row.makeArg = argument(std::string(defaultOf(field)));
    row.store = [field](const OptionRow& r, const util::Arg& arg, Options& o) {
        const std::string& value = valueOf<std::string>(arg);
        std::string fault = textFault(r, value);
        if (fault.empty()) fieldOf(o, field) = value;
        return fault;
    };
    row.empty = [field](const Options& o) { return fieldOf(o, field).empty(); };
    return row;
}

// An int32_t or float field, or an optional one (given or not).
template <typename Member>
OptionRow numeric(const char* name, char shortName, Member field, const char* description) {
    using T = decltype(shownValue(defaultOf(field)));
    OptionRow row = makeRow(name, shortName, description);
    row.value = OptionValue::number;
    row.makeArg = argument(shownValue(defaultOf(field)));
    row.store = [field](const OptionRow& r, const util::Arg& arg, Options& o) {
        const T value = valueOf<T>(arg);
        std::string fault = numberFault(r, double(value), std::is_integral<T>::value);
        if (fault.empty()) fieldOf(o, field) = value;
        return fault;
    };
    return row;
}

template <typename Member>
OptionRow integer(const char* name, char shortName, Member field, const char* description) {
    static_assert(std::is_same<decltype(shownValue(defaultOf(field))), int32_t>::value, "an integer field");
    return numeric(name, shortName, field, description);
}

template <typename Member>
OptionRow number(const char* name, char shortName, Member field, const char* description) {
    static_assert(std::is_same<decltype(shownValue(defaultOf(field))), float>::value, "a float field");
    return numeric(name, shortName, field, description);
}

template <typename Member>
OptionRow flag(const char* name, char shortName, Member field, const char* description) {
    OptionRow row = makeRow(name, shortName, description);
    row.makeArg = argument(false);
    row.store = [field](const OptionRow&, const util::Arg&, Options& o) {
        fieldOf(o, field) = true;
        return std::string();
    };
    return row;
}

// Names that stand for the values of an enumeration.
template <typename Member, typename E>
OptionRow choice(const char* name, char shortName, Member field, std::vector<std::pair<std::string, E>> names,
                 const char* description) {
    std::vector<std::string> texts;
    std::string byDefault;
    for (const auto& [text, value] : names) {
        texts.push_back(text);
        if (value == defaultOf(field)) byDefault = text;
    }
    OptionRow row = makeRow(name, shortName, description);
    row.makeArg = argument(byDefault);
    row.store = [field, names](const OptionRow& r, const util::Arg& arg, Options& o) {
        const std::string& value = valueOf<std::string>(arg);
        std::string fault = textFault(r, value);
        if (fault.empty()) fieldOf(o, field) = names[choiceIndex(r, value)].second;
        return fault;
    };
    row.oneOf(std::move(texts));
    row.value = OptionValue::choice;
    return row;
}

// Text read into a value of its own by `read`, which returns the message of
// a text it does not accept; the usage text shows `byDefault`.
template <typename Member, typename T>
OptionRow parsed(const char* name, char shortName, Member field, std::string (*read)(const std::string&, T&),
                 const char* byDefault, const char* description) {
    OptionRow row = makeRow(name, shortName, description);
    row.value = OptionValue::text;
    row.makeArg = argument(std::string(byDefault));
    row.store = [field, read](const OptionRow&, const util::Arg& arg, Options& o) {
        T value;
        std::string fault = read(valueOf<std::string>(arg), value);
        if (fault.empty()) fieldOf(o, field) = value;
        return fault;
    };
    return row;
}

OptionRow help(const char* name, const char* description) {
    OptionRow row = makeRow(name, 0, description);
    row.makeArg = argument(false);
    row.showsUsage = true;
    return row;
}

OptionRow version(const char* name, const char* description) {
    OptionRow row = makeRow(name, 0, description);
    row.makeArg = argument(false);
    row.showsVersion = true;
    return row;
}

// "X Y Z PITCH YAW" or with a sixth number (roll), separated by spaces or commas.
std::string readView(const std::string& text, View& view) {
    std::vector<float> numbers;
    bool ok = true;
    size_t i = 0;
    while (ok && i < text.size()) {
        if (text[i] == ' ' || text[i] == ',' || text[i] == '\t') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != ',' && text[end] != '\t') ++end;
        // Each number is the whole of its part, and finite.
        const std::string part = text.substr(i, end - i);
        char* stop = nullptr;
        errno = 0;
        const float value = std::strtof(part.c_str(), &stop);
        ok = stop == part.c_str() + part.size() && errno == 0 && std::isfinite(value);
        numbers.push_back(value);
        i = end;
    }
    if (!ok || numbers.size() < 5 || numbers.size() > 6)
        return "No valid view for flag --view: " + text +
               " (accepted: X Y Z PITCH YAW and an optional ROLL, numbers separated by spaces or commas)";
    view.origin = Vec3(numbers[0], numbers[1], numbers[2]);
    view.mangle = Vec3(numbers[3], numbers[4], numbers.size() > 5 ? numbers[5] : 0.0f);
    return std::string();
}

// "K/N" with 1 <= K <= N.
std::string readShard(const std::string& text, Shard& shard) {
    const size_t slash = text.find('/');
    auto whole = [](const std::string& part, int32_t& out) {
        if (part.empty() || part.size() > 9) return false;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
        }
        out = int32_t(std::atol(part.c_str()));
        return true;
    };
    int32_t k = 0, n = 0;
    if (slash == std::string::npos || !whole(text.substr(0, slash), k) || !whole(text.substr(slash + 1), n) ||
        k < 1 || k > n)
        return "No valid shard for flag --shard: " + text + " (accepted: K/N with 1 <= K <= N)";
    shard.index = k;
    shard.count = n;
    return std::string();
}

// "auto", "level", or worldspawn keys and their values.
std::string readLightSettings(const std::string& text, LightSettings& settings) {
    if (text == "auto" || text == "level") {
        settings = LightSettings();
        settings.source = text == "auto" ? LightSettings::Source::automatic : LightSettings::Source::level;
        return std::string();
    }
    settings.source = LightSettings::Source::keys;
    return readWorldKeys(text, "--light-settings", settings.keys);
}

// "game" or "nearest".
std::string readTextureFilter(const std::string& text, TextureFilter& filter) {
    if (text == "game" || text == "nearest") {
        filter = text == "game" ? TextureFilter::game : TextureFilter::nearest;
        return std::string();
    }
    return "Value out of range for flag --texture-filter: " + text + " (accepted: game, nearest)";
}

std::vector<std::pair<std::string, Lighting>> lightingChoices() {
    std::vector<std::pair<std::string, Lighting>> choices;
    for (const LightingName& n : lightingNames) choices.emplace_back(n.name, n.lighting);
    return choices;
}

// The options in the order of the usage text; a new option is one row here,
// before --help (--help and --version close the list). A few shapes, for example:
//   text("game", 0, &Options::game, "...")                      (a string; its default is the field's)
//   text("filter", 0, &Options::filter, "...").oneOf({"nearest", "linear"})   (a fixed set)
//   integer("quality", 0, &Options::quality, "...").between(1, 100)
//   number("gamma", 0, &RenderSettings::gamma, "...")           (a field the renderer reads)
//   number("fov", 0, &Options::fov, "...")                      (std::optional: given or not)
//   flag("quiet", 'q', &Options::quiet, "...")
//   choice("lighting", 0, &RenderSettings::lighting, {{"traced", Lighting::traced}, ...}, "...")
//   parsed("view", 0, &Options::view, readView, "", "...").dashValues()   (text read into a value)
// Checks that read several options go to checkTogether below.
const std::vector<OptionRow>& optionTable() {
    static const std::vector<OptionRow> rows = [] {
        std::vector<OptionRow> t;
        t.push_back(text("input", 'i', &Options::input,
                         "Path to a compiled Quake 1 level file, or to a folder or a PAK, ZIP, PK3 or 7z archive "
                         "of levels")
                        .required("No map file specified"));
        t.push_back(text("output", 'o', &Options::output,
                         "Path of the picture to write; its extension chooses the format: .tga, .png, .jpg, .jpeg "
                         "or .webp")
                        .required("No image file specified", &Options::cameraList));
        t.push_back(integer("width", 'w', &RenderSettings::width, "Width of the generated image")
                        .between(0, maxImageSide));
        t.push_back(integer("height", 'h', &RenderSettings::height, "Height of the generated image")
                        .between(0, maxImageSide));
        t.push_back(integer("detail", 'd', &RenderSettings::detail,
                            "Supersampling factor to apply. A value of 2 results in 4 samples per pixel, "
                            "3 results in 9 samples, 4 in 16 samples etc.")
                        .atMost(maxDetail));
        t.push_back(integer("occlusion", 0, &RenderSettings::occlusionRays,
                            "Number of rays to cast for ambient occlusion detection"));
        t.push_back(integer("occlusion-strength", 0, &RenderSettings::occlusionStrength,
                            "Occlusion ray length, a higher value will grow ambient occlusion shadows"));
        t.push_back(integer("shadows", 0, &RenderSettings::shadowRays, "Number of soft shadow rays"));
        t.push_back(number("ambient", 0, &Options::ambient, "Ambient lighting level"));
        t.push_back(integer("threads", 'j', &RenderSettings::threads,
                            "Number of worker threads to use while raytracing, best set to the number of CPU cores")
                        .between(1, maxThreads));
        t.push_back(integer("camera", 'c', &Options::camera, "Intermission camera index to use as viewpoint"));
        t.push_back(flag("camera-list", 'l', &Options::cameraList,
                         "Print the number of intermission cameras in the level file"));
        t.push_back(number("gamma", 0, &RenderSettings::gamma, "Apply gamma correction to the generated image"));
        t.push_back(choice("lighting", 0, &RenderSettings::lighting, lightingChoices(),
                           "Where the light comes from: traced (the level's light entities, with shadow and "
                           "occlusion rays), baked (the lightmaps the level's compiler made, as the game shows "
                           "them) or full (the compiler's light from the level's entities, computed by rays at "
                           "every shaded point)"));
        t.push_back(integer("quality", 0, &Options::quality,
                            "Quality of JPEG and WebP pictures, 1 to 100; WebP pictures are lossless at 100")
                        .between(1, 100));
        t.push_back(parsed("view", 0, &Options::view, readView, "",
                           "Viewpoint in place of the level's cameras: \"X Y Z PITCH YAW\", numbers separated by "
                           "spaces or commas, angles in degrees as in an intermission camera's mangle")
                        .dashValues()
                        .noDefaultShown());
        t.push_back(number("fov", 0, &Options::fov, "Horizontal field of view in degrees, 1 to 179")
                        .between(1, 179)
                        .noDefaultShown());
        t.push_back(flag("all-cameras", 'a', &Options::allCameras,
                         "Render every camera of the level; --output must then hold {camera}"));
        t.push_back(flag("quiet", 'q', &Options::quiet, "Print only failures and the closing line"));
        t.push_back(parsed("shard", 0, &Options::shard, readShard, "1/1",
                           "Render only shard K of N of a folder or archive: the levels at positions K-1, K-1+N, "
                           "K-1+2N and so on"));
        t.push_back(text("game", 0, &Options::game,
                         "Game folder of the models of the level's monsters, items and torches, drawn in baked "
                         "and full lighting; by default the folder that holds the level's maps folder or archive")
                        .noDefaultShown()
                        .folderValue());
        t.push_back(flag("no-models", 0, &Options::noModels, "Leave out the models of the level's point entities"));
        t.push_back(flag("no-fog", 0, &RenderSettings::noFog, "Leave out the level's fog, drawn in baked and full lighting"));
        t.push_back(number("time", 0, &RenderSettings::time,
                           "Seconds of game time the picture shows in baked and full lighting: liquids, sky, "
                           "animated textures, flickering lights and models as they are then; 1 is the moment "
                           "the level starts")
                        .atLeast(0));
        t.push_back(parsed("texture-filter", 0, &Options::textureFilter, readTextureFilter, "game",
                           "How textures are read in baked and full lighting: game (filtered over their mip levels "
                           "as the game's renderer does) or nearest (the nearest texel); traced reads the nearest "
                           "texel"));
        t.push_back(flag("overview", 0, &Options::overview,
                         "Render a plan view looking straight down on the whole level; with --all-cameras, after "
                         "the level's cameras, as camera \"overview\""));
        t.push_back(text("manifest", 0, &Options::manifest,
                         "JSON file to write with a record of every picture of the run; {shard} in its name "
                         "becomes the shard's number")
                        .noDefaultShown());
        t.push_back(text("gallery", 0, &Options::gallery,
                         "HTML page to write that shows every picture of the run; {shard} in its name becomes "
                         "the shard's number")
                        .noDefaultShown());
        t.push_back(parsed("light-settings", 0, &Options::lightSettings, readLightSettings, "auto",
                           "Compile settings of full lighting: auto (read from the level's own lightmaps), level "
                           "(the level's own worldspawn keys) or "
                           "\"KEY VALUE ...\", worldspawn keys in place of the level's, as the light compiler's "
                           "command line gives them"));
        t.push_back(help("help", "Display program usage information"));
        t.push_back(version("version", "Print the program's name and version"));
        return t;
    }();
    return rows;
}

std::string imageSizeFault(const RenderSettings& render) {
    const int64_t bytes = int64_t(render.width) * int64_t(render.height) * 4;
    if (bytes < imageByteLimit) return std::string();
    char buffer[200];
    std::snprintf(buffer, sizeof buffer,
                  "Image too large: --width %d and --height %d need %lld bytes (accepted: below %lld bytes)",
                  render.width, render.height, static_cast<long long>(bytes), static_cast<long long>(imageByteLimit));
    return buffer;
}

// The format an output path asks for by its extension; a device, pipe or
// folder named without one is written as TGA.
std::optional<PictureFormat> formatOfOutput(const std::string& output) {
    PictureFormat format = PictureFormat::tga;
    if (pictureFormatOfPath(output, format)) return format;
    struct stat st;
    if (::stat(output.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || namesDescriptor(output)))
        return PictureFormat::tga;
    return std::nullopt;
}

// Whether this build and the picture size allow the format.
std::string formatFault(PictureFormat format, const RenderSettings& render, int32_t quality) {
    if (!pictureFormatAvailable(format))
        return "This build cannot write WebP pictures (install libwebp-dev and rebuild)";
    const int32_t low = pictureFormatMinSide(format), high = pictureFormatMaxSide(format);
    const std::string accepted =
        std::to_string(low) + " to " + std::to_string(high) + " for " + pictureFormatName(format) + " pictures";
    auto outOfSideRange = [&](const char* flag, int32_t value) {
        return std::string("Value out of range for flag --") + flag + ": " + std::to_string(value) +
               " (accepted: " + accepted + ")";
    };
    if (render.width < low || render.width > high) return outOfSideRange("width", render.width);
    if (render.height < low || render.height > high) return outOfSideRange("height", render.height);
    const int64_t maxBlocks = pictureFormatMaxBlocks(format, quality);
    const int64_t blocks = ((int64_t(render.width) + 15) / 16) * ((int64_t(render.height) + 15) / 16);
    if (maxBlocks > 0 && blocks > maxBlocks)
        return "Image too large: --width " + std::to_string(render.width) + " and --height " +
               std::to_string(render.height) + " make " + std::to_string(blocks) +
               " blocks of 16 x 16 pixels (accepted: at most " + std::to_string(maxBlocks) + " for lossy " +
               pictureFormatName(format) + " pictures)";
    return std::string();
}

// The options that bear on each other, once each is accepted on its own;
// settles what they decide together: the picture format, and the camera.
std::string checkTogether(Options& o) {
    std::string fault = imageSizeFault(o.render);
    if (!fault.empty()) return fault;
    // Listing cameras writes nothing, so the output is not looked at.
    if (!o.cameraList) {
        const std::optional<PictureFormat> format = formatOfOutput(o.output);
        if (!format)
            return "Unknown picture format for --output " + o.output + " (accepted: .tga, .png, .jpg, .jpeg, .webp)";
        fault = formatFault(*format, o.render, o.quality);
        if (!fault.empty()) return fault;
        o.format = *format;
        if (o.allCameras && !holdsPlaceholder(o.output, cameraPlaceholder))
            return "--all-cameras needs {camera} in --output";
    }
    // The shards of a run would replace each other's manifest and page.
    for (const auto& [flag, path] : {std::make_pair("--manifest", &o.manifest), std::make_pair("--gallery", &o.gallery)}) {
        if (path->empty()) continue;
        if (o.cameraList) return std::string(flag) + " records pictures, and --camera-list makes none";
        if (o.shard.count > 1 && !holdsPlaceholder(*path, "{shard}"))
            return std::string(flag) + " of a shard needs {shard} in its name";
    }
    // traced reads the nearest texel and nothing else.
    if (o.textureFilter) {
        if (o.render.lighting == Lighting::traced && *o.textureFilter != TextureFilter::nearest)
            return "Value out of range for flag --texture-filter: game (accepted: nearest with --lighting traced)";
        o.render.textureFilter = *o.textureFilter;
    }
    // The view is then the only camera: --camera chooses nothing.
    if (o.view) o.camera = 0;
    return std::string();
}

Status parseFailed(const std::string& message) { return Status::invalid("Parse failed: " + message); }

}  // namespace

const char* lightingName(Lighting lighting) {
    for (const LightingName& n : lightingNames)
        if (n.lighting == lighting) return n.name;
    return lightingNames[0].name;
}

Status Options::parse(int argc, char** argv, std::string* hint) {
    const std::vector<OptionRow>& rows = optionTable();
    util::ArgParser parser;
    std::vector<std::unique_ptr<util::Arg>> args;
    for (const OptionRow& row : rows) {
        args.push_back(row.makeArg(row));
        parser.add(args.back().get());
    }

    const Status parsed = parser.parse(argc, argv);
    if (!parsed.ok()) {
        const std::string unparsed = "Unparsed argument: ";
        if (hint && parsed.message.compare(0, unparsed.size(), unparsed) == 0)
            *hint = mistypedFlagHint(parsed.message.substr(unparsed.size()));
        return parsed.within("Parse failed: ");
    }

    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].showsUsage && args[i]->given)
            return Status(Status::Code::usage, parser.usage(argc > 0 && argv[0] ? argv[0] : ""));
        if (rows[i].showsVersion && args[i]->given) return Status(Status::Code::usage, versionText());
    }

    Options o;
    std::vector<std::string> faults(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].store && args[i]->given) faults[i] = rows[i].store(rows[i], *args[i], o);
    }
    // A missing path is named before any value out of range.
    for (const OptionRow& row : rows) {
        if (row.missing && !(row.waivedBy && o.*row.waivedBy) && row.empty(o)) return parseFailed(row.missing);
    }
    for (const std::string& fault : faults) {
        if (!fault.empty()) return parseFailed(fault);
    }
    const std::string fault = checkTogether(o);
    if (!fault.empty()) return parseFailed(fault);
    *this = std::move(o);
    return Status();
}

std::string versionText() { return std::string("levelray ") + LEVELRAY_VERSION; }

namespace {

// Edits (a letter added, dropped, changed, or two neighbours swapped) that
// turn `a` into `b`.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string mistypedFlagHint(const std::string& token) {
    // A word without a dash is a stray value, not a flag.
    if (token.size() < 2 || token[0] != '-') return std::string();
    const bool longForm = token[1] == '-';
    const std::string written = token.substr(token.find_first_not_of('-') == std::string::npos
                                                 ? token.size()
                                                 : token.find_first_not_of('-'));
    const size_t equals = written.find('=');
    const std::string name = written.substr(0, equals);
    if (name.empty()) return std::string();
    const std::vector<OptionRow>& rows = optionTable();
    if (equals != std::string::npos) {
        for (const OptionRow& row : rows) {
            const bool asShort = !longForm && name.size() == 1 && row.shortName == name[0];
            if (name != row.name && !asShort) continue;
            const std::string flag = asShort ? std::string("-") + row.shortName : std::string("--") + row.name;
            if (row.value == OptionValue::none) return flag + " takes no value";
            return "A flag's value is the next word: " + flag + " " + written.substr(equals + 1);
        }
    }
    const OptionRow* closest = nullptr;
    size_t best = 3;  // within two edits
    for (const OptionRow& row : rows) {
        const size_t distance = editDistance(name, row.name);
        if (distance < best) {
            best = distance;
            closest = &row;
        }
    }
    // A name of one or two letters is within two edits of too many.
    if (!closest || best >= name.size()) return std::string();
    return std::string("Did you mean --") + closest->name + "?";
}

std::vector<OptionDoc> optionDocs() {
    std::vector<OptionDoc> docs;
    for (const OptionRow& row : optionTable()) {
        const std::unique_ptr<util::Arg> arg = row.makeArg(row);
        OptionDoc doc;
        doc.name = row.name;
        doc.shortName = row.shortName;
        doc.type = arg->typeName();
        doc.required = arg->required;
        if (!doc.required && arg->showDefault && !doc.type.empty()) arg->appendDefault(doc.byDefault);
        doc.description = row.description;
        doc.value = row.value;
        if (row.accepted.rule == Accepted::Rule::oneOf) doc.choices = row.accepted.values;
        docs.push_back(std::move(doc));
    }
    return docs;
}

Status checkBatchOutput(const Options& options) {
    if (options.cameraList || holdsPlaceholder(options.output, levelPlaceholder) ||
        holdsPlaceholder(options.output, pathPlaceholder))
        return Status();
    return parseFailed("--input of a folder or archive needs {level} in --output");
}

bool holdsPlaceholder(const std::string& path, const char* placeholder) {
    return path.find(placeholder) != std::string::npos;
}

std::string pictureName(const std::string& output, const std::string& camera, const std::string& level,
                        const std::string& path) {
    const std::pair<const char*, const std::string*> fills[] = {
        {cameraPlaceholder, &camera}, {levelPlaceholder, &level}, {pathPlaceholder, &path}};
    std::string result;
    size_t at = 0;
    while (at < output.size()) {
        bool filled = false;
        for (const auto& [key, text] : fills) {
            const size_t length = std::char_traits<char>::length(key);
            if (output.compare(at, length, key) == 0) {
                result += *text;
                at += length;
                filled = true;
                break;
            }
        }
        if (!filled) result += output[at++];
    }
    return result;
}

std::string replacePlaceholder(const std::string& path, const char* placeholder, const std::string& text) {
    const std::string key = placeholder;
    std::string result;
    size_t start = 0;
    for (size_t at = path.find(key); at != std::string::npos; at = path.find(key, start)) {
        result.append(path, start, at - start);
        result += text;
        start = at + key.size();
    }
    result.append(path, start, std::string::npos);
    return result;
}
}  // namespace levelray
