#include <png.h>

#include <csetjmp>
#include <new>

#include "image/output_file.h"
#include "image/picture_format.h"

namespace levelray {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // An exception must not cross libpng's C frames: report it as a libpng error.
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void writeToFile(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<OutputFile*>(png_get_io_ptr(png));
    if (!out->write(data, length)) png_error(png, "write failed");
}

void flushNothing(png_structp) {}

// libpng reports errors by a long jump; this frame holds nothing that needs
// destroying, so the jump skips no destructor.
bool writeRows(png_structp png, png_infop info, const Image& image) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Measured on renders of the shared levels: unfiltered rows at the
    // fastest zlib level take half the time of libpng's adaptive filters and
    // come out 20 to 40% smaller (texels repeat exactly, which the filters
    // hide from the matcher).
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    // The rows are read as they lie in the image: blue, green, red and a
    // fourth byte that is dropped.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    const size_t stride = size_t(image.width) * 4;
    for (int32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + size_t(y) * stride));
    png_write_end(png, info);
    return true;
}

void ignoreWarning(png_structp, png_const_charp) {}

// libpng's own handler prints the error text to standard error; the
// caller reports the failure itself.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The PNG file of image, handed to write(png, bytes, length) with `sink` as
// libpng's io pointer.
bool encodePngTo(const Image& image, void* sink, png_rw_ptr write) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, sink, write, flushNothing);
    const bool ok = writeRows(png, info, image);
    png_destroy_write_struct(&png, &info);
    return ok;
}

}  // namespace

bool writePng(const Image& image, OutputFile& out) { return encodePngTo(image, &out, writeToFile); }

bool encodePng(const Image& image, std::vector<uint8_t>& out) {
    out.clear();
    const bool ok = encodePngTo(image, &out, appendBytes);
    if (!ok) out.clear();
    return ok;
}

}  // namespace levelray
