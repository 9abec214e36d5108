#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run_files.h"
#include "geometry/camera.h"
#include "image/image.h"
#include "image/output_file.h"
#include "util/status.h"

namespace levelray {

// What became of one picture of a run, or of a level that gave none.
struct PictureRecord {
    enum class Outcome { written, skipped, failed };
    // The level's position in the whole sorted list of the run (before
    // --shard), so that the records of shards sort into those of one run.
    size_t levelIndex = 0;
    std::string level;  // as shown in messages
    std::string archive;  // the archive that holds the level, as shown; empty for a file
    std::optional<std::string> title;
    // {camera}: an index or "overview"; empty when the level gave no picture.
    std::string camera;
    std::optional<Camera> view;  // the camera the picture was made from
    std::string output;
    int64_t bytes = -1;  // of the written file; -1 when not a regular file
    double seconds = 0.0;
    Outcome outcome = Outcome::failed;
    std::string note;  // why it was skipped, or the failure's message
    std::string thumbnail;  // the gallery's small copy of the picture, when written
};

// What heads the gallery page: the run's input and date; the counts come
// from the records.
struct GalleryHeading {
    std::string input;
    std::string date;  // "2024-05-01"
};

// The manifest (--manifest) and gallery page (--gallery) of a run: opened
// before the first level, so that one that cannot be written fails at once,
// and written whole at the end, as pictures are.
class RunRecords {
public:
    // Opens the outputs the options ask for, {shard} replaced by the shard's
    // number; refuses one that is an input of the run.
    Status open(const Options& options, const RunInputs& inputs);
    bool wanted() const { return manifest_.isOpen() || gallery_.isOpen(); }
    void add(PictureRecord record) { records_.push_back(std::move(record)); }
    // Writes and commits both; the failures, one status each.
    std::vector<Status> finish(const Options& options);

    const std::vector<PictureRecord>& records() const { return records_; }

    // Where the gallery's thumbnail of the next record goes, in a folder
    // beside the page named after it ("site/index_thumbs/3.jpg"); empty
    // without a gallery.
    std::string thumbnailPath() const;

private:
    OutputFile manifest_;
    OutputFile gallery_;
    std::vector<PictureRecord> records_;
};

// The manifest's text: one JSON document.
std::string manifestText(const Options& options, const std::vector<PictureRecord>& records);
// The gallery page's text, its pictures linked relative to `pageFolder`:
// each tile the thumbnail (or the picture) linking to the picture.
std::string galleryText(const std::vector<PictureRecord>& records, const std::string& pageFolder,
                        const GalleryHeading& heading = GalleryHeading());

// The widest a thumbnail is, in pixels.
constexpr int32_t thumbnailWidth = 400;
// Writes the thumbnail of `picture` at `path` as a JPEG picture, making its
// folder (the one beside the page) when missing.
Status writeThumbnail(const Image& picture, const std::string& path);

// What {shard} becomes in the names of the manifest and the gallery.
constexpr const char* shardPlaceholder = "{shard}";

}  // namespace levelray
