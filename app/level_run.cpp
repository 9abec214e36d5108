#include "app/level_run.h"

#include <cstdio>

#include "app/batch_run.h"
#include "app/render_run.h"
#include "app/run.h"
#include "app/view.h"
#include "image/image.h"
#include "image/output_file.h"
#include "level/compiler_lights.h"
#include "level/loader.h"

namespace levelray {

int runLevel(const Options& options) {
    if (pathKind(options.input) != PathKind::file) {
        const Status named = checkBatchOutput(options);
        if (!named.ok()) return printStatus(named);
        const BatchList list = listBatch(options.input);
        if (!list.status.ok()) return printStatus(list.status);
        return runBatch(shardOf(list.levels, options.shard.index, options.shard.count), options);
    }
    // Every camera of one level is a batch of one level.
    const ResolvedPath input = resolvePath(options.input);
    if (options.allCameras && !options.cameraList) {
        // A path that names nothing fails in the load, with its message.
        const FileRef file = input.status.ok() ? input.file : fileOnDisk(options.input);
        return runBatch({BatchLevel{file, false}}, options);
    }

    // The output is created before the load, so that an output that cannot
    // be written fails before any time is spent on the picture.
    OutputFile output;
    if (!options.cameraList) {
        if (input.file.tree) {
            const Status spared = outputSparesInput(input.file, options.output);
            if (!spared.ok()) return printStatus(spared);
        }
        if (!output.open(options.output)) return printStatus(writeFailure(output));
    }

    Scene scene;
    const bool baked = options.render.lighting == Lighting::baked;
    LoadOptions load;
    load.colourFile = baked && !options.cameraList;
    load.textures = !options.cameraList;
    const LoadResult loaded =
        input.status.ok() ? loadLevel(input.file, scene, load) : loadLevelFile(options.input, scene, load);
    if (!loaded.status.ok()) return printStatus(loaded.status);
    if (options.ambient) {
        scene.lights.ambient = *options.ambient;
        scene.levelLights = withAmbient(scene.levelLights, *options.ambient);
    }
    if (options.cameraList) {
        std::printf("%lu\n", static_cast<unsigned long>(scene.cameras.size()));
        return 0;
    }
    // Only baked light reads the parts the notes leave out.
    if (baked && !options.quiet)
        for (const std::string& note : loaded.notes) std::printf("%s\n", note.c_str());
    applyViewOptions(scene, options);
    return runRender(scene, options, output);
}

}  // namespace levelray
