#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/vec3.h"
#include "image/picture_format.h"
#include "level/compiler_lights.h"
#include "render/settings.h"
#include "util/status.h"

namespace levelray {

// --view: one viewpoint in place of the level's cameras.
struct View {
    Vec3 origin;
    Vec3 mangle;  // pitch, yaw, roll in degrees
};

// --shard K/N: the levels at positions i (from 0) with i mod N = K - 1.
struct Shard {
    int32_t index = 1;
    int32_t count = 1;
};

// --light-settings: the compile settings the full light takes besides the
// level's own worldspawn keys.
struct LightSettings {
    enum class Source { automatic, level, keys };
    // automatic: read from the level's own lightmaps, where it has them.
    Source source = Source::automatic;
    WorldKeys keys;  // for Source::keys, in place of the worldspawn's keys
};

// The parsed command line. Each field starts at its option's default, which
// the usage text shows; app/options.cpp holds the table that fills them.
struct Options {
    std::string input;
    std::string output;
    // --width, --height, --detail, --occlusion, --occlusion-strength,
    // --shadows, --threads, --gamma and --lighting, as the renderer reads them.
    RenderSettings render;
    // In place of the level's own ambient level.
    std::optional<float> ambient;
    int32_t camera = 0;
    bool cameraList = false;
    int32_t quality = defaultPictureQuality;
    std::optional<View> view;
    // The horizontal field of view of every camera, in degrees.
    std::optional<float> fov;
    bool allCameras = false;
    bool quiet = false;
    // A plan view from straight above, in place of the level's cameras or,
    // with --all-cameras, after them.
    bool overview = false;
    Shard shard;
    // --manifest, --gallery: a JSON record of the run's pictures and a page
    // that shows them; {shard} in either name becomes the shard's number.
    std::string manifest;
    std::string gallery;
    // --game: the game folder whose model files the point entities show.
    std::string game;
    bool noModels = false;
    LightSettings lightSettings;
    // --texture-filter when given (traced refuses all but nearest); the
    // render reads render.textureFilter.
    std::optional<TextureFilter> textureFilter;
    // Settled after parsing, by the extension of `output`.
    PictureFormat format = PictureFormat::tga;

    // Fills the record from the command line; the fields change only on
    // success. Code usage carries the usage text (for --help); a failure is
    // Code invalid with the whole line to print ("Parse failed: ...").
    // Each option's value is checked on its own first, then the options
    // that bear on each other together.
    // A mistyped flag puts the line to print after the failure in `hint`
    // ("Did you mean --lighting?"); it stays empty when nothing is close.
    Status parse(int argc, char** argv, std::string* hint = nullptr);
};

// What --version prints: "levelray X.Y.Z".
std::string versionText();

// The hint for a token no option takes: a flag within two edits of a known
// one, or a known flag written with "=" and its value; empty otherwise.
std::string mistypedFlagHint(const std::string& token);

// What an option's value names, for the completion and the manual page.
enum class OptionValue { none, number, choice, path, folder, text };

// One row of the option table as the usage text shows it, for the manual
// page and the shell completion made from it at build time.
struct OptionDoc {
    std::string name;
    char shortName = 0;
    std::string type;       // "string", "integer", "number"; empty for a flag
    std::string byDefault;  // empty when none is shown
    bool required = false;
    std::string description;
    OptionValue value = OptionValue::none;
    std::vector<std::string> choices;  // of a choice
};
std::vector<OptionDoc> optionDocs();

// The names of the lightings, as --lighting and the manifest write them, in
// the order the usage text lists them.
struct LightingName {
    const char* name;
    Lighting lighting;
};
inline constexpr LightingName lightingNames[] = {
    {"traced", Lighting::traced},
    {"baked", Lighting::baked},
    {"full", Lighting::full},
};
const char* lightingName(Lighting lighting);

// The check that waits until the input is known to be a folder or an
// archive: its pictures are told apart by {level} in the output.
Status checkBatchOutput(const Options& options);

// Placeholders in the output path of a batch.
constexpr const char* levelPlaceholder = "{level}";
constexpr const char* pathPlaceholder = "{path}";
constexpr const char* cameraPlaceholder = "{camera}";
// What {camera} becomes for the plan view.
constexpr const char* overviewCameraName = "overview";
bool holdsPlaceholder(const std::string& path, const char* placeholder);
// Every placeholder replaced by its text.
std::string replacePlaceholder(const std::string& path, const char* placeholder, const std::string& text);
// A batch's picture: {camera}, {level} and {path} replaced in one pass, so
// that a name from a level that holds a placeholder's text stays as it is.
std::string pictureName(const std::string& output, const std::string& camera, const std::string& level,
                        const std::string& path);

}  // namespace levelray
