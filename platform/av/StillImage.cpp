#include "platform/av/StillImage.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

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

// Whether a picture of this size may be decoded at all: the one bound on
// every still, checked from the file's header before anything is decoded.
bool withinBound(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width * height <= kStillImagePixelsAtMost;
}

// The size a picture is held at: no side longer than the renderer holds as
// one texture, so a panorama of 16,000 to 30,000 pixels across is reduced
// while it is read, its long side to the bound and its short one in
// proportion.
QSize heldSize(QSize stored)
{
    const int largest = kStillImageLargestSide;
    const int longSide = std::max(stored.width(), stored.height());
    if (longSide <= largest)
        return stored;
    auto inProportion = [&](int side) {
        return int(std::clamp<std::int64_t>((std::int64_t(side) * largest + longSide / 2) / longSide, 1, largest));
    };
    return stored.width() >= stored.height() ? QSize(largest, inProportion(stored.height()))
                                             : QSize(inProportion(stored.width()), largest);
}

QImage reducedToBeHeld(const QImage& picture)
{
    const QSize held = heldSize(picture.size());
    return held == picture.size() ? picture : picture.scaled(held, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A buffer always, or the failure: an empty buffer is never a picture.
Result<image::PixelBuffer, StillImageFailure> pictureOrFailure(image::PixelBuffer buffer, const std::string& path)
{
    if (!buffer)
        return fail(StillImageFailure{StillImageError::unreadable, path});
    return buffer;
}

// The picture as premultiplied RGBA, converted in place where the layouts
// allow (a JPEG's 32-bit pixels) and handed on as it lies: a full-size
// picture is not copied again.
Result<image::PixelBuffer, StillImageFailure> bufferOf(std::shared_ptr<QImage> picture, const std::string& path)
{
    picture->convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (picture->isNull() || picture->format() != QImage::Format_RGBA8888_Premultiplied)
        return fail(StillImageFailure{StillImageError::unreadable, path});
    uchar* bits = picture->bits();
    const int width = picture->width(), height = picture->height();
    const std::ptrdiff_t stride = picture->bytesPerLine();
    return pictureOrFailure(image::PixelBuffer::wrap(width, height, image::PixelFormat::rgba8,
                                                     {image::Plane{bits, stride}, {}, {}}, std::move(picture),
                                                     image::ColorTags::sRGB()),
                            path);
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
    if (!withinBound(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())))
        return fail(failure);
    // libheif applies the file's rotation and mirror properties by default.
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return fail(failure);
    std::shared_ptr<heif_image> decoded(rawImage, heif_image_release);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    uint8_t* pixels = heif_image_get_plane(decoded.get(), heif_channel_interleaved, &stride);
    if (!pixels || !withinBound(width, height))
        return fail(failure);
    // Premultiplied where it lies: the decoded picture becomes the buffer,
    // rather than being copied once more at full size.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const unsigned alpha = row[4 * x + 3];
            if (alpha == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = uint8_t((row[4 * x + c] * alpha + 127) / 255);
        }
    }
    if (heldSize(QSize(width, height)) != QSize(width, height)) {
        auto reduced = std::make_shared<QImage>(
            reducedToBeHeld(QImage(pixels, width, height, stride, QImage::Format_RGBA8888_Premultiplied)));
        return bufferOf(std::move(reduced), path);
    }
    return pictureOrFailure(image::PixelBuffer::wrap(width, height, image::PixelFormat::rgba8,
                                                     {image::Plane{pixels, stride}, {}, {}}, decoded,
                                                     image::ColorTags::sRGB()),
                            path);
}

// Qt's readers refuse, by default, any picture whose decoded form would
// take more than 128 MB: a 48-megapixel photo. Our own bound is checked
// first, so theirs is raised to let through what ours does, at the widest
// samples Qt decodes into (16 bits for each of four channels).
void allowDecodingUpToTheBound()
{
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr std::int64_t widestBytes = kStillImagePixelsAtMost * 8;
        QImageReader::setAllocationLimit(int(widestBytes / (1024 * 1024) + 1));
    });
}

} // namespace

Result<image::PixelBuffer, StillImageFailure> readStillImage(const std::string& path)
{
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status))
        return fail(StillImageFailure{StillImageError::missing, path});
    if (looksLikeHEIF(path))
        return readHEIF(path);

    allowDecodingUpToTheBound();
    // A file name is bytes here, and one that isn't UTF-8 would not survive
    // the trip through a QString: such a file is opened by its bytes and its
    // kind told from its content.
    QFile named;
    QImageReader reader;
    const QString name = QString::fromStdString(path);
    if (name.toStdString() == path) {
        reader.setFileName(name);
    } else {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0 || !named.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (descriptor >= 0)
                ::close(descriptor);
            return fail(StillImageFailure{StillImageError::unreadable, path});
        }
        reader.setDevice(&named);
    }
    reader.setAutoTransform(true); // the EXIF orientation
    // A picture too large to hold is refused before it is decoded, rather
    // than allowed to exhaust memory.
    const QSize size = reader.size();
    if (size.isValid() && !withinBound(size.width(), size.height()))
        return fail(StillImageFailure{StillImageError::unreadable, path});
    // (The scaled size is of the stored picture, before its orientation is
    // applied; the bound is the same on both sides.) A JPEG reader reduces
    // while it decodes; the others decode whole and are reduced after.
    if (size.isValid() && heldSize(size) != size)
        reader.setScaledSize(heldSize(size));
    auto read = std::make_shared<QImage>(reader.read());
    if (read->isNull() || !withinBound(read->width(), read->height()))
        return fail(StillImageFailure{StillImageError::unreadable, path});
    // A reader that couldn't tell the size before decoding.
    if (heldSize(read->size()) != read->size())
        *read = reducedToBeHeld(*read);
    return bufferOf(std::move(read), path);
}

} // namespace ravelmoss::av
