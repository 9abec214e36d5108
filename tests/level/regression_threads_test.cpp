#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image.h"
#include "level/loader.h"
#include "sched/render_job.h"

namespace levelray {

namespace {

namespace fs = std::filesystem;

// Inputs that once crashed, hung or exhausted memory (most found by the level
// fuzzer in tools/fuzz), kept next to this file.
std::vector<fs::path> regressionFiles() {
    std::vector<fs::path> files;
    const fs::path folder = fs::path(__FILE__).parent_path() / "regressions";
    std::error_code code;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    }
    return files;
}

}  // namespace

// Each is refused with a message or loads and renders a tiny picture in every
// lighting, as the fuzz target does; under the sanitizers this also shows nothing is misread.
TEST(Regressions, EachIsRefusedOrRendered) {
    const std::vector<fs::path> files = regressionFiles();
    if (files.empty()) GTEST_SKIP() << "no regression inputs next to " << __FILE__;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Scene scene;
        const std::string error = buildScene(bytes.data(), bytes.size(), scene).message;
        if (!error.empty()) {
            EXPECT_TRUE(scene.cameras.empty() && scene.polygons.empty());
            continue;
        }
        ASSERT_FALSE(scene.cameras.empty());
        for (Lighting lighting : {Lighting::traced, Lighting::baked, Lighting::full}) {
            RenderSettings settings{4, 4, 1, 1, 2, 16, 1.0f, 1, lighting};
            RenderJob job(settings);
            job.run(scene, scene.cameras[0]);
            EXPECT_EQ(job.progress(), 1.0f);
        }
    }
}

}  // namespace levelray
