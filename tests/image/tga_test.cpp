/*
 * Pins the TGA encoder's output byte by byte, then requires the file writers to produce those same
 * bytes. The expected start of a file is built by hand, independently of the encoder; encodeTga,
 * once checked against it, serves as the reference for writeTga and TgaStream. Files go through
 * OutputFile, so a write counts only after its commit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/output_file.h"
#include "tests/support/read_file.h"

namespace levelray {

namespace {

const std::string kText = "Raytraced Quake Level";

std::vector<uint8_t> header(int width, int height) {
    // Length of the text, no color map, type 2 for uncompressed true color, then zeros up to the
    // sizes. Width and height follow low byte first, so 300 becomes 44, 1. After them come 32 bits
    // a pixel and a descriptor of 0, which means the bottom row is stored first.
    std::vector<uint8_t> h = {21, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    h.push_back(static_cast<uint8_t>(width & 0xFF));
    h.push_back(static_cast<uint8_t>(width >> 8));
    h.push_back(static_cast<uint8_t>(height & 0xFF));
    h.push_back(static_cast<uint8_t>(height >> 8));
    h.push_back(32);
    h.push_back(0);
    h.insert(h.end(), kText.begin(), kText.end());
    return h;
}

std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "levelray_tga_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace

TEST(Tga, OnePixel) {
    Image image(1, 1);
    image.pixels = {10, 20, 30, 255};
    std::vector<uint8_t> expected = header(1, 1);
    expected.insert(expected.end(), {10, 20, 30, 255});
    EXPECT_EQ(encodeTga(image, kText), expected);
    EXPECT_EQ(expected.size(), 43u);
}

TEST(Tga, RowsBottomUp) {
    Image image(2, 2);
    // top-left, top-right, bottom-left, bottom-right in memory
    image.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> expected = header(2, 2);
    // The rows swap places while the pixels within a row keep their order.
    expected.insert(expected.end(), {9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(encodeTga(image, kText), expected);
}

TEST(Tga, EmptyPictures) {
    for (const auto& size : std::vector<std::pair<int, int>>{{0, 0}, {0, 5}, {300, 0}}) {
        Image image(size.first, size.second);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(encodeTga(image, kText), header(size.first, size.second));
    }
}

TEST(Tga, FreshImageIsZeroAndLongTextIsCut) {
    Image image(3, 2);
    ASSERT_EQ(image.pixels.size(), 24u);
    for (uint8_t b : image.pixels) EXPECT_EQ(b, 0);

    // The header keeps the text length in one byte, so 300 characters are cut to 255. The last q
    // is then at 18 + 254 = 272 and the first pixel byte, still zero, at 273.
    const std::vector<uint8_t> bytes = encodeTga(image, std::string(300, 'q'));
    ASSERT_EQ(bytes.size(), 18u + 255u + 24u);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[18 + 254], 'q');
    EXPECT_EQ(bytes[18 + 255], 0);
}

// Writes the picture whole or not at all; the reason of a failure, else empty.
std::string writeTgaFile(const Image& image, const std::string& path) {
    OutputFile out;
    // Each step runs only if the one before succeeded. An empty return means success, so the
    // reason has to outlive the abandon.
    if (out.open(path) && writeTga(image, out) && out.commit()) return "";
    out.abandon();
    return out.reason();
}

TEST(Tga, WritesFileAsEncoded) {
    // The large picture spans more than one of the writer's pieces.
    Image tiny(2, 1);
    tiny.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    Image large(700, 500);
    // Rows are 2800 bytes apart, so i * 7 alone would repeat every 16 rows. The second term makes
    // those rows differ, and a misplaced one shows.
    for (size_t i = 0; i < large.pixels.size(); ++i) large.pixels[i] = static_cast<uint8_t>(i * 7 + i / 2801);
    for (const Image* image : {&tiny, &large}) {
        SCOPED_TRACE(image->width);
        const std::string path = tempPath("ok.tga");
        ASSERT_EQ(writeTgaFile(*image, path), "");
        EXPECT_TRUE(readFile(path) == encodeTga(*image, kText));
        std::remove(path.c_str());
    }
}

// Rows handed over a few at a time, repeated, out of range or none before
// the end: the file is the one written whole.
TEST(Tga, StreamedInStepsIsWrittenAsEncoded) {
    Image large(700, 500);
    for (size_t i = 0; i < large.pixels.size(); ++i) large.pixels[i] = static_cast<uint8_t>(i * 5 + i / 3001);
    // Covers no step at all, repeats, a fall back to a smaller count and a count beyond the 500
    // rows; finish must add whatever is left.
    const std::vector<std::vector<size_t>> steps = {{}, {1, 1, 0, 2, 97, 250, 499}, {500}, {9999, 3}, {200}};
    for (const std::vector<size_t>& finished : steps) {
        SCOPED_TRACE(finished.size());
        const std::string path = tempPath("streamed.tga");
        OutputFile out;
        ASSERT_TRUE(out.open(path));
        TgaStream stream(large, out);
        for (size_t rows : finished) ASSERT_TRUE(stream.write(rows));
        ASSERT_TRUE(stream.finish() && out.commit()) << out.reason();
        EXPECT_TRUE(readFile(path) == encodeTga(large, kText));
        std::remove(path.c_str());
    }
    // No pixels but three rows: the stream must accept the count and write just the 39 bytes of
    // header and text.
    Image empty(0, 3);
    const std::string path = tempPath("empty.tga");
    OutputFile out;
    ASSERT_TRUE(out.open(path));
    TgaStream stream(empty, out);
    ASSERT_TRUE(stream.write(3) && stream.finish() && out.commit());
    EXPECT_TRUE(readFile(path) == encodeTga(empty, kText));
    std::remove(path.c_str());
}

TEST(Tga, FailedWritesReportFailure) {
    Image image(4, 4);
    const std::string missing = tempPath("no_such_dir") + "/out.tga";
    EXPECT_EQ(writeTgaFile(image, missing), "No such file or directory");
    struct stat st;
    EXPECT_NE(::stat(missing.c_str(), &st), 0);

    if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "/dev/full is not available";
    // Opening works, the flush fails: a full disk must not count as written.
    EXPECT_EQ(writeTgaFile(image, "/dev/full"), "No space left on device");
    // The device must survive the abandon after the failed write, not be deleted like a waiting
    // file.
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace levelray
