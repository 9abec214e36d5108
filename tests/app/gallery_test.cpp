// The gallery page in a real browser: headless Chromium takes a screenshot
// of the page of a small batch, and every picture must show in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "level/palette.h"
#include <png.h>
#include <unistd.h>

#include "image/image.h"
#include "bspwriter/pakwriter.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_bytes.h"

namespace levelray {

using namespace fixtures;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// A room all of one colour with a camera: in baked lighting, without any
// light in the file, its picture is that colour throughout.
Bytes roomOf(uint8_t colour) {
    LevelWriter writer;
    addRoom(writer, writer.addSolidTexture("wall", 16, 16, colour));
    writer.addEntity({{"classname", "worldspawn"}, {"message", "Room <" + std::to_string(colour) + "> & co"}});
    writer.addEntity({{"classname", "info_player_start"}, {"origin", "0 0 0"}, {"angle", "30"}});
    return writer.build();
}

// The browser, when one is installed.
std::string findChromium() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        size_t start = 0;
        while (start <= folders.size()) {
            size_t end = folders.find(':', start);
            if (end == std::string::npos) end = folders.size();
            const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            start = end + 1;
        }
    }
    return std::string();
}

// Pixels of the screenshot within 2 of the palette colour.
size_t pixelsOf(const Image& shot, uint8_t index) {
    const uint8_t* c = &quakePalette[index * 3];
    size_t count = 0;
    for (size_t i = 0; i + 3 < shot.pixels.size(); i += 4) {
        const uint8_t* p = &shot.pixels[i];  // blue, green, red
        if (std::abs(p[2] - c[0]) <= 2 && std::abs(p[1] - c[1]) <= 2 && std::abs(p[0] - c[2]) <= 2) ++count;
    }
    return count;
}

// The screenshot as blue, green, red, alpha: its own colour type, whatever
// the browser wrote.
Image screenshot(const Bytes& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return Image();
    png.format = PNG_FORMAT_BGRA;
    Image image(int32_t(png.width), int32_t(png.height));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return Image();
    return image;
}

std::string q(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TEST(Gallery, EveryPictureLoadsInABrowser) {
    const std::string chromium = findChromium();
    if (chromium.empty()) GTEST_SKIP() << "no chromium installed (Debian: apt-get install chromium)";
    TempFolder dir("levelray_gallery");
    const uint8_t colours[] = {79, 111, 47};
    const uint8_t shown[] = {79, 111, 47, 95};
    const std::string in = dir / "in";
    for (uint8_t colour : colours) writeBytes(in + "/room" + std::to_string(colour) + ".bsp", roomOf(colour));
    writeBytes(in + "/zz_broken.bsp", {'B', 'S', 'P'});
    // A level inside an archive shows the archive in its tile.
    bspwriter::PakWriter pak;
    pak.add("maps/room95.bsp", roomOf(95));
    ASSERT_TRUE(pak.writeFile(in + "/pack.pak"));

    // The page in a folder of its own, beside that of the pictures; a name
    // that needs escaping in a link.
    fs::create_directories(dir / "shots #1");
    fs::create_directories(dir / "page");
    const Outcome run = runLevelray("-i " + q(in) + " -o " + q(dir / "shots #1/{level}.png") +
                                    " -w 64 -h 48 -j 2 -q --lighting baked --gallery " + q(dir / "page/index.html"));
    ASSERT_EQ(run.code, 1) << run.output;
    const Bytes page = readFile(dir / "page/index.html");
    const std::string html(page.begin(), page.end());
    // Each tile shows its thumbnail, beside the page, and links to its picture.
    EXPECT_NE(html.find("<a href=\"../shots%20%231/room79.png\"><img src=\"index_thumbs/4.jpg\""), std::string::npos)
        << html;
    EXPECT_NE(html.find("Room &lt;79&gt; &amp; co"), std::string::npos);
    EXPECT_NE(html.find("failed: Invalid map file: " + in + "/zz_broken.bsp"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"archive\" title=\"" + in + "/pack.pak\">in pack.pak</span>"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The heading names the input, the counts and the date.
    EXPECT_NE(html.find("<h1>levelray pictures of " + in + "</h1>\n<p class=\"summary\">4 pictures, 0 skipped, 1 "
                        "failed; 2"),
              std::string::npos)
        << html;
    size_t links = 0;
    for (size_t at = html.find("<a href=\""); at != std::string::npos; at = html.find("<a href=\"", at + 1)) {
        std::string link = html.substr(at + 9, html.find('"', at + 9) - at - 9);
        for (size_t p; (p = link.find("%20")) != std::string::npos;) link.replace(p, 3, " ");
        for (size_t p; (p = link.find("%23")) != std::string::npos;) link.replace(p, 3, "#");
        EXPECT_TRUE(fs::is_regular_file(dir / ("page/" + link))) << link;
        const size_t src = html.find("src=\"", at) + 5;
        const std::string thumbnail = html.substr(src, html.find('"', src) - src);
        EXPECT_EQ(thumbnail.rfind("index_thumbs/", 0), 0u) << thumbnail;
        EXPECT_TRUE(fs::is_regular_file(dir / ("page/" + thumbnail))) << thumbnail;
        ++links;
    }
    EXPECT_EQ(links, 4u);
    // The pictures gone, the page still shows every one: the thumbnails load.
    fs::remove_all(dir / "shots #1");

    // A phone's width, one tile a row.
    const std::string shot = dir / "shot.png";
    const Outcome browser = runCommand(
        "/bin/sh", {"-c", "HOME=" + q(dir.path.string()) + " timeout 120 " + q(chromium) +
                              " --headless --no-sandbox --disable-gpu --hide-scrollbars --force-color-profile=srgb"
                              " --user-data-dir=" + q(dir / "profile") + " --window-size=412,1600 --screenshot=" +
                              q(shot) + " " + q("file://" + dir / "page/index.html")});
    const Image image = screenshot(readFile(shot));
    ASSERT_GT(image.width, 0) << "no screenshot: " << browser.output;
    for (uint8_t colour : shown) {
        SCOPED_TRACE(int(colour));
        // A tile is about 380 x 285 pixels.
        EXPECT_GT(pixelsOf(image, colour), 50000u);
    }
}

}  // namespace levelray
