#include "platform/av/StillImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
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

// A picture read, upright, as the buffer every still is handed on in.
Result<image::PixelBuffer, StillImageFailure> asStill(std::shared_ptr<QImage> read, const std::string& path)
{
    if (read->isNull() || !withinBound(read->width(), read->height()))
        return fail(StillImageFailure{StillImageError::unreadable, path});
    // Converted in place where the layouts allow (a JPEG's 32-bit pixels),
    // and handed on as it lies: a full-size picture is not copied again.
    read->convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (read->format() != QImage::Format_RGBA8888_Premultiplied)
        return fail(StillImageFailure{StillImageError::unreadable, path});
    uchar* bits = read->bits();
    return pictureOrFailure(image::PixelBuffer::wrap(read->width(), read->height(), image::PixelFormat::rgba8,
                                                     {image::Plane{bits, read->bytesPerLine()}, {}, {}}, read,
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
        return asStill(std::move(reduced), path);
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

// Points `reader` at the file. A file name is bytes here, and one that isn't
// UTF-8 would not survive the trip through a QString: such a file is opened
// by its bytes (through `named`) and its kind told from its content.
bool openForReading(const std::string& path, QFile& named, QImageReader& reader)
{
    allowDecodingUpToTheBound();
    const QString name = QString::fromStdString(path);
    if (name.toStdString() == path) {
        reader.setFileName(name);
        return true;
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || !named.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    reader.setDevice(&named);
    return true;
}

// The whole file, when it is a JPEG (it starts with a start-of-image marker)
// whose data runs to its end marker; empty otherwise. The entropy-coded data
// of a scan never holds a marker, so a file cut short within its last scan
// has no end marker after that scan's start.
std::vector<std::uint8_t> completeJPEG(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return {};
    std::size_t lastScan = 0, lastEnd = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF)
            continue;
        if (bytes[i + 1] == 0xDA)
            lastScan = i;
        else if (bytes[i + 1] == 0xD9)
            lastEnd = i;
    }
    if (lastScan == 0 || lastEnd < lastScan)
        return {};
    return bytes;
}

// A JPEG decoded by FFmpeg's decoder, reduced by 2^halvings as it reads, in
// RGBA; a null image when the decoder can't take it.
QImage decodedReduced(const std::vector<std::uint8_t>& bytes, int halvings)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec || halvings > codec->max_lowres)
        return {};
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!context)
        return {};
    context->lowres = halvings;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return {};
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!packet || !frame || av_new_packet(packet.get(), int(bytes.size())) < 0)
        return {};
    std::memcpy(packet->data, bytes.data(), bytes.size());
    if (avcodec_send_packet(context.get(), packet.get()) < 0)
        return {};
    avcodec_send_packet(context.get(), nullptr);
    if (avcodec_receive_frame(context.get(), frame.get()) < 0 || frame->width < 1 || frame->height < 1
        || frame->decode_error_flags != 0)
        return {};
    const AVPixelFormat from = AVPixelFormat(frame->format);
    std::unique_ptr<SwsContext, void (*)(SwsContext*)> scaler(
        sws_getContext(frame->width, frame->height, from, frame->width, frame->height, AV_PIX_FMT_RGBA,
                       SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND, nullptr, nullptr,
                       nullptr),
        sws_freeContext);
    if (!scaler)
        return {};
    // JPEG's Y'CbCr is BT.601 at full range, whatever the decoder's format says.
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler.get(), bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    QImage picture(frame->width, frame->height, QImage::Format_RGBA8888_Premultiplied);
    if (picture.isNull())
        return {};
    uint8_t* planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height)
        return {};
    return picture;
}

// The picture turned upright as Qt's reader turns what it reads, so that a
// reduced read and a whole one agree.
QImage upright(QImage picture, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone)
        return picture;
    if (turn == QImageIOHandler::TransformationRotate270)
        return picture.transformed(QTransform().rotate(270));
    picture = std::move(picture).mirrored(turn & QImageIOHandler::TransformationMirror,
                                          turn & QImageIOHandler::TransformationFlip);
    if (turn & QImageIOHandler::TransformationRotate90)
        picture = picture.transformed(QTransform().rotate(90));
    return picture;
}

} // namespace

Result<image::PixelBuffer, StillImageFailure> readStillImage(const std::string& path)
{
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status))
        return fail(StillImageFailure{StillImageError::missing, path});
    if (looksLikeHEIF(path))
        return readHEIF(path);

    QFile named;
    QImageReader reader;
    if (!openForReading(path, named, reader))
        return fail(StillImageFailure{StillImageError::unreadable, path});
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
    // A reader that couldn't tell the size before decoding.
    if (!read->isNull() && heldSize(read->size()) != read->size())
        *read = reducedToBeHeld(*read);
    return asStill(std::move(read), path);
}

Result<image::PixelBuffer, StillImageFailure> readStillImage(const std::string& path, int halvings)
{
    halvings = std::clamp(halvings, 0, kStillImageHalvingsAtMost);
    if (halvings == 0)
        return readStillImage(path);
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status))
        return fail(StillImageFailure{StillImageError::missing, path});
    const std::vector<std::uint8_t> jpeg = completeJPEG(path);
    if (jpeg.empty())
        return readStillImage(path);
    // The header, through Qt's reader as the whole read takes it: the bound
    // and the orientation.
    QByteArray held = QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    QBuffer device(&held);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || !withinBound(size.width(), size.height()))
        return readStillImage(path);
    const QImageIOHandler::Transformations turn = reader.transformation();
    QImage reduced = decodedReduced(jpeg, halvings);
    const int expectedWidth = (size.width() + (1 << halvings) - 1) >> halvings;
    const int expectedHeight = (size.height() + (1 << halvings) - 1) >> halvings;
    if (reduced.width() != expectedWidth || reduced.height() != expectedHeight)
        return readStillImage(path);
    // A picture held reduced (a panorama) is read at that size's fraction.
    if (const QSize kept = heldSize(size); kept != size)
        reduced = reduced.scaled((kept.width() + (1 << halvings) - 1) >> halvings,
                                 (kept.height() + (1 << halvings) - 1) >> halvings, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    return asStill(std::make_shared<QImage>(upright(std::move(reduced), turn)), path);
}

Result<StillImageHeader, StillImageFailure> readStillImageHeader(const std::string& path)
{
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status))
        return fail(StillImageFailure{StillImageError::missing, path});
    const StillImageFailure failure{StillImageError::unreadable, path};
    if (looksLikeHEIF(path)) {
        std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
        if (!context || heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok)
            return fail(failure);
        heif_image_handle* rawHandle = nullptr;
        if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
            return fail(failure);
        std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle,
                                                                                      heif_image_handle_release);
        // The size with the file's rotation applied.
        const int width = heif_image_handle_get_width(handle.get()), height = heif_image_handle_get_height(handle.get());
        if (!withinBound(width, height))
            return fail(failure);
        const QSize held = heldSize(QSize(width, height));
        return StillImageHeader{held.width(), held.height()};
    }
    QFile named;
    QImageReader reader;
    if (!openForReading(path, named, reader))
        return fail(failure);
    const QSize size = reader.size();
    if (!size.isValid() || !withinBound(size.width(), size.height()))
        return fail(failure);
    const QSize held = heldSize(size);
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    return turned ? StillImageHeader{held.height(), held.width()} : StillImageHeader{held.width(), held.height()};
}

} // namespace ravelmoss::av
