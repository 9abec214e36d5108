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

// The header as the rows below expect them. libpng reports errors by a long
// jump to the caller's setjmp.
void writeHeader(png_structp png, png_infop info, const Image& image) {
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
}

void writeRow(png_structp png, const Image& image, size_t y) {
    const size_t stride = size_t(image.width) * 4;
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
}

// This frame holds nothing that needs destroying, so the jump skips no
// destructor.
bool writeRows(png_structp png, png_infop info, const Image& image) {
    if (setjmp(png_jmpbuf(png))) return false;
    writeHeader(png, info, image);
    for (int32_t y = 0; y < image.height; ++y) writeRow(png, image, size_t(y));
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

// Each member that calls libpng sets its own jump target, and its frame holds
// nothing that needs destroying.
PngStream::PngStream(const Image& image, OutputFile& out) : image_(image), out_(out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    if (!png) return;
    png_infop info = png_create_info_struct(png);
    png_ = png;
    info_ = info;
    if (!info) return;
    png_set_write_fn(png, &out_, writeToFile, flushNothing);
    if (setjmp(png_jmpbuf(png))) return;
    writeHeader(png, info, image_);
    ok_ = true;
}

PngStream::~PngStream() {
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
}

bool PngStream::fail() {
    ok_ = false;
    // A write that failed says why; otherwise the encoder gave up.
    if (out_.reason().empty()) out_.failBecause("cannot encode the PNG picture");
    return false;
}

bool PngStream::write(size_t finished) {
    if (!ok_) return fail();
    png_structp png = static_cast<png_structp>(png_);
    // No local lives across setjmp: a longjmp could clobber it.
    if (setjmp(png_jmpbuf(png))) return fail();
    for (; written_ < finished && written_ < size_t(image_.height); ++written_) writeRow(png, image_, written_);
    return true;
}

bool PngStream::finish() {
    if (ended_) return true;
    if (!write(size_t(image_.height))) return false;
    png_structp png = static_cast<png_structp>(png_);
    if (setjmp(png_jmpbuf(png))) return fail();
    png_write_end(png, static_cast<png_infop>(info_));
    ended_ = true;
    return true;
}

bool encodePng(const Image& image, std::vector<uint8_t>& out) {
    out.clear();
    const bool ok = encodePngTo(image, &out, appendBytes);
    if (!ok) out.clear();
    return ok;
}

}  // namespace levelray
