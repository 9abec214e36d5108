#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/options.h"
#include "geometry/scene.h"
#include "level/file_source.h"

namespace levelray {

class OutputFile;

// Index of the camera to render: past the end, and any negative index, picks the last one.
size_t chooseCamera(int32_t requested, size_t count);

// Refuses an output that is the level's own file (or its archive) or the
// ".lit" colour file beside it, under any spelling or link, saying why.
Status outputSparesInput(const FileRef& input, const std::string& output);

// How much of a render is printed: the "Starting tracing scene" and "Trace
// complete" lines, and the progress bar.
struct RenderOutput {
    bool announce = true;
    bool bar = true;
};

// Renders `camera` and writes the picture in the options' format to the
// opened output, committing it; fails ("Could not write to file: ...") when
// it cannot be written. `imageReady`, when given, is called once every pixel
// is traced, before the picture is written; from then on neither the scene
// nor the camera is read.
Status renderPicture(const Scene& scene, const Camera& camera, const Options& options, OutputFile& output,
                     RenderOutput printed, const std::function<void()>& imageReady = {});

// Renders the chosen camera with a progress bar and writes the picture to the
// opened output, committing it; returns the exit code. The scene is used up:
// it is freed while the picture is written.
int runRender(Scene& scene, const Options& options, OutputFile& output);

}  // namespace levelray
