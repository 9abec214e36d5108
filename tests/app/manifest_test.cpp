// The manifest of a run: one JSON record per picture, and per level that gave
// none, written whole or not at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// Starts with a space because it is appended straight after a quoted argument.
const std::string flags = " -w 24 -h 18 --shadows 1 --occlusion 2 -j 2";

// A lit room with a title and a player start at (-100, -50, 0) facing 30 degrees.
Bytes titledRoom(const std::string& title) {
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, 60));
    writer.addEntity({{"classname", "worldspawn"}, {"message", title}, {"light", "60"}});
    writer.addEntity({{"classname", "light"}, {"origin", "0 0 60"}, {"light", "300"}});
    writer.addEntity({{"classname", "info_player_start"}, {"origin", "-100 -50 0"}, {"angle", "30"}});
    return writer.build();
}

// A box and a worldspawn but no camera or player start, so a run has nothing to render from unless
// it asks for the plan view.
Bytes noViewpoint() {
    LevelWriter writer;
    writer.addBox(Vec3(-8, -8, -8), Vec3(8, 8, 8), writer.addSolidTexture("box", 16, 16, 100), Facing::outward);
    writer.addEntity({{"classname", "worldspawn"}});
    return writer.build();
}

// With exceptions turned off, a parse error comes back as a discarded value that the caller can
// assert on. Text after the first document is an error too, so a manifest made of several
// documents does not pass.
json readJson(const std::string& path) {
    const Bytes bytes = readFile(path);
    return json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// Quotes for the shell; the text must not hold a single quote itself.
std::string q(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TEST(Manifest, ARecordOfEveryPictureAndOfLevelsThatGaveNone) {
    TempFolder dir("levelray_manifest");
    const std::string in = dir / "in";
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "Ec" of "Echoes" would join the \x01.
    writeBytes(in + "/room.bsp", titledRoom("Hall of \x01" "Echoes"));
    writeBytes(in + "/b_item.bsp", noViewpoint());
    writeBytes(in + "/broken.bsp", {'B', 'S', 'P'});
    const Outcome run = runLevelray("-i " + q(in) + " -o " + q(dir / "{level}_{camera}.tga") + flags +
                                    " --all-cameras --overview --lighting baked --manifest " + q(dir / "m.json"));
    // The broken level alone turns the exit code to 1; the pictures of the other levels are still
    // written and recorded.
    EXPECT_EQ(run.code, 1) << run.output;
    const json m = readJson(dir / "m.json");
    ASSERT_FALSE(m.is_discarded()) << "not one JSON document";

    EXPECT_EQ(m["program"], "levelray");
    EXPECT_TRUE(m["version"].is_string());
    EXPECT_EQ(m["settings"]["input"], in);
    EXPECT_EQ(m["settings"]["width"], 24);
    EXPECT_EQ(m["settings"]["lighting"], "baked");
    EXPECT_EQ(m["settings"]["overview"], true);
    // A run without --shard is recorded as the first shard of one.
    EXPECT_EQ(m["shard"], json({{"index", 1}, {"count", 1}}));

    const json& p = m["pictures"];
    ASSERT_EQ(p.size(), 4u) << p.dump(1);
    // Sorted as the batch ran: b_item (its plan view), broken, room (camera 0, plan view).
    EXPECT_EQ(p[0]["level"], in + "/b_item.bsp");
    EXPECT_EQ(p[0]["camera"], "overview");
    EXPECT_EQ(p[0]["outcome"], "written");
    EXPECT_EQ(p[0]["title"], nullptr);
    EXPECT_EQ(p[0]["fov"], nullptr);
    // The box is 16 units on a side and the picture 24 x 18, or 4:3, so a view 16 units high is 16
    // * 4 / 3 = 21.333 wide.
    EXPECT_EQ(p[0]["extent"], json::array({21.333, 16.0}));

    EXPECT_EQ(p[1]["level"], in + "/broken.bsp");
    EXPECT_EQ(p[1]["outcome"], "failed");
    // The level failed before a camera was chosen, so the key is absent, not null.
    EXPECT_FALSE(p[1].contains("camera"));
    const std::string message = p[1]["message"];
    EXPECT_NE(run.output.find(message + "\n"), std::string::npos) << "the message printed: " << message;

    const json& room = p[2];
    // Counted from 0 over the levels of the run, the failed one included: b_item 0, broken 1, room
    // 2.
    EXPECT_EQ(room["level_index"], 2);
    EXPECT_EQ(room["title"], "Hall of \\x01Echoes") << "escaped as the messages are";
    EXPECT_EQ(room["camera"], 0);
    // The player start lies at height 0 and the camera is recorded 56 units above it.
    EXPECT_EQ(room["origin"], json::array({-100.0, -50.0, 56.0}));
    EXPECT_EQ(room["angles"], json::array({0.0, 30.0, 0.0}));
    EXPECT_EQ(room["fov"], 81.785);
    EXPECT_EQ(room["width"], 24);
    EXPECT_EQ(room["height"], 18);
    EXPECT_EQ(room["lighting"], "baked");
    EXPECT_EQ(room["output"], dir / "room_0.tga");
    EXPECT_EQ(room["bytes"], readFile(dir / "room_0.tga").size());
    EXPECT_TRUE(room["seconds"].is_number());
    EXPECT_EQ(room["outcome"], "written");
    EXPECT_EQ(p[3]["camera"], "overview");
    EXPECT_EQ(p[3]["angles"], json::array({90.0, 90.0, 0.0}));

    // Skipped, with the reason; a view is recorded as given.
    ASSERT_EQ(runLevelray("-i " + q(in) + " -o " + q(dir / "{level}.tga") + flags + " -q --manifest " +
                          q(dir / "m2.json"))
                  .code,
              1);
    // The first record is b_item again, this time without --overview and so without a picture. The
    // exit code of 1 comes from the broken level.
    const json skipped = readJson(dir / "m2.json")["pictures"][0];
    EXPECT_EQ(skipped["outcome"], "skipped");
    EXPECT_EQ(skipped["reason"], "no intermission camera or player start");
    ASSERT_EQ(runLevelray("-i " + q(in + "/room.bsp") + " -o " + q(dir / "v.tga") + flags +
                          " -q --view '1 2 3 10 20' --manifest " + q(dir / "m3.json"))
                  .code,
              0);
    const json view = readJson(dir / "m3.json")["pictures"][0];
    // The five numbers are a position and two angles; the records below split them and add a third
    // angle of 0. The height stays 3, without the 56 units a player start gets.
    EXPECT_EQ(view["view"], json::array({1.0, 2.0, 3.0, 10.0, 20.0}));
    EXPECT_EQ(view["origin"], json::array({1.0, 2.0, 3.0}));
    EXPECT_EQ(view["angles"], json::array({10.0, 20.0, 0.0}));
}

// A picture's path with bytes that are not UTF-8 (or control bytes) is
// shown escaped in `output`, which then names no file; `output_encoded`
// gives its bytes back.
TEST(Manifest, TheExactBytesOfEveryOutput) {
    TempFolder dir("levelray_manifest_bytes");
    const std::string in = dir / "in";
    writeBytes(in + "/a.bsp", titledRoom("Hall"));
    writeBytes(in + "/b.bsp", titledRoom("Hall"));
    // Undoes percent escapes: "%FF" becomes the single byte 0xff, and the loop's own step then
    // passes the second digit. An escape needs two characters after the sign; a cut-off one is
    // copied as it stands, and stoi throws where no hex digit follows.
    auto decoded = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    struct Row {
        std::string input;
        std::string output;                  // as given
        std::vector<std::string> pictures;   // the files written, in order
    };
    // A byte that is not valid in UTF-8, a control byte and a literal percent sign. The sign must
    // be escaped as well, or decoded would take the characters after it for digits.
    const std::string odd = dir / "s\xff\t%";
    const Row rows[] = {
        {in, odd + "/{level} x.tga", {odd + "/a x.tga", odd + "/b x.tga"}},
        {in + "/a.bsp", dir / "\xff" "pic.tga", {dir / "\xff" "pic.tga"}},
        {in + "/a.bsp", dir / "plain.tga", {dir / "plain.tga"}},
    };
    std::filesystem::create_directories(odd);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        const Outcome run = runLevelray("-i " + q(row.input) + " -o " + q(row.output) + flags + " -q --manifest " +
                                        q(dir / "m.json"));
        ASSERT_EQ(run.code, 0) << run.output;
        const json m = readJson(dir / "m.json");
        ASSERT_FALSE(m.is_discarded());
        const json& p = m["pictures"];
        // Asserted, not just expected, because the loop indexes the row's pictures by the record's
        // number.
        ASSERT_EQ(p.size(), row.pictures.size());
        for (size_t k = 0; k < p.size(); ++k) {
            const std::string exact = decoded(p[k]["output_encoded"].get<std::string>());
            EXPECT_EQ(exact, row.pictures[k]);
            // Opening the decoded path shows that it names the real file, and the size ties the
            // record to that file.
            EXPECT_EQ(p[k]["bytes"], readFile(exact).size());
            // The shown path is the same only where nothing needed escaping.
            const bool plain = row.pictures[k].find_first_of("\xff\t") == std::string::npos;
            // Checked in both directions: a plain path must be shown unchanged, and a path with an
            // odd byte must differ from what is shown.
            EXPECT_EQ(p[k]["output"] == row.pictures[k], plain);
        }
    }
}

TEST(Manifest, WrittenWholeOrRefusedAtOnce) {
    TempFolder dir("levelray_manifest_refused");
    writeBytes(dir / "room.bsp", titledRoom("Hall"));
    // Already quoted for the shell, so the level can also be passed as the manifest's own path in
    // the second case.
    const std::string level = q(dir / "room.bsp"), picture = " -o " + q(dir / "p.tga") + flags;
    struct Case {
        std::string arguments;
        std::string printed;
    };
    const Case cases[] = {
        {"-i " + level + picture + " --manifest " + q(dir / "none/m.json"),
         "Could not write to file: " + (dir / "none/m.json") + ": folder " + (dir / "none") + " does not exist\n"},
        {"-i " + level + picture + " --manifest " + level,
         "Could not write to file: " + (dir / "room.bsp") + ": it is the input file " + (dir / "room.bsp") + "\n"},
        {"-i " + q(dir.path.string()) + " -o " + q(dir / "{level}.tga") + " --shard 2/3 --manifest m.json",
         "Parse failed: --manifest of a shard needs {shard} in its name\n"},
        {"-i " + level + " -l --gallery g.html", "Parse failed: --gallery records pictures, and --camera-list makes none\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = runLevelray(c.arguments);
        EXPECT_EQ(run.code, 1);
        // The whole output is compared, so a refused run may print its one message and nothing
        // about rendering.
        EXPECT_EQ(run.output, c.printed);
        EXPECT_FALSE(fs::exists(dir / "p.tga")) << "nothing rendered";
    }
    // Must come before the run below, which writes its picture and manifest into the same folder.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"room.bsp"}) << "no temporary file left";

    // {shard} becomes the shard's number.
    const Outcome run = runLevelray("-i " + q(dir.path.string()) + " -o " + q(dir / "{level}.tga") + flags +
                                    " -q --shard 1/2 --manifest " + q(dir / "m-{shard}.json"));
    EXPECT_EQ(run.code, 0) << run.output;
    // Shards count from 1, in the file name as in the record.
    EXPECT_EQ(readJson(dir / "m-1.json")["shard"], json({{"index", 1}, {"count", 2}}));
}

}  // namespace levelray
