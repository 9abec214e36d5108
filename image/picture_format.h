#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"

namespace levelray {

// Picture file formats, chosen by the output path's extension.
enum class PictureFormat : int32_t { tga, png, jpeg, webp };

// Quality of the lossy formats, 1 to 100; WebP is lossless at 100.
constexpr int32_t defaultPictureQuality = 90;

// True when the path's extension (any letter case) names a format: .tga,
// .png, .jpg, .jpeg or .webp.
bool pictureFormatOfPath(const std::string& path, PictureFormat& format);

// False for WebP in a build without libwebp.
bool pictureFormatAvailable(PictureFormat format);

// Largest width and height the format can hold; the smallest is 1 for every
// format but TGA, which also takes empty pictures.
int32_t pictureFormatMaxSide(PictureFormat format);
int32_t pictureFormatMinSide(PictureFormat format);
// Most blocks of 16 x 16 pixels (partial ones at the right and bottom
// counted whole) a picture of the format at `quality` can hold: lossy WebP
// pictures are bounded by their area as well; 0 for no such bound.
int64_t pictureFormatMaxBlocks(PictureFormat format, int32_t quality);
const char* pictureFormatName(PictureFormat format);

// The whole file of `image` in `format`; false (with `out` empty) when the
// encoder fails or the picture does not fit the format.
bool encodePicture(const Image& image, PictureFormat format, int32_t quality, std::vector<uint8_t>& out);

class OutputFile;

// Writes the picture file to out, which the caller then commits; false, with
// out.reason(), when encoding or a write fails.
bool writePicture(const Image& image, OutputFile& out, PictureFormat format, int32_t quality);

// A stream for writing the picture file to out while `image` is made, for the
// formats whose encoder takes rows as they come (TGA, PNG); null for the
// others, which are encoded whole once the image is done. The caller commits
// out after finish().
std::unique_ptr<PictureStream> streamPicture(const Image& image, OutputFile& out, PictureFormat format);

// The encoders behind encodePicture. Each takes the image as it is, format
// 0 (blue, green, red, alpha), and writes 8-bit RGB without alpha: the
// pixel task always stores an opaque alpha.
bool encodePng(const Image& image, std::vector<uint8_t>& out);
// The same PNG file written straight to out as it is made; false when
// encoding or (with out.reason()) a write fails.
bool writePng(const Image& image, OutputFile& out);

// The PNG file of image written to out row by row from the top.
class PngStream final : public PictureStream {
public:
    PngStream(const Image& image, OutputFile& out);
    ~PngStream() override;
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;
    bool fromTop() const override { return true; }
    bool write(size_t finished) override;
    bool finish() override;

private:
    bool fail();

    const Image& image_;
    OutputFile& out_;
    void* png_ = nullptr;   // libpng's write struct
    void* info_ = nullptr;  // and its info struct
    size_t written_ = 0;    // rows written, from the top
    bool ok_ = false;
    bool ended_ = false;
};
bool encodeJpeg(const Image& image, int32_t quality, std::vector<uint8_t>& out);
bool encodeWebp(const Image& image, int32_t quality, std::vector<uint8_t>& out);

}  // namespace levelray
