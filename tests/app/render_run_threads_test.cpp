/*
 * Renders a one-wall scene built in memory through renderPicture and checks the exit code, the
 * text on standard output and the size of the file. renderTo opens the output before rendering and
 * reports a failed status, so the tests see the same sequence of messages for a good picture, an
 * empty one and a write that fails. A separate table covers how chooseCamera treats an index
 * outside the list.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/render_run.h"
#include "app/report.h"
#include "image/output_file.h"
#include "geometry/polygon.h"
#include "tests/app/progress_text.h"

namespace levelray {

namespace {

// Gives -1 for a file that cannot be opened, so a picture that was not written differs from an
// empty one.
long fileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// A square wall at x = 100, 100 units a side, with its normal turned back to the camera at the
// origin, which looks along +x with z up. The two scales stand at 1 to 0.75, the same shape as the
// 8 by 6 picture of smallOptions.
Scene oneWallScene() {
    Scene scene;
    Material material;
    material.tint = Vec3(0.5f, 0.5f, 0.5f);
    Polygon wall = preparePolygon({{100, 50, -50}, {100, 50, 50}, {100, -50, 50}, {100, -50, -50}}, {-1, 0, 0},
                                  material);
    wall.solid = true;
    scene.polygons.push_back(wall);
    Camera camera = Camera::lookAt({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    camera.rightScale = 1.0f;
    camera.upScale = 0.75f;
    scene.cameras.push_back(camera);
    return scene;
}

Options smallOptions(const std::string& output) {
    Options options;
    // The scene is handed to renderPicture ready made, so no level of this name has to exist.
    options.input = "unused.bsp";
    options.output = output;
    options.render.width = 8;
    options.render.height = 6;
    options.render.shadowRays = 0;
    options.render.occlusionRays = 0;
    // More threads than the picture has rows: 16 for 6.
    options.render.threads = 16;
    return options;
}

// One picture with its output opened first, as the run of a level does;
// a failure is reported as there.
int renderTo(const Scene& scene, const Options& options) {
    OutputFile output;
    // An ASSERT cannot stand here, since it returns without a value and this function returns an
    // int.
    EXPECT_TRUE(output.open(options.output)) << output.reason();
    Reporter report;
    const Status done = renderPicture(scene, scene.cameras[0], options, output, report);
    if (!done.ok()) report.failed(done);
    return done.exitCode();
}

}  // namespace

TEST(ChooseCamera, IndexPastTheEndOrNegativeTakesTheLast) {
    const struct {
        int32_t requested;
        size_t count;
        size_t expected;
    } cases[] = {{0, 3, 0}, {1, 3, 1}, {2, 3, 2}, {99, 3, 2}, {-1, 3, 2}, {INT32_MIN, 3, 2}, {5, 1, 0}};
    for (const auto& c : cases) EXPECT_EQ(chooseCamera(c.requested, c.count), c.expected) << c.requested;
}

TEST(RenderRun, WritesThePictureAfterACompleteBar) {
    const Scene scene = oneWallScene();
    // The process id keeps test processes running side by side from writing to the same file.
    const std::string path = testing::TempDir() + "levelray_render_run_" + std::to_string(::getpid()) + ".tga";
    // A tiny render often ends between the display's reading and its look at
    // the running flag; the bar must still reach 100 every time.
    for (int round = 0; round < 20; ++round) {
        // Takes away the picture of the round before, so the size check below cannot pass on a
        // leftover.
        std::remove(path.c_str());
        testing::internal::CaptureStdout();
        const int code = renderTo(scene, smallOptions(path));
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(code, 0);
        ASSERT_EQ(out, "Starting tracing scene\n" + completeBar() + "Trace complete\n");
        // 39 bytes besides the pixels, the size the empty picture has below, and 48 pixels of 4
        // bytes: 231.
        ASSERT_EQ(fileSize(path), 18 + 21 + 8 * 6 * 4);
    }
    std::remove(path.c_str());
}

TEST(RenderRun, EmptyPictureWritesOnlyTheHeader) {
    const Scene scene = oneWallScene();
    const std::string path = testing::TempDir() + "levelray_render_run_empty_" + std::to_string(::getpid()) + ".tga";
    // No width and no height, one at a time: either leaves no pixel to trace, yet the bar must
    // still be complete.
    for (const auto& size : {std::pair<int, int>{0, 6}, std::pair<int, int>{8, 0}}) {
        Options options = smallOptions(path);
        options.render.width = size.first;
        options.render.height = size.second;
        testing::internal::CaptureStdout();
        EXPECT_EQ(renderTo(scene, options), 0);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Starting tracing scene\n" + completeBar() + "Trace complete\n");
        EXPECT_EQ(fileSize(path), 39);
        std::remove(path.c_str());
    }
}

TEST(RenderRun, FailedWriteIsReportedWithItsReason) {
    const Scene scene = oneWallScene();
    struct stat st;
    // On Linux this device opens normally and fails each write for lack of space, so the error
    // comes after a successful open.
    if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "/dev/full is not available";
    testing::internal::CaptureStdout();
    const int code = renderTo(scene, smallOptions("/dev/full"));
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    // The write fails only after tracing has finished, so the reason follows a complete bar and
    // the closing line.
    EXPECT_EQ(out, "Starting tracing scene\n" + completeBar() +
                       "Trace complete\nCould not write to file: /dev/full: No space left on device\n");
}

}  // namespace levelray
