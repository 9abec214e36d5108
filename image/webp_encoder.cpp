#include "image/picture_format.h"

#ifdef LEVELRAY_HAVE_WEBP
#include <webp/encode.h>

#include <algorithm>
#endif

namespace levelray {

#ifdef LEVELRAY_HAVE_WEBP

namespace {

// Encoder effort. Measured on 1280 x 720 renders: lossless level 0 takes a
// tenth of the time of the default for 18% more bytes; lossy method 2 half
// the time of the default for 2% more.
constexpr int losslessLevel = 0;
constexpr int lossyMethod = 2;

}  // namespace

bool encodeWebp(const Image& image, int32_t quality, std::vector<uint8_t>& out) {
    out.clear();
    WebPConfig config;
    if (!WebPConfigInit(&config)) return false;
    if (quality >= 100) {
        if (!WebPConfigLosslessPreset(&config, losslessLevel)) return false;
    } else {
        config.quality = float(quality);
        config.method = lossyMethod;
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return false;
    picture.width = image.width;
    picture.height = image.height;
    // Lossless keeps the exact colours as ARGB; lossy converts to YUV.
    picture.use_argb = config.lossless;
    if (!WebPPictureImportBGRX(&picture, image.pixels.data(), image.width * 4)) {
        WebPPictureFree(&picture);
        return false;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    bool ok = WebPEncode(&config, &picture) != 0;
    if (!ok && !config.lossless &&
        (picture.error_code == VP8_ENC_ERROR_PARTITION0_OVERFLOW ||
         picture.error_code == VP8_ENC_ERROR_PARTITION_OVERFLOW)) {
        // A large picture whose block modes or coefficients overflow their
        // partitions: again with the most token partitions, one segment and
        // whole-block prediction where the mode partition needs it, which
        // keeps every picture within pictureFormatMaxBlocks. Pictures that
        // fit the first time keep their bytes.
        config.method = std::max(config.method, 4);
        config.partition_limit = 100;
        config.partitions = 3;
        config.segments = 1;
        WebPMemoryWriterClear(&writer);
        WebPMemoryWriterInit(&writer);
        picture.error_code = VP8_ENC_OK;
        ok = WebPEncode(&config, &picture) != 0;
    }
    WebPPictureFree(&picture);
    if (ok && writer.size > 0) out.assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return ok && !out.empty();
}

#else

bool encodeWebp(const Image&, int32_t, std::vector<uint8_t>& out) {
    out.clear();
    return false;
}

#endif

}  // namespace levelray
