#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "image/picture_format.h"

namespace levelray {

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer is ours
    std::jmp_buf jump;
};

[[noreturn]] void jumpOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// libjpeg reports errors by the long jump above; this frame holds nothing
// that needs destroying. The compressed bytes land in a buffer that libjpeg
// allocates with malloc.
bool compress(jpeg_compress_struct& info, ErrorJump& error, const Image& image, int32_t quality,
              unsigned char** buffer, unsigned long* size) {
    if (setjmp(error.jump)) return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    // The rows are read as they lie in the image: blue, green, red, unused.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = size_t(image.width) * 4;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + size_t(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

bool encodeJpeg(const Image& image, int32_t quality, std::vector<uint8_t>& out) {
    out.clear();
    jpeg_compress_struct info{};
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOnError;
    error.manager.output_message = ignoreMessage;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = compress(info, error, image, quality < 1 ? 1 : quality > 100 ? 100 : quality, &buffer, &size);
    jpeg_destroy_compress(&info);
    if (ok && buffer) out.assign(buffer, buffer + size);
    std::free(buffer);
    return ok && !out.empty();
}

}  // namespace levelray
