/*
 * Produces the records a run leaves beside its pictures: a JSON manifest, an HTML gallery page and
 * the gallery's thumbnails. RunRecords::open opens the requested record files, and whether each is
 * open later decides what thumbnailPath and finish do. At the end finish builds both texts from
 * the same list of picture records and commits them. Paths are made printable where they are read
 * as text, but links are built from their raw bytes so that they still lead to the file.
 */
#include "app/run_records.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "image/picture_format.h"
#include "util/printable.h"

namespace levelray {

namespace fs = std::filesystem;
// Keys in the order written, so that a record reads top down.
using json = nlohmann::ordered_json;

namespace {

// Text from the command line or from files, as the messages show it: one
// printable line of well-formed UTF-8.
std::string shown(const std::string& text) { return util::printableLine(text); }

// Figures rounded to `digits` decimals, as the nearest double to the
// decimal text, so that a record reads as its numbers (21.333, not
// 21.333000000000002); -0 is 0.
double rounded(double value, int digits = 3) {
    // NaN and infinity pass through unchanged; the JSON library writes them as null.
    if (!std::isfinite(value)) return value;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    const double result = std::strtod(text, nullptr);
    // A value such as -0.0004 prints as "-0.000" and reads back as -0, which compares equal to 0.0
    // and so loses its sign here.
    return result == 0.0 ? 0.0 : result;
}

json vector(const Vec3& v) { return json::array({rounded(v.x), rounded(v.y), rounded(v.z)}); }

const char* outcomeName(PictureRecord::Outcome outcome) {
    switch (outcome) {
        case PictureRecord::Outcome::written: return "written";
        case PictureRecord::Outcome::skipped: return "skipped";
        case PictureRecord::Outcome::failed: return "failed";
    }
    // Reached only by a value outside the enumeration; it then counts as a failure.
    return "failed";
}

// The levels' angles are converted with pi taken as 3.1415: the same
// factor back gives a camera's mangle and --fov as they were written.
constexpr double degreesPerRadian = 180.0 / 3.1415;

// Pitch (positive looks down), yaw and roll in degrees, as an intermission
// camera's mangle gives them. Looking straight down or up, the yaw is where
// the top of the picture points.
Vec3 anglesOf(const Camera& camera) {
    // Expects a forward vector of unit length. A z of -0.5 gives -asin(-0.5), or 0.5236 radians, a
    // pitch of about 30 degrees downwards. Roll is left at 0 for recordOf to fill in.
    const Vec3& f = camera.forward;
    // The clamp keeps a z that rounding has pushed just past 1 from making asin return NaN.
    const double pitch = -std::asin(std::fmax(-1.0, std::fmin(1.0, double(f.z)))) * degreesPerRadian;
    const bool vertical = std::fabs(f.x) < 1e-6f && std::fabs(f.y) < 1e-6f;
    // With x and y near zero, atan2 of the forward vector would return an arbitrary yaw. Looking
    // down with up at (0, 1, 0) gives a yaw of about 90 instead.
    const Vec3 heading = vertical ? (f.z < 0.0f ? camera.up : -camera.up) : f;
    const double yaw = std::atan2(double(heading.y), double(heading.x)) * degreesPerRadian;
    return Vec3(float(pitch), float(yaw), 0.0f);
}

// Options that were not given are written as null instead of being left out, so a reader finds the
// same keys in every manifest.
json settingsOf(const Options& o) {
    json s;
    s["input"] = shown(o.input);
    s["output"] = shown(o.output);
    s["width"] = o.render.width;
    s["height"] = o.render.height;
    s["detail"] = o.render.detail;
    s["shadows"] = o.render.shadowRays;
    s["occlusion"] = o.render.occlusionRays;
    s["occlusion_strength"] = o.render.occlusionStrength;
    s["ambient"] = o.ambient ? json(rounded(*o.ambient, 6)) : json(nullptr);
    s["gamma"] = rounded(o.render.gamma, 6);
    s["lighting"] = lightingName(o.render.lighting);
    s["quality"] = o.quality;
    s["camera"] = o.camera;
    // Five numbers: the position, then the first two angles of the mangle.
    s["view"] = o.view ? json::array({rounded(o.view->origin.x), rounded(o.view->origin.y), rounded(o.view->origin.z),
                                      rounded(o.view->mangle.x), rounded(o.view->mangle.y)})
                       : json(nullptr);
    s["fov"] = o.fov ? json(rounded(*o.fov, 6)) : json(nullptr);
    s["all_cameras"] = o.allCameras;
    s["overview"] = o.overview;
    s["game"] = o.game.empty() ? json(nullptr) : json(shown(o.game));
    s["models"] = !o.noModels;
    s["fog"] = !o.render.noFog;
    s["time"] = rounded(o.render.time, 6);
    // Traced lighting is recorded as "nearest" whatever filter the options hold.
    s["texture_filter"] = o.render.lighting == Lighting::traced || o.render.textureFilter == TextureFilter::nearest
                              ? "nearest"
                              : "game";
    return s;
}

// Declared ahead because recordOf needs it before its definition.
std::string linkOf(const std::string& path);

// Unlike the settings, some keys appear only where they apply: camera and view, origin and angles,
// extent, reason and message. A reader must test for them.
json recordOf(const PictureRecord& r, const Options& o) {
    json p;
    p["level_index"] = r.levelIndex;
    p["level"] = shown(r.level);
    p["title"] = r.title ? json(shown(*r.title)) : json(nullptr);
    if (!r.camera.empty()) {
        // A name made only of digits becomes a JSON number, so "7" is written as 7, while other
        // names stay strings. The check for an empty name above matters here: an empty string
        // would pass this test too, and stoull would throw on it.
        const bool numbered = r.camera.find_first_not_of("0123456789") == std::string::npos;
        p["camera"] = numbered ? json(std::stoull(r.camera)) : json(r.camera);
        // Taken from settingsOf so that the numbers and their rounding match the settings exactly.
        // The overview picture does not get the key.
        if (o.view && r.camera != overviewCameraName) p["view"] = settingsOf(o)["view"];
    }
    if (r.view) {
        const Camera& c = *r.view;
        p["origin"] = vector(c.position);
        // The plan view looks straight down with +y at the top of the picture.
        // Baked and full pictures show the camera's roll.
        Vec3 angles = c.orthographic ? Vec3(90, 90, 0) : anglesOf(c);
        if (!c.orthographic && o.render.lighting != Lighting::traced) angles.z = c.roll;
        p["angles"] = vector(angles);
        // In a plan view the scales are half the width and height in level units, so a rightScale
        // of 512 spans 1024. In a perspective view rightScale is the tangent of half the
        // horizontal angle.
        if (c.orthographic) {
            p["fov"] = nullptr;
            // What the picture spans, in level units.
            p["extent"] = json::array({rounded(2.0 * c.rightScale), rounded(2.0 * c.upScale)});
        } else {
            // A rightScale of 0.99995 has an arc tangent of about 0.78537; doubled and multiplied
            // by 57.2975 this is 90 degrees after rounding.
            p["fov"] = rounded(2.0 * std::atan(double(c.rightScale)) * degreesPerRadian);
        }
    }
    p["width"] = o.render.width;
    p["height"] = o.render.height;
    p["lighting"] = lightingName(o.render.lighting);
    p["output"] = r.output.empty() ? json(nullptr) : json(shown(r.output));
    // The shown path escapes what is not UTF-8: this one gives the bytes back.
    p["output_encoded"] = r.output.empty() ? json(nullptr) : json(linkOf(r.output));
    // A negative size means that none is known; 0 is kept as a real size.
    p["bytes"] = r.bytes >= 0 ? json(r.bytes) : json(nullptr);
    p["seconds"] = rounded(r.seconds);
    p["outcome"] = outcomeName(r.outcome);
    // Both keys carry the same note; the outcome decides under which one it is written.
    if (r.outcome == PictureRecord::Outcome::skipped) p["reason"] = shown(r.note);
    if (r.outcome == PictureRecord::Outcome::failed) p["message"] = shown(r.note);
    return p;
}

// Fit for element text and for attribute values in either kind of quotes. It makes a single pass,
// so the ampersands it adds are not escaped again; calling it twice on a text would do that. Bytes
// of multibyte UTF-8 characters pass through unchanged.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// A relative link: every byte but the unreserved ones and '/' percent-encoded.
std::string linkOf(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char is not valid for isalnum and would give a
    // negative index into the hex table. A space becomes %20, and the two bytes C3 A9 become
    // %C3%A9.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The picture's path from the page's folder.
std::string relativeTo(const std::string& output, const std::string& pageFolder) {
    // Works on the text of the paths alone, without following symbolic links. From page folder
    // "web", the picture "out/a.png" is "../out/a.png"; from "out" it is "a.png". Where no
    // relative path exists, the absolute one is returned.
    std::error_code code;
    const fs::path target = fs::absolute(output, code).lexically_normal();
    const fs::path base = fs::absolute(pageFolder.empty() ? "." : pageFolder, code).lexically_normal();
    const fs::path relative = target.lexically_relative(base);
    return relative.empty() ? target.string() : relative.string();
}

// The .failed and .skipped selectors must match the words of outcomeName, which galleryText uses
// as the class of each figure.
const char* const pageStyle = R"(
    :root { color-scheme: dark; }
    body { margin: 0; padding: 1rem; background: #16161a; color: #e6e6e6; font: 15px/1.4 sans-serif; }
    h1 { font-size: 1.3rem; margin: 0 0 1rem; }
    main { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 18rem), 1fr)); gap: 1rem; }
    figure { margin: 0; background: #222228; border-radius: 6px; overflow: hidden; }
    figure img { display: block; width: 100%; height: auto; background: #000; }
    figcaption { padding: 0.5rem 0.7rem; overflow-wrap: anywhere; }
    .title { display: block; font-weight: bold; }
    .summary { margin: -0.6rem 0 1rem; color: #a8a8b0; }
    .file, .archive, .camera { display: block; color: #a8a8b0; font-size: 0.9em; }
    .outcome { display: block; padding: 0.6rem 0.7rem; }
    .failed .outcome { color: #ff8a80; }
    .skipped .outcome { color: #ffd180; }
)";

}  // namespace

std::string manifestText(const Options& options, const std::vector<PictureRecord>& records) {
    json document;
    document["program"] = "levelray";
    document["version"] = LEVELRAY_VERSION;
    document["settings"] = settingsOf(options);
    document["shard"] = {{"index", options.shard.index}, {"count", options.shard.count}};
    json pictures = json::array();
    for (const PictureRecord& r : records) pictures.push_back(recordOf(r, options));
    document["pictures"] = std::move(pictures);
    // The default error handler throws on malformed UTF-8; this one writes a replacement
    // character, so a stray byte cannot cost the whole manifest.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Builds the page as one string. Text from outside is first made printable with shown and then
// escaped, in that order, so that the escaping covers everything that reaches the page.
std::string galleryText(const std::vector<PictureRecord>& records, const std::string& pageFolder,
                        const GalleryHeading& heading) {
    size_t counts[3] = {0, 0, 0};  // written, skipped, failed
    // The outcome's numeric value is the index, so the enumeration must keep the order written,
    // skipped, failed; a fourth outcome would need a larger array.
    for (const PictureRecord& r : records) ++counts[size_t(r.outcome)];
    std::string title = "levelray pictures";
    if (!heading.input.empty()) title += " of " + htmlEscaped(shown(heading.input));
    std::string summary = std::to_string(counts[0]) + " pictures, " + std::to_string(counts[1]) + " skipped, " +
                          std::to_string(counts[2]) + " failed";
    if (!heading.date.empty()) summary += "; " + htmlEscaped(heading.date);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>" + title + "</title>\n<style>" +
                       std::string(pageStyle) + "</style>\n</head>\n<body>\n<h1>" + title +
                       "</h1>\n<p class=\"summary\">" + summary + "</p>\n<main>\n";
    for (const PictureRecord& r : records) {
        const bool written = r.outcome == PictureRecord::Outcome::written;
        const std::string level = shown(r.level);
        // The caption shows only the file name; the full level path goes into the tooltip.
        const std::string file = fs::path(level).filename().string();
        page += std::string("<figure class=\"") + outcomeName(r.outcome) + "\">\n";
        if (written) {
            // The thumbnail, or the picture itself, opening the picture.
            const std::string picture = htmlEscaped(linkOf(relativeTo(r.output, pageFolder)));
            // Without a thumbnail the page shows the full picture, scaled down by the style sheet.
            const std::string small =
                r.thumbnail.empty() ? picture : htmlEscaped(linkOf(relativeTo(r.thumbnail, pageFolder)));
            page += "<a href=\"" + picture + "\"><img src=\"" + small + "\" alt=\"" +
                    htmlEscaped(level + (r.camera.empty() ? "" : " camera " + r.camera)) +
                    "\" loading=\"lazy\"></a>\n";
        } else {
            page += "<span class=\"outcome\">" + std::string(outcomeName(r.outcome)) + ": " +
                    htmlEscaped(shown(r.note)) + "</span>\n";
        }
        page += "<figcaption>";
        if (r.title && !r.title->empty()) page += "<span class=\"title\">" + htmlEscaped(shown(*r.title)) + "</span>";
        page += "<span class=\"file\" title=\"" + htmlEscaped(level) + "\">" + htmlEscaped(file) + "</span>";
        if (!r.archive.empty()) {
            const std::string archive = shown(r.archive);
            page += "<span class=\"archive\" title=\"" + htmlEscaped(archive) + "\">in " +
                    htmlEscaped(fs::path(archive).filename().string()) + "</span>";
        }
        if (!r.camera.empty()) page += "<span class=\"camera\">camera " + htmlEscaped(r.camera) + "</span>";
        page += "</figcaption>\n</figure>\n";
    }
    page += "</main>\n</body>\n</html>\n";
    return page;
}

namespace {

// The shard number goes into the path first, so that both the check and the opening see the final
// name. The check comes before the opening, so a refused target is not opened.
Status openRecord(OutputFile& file, const std::string& path, const Options& options, const RunInputs& inputs) {
    const std::string target = replacePlaceholder(path, shardPlaceholder, std::to_string(options.shard.index));
    const Status allowed = inputs.check(target, FileRef());
    if (!allowed.ok()) return allowed;
    if (!file.open(target)) return openFailure(target, file.reason());
    return Status();
}

// The commit is tried only after a complete write; if either step fails, the file is abandoned.
Status commitRecord(OutputFile& file, const std::string& text) {
    if (file.write(text.data(), text.size()) && file.commit()) return Status();
    file.abandon();
    return writeFailure(file);
}

}  // namespace

// An option left empty leaves its file closed, which the other methods take to mean that the
// record is not wanted.
Status RunRecords::open(const Options& options, const RunInputs& inputs) {
    if (!options.manifest.empty()) {
        const Status opened = openRecord(manifest_, options.manifest, options, inputs);
        if (!opened.ok()) return opened;
    }
    if (!options.gallery.empty()) {
        const Status opened = openRecord(gallery_, options.gallery, options, inputs);
        if (!opened.ok()) {
            // A failed open leaves neither record pending, so the manifest opened above is given
            // up too.
            manifest_.abandon();
            return opened;
        }
    }
    return Status();
}

// Returns an empty path when there is no gallery. The number is that of the next record, so this
// must be called before the picture's own record is added. With 4 records and the page
// "out/index.html" it gives "out/index_thumbs/5.jpg".
std::string RunRecords::thumbnailPath() const {
    if (!gallery_.isOpen()) return std::string();
    const fs::path page(gallery_.target());
    const fs::path folder = page.parent_path() / (page.stem().string() + "_thumbs");
    return (folder / (std::to_string(records_.size() + 1) + ".jpg")).string();
}

Status writeThumbnail(const Image& picture, const std::string& path) {
    const Image small = shrunkToWidth(picture, thumbnailWidth);
    const fs::path folder = fs::path(path).parent_path();
    // The result is ignored on purpose: the folder already exists from the second thumbnail on,
    // and any other failure shows when the file is opened. Only the last folder of the path is
    // created.
    if (!folder.empty()) ::mkdir(folder.c_str(), 0777);
    OutputFile file;
    if (!file.open(path)) return openFailure(path, file.reason());
    if (writePicture(small, file, PictureFormat::jpeg, 85) && file.commit()) return Status();
    file.abandon();
    return writeFailure(file);
}

// A manifest that cannot be written does not stop the gallery; the failures are collected and
// returned together, and an empty list means success.
std::vector<Status> RunRecords::finish(const Options& options) {
    std::vector<Status> failures;
    if (manifest_.isOpen()) {
        const Status written = commitRecord(manifest_, manifestText(options, records_));
        if (!written.ok()) failures.push_back(written);
    }
    if (gallery_.isOpen()) {
        // Taken from the opened file's own target, because the page's links are relative to that
        // folder.
        const std::string folder = fs::path(gallery_.target()).parent_path().string();
        GalleryHeading heading;
        heading.input = options.input;
        char date[32] = "";
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // The date is in local time. If the conversion fails, the text stays empty and galleryText
        // leaves the date out.
        if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y-%m-%d", &local);
        heading.date = date;
        const Status written = commitRecord(gallery_, galleryText(records_, folder, heading));
        if (!written.ok()) failures.push_back(written);
    }
    return failures;
}

}  // namespace levelray
