// Levels inside ZIP and PK3 archives, one by one and in batches, with the
// archives that a folder of downloads holds: sound, damaged and hostile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "bspwriter/pakwriter.h"
#include "bspwriter/zipwriter.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;
using bspwriter::PakWriter;
using bspwriter::ZipWriter;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Begins with a space because it is appended straight to a command line. The runs whose pictures
// are compared with each other share it, so that a difference can't come from the settings.
const std::string renderFlags = " -w 24 -h 18 --shadows 1 --occlusion 2 -j 2";

// A small room of one colour with a camera.
Bytes room(uint8_t colour) {
    // Only the wall texture depends on the argument, so levels made from different colours differ
    // in nothing else. The single info_player_start is the camera that the listings below count as
    // 1.
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, colour));
    writer.addEntity({{"classname", "worldspawn"}, {"light", "60"}});
    writer.addEntity({{"classname", "light"}, {"origin", "0 0 60"}, {"light", "300"}});
    writer.addEntity({{"classname", "info_player_start"}, {"origin", "-100 -50 0"}, {"angle", "30"}});
    return writer.build();
}

// Members are stored in the order given, which lets a test store them out of sorted order.
Bytes zipOf(const std::vector<std::pair<std::string, Bytes>>& members) {
    ZipWriter writer;
    for (const auto& [name, bytes] : members) writer.add(name, bytes);
    return writer.build();
}

// A directory iterator promises no order, so the names are sorted before they are compared.
// Subfolders are returned by name and not entered.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Single quotes keep a path or a pattern such as {level} as one literal word of the command line.
// The text must not hold a single quote itself, which would end the word early.
std::string q(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// The same room is stored as a loose file, in a ZIP, in a PAK inside that ZIP and in a 7z archive.
// Each member's picture must equal the loose file's byte for byte, so the way a level is stored
// can't affect how it is drawn.
TEST(ZipProgram, AMemberRendersAsItsFileAndListsItsCameras) {
    TempFolder dir("levelray_zip_member");
    writeBytes(dir / "loose.bsp", room(40));
    PakWriter pak;
    pak.add("maps/inner.bsp", room(40));
    writeBytes(dir / "x.zip", zipOf({{"maps/r.bsp", room(40)}, {"pak0.pak", pak.build()}}));
    ZipWriter sevenZip;
    sevenZip.writeSevenZip();
    sevenZip.add("maps/s.bsp", room(40));
    writeBytes(dir / "y.7z", sevenZip.build());

    ASSERT_EQ(runLevelray("-i " + q(dir / "loose.bsp") + " -o " + q(dir / "loose.tga") + " -q" + renderFlags).code, 0);
    for (const std::string member : {"x.zip/maps/r.bsp", "x.zip/pak0.pak/maps/inner.bsp", "y.7z/maps/s.bsp"}) {
        SCOPED_TRACE(member);
        const Outcome run = runLevelray("-i " + q(dir / member) + " -o " + q(dir / "m.tga") + " -q" + renderFlags);
        // Each member writes over the same m.tga, so a failed run has to end the test here;
        // otherwise the comparison would read the picture left by the member before it and pass.
        ASSERT_EQ(run.code, 0) << run.output;
        EXPECT_EQ(readFile(dir / "m.tga"), readFile(dir / "loose.tga"));
        EXPECT_EQ(runLevelray("-i " + q(dir / member) + " -l").output, "1\n");
    }
    // A level given alone lists as a bare count, while an archive gives one line for each level
    // with its count and full path, members of the inner PAK included.
    EXPECT_EQ(runLevelray("-i " + q(dir / "x.zip") + " -l").output,
              "1 " + (dir / "x.zip/maps/r.bsp") + "\n1 " + (dir / "x.zip/pak0.pak/maps/inner.bsp") + "\n");
    // A member that is not there.
    const Outcome run = runLevelray("-i " + q(dir / "x.zip/maps/none.bsp") + " -l");
    EXPECT_EQ(run.code, 1);
    // The message gives the path as asked for, then splits it into the archive that was found and
    // the member it lacks.
    EXPECT_EQ(run.output, "Invalid map file: " + (dir / "x.zip/maps/none.bsp") + ": archive " + (dir / "x.zip") +
                              " has no member maps/none.bsp\n");
}

// Colour light from the .lit file beside the level in the same archive.
TEST(ZipProgram, TheColourFileBesideTheLevelInTheArchive) {
    const char* levels = std::getenv("LEVELRAY_LEVELS");
    if (!levels) GTEST_SKIP() << "LEVELRAY_LEVELS is not set";
    TempFolder dir("levelray_zip_lit");
    const std::string heal = std::string(levels) + "/pd_heal";
    writeBytes(dir / "heal.zip",
               zipOf({{"maps/pd_heal.bsp", readFile(heal + ".bsp")}, {"maps/pd_heal.lit", readFile(heal + ".lit")}}));
    writeBytes(dir / "mono.zip", zipOf({{"maps/pd_heal.bsp", readFile(heal + ".bsp")}}));
    const std::string flags = " --lighting baked -w 64 -h 48 -j 2 -q";
    ASSERT_EQ(runLevelray("-i " + q(heal + ".bsp") + " -o " + q(dir / "loose.tga") + flags).code, 0);
    ASSERT_EQ(runLevelray("-i " + q(dir / "heal.zip/maps/pd_heal.bsp") + " -o " + q(dir / "zip.tga") + flags).code, 0);
    ASSERT_EQ(runLevelray("-i " + q(dir / "mono.zip/maps/pd_heal.bsp") + " -o " + q(dir / "mono.tga") + flags).code,
              0);
    EXPECT_EQ(readFile(dir / "zip.tga"), readFile(dir / "loose.tga"));
    // The level without its .lit must draw another picture. Without this check the equality above
    // would also hold if the colour file were ignored both beside the loose level and in the
    // archive.
    EXPECT_NE(readFile(dir / "mono.tga"), readFile(dir / "loose.tga"));
}

// Sound, damaged and refused input lie together in one folder, which is first listed and then
// rendered. In both runs a bad entry fails by itself, and the levels that sort after it are still
// handled.
TEST(ZipProgram, AFolderOfArchivesInSortedPathOrder) {
    TempFolder dir("levelray_zip_folder");
    const std::string in = dir / "in", out = dir / "out";
    fs::create_directories(out);
    PakWriter pak;
    pak.add("maps/gamma.bsp", room(60));
    // The text member appears in none of the expected results: only levels, and the archives that
    // hold them, are taken up.
    writeBytes(in + "/a.pk3", zipOf({{"maps/alpha.bsp", room(40)}, {"pak0.pak", pak.build()}, {"readme.txt", {'x'}}}));
    // start.bsp is stored before beta.bsp but expected after it, so the order comes from sorting
    // and not from the archive. Its name is used again in f.zip to make two levels want the same
    // output file.
    writeBytes(in + "/b.zip", zipOf({{"maps/start.bsp", room(70)}, {"maps/beta.bsp", room(80)}}));
    writeBytes(in + "/c.bsp", room(90));
    PakWriter deltas;
    deltas.add("maps/delta.bsp", room(100));
    writeBytes(in + "/d/e.pak", deltas.build());
    writeBytes(in + "/f.zip", zipOf({{"maps/start.bsp", room(110)}}));
    const Bytes whole = zipOf({{"maps/cut.bsp", room(120)}});
    // A ZIP keeps its directory at the end, so half of the file has none. No member can be named,
    // and the archive fails as one entry.
    writeBytes(in + "/g.zip", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    writeBytes(in + "/h.zip", zipOf({{"../evil.bsp", room(130)}, {"maps/ok.bsp", room(140)}}));
    ZipWriter bomb;
    bomb.add("maps/bomb.bsp", room(150));
    Bytes bombBytes = bomb.build();
    // It says it inflates to 3 GB, in its local header, data descriptor and
    // directory entry.
    for (size_t i = 0; i + 4 <= bombBytes.size(); ++i) {
        if (bombBytes[i] != 'P' || bombBytes[i + 1] != 'K') continue;
        const uint8_t kind = bombBytes[i + 2];
        // The third byte of the signature tells the record: 3 is a local header, 7 a data
        // descriptor and 1 a directory entry, with the inflated size 22, 12 and 24 bytes from the
        // start. Any other kind, such as the 5 of the end record, gives 0 and is skipped.
        const size_t at = kind == 3 ? 22 : kind == 7 ? 12 : kind == 1 ? 24 : 0;
        // In these signatures the fourth byte is one more than the third, as in 3 and 4; the check
        // passes over most chance PK pairs in the packed data.
        if (at == 0 || bombBytes[i + 3] != kind + 1) continue;
        // Written low byte first: 0xC0000000 becomes 00 00 00 C0, which is the 3221225472 in the
        // expected message.
        for (size_t k = 0; k < 4; ++k) bombBytes[i + at + k] = uint8_t(0xC0000000u >> (8 * k));
    }
    writeBytes(in + "/i.zip", bombBytes);

    // Sorted by the whole path, members and loose files alike: in h.zip the name ../evil.bsp comes
    // before maps/ok.bsp because '.' sorts before 'm'.
    const std::vector<std::string> order = {
        "a.pk3/maps/alpha.bsp", "a.pk3/pak0.pak/maps/gamma.bsp", "b.zip/maps/beta.bsp", "b.zip/maps/start.bsp",
        "c.bsp",                "d/e.pak/maps/delta.bsp",        "f.zip/maps/start.bsp", "g.zip",
        "h.zip/../evil.bsp",    "h.zip/maps/ok.bsp",             "i.zip/maps/bomb.bsp"};
    const std::string g = in + "/g.zip", h = in + "/h.zip", bombZip = in + "/i.zip";
    const std::string gDamage = "Invalid map file: " + g + ": archive " + g +
                                " is damaged: no directory at its end (a truncated file?)\n";
    const std::string evil = "Invalid map file: " + h + "/../evil.bsp: archive " + h +
                             ": member ../evil.bsp is refused: a \"..\" part in its name\n";
    const std::string bombed = "Invalid map file: " + bombZip + "/maps/bomb.bsp: archive " + bombZip +
                               ": member maps/bomb.bsp inflates to 3221225472 bytes, past the budget of 1073741824 "
                               "bytes\n";
    std::string listed;
    for (const std::string& level : order) {
        if (level == "g.zip") listed += gDamage;
        else if (level == "h.zip/../evil.bsp") listed += evil;
        else if (level == "i.zip/maps/bomb.bsp") listed += bombed;
        else listed += "1 " + in + "/" + level + "\n";
    }
    Outcome run = runLevelray("-i " + q(in) + " -l");
    // Three of the eleven entries can't be read, and that is enough for exit code 1 although the
    // other eight are listed.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.output, listed);

    // The folder is given with a slash at its end here, yet the paths checked below have a single
    // slash after it.
    run = runLevelray("-i " + q(in + "/") + " -o " + q(out + "/{level}.tga") + renderFlags);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.output.find("[4/11] " + in + "/b.zip/maps/start.bsp camera 0 -> " + out + "/start.tga\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Could not write to file: " + out + "/start.tga: level name \"start\" of " + in +
                              "/f.zip/maps/start.bsp is taken by an earlier level ({path} in --output keeps both)\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Invalid map file: " + in + "/g.zip: archive " + in + "/g.zip is damaged"),
              std::string::npos);
    EXPECT_NE(run.output.find("member ../evil.bsp is refused"), std::string::npos);
    EXPECT_NE(run.output.find("member maps/bomb.bsp inflates to 3221225472 bytes"), std::string::npos);
    // Four fail here against three in the listing: start.bsp in f.zip can be read, but {level}
    // turns it into the start.tga that b.zip has already taken. That leaves 11 - 4 = 7 pictures.
    EXPECT_NE(withoutRunSummary(run.output).find("Rendered 7 pictures of 7 levels (0 skipped, 4 failed)\n"), std::string::npos)
        << run.output;
    // Nothing written but the pictures, all in the output folder.
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"alpha.tga", "beta.tga", "c.tga", "delta.tga",
                                                                   "gamma.tga", "ok.tga", "start.tga"}));
    // Looks one folder up as well, where a member with ".." in its name could have ended up. This
    // has to come before the render below, which writes gamma.tga into this folder.
    EXPECT_EQ(namesIn(dir.path.string()), (std::vector<std::string>{"in", "out"}));

    // The level inside a PAK inside a PK3 is the level as a loose file.
    ASSERT_EQ(runLevelray("-i " + q(in + "/a.pk3/pak0.pak/maps/gamma.bsp") + " -o " + q(dir / "gamma.tga") + " -q" +
                          renderFlags)
                  .code,
              0);
    EXPECT_EQ(readFile(dir / "gamma.tga"), readFile(out + "/gamma.tga"));
}

}  // namespace levelray
