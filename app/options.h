#pragma once

#include <cstdint>
#include <string>

#include "geometry/vec3.h"
#include "image/picture_format.h"
#include "render/settings.h"
#include "util/status.h"

namespace levelray {

// The parsed command line. Every field that an option fills starts at that
// option's default (app/options.cpp holds the table of options).
struct Options {
    std::string input;
    std::string output;
    int32_t camera;
    bool cameraList;
    int32_t width;
    int32_t height;
    int32_t detail;
    int32_t shadows;
    int32_t occlusion;
    int32_t occlusionStrength;
    float ambient;
    bool ambientGiven = false;
    float gamma;
    int32_t threads;
    Lighting lighting;
    int32_t quality;
    // --view: a viewpoint in place of the level's cameras, as typed and as read.
    std::string view;
    bool viewGiven = false;
    Vec3 viewOrigin;
    Vec3 viewMangle;  // pitch, yaw, roll in degrees
    // --fov: the horizontal field of view in degrees.
    float fov;
    bool fovGiven = false;
    bool allCameras;
    bool quiet;
    // --shard K/N, as typed and as read: the levels at positions i (from 0)
    // with i mod N = K - 1.
    std::string shard;
    int32_t shardIndex = 1;
    int32_t shardCount = 1;
    // Decided by the extension of `output`.
    PictureFormat format = PictureFormat::tga;

    Options();

    // Fills the record from the command line; the fields change only on
    // success. Code usage carries the usage text (for --help); a failure is
    // Code invalid with the whole line to print ("Parse failed: ...").
    Status parse(int argc, char** argv);
};

RenderSettings toRenderSettings(const Options& options);

// The parts of the option checks that read option text; each returns the
// error message, or empty when the text is accepted.
//
// "X Y Z PITCH YAW" or with a sixth number (roll), separated by spaces or commas.
std::string parseView(const std::string& text, Vec3& origin, Vec3& mangle);
// "K/N" with 1 <= K <= N.
std::string parseShard(const std::string& text, int32_t& index, int32_t& count);
// The picture format of an output path and whether this build and the
// picture size allow it.
std::string outputFormat(const std::string& output, int32_t width, int32_t height, PictureFormat& format);

// Placeholders in the output path of a batch.
constexpr const char* levelPlaceholder = "{level}";
constexpr const char* cameraPlaceholder = "{camera}";
bool holdsPlaceholder(const std::string& path, const char* placeholder);
// Every placeholder replaced by its text.
std::string replacePlaceholder(const std::string& path, const char* placeholder, const std::string& text);

}  // namespace levelray
