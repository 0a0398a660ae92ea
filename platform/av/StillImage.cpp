#include "platform/av/StillImage.h"

#include "base/Interruption.h"
#include "platform/image/LightBlockReduction.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>

#include <libheif/heif.h>

// (jpeglib.h needs FILE declared before it.)
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <memory>
#include <optional>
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

// A HEIF file's primary picture, opened but not decoded, whose size (with
// the file's rotation applied) is within the bound. The handle goes before
// the context it came from.
struct OpenedHEIF {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context{nullptr, heif_context_free};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle{nullptr, heif_image_handle_release};
    int width = 0, height = 0;
};

std::optional<OpenedHEIF> openHEIF(const std::string& path)
{
    OpenedHEIF opened;
    opened.context.reset(heif_context_alloc());
    if (!opened.context ||
        heif_context_read_from_file(opened.context.get(), path.c_str(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(opened.context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    opened.handle.reset(rawHandle);
    opened.width = heif_image_handle_get_width(rawHandle);
    opened.height = heif_image_handle_get_height(rawHandle);
    if (!withinBound(opened.width, opened.height))
        return std::nullopt;
    return opened;
}

Result<image::PixelBuffer, StillImageFailure> readHEIF(const std::string& path)
{
    const StillImageFailure failure{StillImageError::unreadable, path};
    const std::optional<OpenedHEIF> opened = openHEIF(path);
    if (!opened)
        return fail(failure);
    // libheif applies the file's rotation and mirror properties by default.
    heif_image* rawImage = nullptr;
    if (heif_decode_image(opened->handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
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

// The whole file, when it is a JPEG (it starts with a start-of-image
// marker); empty otherwise.
std::vector<std::uint8_t> jpegBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char head[3] = {};
    file.read(head, sizeof head);
    if (file.gcount() < 3 || head[0] != '\xff' || head[1] != '\xd8' || head[2] != '\xff')
        return {};
    // Read at once: a phone photo's few megabytes a character at a time
    // took as long as a third of its decoding.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size <= 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    if (file.gcount() != size)
        return {};
    return bytes;
}

struct JPEGErrors {
    jpeg_error_mgr manager;
    std::jmp_buf stop;
    // The data ended without an end-of-image marker.
    bool endedWithoutMarker = false;
};

[[noreturn]] void stopDecoding(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JPEGErrors*>(info->err)->stop, 1);
}

// The decoder fills what its data doesn't reach with grey and says so only
// in a warning: a scan whose data stops before its blocks do (a file cut
// short, a header claiming more rows than the data holds) is damage, and the
// read stops there. The end of the data is only noted (see allDataRead): a
// file missing no more than its end marker, as some cameras and editors
// write it, ends there too. Other warnings (a few stray bytes between
// markers, as some cameras leave) are not damage.
void warnOrStop(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    if (info->err->msg_code == JWRN_HIT_MARKER)
        stopDecoding(info);
    if (info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JPEGErrors*>(info->err)->endedWithoutMarker = true;
}

// Whether a picture, if its data ended without its end marker, had all its
// data read: asked once every scan the data holds has been taken in, and
// before the decompression is finished (which lets go of the progression's
// record). A Huffman-coded scan cut short has already stopped the read
// (warnOrStop): every block takes bits, and the decoder asks for the missing
// ones. What remains is a scan missing whole. A single-scan picture has none
// to miss; a progressive one is complete when every coefficient of every
// component has been refined to its last bit. Arithmetic-coded data reads
// zeros past its end without a word, and a sequential picture in several
// scans leaves no record of which came: neither can be told from one cut
// short, and both are refused.
bool allDataRead(jpeg_decompress_struct& info)
{
    if (info.arith_code)
        return false;
    if (!info.progressive_mode)
        return !jpeg_has_multiple_scans(&info);
    if (!info.coef_bits)
        return false;
    for (int component = 0; component < info.num_components; ++component)
        for (int coefficient = 0; coefficient < DCTSIZE2; ++coefficient)
            if (info.coef_bits[component][coefficient] != 0)
                return false;
    return true;
}

// A JPEG decoded with the JPEG library (the one Qt's reader uses), as it is
// stored, at no less than `atLeast`: the decoder scales by eighths as it
// reads, so a reduced read never holds the whole picture. With a
// `lightFactor` above 1 it is decoded whole instead, each row reduced in
// linear light as it comes (image::LightBlockReduction), into a picture
// that many times smaller on a side, its partial blocks where `partial`
// says. RGBA; a null image when the data is damaged or the library can't
// read it.
QImage decodedJPEG(const std::vector<std::uint8_t>& bytes, QSize atLeast, int lightFactor = 1,
                   image::LightBlockReduction::PartialBlocks partial = {})
{
    jpeg_decompress_struct info{};
    JPEGErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = stopDecoding;
    errors.manager.emit_message = warnOrStop;
    // Made before the jump point, so that nothing the jump passes over
    // owns memory.
    const auto picture = std::make_unique<QImage>();
    struct RowsReduced {
        std::unique_ptr<image::LightBlockReduction> reduction;
    };
    const auto reduced = std::make_unique<RowsReduced>();
    if (setjmp(errors.stop)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Adobe's CMYK is stored inverted; Qt's reader takes it so, and so do we.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info.scale_denom = 8;
    info.scale_num = 8;
    for (unsigned num = 1; num < 8 && lightFactor == 1; ++num)
        if ((std::uint64_t(info.image_width) * num + 7) / 8 >= std::uint64_t(atLeast.width())
            && (std::uint64_t(info.image_height) * num + 7) / 8 >= std::uint64_t(atLeast.height())) {
            info.scale_num = num;
            break;
        }
    jpeg_start_decompress(&info);
    const int side = std::max(lightFactor, 1);
    if (side > 1) {
        const image::PixelBuffer out = image::PixelBuffer::allocateLarge(
            image::LightBlockReduction::reducedSide(int(info.output_width), side),
            image::LightBlockReduction::reducedSide(int(info.output_height), side), image::PixelFormat::rgba8,
            image::ColorTags::sRGB());
        if (out)
            *picture = QImage(
                out.row(0, 0), out.width(), out.height(), out.stride(0), QImage::Format_RGBA8888_Premultiplied,
                [](void* held) { delete static_cast<image::PixelBuffer*>(held); }, new image::PixelBuffer(out));
    } else {
        *picture = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGBA8888_Premultiplied);
    }
    if (picture->isNull() || info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    if (side > 1) {
        reduced->reduction = std::make_unique<image::LightBlockReduction>(
            int(info.output_width), int(info.output_height), side, picture->bits(), picture->bytesPerLine(),
            image::LightBlockReduction::Work::alongside, partial);
    }
    while (info.output_scanline < info.output_height) {
        // A preview frame the user has moved past stops its read here: a
        // twelve-megapixel photo takes a quarter of a second to decode on a
        // busy machine, and the frame wanted next waits for it.
        if (info.output_scanline % 32 == 0 && interruptionAsked()) {
            jpeg_destroy_decompress(&info);
            return {};
        }
        JSAMPROW row = side > 1 ? reduced->reduction->rowToFill() : picture->scanLine(int(info.output_scanline));
        const JDIMENSION rowsRead = jpeg_read_scanlines(&info, &row, 1);
        if (cmyk)
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                std::uint8_t* p = row + 4 * x;
                const unsigned k = p[3];
                p[0] = std::uint8_t(p[0] * k / 255);
                p[1] = std::uint8_t(p[1] * k / 255);
                p[2] = std::uint8_t(p[2] * k / 255);
                p[3] = 255;
            }
        if (side > 1 && rowsRead == 1)
            reduced->reduction->rowFilled();
    }
    // A picture in several scans had them all taken in before its first row
    // came out; a single scan's data may end in its last rows or only when
    // the decompression finishes, looking for the end marker.
    const bool readAll = allDataRead(info);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (errors.endedWithoutMarker && !readAll)
        return {};
    if (side > 1)
        reduced->reduction->finish();
    return std::move(*picture);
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

namespace {

// A JPEG read through the JPEG library at 2^`halvings` below the size it is
// held at: reduced by the decoder, or `inLight` as readStillImageInLight
// says. Its header and orientation come through Qt's reader, as they would
// for a whole read by it.
Result<image::PixelBuffer, StillImageFailure> readJPEG(const std::string& path, const std::vector<std::uint8_t>& jpeg,
                                                       int halvings, bool inLight = false)
{
    const StillImageFailure failure{StillImageError::unreadable, path};
    allowDecodingUpToTheBound();
    QByteArray held = QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    QBuffer device(&held);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "jpeg");
    // A picture too large to hold is refused before it is decoded, rather
    // than allowed to exhaust memory.
    const QSize size = reader.size();
    if (!size.isValid() || !withinBound(size.width(), size.height()))
        return fail(failure);
    const QImageIOHandler::Transformations turn = reader.transformation();
    // (Sizes of the stored picture, before its orientation is applied; the
    // bound is the same on both sides.)
    const QSize kept = heldSize(size);
    // In light, a picture held at its stored size is reduced row by row as
    // it is decoded; one held reduced (a panorama) is read whole first.
    const int lightFactor = inLight && kept == size ? 1 << halvings : 1;
    const int decoderHalvings = inLight && lightFactor == 1 ? 0 : halvings;
    const QSize wanted((kept.width() + (1 << decoderHalvings) - 1) >> decoderHalvings,
                       (kept.height() + (1 << decoderHalvings) - 1) >> decoderHalvings);
    // Blocks short of a whole one lie at the right and bottom of the
    // upright picture, wherever those edges are as stored.
    const bool mirror = turn & QImageIOHandler::TransformationMirror, flip = turn & QImageIOHandler::TransformationFlip;
    const bool quarter = turn & QImageIOHandler::TransformationRotate90;
    QImage decoded = decodedJPEG(jpeg, lightFactor > 1 ? size : wanted, lightFactor, {mirror, quarter ? !flip : flip});
    if (decoded.isNull())
        return fail(failure);
    // The decoder's eighths land on the size asked unless the picture is
    // held reduced (a panorama): the rest of the way is scaled.
    if (decoded.size() != wanted)
        decoded = decoded.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto still = asStill(std::make_shared<QImage>(upright(std::move(decoded), turn)), path);
    if (!still || !inLight || lightFactor > 1 || halvings == 0)
        return still;
    return pictureOrFailure(image::reducedInLight(*still, 1 << halvings), path);
}

} // namespace

Result<image::PixelBuffer, StillImageFailure> readStillImage(const std::string& path)
{
    return readStillImage(path, 0);
}

Result<image::PixelBuffer, StillImageFailure> readStillImage(const std::string& path, int halvings)
{
    halvings = std::clamp(halvings, 0, kStillImageHalvingsAtMost);
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status))
        return fail(StillImageFailure{StillImageError::missing, path});
    if (looksLikeHEIF(path))
        return readHEIF(path);
    if (const std::vector<std::uint8_t> jpeg = jpegBytes(path); !jpeg.empty())
        return readJPEG(path, jpeg, halvings);

    // Other formats are read whole.
    QFile named;
    QImageReader reader;
    if (!openForReading(path, named, reader))
        return fail(StillImageFailure{StillImageError::unreadable, path});
    reader.setAutoTransform(true); // the EXIF orientation
    const QSize size = reader.size();
    if (size.isValid() && !withinBound(size.width(), size.height()))
        return fail(StillImageFailure{StillImageError::unreadable, path});
    if (size.isValid() && heldSize(size) != size)
        reader.setScaledSize(heldSize(size));
    auto read = std::make_shared<QImage>(reader.read());
    // A reader that couldn't tell the size before decoding.
    if (!read->isNull() && heldSize(read->size()) != read->size())
        *read = reducedToBeHeld(*read);
    return asStill(std::move(read), path);
}

Result<image::PixelBuffer, StillImageFailure> readStillImageInLight(const std::string& path, int halvings)
{
    halvings = std::clamp(halvings, 0, kStillImageHalvingsAtMost);
    if (halvings == 0)
        return readStillImage(path);
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status))
        return fail(StillImageFailure{StillImageError::missing, path});
    if (!looksLikeHEIF(path))
        if (const std::vector<std::uint8_t> jpeg = jpegBytes(path); !jpeg.empty())
            return readJPEG(path, jpeg, halvings, true);
    auto whole = readStillImage(path);
    if (!whole)
        return whole;
    return pictureOrFailure(image::reducedInLight(*whole, 1 << halvings), path);
}

Result<StillImageHeader, StillImageFailure> readStillImageHeader(const std::string& path)
{
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status))
        return fail(StillImageFailure{StillImageError::missing, path});
    const StillImageFailure failure{StillImageError::unreadable, path};
    if (looksLikeHEIF(path)) {
        const std::optional<OpenedHEIF> opened = openHEIF(path);
        if (!opened)
            return fail(failure);
        const QSize held = heldSize(QSize(opened->width, opened->height));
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
