#include "app/options.h"

#include <cstdio>
#include <memory>

#include "util/args.h"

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

std::string outOfRange(const char* flag, int32_t value, const std::string& accepted) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "Value out of range for flag --%s: %d (accepted: %s)", flag, value,
                  accepted.c_str());
    return buffer;
}

std::string between(int32_t low, int32_t high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

std::string atMost(int32_t high) { return "at most " + std::to_string(high); }

// Empty when every value can be rendered without crashing or exhausting memory.
std::string rangeError(const Options& o) {
    if (o.width < 0 || o.width > maxImageSide) return outOfRange("width", o.width, between(0, maxImageSide));
    if (o.height < 0 || o.height > maxImageSide) return outOfRange("height", o.height, between(0, maxImageSide));
    const int64_t bytes = int64_t(o.width) * int64_t(o.height) * 4;
    if (bytes >= imageByteLimit) {
        char buffer[200];
        std::snprintf(buffer, sizeof buffer,
                      "Image too large: --width %d and --height %d need %lld bytes (accepted: below %lld bytes)",
                      o.width, o.height, static_cast<long long>(bytes), static_cast<long long>(imageByteLimit));
        return buffer;
    }
    if (o.detail > maxDetail) return outOfRange("detail", o.detail, atMost(maxDetail));
    if (o.threads < 1 || o.threads > maxThreads) return outOfRange("threads", o.threads, between(1, maxThreads));
    return std::string();
}

OptionsResult failure(std::string message) {
    OptionsResult result;
    result.status = 1;
    result.message = std::move(message);
    return result;
}

}  // namespace

OptionsResult Options::parse(int argc, char** argv) {
    util::ArgParser parser;
    auto inputArg = parser.add("input", 'i', "Path to a compiled Quake 1 level file");
    auto outputArg = parser.add("output", 'o', "Path to the TGA file that will be written");
    auto widthArg = parser.add("width", 'w', 320, "Width of the generated image");
    auto heightArg = parser.add("height", 'h', 240, "Height of the generated image");
    auto detailArg = parser.add("detail", 'd', 1,
                                "Supersampling factor to apply. A value of 2 results in 4 samples per pixel, "
                                "3 results in 9 samples, 4 in 16 samples etc.");
    auto occlusionArg = parser.add("occlusion", 32, "Number of rays to cast for ambient occlusion detection");
    auto occlusionStrengthArg = parser.add(
        "occlusion-strength", 16, "Occlusion ray length, a higher value will grow ambient occlusion shadows");
    auto shadowsArg = parser.add("shadows", 10, "Number of soft shadow rays");
    auto ambientArg = parser.add("ambient", 0.0f, "Ambient lighting level");
    auto threadsArg = parser.add(
        "threads", 'j', 4, "Number of worker threads to use while raytracing, best set to the number of CPU cores");
    auto cameraArg = parser.add("camera", 'c', 0, "Intermission camera index to use as viewpoint");
    auto cameraListArg =
        parser.add("camera-list", 'l', false, "Print the number of intermission cameras in the level file");
    auto gammaArg = parser.add("gamma", 1.0f, "Apply gamma correction to the generated image");
    auto helpArg = parser.add("help", false, "Display program usage information");

    const util::ParseResult parsed = parser.parse(argc, argv);
    if (!parsed.ok) return failure(parsed.message);

    if (helpArg->value) {
        OptionsResult result;
        result.status = 2;
        result.usage = parser.usage(argc > 0 && argv[0] ? argv[0] : "");
        return result;
    }

    input = inputArg->value;
    output = outputArg->value;
    camera = cameraArg->value;
    cameraList = cameraListArg->value;
    width = widthArg->value;
    height = heightArg->value;
    detail = detailArg->value;
    shadows = shadowsArg->value;
    occlusion = occlusionArg->value;
    occlusionStrength = occlusionStrengthArg->value;
    ambient = ambientArg->value;
    ambientGiven = ambientArg->given;
    gamma = gammaArg->value;
    threads = threadsArg->value;

    if (input.empty()) return failure("No map file specified");
    if (output.empty() && !cameraList) return failure("No image file specified");
    std::string error = rangeError(*this);
    if (!error.empty()) return failure(std::move(error));
    return OptionsResult();
}

RenderSettings toRenderSettings(const Options& options) {
    RenderSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    settings.detail = options.detail;
    settings.shadowRays = options.shadows;
    settings.occlusionRays = options.occlusion;
    settings.occlusionStrength = options.occlusionStrength;
    settings.gamma = options.gamma;
    settings.threads = options.threads;
    return settings;
}
