#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "app/options.h"
#include "app/report.h"
#include "geometry/scene.h"
#include "image/image.h"

namespace levelray {

class OutputFile;

// Whether the picture's mean over its colour channels is below 2 of 255.
bool nearlyBlack(const Image& image);

// Index of the camera to render: past the end, and any negative index, picks the last one.
size_t chooseCamera(int32_t requested, size_t count);

// Renders `camera` and writes the picture in the options' format to the
// opened output, committing it, with the trace's lines and progress bar told
// to `report`; fails ("Could not write to file: ...") when it cannot be
// written. `imageReady`, when given, is called once every pixel is traced,
// before the picture is written; from then on neither the scene nor the
// camera is read. `written`, when given, is shown the picture once its file
// is committed. Throws std::bad_alloc when memory runs out, and
// std::system_error when threads cannot be started.
Status renderPicture(const Scene& scene, const Camera& camera, const Options& options, OutputFile& output,
                     Reporter& report, const std::function<void()>& imageReady = {},
                     const std::function<void(const Image&)>& written = {});

}  // namespace levelray
