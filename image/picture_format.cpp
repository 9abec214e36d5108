#include "image/picture_format.h"

#include <cctype>

#include "image/output_file.h"

namespace levelray {

namespace {

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string extension = path.substr(dot);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace

bool pictureFormatOfPath(const std::string& path, PictureFormat& format) {
    const std::string extension = lowerExtension(path);
    if (extension == ".tga") {
        format = PictureFormat::tga;
    } else if (extension == ".png") {
        format = PictureFormat::png;
    } else if (extension == ".jpg" || extension == ".jpeg") {
        format = PictureFormat::jpeg;
    } else if (extension == ".webp") {
        format = PictureFormat::webp;
    } else {
        return false;
    }
    return true;
}

bool pictureFormatAvailable(PictureFormat format) {
#ifdef LEVELRAY_HAVE_WEBP
    (void)format;
    return true;
#else
    return format != PictureFormat::webp;
#endif
}

int32_t pictureFormatMaxSide(PictureFormat format) {
    switch (format) {
        case PictureFormat::tga: return 65535;   // 16-bit header fields
        case PictureFormat::png: return 65535;   // any 31-bit size; kept to the option's range
        case PictureFormat::jpeg: return 65500;  // JPEG_MAX_DIMENSION
        case PictureFormat::webp: return 16383;  // WEBP_MAX_DIMENSION
    }
    return 0;
}

int32_t pictureFormatMinSide(PictureFormat format) { return format == PictureFormat::tga ? 0 : 1; }

int64_t pictureFormatMaxBlocks(PictureFormat format, int32_t quality) {
    // A lossy WebP picture keeps the prediction modes of its 16 x 16 blocks
    // in its first partition, which the format bounds at 512 KiB. The
    // encoder's second try codes each block's modes in at most 8.5 bits
    // (whole-block prediction only, one segment); 4 KiB stay for the frame's
    // headers. Past that even a picture of one colour may not fit.
    if (format != PictureFormat::webp || quality >= 100) return 0;
    return 480000;
}

const char* pictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::tga: return "TGA";
        case PictureFormat::png: return "PNG";
        case PictureFormat::jpeg: return "JPEG";
        case PictureFormat::webp: return "WebP";
    }
    return "";
}

namespace {

// The picture's size is one the format holds, and (but for TGA, which then
// writes its header alone) its pixels are all there.
bool fitsFormat(const Image& image, PictureFormat format) {
    const int32_t low = pictureFormatMinSide(format), high = pictureFormatMaxSide(format);
    if (image.width < low || image.height < low || image.width > high || image.height > high) return false;
    return format == PictureFormat::tga || image.pixels.size() == size_t(image.width) * size_t(image.height) * 4;
}

}  // namespace

bool encodePicture(const Image& image, PictureFormat format, int32_t quality, std::vector<uint8_t>& out) {
    out.clear();
    if (!fitsFormat(image, format)) return false;
    bool ok = false;
    switch (format) {
        case PictureFormat::tga:
            out = encodeTga(image, tgaText);
            ok = true;
            break;
        case PictureFormat::png: ok = encodePng(image, out); break;
        case PictureFormat::jpeg: ok = encodeJpeg(image, quality, out); break;
        case PictureFormat::webp: ok = encodeWebp(image, quality, out); break;
    }
    if (!ok) out.clear();
    return ok;
}

bool writePicture(const Image& image, OutputFile& out, PictureFormat format, int32_t quality) {
    // TGA and PNG go to the file as they are made, so the picture is never
    // held twice; JPEG and WebP are encoded whole, at a small fraction of
    // the picture's size.
    if (format == PictureFormat::tga) return writeTga(image, out);
    std::vector<uint8_t> bytes;
    const bool encoded = format == PictureFormat::png ? fitsFormat(image, format) && writePng(image, out)
                                                      : encodePicture(image, format, quality, bytes);
    if (!encoded) {
        // A write that failed says why; otherwise the encoder gave up.
        if (!out.reason().empty()) return false;
        return out.failBecause(std::string("cannot encode the ") + pictureFormatName(format) + " picture");
    }
    return bytes.empty() || out.write(bytes.data(), bytes.size());
}

std::unique_ptr<PictureStream> streamPicture(const Image& image, OutputFile& out, PictureFormat format) {
    if (format == PictureFormat::tga) return std::make_unique<TgaStream>(image, out);
    if (format == PictureFormat::png && fitsFormat(image, format)) return std::make_unique<PngStream>(image, out);
    return nullptr;
}

}  // namespace levelray
