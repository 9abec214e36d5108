// The shard recipe under a real job engine: GNU parallel runs the four
// shards of a folder on four local job slots; together they write the files
// of one run, and their manifests merge into its manifest.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/level_fixtures.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

Bytes room(uint8_t colour, bool viewpoint = true) {
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, colour));
    writer.addEntity({{"classname", "worldspawn"}, {"message", "Room " + std::to_string(colour)}, {"light", "50"}});
    writer.addEntity({{"classname", "light"}, {"origin", "30 0 40"}, {"light", "300"}});
    if (viewpoint) writer.addEntity({{"classname", "info_player_start"}, {"origin", "0 0 0"}, {"angle", "45"}});
    return writer.build();
}

bool installed(const std::string& tool) {
    return runCommand("/bin/sh", {"-c", "command -v " + tool + " >/dev/null"}).code == 0;
}

// The pictures of a folder by name.
std::map<std::string, Bytes> pictures(const std::string& folder) {
    std::map<std::string, Bytes> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".tga") found[entry.path().filename().string()] = readFile(entry.path());
    return found;
}

// The manifest without the seconds each picture took.
json withoutSeconds(const Bytes& text) {
    json m = json::parse(text.begin(), text.end(), nullptr, false);
    if (m.is_object())
        for (json& p : m["pictures"]) p.erase("seconds");
    return m;
}

std::string q(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TEST(GnuParallel, FourShardsWriteTheFilesAndTheManifestOfOneRun) {
    if (!installed("parallel")) GTEST_SKIP() << "GNU parallel is not installed (Debian: apt-get install parallel)";
    if (!installed("jq")) GTEST_SKIP() << "jq is not installed (Debian: apt-get install jq)";
    TempFolder dir("levelray_parallel");
    // Nine levels, one without a viewpoint and one damaged, some in sub-folders.
    const std::string in = dir / "levels";
    for (int i = 0; i < 7; ++i) writeBytes(in + (i % 3 ? "/" : "/sub/") + "room" + std::to_string(i) + ".bsp", room(uint8_t(40 + 20 * i)));
    writeBytes(in + "/b_item.bsp", room(30, false));
    writeBytes(in + "/sub/broken.bsp", {'B', 'S', 'P', '2'});
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "shards");
    const std::string binary = LEVELRAY_BINARY;
    // No quotes needed: the shell leaves {level} as it is.
    const std::string common = binary + " -i ../levels -o {level}_{camera}.tga -a --overview -w 24 -h 18"
                                        " --shadows 1 --occlusion 2 -j 2 -q";

    const Outcome one = runCommand("/bin/sh", {"-c", "cd " + q(dir / "one") + " && " + common + " --manifest m.json"});
    EXPECT_EQ(one.code, 1) << one.output;
    // Four job slots, one shard each; parallel's own exit code counts the
    // shards that failed (the one with the damaged level).
    const Outcome shards = runCommand(
        "/bin/sh", {"-c", "cd " + q(dir / "shards") + " && parallel --will-cite -j 4 " + common +
                              " --manifest m-{shard}.json --shard {}/4 ::: 1 2 3 4"});
    EXPECT_EQ(shards.code, 1) << shards.output;

    const std::map<std::string, Bytes> whole = pictures(dir / "one");
    EXPECT_EQ(whole.size(), 15u);  // 7 rooms with two pictures each, the plan view of b_item
    EXPECT_EQ(pictures(dir / "shards"), whole);
    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(fs::exists(dir / ("shards/m-" + std::to_string(k) + ".json")));

    const Outcome merged = runCommand(
        "/bin/sh", {"-c", "cd " + q(dir / "shards") + " && " + q(std::string(LEVELRAY_SOURCE_DIR) + "/scripts/merge_manifests.sh") +
                              " m-1.json m-2.json m-3.json m-4.json"});
    ASSERT_EQ(merged.code, 0) << merged.output;
    const json single = withoutSeconds(readFile(dir / "one/m.json"));
    ASSERT_TRUE(single.is_object());
    EXPECT_EQ(single["pictures"].size(), 16u);
    EXPECT_EQ(withoutSeconds(Bytes(merged.output.begin(), merged.output.end())), single);
}

}  // namespace levelray
