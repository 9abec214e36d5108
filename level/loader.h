#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/scene.h"
#include "files/file_source.h"
#include "util/budgets.h"
#include "util/status.h"

namespace levelray {

struct Entity;

// Part of a level that is damaged but not needed to draw it: the level
// loads without it.
struct LoadNote {
    std::string what;    // "colour light", "luxel sizes", ...
    std::string reason;  // what is wrong
};

struct LoadResult {
    // ok; notFound: missing, unreadable, or not a regular file ("Could not
    // open map file: <path>: <the system's reason>"); invalid: opened, but
    // the contents cannot be used ("Invalid map file: <path>: <what is wrong>").
    Status status;
    // Parts left out of a loaded level: "Ignoring <what> of <path>: <reason>",
    // no newline. They concern the baked light only.
    std::vector<std::string> notes;
    // Loaded: the level has an intermission camera or a player start. Without
    // either its one camera is the zero spot.
    bool hasViewpoint = false;
};

struct LoadOptions {
    // Look for the colour of the baked light in a ".lit" file beside the
    // level when the level itself holds none.
    bool colourFile = false;
    // Decode the textures faces use; off when no picture is made.
    bool textures = true;
    // Filled with the level's entities when given (for its point entities' models).
    std::vector<Entity>* entities = nullptr;
};

// Reads the level `file` and replaces `scene` with it, named file.shown in
// messages; its cameras are those of the level, not yet fitted to a picture
// (fitCameraToImage). On failure the scene is left untouched.
LoadResult loadLevel(const FileRef& file, Scene& scene, const LoadOptions& options = LoadOptions());
// The same for the level at `path`: a file, or a file inside an archive
// (resolvePath), named `path` in messages.
LoadResult loadLevelFile(const std::string& path, Scene& scene, const LoadOptions& options = LoadOptions());

// What one level may cost. Real levels stay far below both; they keep a small
// hostile file (brush entities naming one model thousands of times, texture
// entries sharing one record) from buying minutes of work or gigabytes of
// memory.
struct SceneLimits {
    // Entity records, decoded textures and polygons together.
    int64_t memoryBytes = sceneMemoryBudget;
    // Faces walked, each repeat of a model and the faces left out included.
    int64_t faces = 4000000;
    // False when no picture is made (a camera count): the textures are
    // checked, not decoded nor charged, and the scene's are left empty.
    bool decodeTextures = true;
};

// Builds the scene of a level file held in memory into `scene`. Every offset
// and index is checked against the buffer; on a damaged file, or one past a
// limit, `scene` is left empty and the status (invalid) says what is wrong.
// Parts that are damaged but not needed go to *notes (when given).
Status buildScene(const uint8_t* bytes, size_t length, Scene& scene, const SceneLimits& limits = SceneLimits(),
                  std::vector<LoadNote>* notes = nullptr, bool* hasViewpoint = nullptr);
// The same for a level file read through `file`: only the lumps it uses are read.
Status buildScene(const ByteSource& file, Scene& scene, const SceneLimits& limits = SceneLimits(),
                  std::vector<LoadNote>* notes = nullptr, bool* hasViewpoint = nullptr,
                  std::vector<Entity>* entities = nullptr);

// The level `file` names, whichever it is: one found in a folder or archive
// (loadLevel), or a path given alone that names no file (no tree), loaded by
// its name so that the load says why it fails (loadLevelFile).
LoadResult loadLevelFrom(const FileRef& file, Scene& scene, const LoadOptions& options = LoadOptions());

// The reason a file that failed to load gives when its first bytes are no
// level format read here (version 29, BSP2, 2PSB) nor an archive's
// signature: "not a Quake 1 level (it begins with "IDPO", a model file)",
// the bytes as text when printable, else in hex. Empty for a file of such
// a kind, or one shorter than 4 bytes.
std::string notALevel(const uint8_t* head, size_t length);

}  // namespace levelray
