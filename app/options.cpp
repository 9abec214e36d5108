#include "app/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>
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

// A string option whose accepted names stand for the values of an
// enumeration: `set` stores the value of name i, `copy` passes the field on
// to its render setting.
struct Choice {
    std::function<void(Options&, size_t)> set;
    std::function<void(const Options&, RenderSettings&)> copy;
};

using Field = std::variant<std::monostate,  // --help: no field
                           std::string Options::*, int32_t Options::*, float Options::*, bool Options::*, Choice>;
using Setting = std::variant<std::monostate, std::string RenderSettings::*, int32_t RenderSettings::*,
                             float RenderSettings::*, bool RenderSettings::*>;
using Value = std::variant<std::string, int32_t, float, bool>;

// What a value must be, beyond its kind.
struct Accepted {
    enum class Rule { any, between, atMost, oneOf } rule = Rule::any;
    double low = 0.0;
    double high = 0.0;
    std::vector<std::string> values;
};

// One option: the row's builders below keep the table readable.
struct OptionRow {
    const char* name = "";
    char shortName = 0;
    Field field;
    Value defaultValue;
    const char* description = "";
    Setting setting;                         // the RenderSettings field it is copied to, if any
    Accepted accepted;
    const char* missing = nullptr;           // required: the message when the value is empty
    bool Options::*waivedBy = nullptr;       // a flag that lifts the requirement
    bool Options::*givenInto = nullptr;      // set when the option stood on the command line
    bool valueMayBeginWithDash = false;
    // A further check after the range, which may also fill fields read from
    // the value (a view's numbers); the message of a fault, or empty.
    std::string (*check)(Options&) = nullptr;
    bool showDefault = true;

    // The default is the render setting's own (render/settings.h).
    template <typename T>
    OptionRow& to(T RenderSettings::*member) {
        setting = member;
        defaultValue = RenderSettings().*member;
        return *this;
    }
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
    OptionRow& oneOf(std::vector<std::string> values) {
        accepted.rule = Accepted::Rule::oneOf;
        accepted.values = std::move(values);
        return *this;
    }
    OptionRow& required(const char* message, bool Options::*unless = nullptr) {
        missing = message;
        waivedBy = unless;
        return *this;
    }
    OptionRow& noteGiven(bool Options::*flag) {
        givenInto = flag;
        return *this;
    }
    OptionRow& dashValues() {
        valueMayBeginWithDash = true;
        return *this;
    }
    OptionRow& alsoCheck(std::string (*f)(Options&)) {
        check = f;
        return *this;
    }
    // For an option whose default means "not given": the usage text shows none.
    OptionRow& noDefaultShown() {
        showDefault = false;
        return *this;
    }
};

OptionRow makeRow(const char* name, char shortName, Field field, Value defaultValue, const char* description) {
    OptionRow row;
    row.name = name;
    row.shortName = shortName;
    row.field = field;
    row.defaultValue = std::move(defaultValue);
    row.description = description;
    return row;
}

OptionRow text(const char* name, char shortName, std::string Options::*field, std::string defaultValue,
               const char* description) {
    return makeRow(name, shortName, field, std::move(defaultValue), description);
}
OptionRow integer(const char* name, char shortName, int32_t Options::*field, int32_t defaultValue,
                  const char* description) {
    return makeRow(name, shortName, field, defaultValue, description);
}
// For rows whose default is the render setting's (`to`).
OptionRow integer(const char* name, char shortName, int32_t Options::*field, const char* description) {
    return makeRow(name, shortName, field, int32_t(0), description);
}
OptionRow number(const char* name, char shortName, float Options::*field, float defaultValue,
                 const char* description) {
    return makeRow(name, shortName, field, defaultValue, description);
}
OptionRow number(const char* name, char shortName, float Options::*field, const char* description) {
    return makeRow(name, shortName, field, 0.0f, description);
}
OptionRow flag(const char* name, char shortName, bool Options::*field, const char* description) {
    return makeRow(name, shortName, field, false, description);
}
OptionRow help(const char* name, const char* description) {
    return makeRow(name, 0, std::monostate(), false, description);
}

// The default is the render setting's own.
template <typename E>
OptionRow choice(const char* name, char shortName, E Options::*field, E RenderSettings::*setting,
                 std::vector<std::pair<std::string, E>> names, const char* description) {
    std::vector<std::string> texts;
    std::vector<E> values;
    std::string byDefault;
    for (const auto& [text, value] : names) {
        texts.push_back(text);
        values.push_back(value);
        if (value == RenderSettings().*setting) byDefault = text;
    }
    Choice c;
    c.set = [field, values](Options& o, size_t i) { o.*field = values[i]; };
    c.copy = [field, setting](const Options& o, RenderSettings& s) { s.*setting = o.*field; };
    OptionRow row = makeRow(name, shortName, std::move(c), byDefault, description);
    row.oneOf(std::move(texts));
    return row;
}

// A device, pipe or folder named without an extension is written as TGA;
// listing cameras writes nothing, so the output is not looked at.
std::string outputFormatError(Options& o) {
    return o.cameraList ? std::string() : outputFormat(o.output, o.width, o.height, o.format);
}

std::string viewError(Options& o) {
    return o.viewGiven ? parseView(o.view, o.viewOrigin, o.viewMangle) : std::string();
}

std::string shardError(Options& o) { return parseShard(o.shard, o.shardIndex, o.shardCount); }

std::string allCamerasError(Options& o) {
    if (o.allCameras && !o.cameraList && !holdsPlaceholder(o.output, cameraPlaceholder))
        return "--all-cameras needs {camera} in --output";
    return std::string();
}

std::string imageSizeError(Options& o) {
    const int64_t bytes = int64_t(o.width) * int64_t(o.height) * 4;
    if (bytes < imageByteLimit) return std::string();
    char buffer[200];
    std::snprintf(buffer, sizeof buffer,
                  "Image too large: --width %d and --height %d need %lld bytes (accepted: below %lld bytes)", o.width,
                  o.height, static_cast<long long>(bytes), static_cast<long long>(imageByteLimit));
    return buffer;
}

// The options in the order of the usage text; a new option is one row here,
// after --gamma and before --help. Rows that feed RenderSettings take their
// default from it (`to`). A few shapes, for example:
//   text("filter", 0, &Options::filter, "nearest", "...").oneOf({"nearest", "linear"})   (a fixed set)
//   choice(...)   (names that stand for the values of an enumeration, as --lighting)
//   text("view", 0, &Options::view, "", "...").dashValues()     (a value may begin with '-')
//   flag("quiet", 'q', &Options::quiet, "...")
//   integer("quality", 0, &Options::quality, 90, "...").between(1, 100)
//   ... .alsoCheck(f)   (f returns the message of a fault the range cannot say, or "")
const std::vector<OptionRow>& optionTable() {
    static const std::vector<OptionRow> rows = [] {
        std::vector<OptionRow> t;
        t.push_back(text("input", 'i', &Options::input, "", "Path to a compiled Quake 1 level file")
                        .required("No map file specified"));
        t.push_back(text("output", 'o', &Options::output, "", "Path to the TGA file that will be written")
                        .required("No image file specified", &Options::cameraList));
        t.push_back(integer("width", 'w', &Options::width, "Width of the generated image")
                        .to(&RenderSettings::width)
                        .between(0, maxImageSide));
        t.push_back(integer("height", 'h', &Options::height, "Height of the generated image")
                        .to(&RenderSettings::height)
                        .between(0, maxImageSide)
                        .alsoCheck(imageSizeError));
        t.push_back(integer("detail", 'd', &Options::detail,
                            "Supersampling factor to apply. A value of 2 results in 4 samples per pixel, "
                            "3 results in 9 samples, 4 in 16 samples etc.")
                        .to(&RenderSettings::detail)
                        .atMost(maxDetail));
        t.push_back(integer("occlusion", 0, &Options::occlusion,
                            "Number of rays to cast for ambient occlusion detection")
                        .to(&RenderSettings::occlusionRays));
        t.push_back(integer("occlusion-strength", 0, &Options::occlusionStrength,
                            "Occlusion ray length, a higher value will grow ambient occlusion shadows")
                        .to(&RenderSettings::occlusionStrength));
        t.push_back(integer("shadows", 0, &Options::shadows, "Number of soft shadow rays")
                        .to(&RenderSettings::shadowRays));
        t.push_back(number("ambient", 0, &Options::ambient, 0.0f, "Ambient lighting level")
                        .noteGiven(&Options::ambientGiven));
        t.push_back(integer("threads", 'j', &Options::threads,
                            "Number of worker threads to use while raytracing, best set to the number of CPU cores")
                        .to(&RenderSettings::threads)
                        .between(1, maxThreads));
        t.push_back(integer("camera", 'c', &Options::camera, 0, "Intermission camera index to use as viewpoint"));
        // The output's format is checked with this row: after the size limits
        // above, and knowing whether anything is written at all.
        t.push_back(flag("camera-list", 'l', &Options::cameraList,
                         "Print the number of intermission cameras in the level file")
                        .alsoCheck(outputFormatError));
        t.push_back(number("gamma", 0, &Options::gamma, "Apply gamma correction to the generated image")
                        .to(&RenderSettings::gamma));
        t.push_back(choice("lighting", 0, &Options::lighting, &RenderSettings::lighting,
                           {{"traced", Lighting::traced}, {"baked", Lighting::baked}},
                           "Where the light comes from: traced (the level's light entities, with shadow and "
                           "occlusion rays) or baked (the lightmaps the level's compiler made, as the game shows "
                           "them)"));
        t.push_back(integer("quality", 0, &Options::quality, defaultPictureQuality,
                            "Quality of JPEG and WebP pictures, 1 to 100; WebP pictures are lossless at 100")
                        .between(1, 100));
        t.push_back(text("view", 0, &Options::view, "",
                         "Viewpoint in place of the level's cameras: \"X Y Z PITCH YAW\", numbers separated by "
                         "spaces or commas, angles in degrees as in an intermission camera's mangle")
                        .dashValues()
                        .noDefaultShown()
                        .noteGiven(&Options::viewGiven)
                        .alsoCheck(viewError));
        t.push_back(number("fov", 0, &Options::fov, 0.0f, "Horizontal field of view in degrees, 1 to 179")
                        .between(1, 179)
                        .noDefaultShown()
                        .noteGiven(&Options::fovGiven));
        t.push_back(flag("all-cameras", 'a', &Options::allCameras,
                         "Render every camera of the level; --output must then hold {camera}")
                        .alsoCheck(allCamerasError));
        t.push_back(flag("quiet", 'q', &Options::quiet, "Print only failures and the closing line"));
        t.push_back(text("shard", 0, &Options::shard, "1/1",
                         "Render only shard K of N of a folder or archive: the levels at positions K-1, K-1+N, "
                         "K-1+2N and so on")
                        .alsoCheck(shardError));
        t.push_back(help("help", "Display program usage information"));
        return t;
    }();
    return rows;
}

// The argument of one row, typed by the row's default.
std::unique_ptr<util::Arg> makeArg(const OptionRow& row) {
    std::unique_ptr<util::Arg> arg = std::visit(
        [&](const auto& d) -> std::unique_ptr<util::Arg> {
            using T = std::decay_t<decltype(d)>;
            using Stored = std::conditional_t<std::is_same_v<T, int32_t>, int, T>;
            return std::make_unique<util::ValueArg<Stored>>(row.name, row.shortName, d, row.missing != nullptr,
                                                            row.description);
        },
        row.defaultValue);
    arg->valueMayBeginWithDash = row.valueMayBeginWithDash;
    arg->showDefault = row.showDefault;
    return arg;
}

template <typename T>
const T& valueOf(const util::Arg& arg) {
    using Stored = std::conditional_t<std::is_same_v<T, int32_t>, int, T>;
    return static_cast<const util::ValueArg<Stored>&>(arg).value;
}

size_t choiceIndex(const OptionRow& row, const std::string& text) {
    const std::vector<std::string>& names = row.accepted.values;
    size_t i = 0;
    while (i < names.size() && names[i] != text) ++i;
    return i;
}

// A choice that names no accepted value keeps its default; the range check reports it.
void storeValue(const OptionRow& row, const util::Arg* arg, Options& o) {
    std::visit(
        [&](const auto& field) {
            using F = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<F, Choice>) {
                const std::string& text = arg ? valueOf<std::string>(*arg) : std::get<std::string>(row.defaultValue);
                const size_t i = choiceIndex(row, text);
                if (i < row.accepted.values.size()) field.set(o, i);
            } else if constexpr (!std::is_same_v<F, std::monostate>) {
                using T = std::decay_t<decltype(o.*field)>;
                o.*field = arg ? valueOf<T>(*arg) : std::get<T>(row.defaultValue);
            }
        },
        row.field);
    if (row.givenInto) o.*row.givenInto = arg && arg->given;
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

// Empty when the row's value, as parsed into `arg`, is accepted.
std::string rangeError(const OptionRow& row, const util::Arg& arg) {
    const Accepted& a = row.accepted;
    if (a.rule == Accepted::Rule::any || !arg.given) return std::string();  // defaults are accepted
    std::string shown, accepted;
    bool inside = true;
    if (a.rule == Accepted::Rule::oneOf) {
        shown = valueOf<std::string>(arg);
        inside = choiceIndex(row, shown) < a.values.size();
        for (size_t i = 0; i < a.values.size(); ++i) accepted += (i ? ", " : "") + a.values[i];
    } else {
        const bool integral = std::holds_alternative<int32_t Options::*>(row.field);
        const double v = integral ? double(valueOf<int32_t>(arg)) : double(valueOf<float>(arg));
        shown = numberText(v, integral);
        if (a.rule == Accepted::Rule::between) {
            inside = v >= a.low && v <= a.high;
            accepted = numberText(a.low, integral) + " to " + numberText(a.high, integral);
        } else {
            inside = !(v > a.high);
            accepted = "at most " + numberText(a.high, integral);
        }
    }
    if (inside) return std::string();
    return std::string("Value out of range for flag --") + row.name + ": " + shown + " (accepted: " + accepted + ")";
}

Status parseFailed(const std::string& message) { return Status::invalid("Parse failed: " + message); }

}  // namespace

Options::Options() {
    for (const OptionRow& row : optionTable()) storeValue(row, nullptr, *this);
}

Status Options::parse(int argc, char** argv) {
    const std::vector<OptionRow>& rows = optionTable();
    util::ArgParser parser;
    std::vector<std::unique_ptr<util::Arg>> args;
    for (const OptionRow& row : rows) {
        args.push_back(makeArg(row));
        parser.add(args.back().get());
    }

    const Status parsed = parser.parse(argc, argv);
    if (!parsed.ok()) return parsed.within("Parse failed: ");

    for (size_t i = 0; i < rows.size(); ++i) {
        if (std::holds_alternative<std::monostate>(rows[i].field) && valueOf<bool>(*args[i]))
            return Status(Status::Code::usage, parser.usage(argc > 0 && argv[0] ? argv[0] : ""));
    }

    Options o;
    for (size_t i = 0; i < rows.size(); ++i) storeValue(rows[i], args[i].get(), o);
    for (const OptionRow& row : rows) {
        if (!row.missing || (row.waivedBy && o.*row.waivedBy)) continue;
        if ((o.*std::get<std::string Options::*>(row.field)).empty()) return parseFailed(row.missing);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string error = rangeError(rows[i], *args[i]);
        if (error.empty() && rows[i].check) error = rows[i].check(o);
        if (!error.empty()) return parseFailed(error);
    }
    *this = std::move(o);
    return Status();
}

RenderSettings toRenderSettings(const Options& options) {
    RenderSettings settings;
    for (const OptionRow& row : optionTable()) {
        if (const Choice* c = std::get_if<Choice>(&row.field)) {
            if (c->copy) c->copy(options, settings);
            continue;
        }
        std::visit(
            [&](const auto& field, const auto& setting) {
                using F = std::decay_t<decltype(field)>;
                using S = std::decay_t<decltype(setting)>;
                if constexpr (!std::is_same_v<F, std::monostate> && !std::is_same_v<F, Choice> &&
                              !std::is_same_v<S, std::monostate>) {
                    using FT = std::decay_t<decltype(options.*field)>;
                    using ST = std::decay_t<decltype(settings.*setting)>;
                    if constexpr (std::is_same_v<FT, ST>) settings.*setting = options.*field;
                }
            },
            row.field, row.setting);
    }
    return settings;
}

std::string parseView(const std::string& text, Vec3& origin, Vec3& mangle) {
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
    origin = Vec3(numbers[0], numbers[1], numbers[2]);
    mangle = Vec3(numbers[3], numbers[4], numbers.size() > 5 ? numbers[5] : 0.0f);
    return std::string();
}

std::string parseShard(const std::string& text, int32_t& index, int32_t& count) {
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
    index = k;
    count = n;
    return std::string();
}

std::string outputFormat(const std::string& output, int32_t width, int32_t height, PictureFormat& format) {
    if (!pictureFormatOfPath(output, format)) {
        // A device, pipe or folder named without an extension is written as
        // TGA, as before formats were chosen by extension.
        struct stat st;
        if (::stat(output.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || namesDescriptor(output))) {
            format = PictureFormat::tga;
            return std::string();
        }
        return "Unknown picture format for --output " + output + " (accepted: .tga, .png, .jpg, .jpeg, .webp)";
    }
    if (!pictureFormatAvailable(format))
        return "This build cannot write WebP pictures (install libwebp-dev and rebuild)";
    const int32_t low = pictureFormatMinSide(format), high = pictureFormatMaxSide(format);
    const std::string accepted =
        std::to_string(low) + " to " + std::to_string(high) + " for " + pictureFormatName(format) + " pictures";
    auto outOfRange = [&](const char* flag, int32_t value) {
        return std::string("Value out of range for flag --") + flag + ": " + std::to_string(value) +
               " (accepted: " + accepted + ")";
    };
    if (width < low || width > high) return outOfRange("width", width);
    if (height < low || height > high) return outOfRange("height", height);
    return std::string();
}

bool holdsPlaceholder(const std::string& path, const char* placeholder) {
    return path.find(placeholder) != std::string::npos;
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
