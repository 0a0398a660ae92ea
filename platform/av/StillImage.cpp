#include "platform/av/StillImage.h"

#include <QImage>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace ravelmoss::av {
namespace {

bool looksLikeHEIF(const std::string& path)
{
    // An ISO-BMFF "ftyp" box whose brand is one of HEIF's.
    std::ifstream file(path, std::ios::binary);
    char head[12] = {};
    file.read(head, sizeof head);
    if (file.gcount() < 12 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return false;
    const std::string brand(head + 8, 4);
    return brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim"
        || brand == "heis" || brand == "avif";
}

Result<image::PixelBuffer, StillImageFailure> readHEIF(const std::string& path)
{
    const StillImageFailure failure{StillImageError::unreadable, path};
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok)
        return fail(failure);
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return fail(failure);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle, heif_image_handle_release);
    // libheif applies the file's rotation and mirror properties by default.
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return fail(failure);
    std::unique_ptr<heif_image, void (*)(const heif_image*)> decoded(rawImage, heif_image_release);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    image::PixelBuffer buffer = image::PixelBuffer::allocate(width, height, image::PixelFormat::rgba8, image::ColorTags::sRGB());
    if (!pixels || !buffer)
        return fail(failure);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = pixels + std::ptrdiff_t(y) * stride;
        uint8_t* to = buffer.row(0, y);
        for (int x = 0; x < width; ++x) {
            const unsigned alpha = from[4 * x + 3];
            for (int c = 0; c < 3; ++c)
                to[4 * x + c] = uint8_t((from[4 * x + c] * alpha + 127) / 255);
            to[4 * x + 3] = uint8_t(alpha);
        }
    }
    return buffer;
}

} // namespace

Result<image::PixelBuffer, StillImageFailure> readStillImage(const std::string& path)
{
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status))
        return fail(StillImageFailure{StillImageError::missing, path});
    if (looksLikeHEIF(path))
        return readHEIF(path);

    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true); // the EXIF orientation
    // A picture too large to hold is refused rather than allowed to exhaust memory.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > 400'000'000LL)
        return fail(StillImageFailure{StillImageError::unreadable, path});
    QImage read = reader.read();
    if (read.isNull())
        return fail(StillImageFailure{StillImageError::unreadable, path});
    const QImage converted = read.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    image::PixelBuffer buffer = image::PixelBuffer::allocate(converted.width(), converted.height(), image::PixelFormat::rgba8,
                                                             image::ColorTags::sRGB());
    if (!buffer)
        return fail(StillImageFailure{StillImageError::unreadable, path});
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(buffer.row(0, y), converted.constScanLine(y), std::size_t(converted.width()) * 4);
    return buffer;
}

} // namespace ravelmoss::av
