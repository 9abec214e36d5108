/*
 * Checks the way from a picture to a file: the format is chosen from the path, the image is
 * encoded in memory or streamed through an OutputFile, and most results are decoded again.
 * testPicture supplies the pixels; PNG and lossless WebP must return them exactly, while
 * expectClose sets a limit for lossy results. A stream must produce the same bytes as
 * encodePicture, and is finished before its file is committed. Which WebP test is built depends on
 * whether the library is present.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/output_file.h"
#include "image/picture_format.h"
#include "tests/support/decode.h"
#include "tests/support/read_file.h"

namespace levelray {

namespace {

// A picture like a render: smooth gradients, a hard-edged block and a corner
// marker, with nothing symmetric, so a flipped or shifted decode shows.
Image testPicture(int32_t width, int32_t height) {
    Image image(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Rows run from the top with no padding, so pixel (x, y) starts at byte (x + y *
            // width) * 4.
            uint8_t* p = &image.pixels[size_t(x + y * width) * 4];
            // The bounds are strict: at 160 x 90 the block covers x 54 to 79 and y 23 to 44, and a
            // 1 x 1 picture has none.
            const bool block = x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2;
            p[0] = uint8_t(block ? 40 : 255 * x / width);         // blue
            p[1] = uint8_t(block ? 200 : 255 * y / height);       // green
            // The gradient stays between 69 and 227, because x / width and y / height are below 1,
            // so the cast to a byte never wraps.
            p[2] = uint8_t(block ? 90 : 128 + 100 * x / width - 60 * y / height);  // red
            p[3] = 255;
            if (x < 3 && y < 2) p[0] = p[1] = p[2] = 250;  // top left marker
        }
    }
    return image;
}

void expectClose(const Image& decoded, const Image& original, double limit) {
    // The sizes are asserted first because the pixel reads below index by them.
    ASSERT_EQ(decoded.width, original.width);
    ASSERT_EQ(decoded.height, original.height);
    EXPECT_LT(meanDifference(decoded, original), limit);
    // The corner marker stays at the top left: no flip, no shift.
    EXPECT_GT(decoded.pixels[0], 200);
    // This is the blue byte of the bottom left pixel, 0 in the original since x is 0. A bright
    // value there would mean a picture turned upside down.
    EXPECT_LT(decoded.pixels[size_t(decoded.height - 1) * size_t(decoded.width) * 4], 60);
}

}  // namespace

TEST(PictureFormat, ChosenByExtension) {
    // format counts only where known is true; the other rows carry a filler value.
    struct Row {
        const char* path;
        bool known;
        PictureFormat format;
    };
    // Only the text after the last dot of the last path component decides, in upper or lower case.
    // So "pics.png/out" has no extension, "out.png.bak" has an unknown one, and ".png" is enough
    // by itself.
    const Row rows[] = {
        {"out.tga", true, PictureFormat::tga},       {"a/b/out.TGA", true, PictureFormat::tga},
        {"out.png", true, PictureFormat::png},       {"shot.Png", true, PictureFormat::png},
        {"out.jpg", true, PictureFormat::jpeg},      {"out.jpeg", true, PictureFormat::jpeg},
        {"OUT.JPG", true, PictureFormat::jpeg},      {"x.webp", true, PictureFormat::webp},
        {"{level}.webp", true, PictureFormat::webp}, {"out", false, PictureFormat::tga},
        {"out.gif", false, PictureFormat::tga},      {"pics.png/out", false, PictureFormat::tga},
        {"out.png.bak", false, PictureFormat::tga},  {"out.", false, PictureFormat::tga},
        {"", false, PictureFormat::tga},             {".png", true, PictureFormat::png},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        PictureFormat format = PictureFormat::tga;
        ASSERT_EQ(pictureFormatOfPath(row.path, format), row.known);
        if (row.known) {
            EXPECT_EQ(format, row.format);
        }
    }
}

TEST(PictureFormat, TgaIsTheWritersBytes) {
    const Image image = testPicture(5, 3);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encodePicture(image, PictureFormat::tga, 90, bytes));
    EXPECT_EQ(bytes, encodeTga(image, "Raytraced Quake Level"));
}

TEST(PictureFormat, PngDecodesToTheSamePixels) {
    for (const auto& size : {std::pair<int, int>{1, 1}, {37, 23}, {320, 240}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        const Image image = testPicture(size.first, size.second);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(encodePicture(image, PictureFormat::png, 90, bytes));
        const Image decoded = decodePng(bytes);
        ASSERT_EQ(decoded.width, image.width);
        ASSERT_EQ(decoded.height, image.height);
        EXPECT_EQ(decoded.pixels, image.pixels);
    }
}

// Rows handed over a few at a time, repeated, past the end or none before
// the end: the file is the one written whole, in the order the stream asks.
TEST(PictureFormat, StreamsWriteTheFilesWrittenWhole) {
    const Image image = testPicture(300, 200);
    const std::string path = testing::TempDir() + "streamed_picture";
    for (PictureFormat format : {PictureFormat::tga, PictureFormat::png}) {
        std::vector<uint8_t> whole;
        ASSERT_TRUE(encodePicture(image, format, 90, whole));
        // No steps at all leaves every row to finish. The second list includes a step of 0 and
        // adds up to 238, past the 200 rows; the third asks for more when all rows are already
        // written.
        for (const std::vector<size_t>& steps : std::vector<std::vector<size_t>>{{}, {1, 1, 0, 37, 199}, {200, 9999}}) {
            SCOPED_TRACE(std::string(pictureFormatName(format)) + ", " + std::to_string(steps.size()) + " steps");
            OutputFile out;
            ASSERT_TRUE(out.open(path));
            std::unique_ptr<PictureStream> stream = streamPicture(image, out, format);
            ASSERT_TRUE(stream);
            // The order matters to a caller that renders while it streams: PNG takes the top row
            // first, TGA the bottom row.
            EXPECT_EQ(stream->fromTop(), format == PictureFormat::png);
            for (size_t rows : steps) ASSERT_TRUE(stream->write(rows));
            // finish writes the rows still left. The second call must succeed as well and add
            // nothing, which the comparison of the whole file confirms.
            ASSERT_TRUE(stream->finish() && stream->finish() && out.commit()) << out.reason();
            EXPECT_TRUE(readFile(path) == whole);
        }
    }
    std::remove(path.c_str());
    OutputFile other;
    ASSERT_TRUE(other.open(path));
    // JPEG has no stream, so the result is a null pointer and such a picture has to be encoded
    // whole.
    EXPECT_FALSE(streamPicture(image, other, PictureFormat::jpeg));
    other.abandon();
}

// A write that fails ends the stream with the system's reason.
TEST(PictureFormat, StreamsReportAFailedWrite) {
    const Image image = testPicture(600, 400);
    for (PictureFormat format : {PictureFormat::tga, PictureFormat::png}) {
        SCOPED_TRACE(pictureFormatName(format));
        OutputFile out;
        // On Linux this device accepts being opened but fails each write as if the disk were full.
        ASSERT_TRUE(out.open("/dev/full"));
        std::unique_ptr<PictureStream> stream = streamPicture(image, out, format);
        // The result is ignored because buffering may hide the failure at this point. It must
        // surface in finish at the latest, and a write after that must fail too.
        stream->write(100);
        EXPECT_FALSE(stream->finish());
        EXPECT_FALSE(stream->write(400));
        EXPECT_EQ(out.reason(), "No space left on device");
        out.abandon();
    }
}

TEST(PictureFormat, JpegDecodesCloseAndQualityTradesSize) {
    const Image image = testPicture(160, 90);
    std::vector<uint8_t> best, fine, rough;
    ASSERT_TRUE(encodePicture(image, PictureFormat::jpeg, 100, best));
    ASSERT_TRUE(encodePicture(image, PictureFormat::jpeg, 90, fine));
    ASSERT_TRUE(encodePicture(image, PictureFormat::jpeg, 10, rough));
    // The allowed difference grows as quality falls: 2 at quality 100, 4 at 90 and 15 at 10.
    expectClose(decodeJpeg(best), image, 2.0);
    expectClose(decodeJpeg(fine), image, 4.0);
    expectClose(decodeJpeg(rough), image, 15.0);
    EXPECT_LT(rough.size(), fine.size());
    EXPECT_LT(fine.size(), best.size());
    EXPECT_LT(meanDifference(decodeJpeg(fine), image), meanDifference(decodeJpeg(rough), image));
}

#ifdef LEVELRAY_HAVE_WEBP
TEST(PictureFormat, WebpLossyDecodesCloseAndLosslessAtQuality100) {
    const Image image = testPicture(160, 90);
    std::vector<uint8_t> lossy, rough, lossless;
    ASSERT_TRUE(encodePicture(image, PictureFormat::webp, 90, lossy));
    ASSERT_TRUE(encodePicture(image, PictureFormat::webp, 5, rough));
    // Quality 100 selects lossless coding, so this result is compared pixel for pixel instead of
    // within a limit.
    ASSERT_TRUE(encodePicture(image, PictureFormat::webp, 100, lossless));
    expectClose(decodeWebp(lossy), image, 4.0);
    EXPECT_LT(rough.size(), lossy.size());
    const Image exact = decodeWebp(lossless);
    EXPECT_EQ(exact.pixels, image.pixels);
}
#else
TEST(PictureFormat, WebpNeedsLibwebp) {
    EXPECT_FALSE(pictureFormatAvailable(PictureFormat::webp));
    std::vector<uint8_t> bytes;
    // The picture is a valid one, so only the format can be the cause of the refusal.
    EXPECT_FALSE(encodePicture(testPicture(4, 4), PictureFormat::webp, 90, bytes));
}
#endif

TEST(PictureFormat, SizesTheFormatCannotHoldAreRefused) {
    struct Row {
        PictureFormat format;
        int32_t width, height;
    };
    // 16384 is one past the largest WebP side, 16383, and is tried as width and as height. 65501
    // would fit the 16-bit size fields of JPEG but exceeds the 65500 that libjpeg accepts.
    const Row rows[] = {
        {PictureFormat::png, 0, 5},       {PictureFormat::png, 5, 0},     {PictureFormat::jpeg, 0, 0},
        {PictureFormat::jpeg, 65501, 1},  {PictureFormat::webp, 16384, 1}, {PictureFormat::webp, 1, 16384},
        {PictureFormat::webp, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(pictureFormatName(row.format)) + " " + std::to_string(row.width) + " x " +
                     std::to_string(row.height));
        // Only the size is looked at: no pixels are needed to refuse it.
        Image image;
        image.width = row.width;
        image.height = row.height;
        // Starts with one byte in it, so that finding it empty proves a refusal clears the output.
        std::vector<uint8_t> bytes = {1};
        EXPECT_FALSE(encodePicture(image, row.format, 90, bytes));
        EXPECT_TRUE(bytes.empty());
    }
    std::vector<uint8_t> empty;
    ASSERT_TRUE(encodePicture(Image(0, 0), PictureFormat::tga, 90, empty));
    // TGA does accept an empty picture: 18 bytes of header and the 21 characters of the
    // identification text make 39.
    EXPECT_EQ(empty.size(), 39u);
}

}  // namespace levelray
