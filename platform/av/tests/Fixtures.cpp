/*
 * Writes small pictures, movies and sounds for tests, then alters the bytes of such files to give
 * them chosen oddities. The encoders go through FFmpeg, libheif and Qt: a container and codec are
 * opened, frames are generated from formulas, and packets are drained into the muxer. The patchers
 * load a whole file, find a structure in it (an ADTS, FLAC or Ogg header, or an MP4 box), edit it
 * in memory, and mend the lengths and checksums that must still agree. Failures are mostly
 * reported as text, where an empty string means success, so a patcher runs after a writer has
 * returned empty.
 */
#include "platform/av/tests/Fixtures.h"
#include "platform/av/tests/DamageFixtures.h"

#include <QImage>
#include <QImageWriter>

#include <libheif/heif.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

namespace ravelmoss::av::fixtures {
namespace {

// Owns what one muxing run allocates, so that write(), writeSound() and trimCopy() can return at
// any step without cleaning up by hand. The streams are borrowed: they belong to the format
// context and go with it. Members that were never set stay null, which the destructor accepts.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    ~Output()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            // With custom I/O the byte context belongs to PipeOutput, which closes it itself;
            // closing it here as well would free it twice.
            if (format->pb && !(format->flags & AVFMT_FLAG_CUSTOM_IO))
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Puts the failed step before FFmpeg's own text for the code, as in "header: Invalid argument".
std::string describe(int code, const char* what)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Feeds one frame to the encoder and moves each packet that is ready into the file. A null frame
// flushes: the encoder gives up the frames it was holding and takes no more afterwards. `step` is
// a duration in ticks of the codec's time base. Returns 0, or the negative FFmpeg code of the call
// that failed.
int drain(AVCodecContext* codec, AVStream* stream, AVFormatContext* format, AVFrame* frame, int64_t step)
{
    int status = avcodec_send_frame(codec, frame);
    if (status < 0)
        return status;
    AVPacket* packet = av_packet_alloc();
    for (;;) {
        status = avcodec_receive_packet(codec, packet);
        // Neither code is a failure: EAGAIN means the encoder wants another frame before it has
        // more to give, and EOF means a flush is complete.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            status = 0;
            break;
        }
        if (status < 0)
            break;
        // The encoders leave durations unset; the muxer needs the last one.
        if (packet->duration == 0)
            packet->duration = step;
        // The muxer may replace the stream's time base when it writes the header, so times are
        // converted for each packet. With a codec base of 1/30 and a stream base of 1/15360, pts 1
        // becomes 512. The duration must be filled in before this, since `step` counts codec
        // ticks.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the same packet
        // can receive the next output. It may hold data back to order the streams by decoding
        // time.
        status = av_interleaved_write_frame(format, packet);
        if (status < 0)
            break;
    }
    av_packet_free(&packet);
    return status;
}

// Paints a flat picture whose luma tells which frame it is, with neutral chroma. The options add a
// bright 16 by 12 corner and noise over the left half. The format must keep each component in a
// plane of its own, as yuv420p does, because component numbers are used as plane numbers. The
// frame's buffers must already be writable.
void fillPicture(AVFrame* frame, int index, bool marker, int flatLuma, bool grain)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const int depth = desc->comp[0].depth;
    // Values are worked out on the 8-bit scale and multiplied up at the end. For 10 bits the
    // factor is 4, so luma 235 becomes 940 and neutral chroma 128 becomes 512.
    const int scale = 1 << (depth - 8);
    for (int plane = 0; plane < std::min(3, int(desc->nb_components)); ++plane) {
        const int w = plane ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
        const int h = plane ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        const int markW = plane ? AV_CEIL_RSHIFT(16, desc->log2_chroma_w) : 16;
        const int markH = plane ? AV_CEIL_RSHIFT(12, desc->log2_chroma_h) : 12;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // A flatLuma of 0 means none was asked for, and the luma then follows the frame
                // index.
                int value = plane ? 128 : flatLuma ? flatLuma : lumaOfIndex(index);
                if (marker && plane == 0 && x < markW && y < markH)
                    value = 235;
                if (grain && plane == 0 && x < w / 2) {
                    // The noise is a hash of position and frame index rather than a random number,
                    // so each run draws the same picture while successive frames differ. hash % 61
                    // - 30 lies between -30 and 30, and the clamp keeps the sum within 16 to 235.
                    // Grain comes after the marker, so marker pixels end between 205 and 235.
                    const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u) ^ (unsigned(index) * 83492791u);
                    value = std::clamp(value + int(hash % 61) - 30, 16, 235);
                }
                value *= scale;
                // linesize is in bytes and may exceed the visible width, so the row is located in
                // bytes before any cast to 16-bit samples.
                uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
                if (depth > 8)
                    reinterpret_cast<uint16_t*>(row)[x] = uint16_t(value);
                else
                    row[x] = uint8_t(value);
            }
        }
    }
}

} // namespace

// Gives each frame index a luma three steps from its neighbours, so that small coding errors don't
// turn one index into another. Index 0 gives 16 and index 73 gives 235, the top of limited range.
// From index 80 on the value is 256 or more, which no longer fits an 8-bit sample.
int lumaOfIndex(int index)
{
    return 16 + 3 * index;
}

// Undoes lumaOfIndex() by rounding to the nearest step, which absorbs an error of less than 1.5.
// Index 10 was written as 46; a measured 47.2 gives 31.2 / 3 = 10.4 and so still 10.
int indexOfLuma(double luma)
{
    return int(std::lround((luma - 16.0) / 3.0));
}

// Draws three flat areas and encodes them by the file's extension: HEIC and AVIF through libheif,
// anything else through Qt. Returns an empty string on success.
std::string writeBands(const std::string& path, int width, int height)
{
    // The top quarter spans the full width, and the rest is split into left and right halves. In a
    // 40 by 40 picture rows 0 to 9 are the top band, and columns 0 to 19 below it the left one.
    // Both encoding paths draw from this function, so they show the same picture.
    auto colourAt = [&](int x, int y) {
        return y < height / 4 ? kBandsTop : x < width / 2 ? kBandsLeft : kBandsRight;
    };
    const std::string extension = std::filesystem::path(path).extension().string();
    // The comparison is case-sensitive, so ".HEIC" takes the Qt path.
    if (extension == ".heic" || extension == ".avif") {
        const bool avif = extension == ".avif";
        std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
        heif_encoder* rawEncoder = nullptr;
        if (heif_context_get_encoder_for_format(context.get(), avif ? heif_compression_AV1 : heif_compression_HEVC,
                                                &rawEncoder)
                .code
            != heif_error_Ok)
            return std::string("no ") + (avif ? "AV1" : "HEVC") + " encoder in libheif";
        // Wrapped only once the call has succeeded, so the deleter never sees an encoder that
        // wasn't handed out. The image below follows the same pattern.
        std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
        heif_image* rawImage = nullptr;
        if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage).code
            != heif_error_Ok)
            return "no picture of that size";
        std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
        if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code != heif_error_Ok)
            return "no plane of that size";
        int stride = 0;
        std::uint8_t* pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto colour = colourAt(x, y);
                // The stride is in bytes and may be wider than three bytes per pixel, so rows are
                // found by the stride and pixels within a row by 3 * x.
                std::copy(colour.begin(), colour.end(), pixels + std::ptrdiff_t(y) * stride + 3 * x);
            }
        // The encoding is lossy, so a decoded picture matches the band colours closely but not
        // exactly, and comparisons need a tolerance.
        heif_encoder_set_lossy_quality(encoder.get(), 90);
        const heif_error encoded = heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr);
        if (encoded.code != heif_error_Ok)
            return std::string("encoding failed: ") + encoded.message;
        const heif_error written = heif_context_write_to_file(context.get(), path.c_str());
        return written.code == heif_error_Ok ? std::string() : std::string("writing failed: ") + written.message;
    }
    QImage picture(width, height, QImage::Format_RGB32);
    // Qt reports a size it can't allocate, or one that isn't positive, by giving a null picture;
    // scanLine() must not be used on one.
    if (picture.isNull())
        return "no picture of that size";
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto colour = colourAt(x, y);
            row[x] = qRgb(colour[0], colour[1], colour[2]);
        }
    }
    // No format is named, so Qt picks the encoder from the file's suffix and write() fails for a
    // suffix it has no encoder for.
    QImageWriter writer(QString::fromStdString(path));
    writer.setQuality(90);
    return writer.write(picture) ? std::string() : writer.errorString().toStdString();
}

// Creates a fresh folder under the system's temporary directory and returns its path. It may be
// called from several threads. Directory errors come out as std::filesystem exceptions rather than
// as text.
std::string temporaryFolder()
{
    static std::mt19937_64 random{std::random_device{}()};
    // Every folder handed out goes when the test program ends, whether or
    // not the test that asked for it cleans up.
    static std::mutex lock;
    static std::vector<std::filesystem::path>* made = [] {
        // The list is allocated and never deleted, so no static destructor can take it away before
        // the exit handler walks it.
        auto* folders = new std::vector<std::filesystem::path>;
        // Registered once, while `made` is being initialized, and run at normal exit when `made`
        // is set. The error code overload of remove_all matters here: an exception leaving an exit
        // handler would end the program through std::terminate.
        std::atexit([] {
            std::lock_guard guard(lock);
            std::error_code ignored;
            for (const auto& folder : *made)
                std::filesystem::remove_all(folder, ignored);
        });
        return folders;
    }();
    // Guards the random engine as well as the list, since drawing a number changes the engine's
    // state.
    std::lock_guard guard(lock);
    auto folder = std::filesystem::temp_directory_path() / ("ravelmoss-av-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    made->push_back(folder);
    return folder.string();
}

// Zeroes the coded data of an ADTS or MP4 file while leaving headers, sizes and file length as
// they were. The container still reads as before, and only the packets' contents are gone. A file
// that opens with the ADTS sync bits is walked frame by frame; any other is searched for its
// "mdat" box.
std::string spoilPackets(const std::string& path)
{
    std::vector<unsigned char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto at = [&](std::size_t i) { return std::size_t(bytes[i]); };
    // An ADTS header opens with twelve set bits and takes at least seven bytes.
    if (bytes.size() >= 7 && at(0) == 0xFF && (at(1) & 0xF0) == 0xF0) {
        for (std::size_t frame = 0; frame + 7 <= bytes.size();) {
            if (at(frame) != 0xFF || (at(frame + 1) & 0xF0) != 0xF0)
                return "no ADTS frame at " + std::to_string(frame);
            // The frame length is 13 bits spread over three bytes and counts the header too. Bytes
            // 0x80, 0x2E, 0x7F give 0 + (46 << 3) + 3 = 371.
            const std::size_t length = ((at(frame + 3) & 3) << 11) | (at(frame + 4) << 3) | (at(frame + 5) >> 5);
            // The lowest bit of the second byte is set when there is no CRC; a CRC adds two bytes
            // to the header.
            const std::size_t header = (at(frame + 1) & 1) ? 7 : 9;
            // Besides refusing a frame without data, this keeps the loop moving: a length of 0
            // would visit the same frame for ever.
            if (length <= header)
                return "an empty ADTS frame";
            // The last frame may claim more bytes than the file holds, hence the smaller of the
            // two ends.
            std::fill(bytes.begin() + std::ptrdiff_t(frame + header),
                      bytes.begin() + std::ptrdiff_t(std::min(frame + length, bytes.size())), 0);
            frame += length;
        }
    } else {
        const std::string text(bytes.begin(), bytes.end());
        // Takes the first place where the four letters appear, without walking the boxes, so
        // nothing ahead of the sample data may spell them. A box's size sits in the four bytes
        // before its type.
        const std::size_t type = text.find("mdat");
        if (type == std::string::npos || type < 4)
            return "no sample data";
        const std::size_t box = type - 4;
        const std::size_t size = (at(box) << 24) | (at(box + 1) << 16) | (at(box + 2) << 8) | at(box + 3);
        // Sizes 0 (up to the end of the file) and 1 (a 64-bit size follows) are special in MP4;
        // both fall under 8 and are refused here.
        if (size < 8 || box + size > bytes.size())
            return "a sample data box of another size";
        std::fill(bytes.begin() + std::ptrdiff_t(box + 8), bytes.begin() + std::ptrdiff_t(box + size), 0);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return {};
}


// Changes the sample rate stated in FLAC frame headers from number `fromFrame` on, leaving the
// metadata's rate alone. Only frames that state their rate in Hz within the header are counted,
// starting from 0. The two bytes are replaced in place, so the file keeps its length. `rate` must
// fit 16 bits.
std::string restateFlacFrameRates(const std::string& path, int fromFrame, int rate)
{
    std::vector<unsigned char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Eight bytes cover the signature and the header of the first metadata block.
    if (bytes.size() < 8 || std::string(bytes.begin(), bytes.begin() + 4) != "fLaC")
        return "not a FLAC file";
    // The metadata blocks: a flag for the last, a 24-bit length.
    std::size_t at = 4;
    for (bool last = false; !last;) {
        if (at + 4 > bytes.size())
            return "metadata runs past the end";
        last = bytes[at] & 0x80;
        // The length leaves out the block's own four header bytes. A 34-byte first block after the
        // signature therefore takes `at` from 4 to 42.
        at += 4 + ((std::size_t(bytes[at + 1]) << 16) | (std::size_t(bytes[at + 2]) << 8) | bytes[at + 3]);
    }
    // Frames start with the sync code 0xFFF8; the header is accepted as one
    // when its CRC matches, which no sync-like run of sample data does.
    int frame = 0;
    // A frame header is at most 16 bytes: four fixed, up to seven of frame number, two of block
    // size, two of rate and the CRC. Stopping this early keeps each header read below inside the
    // file.
    while (at + 16 < bytes.size()) {
        if (bytes[at] != 0xFF || bytes[at + 1] != 0xF8) {
            ++at;
            continue;
        }
        const int blockSizeCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 15;
        std::size_t end = at + 4;
        int extra = 0; // the frame number's UTF-8-like continuation bytes
        // The leading one bits of the first byte tell how many bytes the number takes, and none
        // means one byte. Frame 5 is the single byte 0x05; frame 200 is 0xC3 0x88, where 0xC3
        // opens with two ones.
        while (extra < 7 && (bytes[end] & (0x80 >> extra)))
            ++extra;
        end += std::max(1, extra);
        // Codes 6 and 7 put the block size in one or two bytes after the frame number, ahead of
        // the rate.
        end += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
        // Code 13 is a 16-bit rate in Hz. The CRC byte follows those two bytes and covers the
        // header up to itself, which is end + 2 - at bytes.
        if (rateCode != 13 || end + 3 > bytes.size() || flacHeaderCRC(&bytes[at], end + 2 - at) != bytes[end + 2]) {
            ++at;
            continue;
        }
        if (frame++ >= fromFrame) {
            // The rate is stored high byte first: 48000 is 0xBB80, so 0xBB then 0x80. The CRC is
            // computed last because it covers both bytes.
            bytes[end] = std::uint8_t(rate >> 8);
            bytes[end + 1] = std::uint8_t(rate);
            bytes[end + 2] = flacHeaderCRC(&bytes[at], end + 2 - at);
        }
        at = end + 3;
    }
    // `frame` now holds the number of matching headers, so this is true exactly when none was
    // rewritten, and the file is then left untouched.
    if (frame <= fromFrame)
        return "no frame header states its rate in Hz past frame " + std::to_string(fromFrame);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? std::string() : "rewrite failed";
}

namespace {

// A file that can't be opened gives an empty vector, which the callers go on to treat as a file
// without the frame or page they look for.
std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The patchers that use it call it as their last step, so a check that
// fails earlier leaves the file as it was.
std::string writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? std::string() : "rewrite failed";
}

// Where FLAC frame `index` starts, and the length of its header before the
// CRC; {0, 0} when the file has no such frame. A header is taken for one
// when its CRC matches, which no sync-like run of sample data does.
std::pair<std::size_t, std::size_t> flacFrameHeader(const std::vector<unsigned char>& bytes, int index)
{
    if (bytes.size() < 8 || std::string(bytes.begin(), bytes.begin() + 4) != "fLaC")
        return {0, 0};
    std::size_t at = 4;
    for (bool last = false; !last;) {
        if (at + 4 > bytes.size())
            return {0, 0};
        last = bytes[at] & 0x80;
        at += 4 + ((std::size_t(bytes[at + 1]) << 16) | (std::size_t(bytes[at + 2]) << 8) | bytes[at + 3]);
    }
    for (int frame = 0; at + 16 < bytes.size(); ++at) {
        // The mask ignores the lowest bit, so frames of fixed (0xF8) and variable (0xF9) block
        // size both count, whereas restateFlacFrameRates() takes only the fixed kind.
        if (bytes[at] != 0xFF || (bytes[at + 1] & 0xFE) != 0xF8)
            continue;
        const int blockSizeCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 15;
        std::size_t end = at + 4;
        int extra = 0;
        while (extra < 7 && (bytes[end] & (0x80 >> extra)))
            ++extra;
        end += std::max(1, extra);
        end += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
        // Rate code 12 adds one byte to the header, codes 13 and 14 add two, and the other codes
        // add none.
        end += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
        // `end` is the position of the CRC byte, so the length returned below doubles as the CRC's
        // offset from the frame's start. The callers rely on that to write a new one.
        if (end >= bytes.size() || flacHeaderCRC(&bytes[at], end - at) != bytes[end])
            continue;
        if (frame++ == index)
            return {at, end - at};
    }
    return {0, 0};
}

} // namespace

namespace {

// Calls `visit` with the index, start, length and header length of each
// frame of a raw ADTS file; returns what failed, if anything.
std::string forEachAdtsFrame(const std::vector<unsigned char>& bytes,
                             const std::function<void(std::size_t, std::size_t, std::size_t, std::size_t)>& visit)
{
    const auto at = [&](std::size_t i) { return std::size_t(bytes[i]); };
    // Fewer than seven bytes left over can't hold a header and are passed by without an error.
    for (std::size_t frame = 0, index = 0; frame + 7 <= bytes.size(); ++index) {
        // The mask also demands that the two layer bits be zero, so an MP3 header such as 0xFF
        // 0xFB is refused: 0xFB & 0xF6 is 0xF2.
        if (at(frame) != 0xFF || (at(frame + 1) & 0xF6) != 0xF0)
            return "no ADTS frame at " + std::to_string(frame);
        const std::size_t length = ((at(frame + 3) & 3) << 11) | (at(frame + 4) << 3) | (at(frame + 5) >> 5);
        const std::size_t header = (at(frame + 1) & 1) ? 7 : 9;
        if (length <= header)
            return "an empty ADTS frame";
        // The length given to the visitor is cut to what the file holds, while the walk goes on by
        // the stated one. A visitor may overwrite payload bytes, but must not insert or erase any,
        // because the walk's offsets would no longer point at frames.
        visit(index, frame, std::min(length, bytes.size() - frame), header);
        frame += length;
    }
    return {};
}

} // namespace

// Overwrites the first byte after the header of frame `index`, counted from 0. The frame's length
// and the rest of its data stay the same.
std::string setAdtsPayloadByte(const std::string& path, std::size_t index, std::uint8_t value)
{
    std::vector<unsigned char> bytes = readBytes(path);
    bool found = false;
    const std::string failed =
        forEachAdtsFrame(bytes, [&](std::size_t i, std::size_t frame, std::size_t, std::size_t header) {
            if (i == index) {
                bytes[frame + header] = value;
                found = true;
            }
        });
    // The walk covers the whole file, so a broken frame after the wanted one also stops the change
    // from being written.
    if (!failed.empty())
        return failed;
    return found ? writeBytes(path, bytes) : "no ADTS frame " + std::to_string(index);
}

// Makes one ADTS frame longer by putting bytes at its end and restating its length, so the frames
// after it are still found.
std::string appendToAdtsFrame(const std::string& path, std::size_t index, const std::vector<std::uint8_t>& added)
{
    std::vector<unsigned char> bytes = readBytes(path);
    std::size_t start = 0, length = 0;
    // Only notes where the frame is; the insertion has to wait until the walk is over, since it
    // moves everything behind it.
    const auto find = [&](std::size_t i, std::size_t frame, std::size_t size, std::size_t) {
        if (i == index)
            start = frame, length = size;
    };
    const std::string failed = forEachAdtsFrame(bytes, find);
    if (!failed.empty())
        return failed;
    // The walk never reports a length of 0, so 0 can stand for a frame that wasn't found.
    if (length == 0)
        return "no ADTS frame " + std::to_string(index);
    const std::size_t longer = length + added.size();
    // The length field has 13 bits, so 8191 is the longest frame it can state.
    if (longer >= (1u << 13))
        return "a frame too long for its header";
    // Spreads the length over the three bytes and keeps the neighbouring bits. Adding 10 bytes to
    // a frame of 371 gives 381: the top two bits are 0, the middle byte is 381 >> 3 = 47, and the
    // low three bits are 5, stored as 0xA0.
    bytes[start + 3] = std::uint8_t((bytes[start + 3] & ~3u) | (longer >> 11));
    bytes[start + 4] = std::uint8_t(longer >> 3);
    bytes[start + 5] = std::uint8_t((bytes[start + 5] & 0x1F) | ((longer & 7) << 5));
    bytes.insert(bytes.begin() + std::ptrdiff_t(start + length), added.begin(), added.end());
    return writeBytes(path, bytes);
}

// Zeroes the payload of `count` frames in a row starting at `first`, keeping their headers. It is
// all or nothing: if the file ends before the run does, nothing is written.
std::string spoilAdtsFrames(const std::string& path, std::size_t first, std::size_t count)
{
    std::vector<unsigned char> bytes = readBytes(path);
    std::size_t spoiled = 0;
    const std::string failed =
        forEachAdtsFrame(bytes, [&](std::size_t index, std::size_t frame, std::size_t length, std::size_t header) {
            // Subtracting instead of comparing with first + count avoids an overflow for huge
            // counts. With first 3 and count 2, frames 3 and 4 match.
            if (index >= first && index - first < count) {
                std::fill(bytes.begin() + std::ptrdiff_t(frame + header), bytes.begin() + std::ptrdiff_t(frame + length),
                          0);
                ++spoiled;
            }
        });
    if (!failed.empty())
        return failed;
    if (spoiled != count)
        return "the file has fewer ADTS frames";
    return writeBytes(path, bytes);
}

// Makes one frame header claim another channel assignment without touching the coded audio behind
// it. `assignment` is the four-bit code of the format, where 0 to 7 mean one to eight independent
// channels and 8 to 10 are the stereo difference modes.
std::string restateFlacChannels(const std::string& path, int index, int assignment)
{
    std::vector<unsigned char> bytes = readBytes(path);
    const auto [at, length] = flacFrameHeader(bytes, index);
    if (length == 0)
        return "no FLAC frame " + std::to_string(index);
    // The code fills the upper half of the byte; the lower half, with the sample size, is kept. A
    // byte of 0x18 with assignment 10 becomes 0xA8.
    bytes[at + 3] = std::uint8_t((bytes[at + 3] & 0x0F) | (assignment << 4));
    bytes[at + length] = flacHeaderCRC(&bytes[at], length);
    return writeBytes(path, bytes);
}

// Makes one frame header state `samples` as its block size in an explicit 16-bit field, which
// lengthens the header by two bytes. The coded audio stays as it was. `samples` must be from 1 to
// 65536, since the field stores one less.
std::string restateFlacBlockSize(const std::string& path, int index, int samples)
{
    std::vector<unsigned char> bytes = readBytes(path);
    const auto [at, length] = flacFrameHeader(bytes, index);
    if (length == 0)
        return "no FLAC frame " + std::to_string(index);
    const int blockSizeCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 15;
    // The two new bytes have to be the only optional field in the header. One that already carries
    // a block size or a rate after the frame number would need different handling, so it is
    // refused.
    if (blockSizeCode == 6 || blockSizeCode == 7 || rateCode >= 12)
        return "a header already stating its size or rate in bytes of its own";
    // The size in 16 bits, less one, right after the frame number.
    std::size_t number = 1;
    while (number < 7 && (bytes[at + 4] & (0x80 >> number)))
        ++number;
    bytes[at + 2] = std::uint8_t(0x70 | rateCode);
    const auto insertAt = bytes.begin() + std::ptrdiff_t(at + 4 + number);
    // High byte first: 4096 samples are stored as 4095, bytes 0x0F and 0xFF.
    bytes.insert(insertAt, {std::uint8_t((samples - 1) >> 8), std::uint8_t(samples - 1)});
    // The header has grown by two bytes, so the CRC covers that many more and belongs two places
    // further on. It comes after the other edits because it covers them.
    bytes[at + length + 2] = flacHeaderCRC(&bytes[at], length + 2);
    return writeBytes(path, bytes);
}

// Changes the granule position, the running sample count that players take the length from, on the
// final page of an Ogg file. The pages are walked from the start and each must follow the one
// before without a gap.
std::string restateLastOggGranule(const std::string& path, std::uint64_t granule)
{
    std::vector<unsigned char> bytes = readBytes(path);
    // Pages follow one another: a 27-byte header, a segment table, then as
    // many bytes as the table adds up to.
    std::size_t last = std::string::npos;
    for (std::size_t at = 0; at + 27 <= bytes.size();) {
        if (std::string(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4)) != "OggS")
            return "no Ogg page at " + std::to_string(at);
        const std::size_t segments = bytes[at + 26];
        std::size_t size = 27 + segments;
        // The second condition keeps the reads inside a file that ends within the segment table. A
        // table of 255 and 10 after the 27-byte header makes a page of 27 + 2 + 265 = 294 bytes.
        for (std::size_t i = 0; i < segments && at + 27 + i < bytes.size(); ++i)
            size += bytes[at + 27 + i];
        if (at + size > bytes.size())
            return "a page runs past the end";
        last = at;
        at += size;
    }
    if (last == std::string::npos)
        return "not an Ogg file";
    // The size is worked out again because the loop's own copy is gone. The page was checked
    // against the end of the file there, so its whole table can be read.
    std::size_t size = 27 + bytes[last + 26];
    for (std::size_t i = 0; i < bytes[last + 26]; ++i)
        size += bytes[last + 27 + i];
    // The granule position takes bytes 6 to 13 of the page, low byte first: 48000 starts with
    // 0x80, 0xBB and goes on with zeros.
    for (int i = 0; i < 8; ++i)
        bytes[last + 6 + std::size_t(i)] = std::uint8_t(granule >> (8 * i));
    // Has to follow the change above, because an Ogg page carries a checksum that covers its
    // header too.
    sealOggPage(bytes, last, size);
    return writeBytes(path, bytes);
}

// Joins files byte for byte in the order given, which for Ogg makes a chained stream. `path` must
// not be one of the parts, since it is emptied before they are read. On failure the text names the
// step that went wrong.
std::string chainFiles(const std::string& path, const std::vector<std::string>& parts)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& part : parts) {
        std::ifstream in(part, std::ios::binary);
        if (!in)
            return "read " + part;
        // Copying no bytes sets the stream's fail bit, so an empty part is reported at the end as
        // a failed write.
        out << in.rdbuf();
    }
    return out ? std::string() : "write the chained file";
}

// Encodes each link to a file of its own beside `path`, joins them, and removes them again whether
// or not this worked. The first failure is kept and stops further encoding.
std::string writeChainedSound(const std::string& path, const std::vector<Sound>& links)
{
    std::vector<std::string> parts;
    std::string failed;
    for (const Sound& link : links) {
        // The name is built before the list grows, so the links are called path.link0, path.link1
        // and so on. Names are listed after a failure too; removing a file that was never made
        // does no harm.
        parts.push_back(path + ".link" + std::to_string(parts.size()));
        if (failed.empty())
            failed = writeSound(parts.back(), link);
    }
    if (failed.empty())
        failed = chainFiles(path, parts);
    for (const std::string& part : parts)
        std::filesystem::remove(part);
    return failed;
}

// Keeps the leading part of a file: 1000 bytes at 0.25 leave 250, with any fraction of a byte
// dropped. `fraction` should lie between 0 and 1, as a larger one would lengthen the file. A
// missing file makes the filesystem calls throw.
void cutShort(const std::string& path, double fraction)
{
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, std::uintmax_t(double(size) * fraction));
}

// Encodes a generated movie. The order of steps is fixed by FFmpeg: encoders are opened before
// their parameters are copied to the streams, streams exist before the header, each encoder is
// flushed before the trailer. All the pictures are encoded first, then a tone of the same length
// if sound is wanted. Returns an empty string on success.
std::string write(const std::string& path, const Movie& movie)
{
    // This setting holds for the whole process and outlasts the call.
    av_log_set_level(AV_LOG_FATAL);
    Output out;
    int status = avformat_alloc_output_context2(&out.format, nullptr, movie.container.c_str(), path.c_str());
    if (status < 0)
        return describe(status, "output");

    const AVCodec* encoder = avcodec_find_encoder_by_name(movie.encoder.c_str());
    if (!encoder)
        return "no encoder " + movie.encoder;
    out.video = avcodec_alloc_context3(encoder);
    const int timescale = movie.timescale ? movie.timescale : movie.frameRateNum;
    // The length of one picture in ticks. At 30000/1001 with no timescale given, the timescale is
    // 30000 and the step 1001; with 90000 it is 3003. The division drops any remainder: timescale
    // 1000 at 30 pictures a second gives 33.
    const long long step = (long long)timescale * movie.frameRateDen / movie.frameRateNum;
    out.video->width = movie.width;
    out.video->height = movie.height;
    out.video->pix_fmt = av_get_pix_fmt(movie.pixelFormat.c_str());
    out.video->time_base = {1, timescale};
    out.video->framerate = {movie.frameRateNum, movie.frameRateDen};
    out.video->gop_size = movie.gop;
    out.video->max_b_frames = movie.bFrames;
    out.video->thread_count = 1;
    if (!movie.primaries.empty())
        out.video->color_primaries = AVColorPrimaries(av_color_primaries_from_name(movie.primaries.c_str()));
    if (!movie.transfer.empty())
        out.video->color_trc = AVColorTransferCharacteristic(av_color_transfer_from_name(movie.transfer.c_str()));
    if (!movie.matrix.empty())
        out.video->colorspace = AVColorSpace(av_color_space_from_name(movie.matrix.c_str()));
    out.video->color_range = movie.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (movie.sampleAspectNum > 0 && movie.sampleAspectDen > 0)
        out.video->sample_aspect_ratio = {movie.sampleAspectNum, movie.sampleAspectDen};
    // Containers such as MP4 keep the codec's parameter sets in their own header instead of in the
    // stream. The encoder has to know this before it is opened.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const std::string bframes = std::to_string(movie.bFrames);
    // Both encoders get a low fixed quantiser, so decoded luma stays near what fillPicture() drew
    // and indexOfLuma() can read it back. Private options have to be set before avcodec_open2().
    // Other encoders run with their defaults.
    if (movie.encoder == "libx265") {
        av_opt_set(out.video->priv_data, "preset", "ultrafast", 0);
        av_opt_set(out.video->priv_data, "x265-params",
                   ("log-level=error:qp=4:bframes=" + bframes + ":keyint=" + std::to_string(movie.gop)).c_str(), 0);
    } else if (movie.encoder == "libx264") {
        av_opt_set(out.video->priv_data, "preset", "veryfast", 0);
        av_opt_set(out.video->priv_data, "x264-params", ("qp=4:bframes=" + bframes).c_str(), 0);
    }
    status = avcodec_open2(out.video, encoder, nullptr);
    if (status < 0)
        return describe(status, "open encoder");
    out.videoStream = avformat_new_stream(out.format, nullptr);
    out.videoStream->time_base = out.video->time_base;
    // Must come after the encoder is opened, because only then does its context hold the parameter
    // sets that the container's header needs.
    avcodec_parameters_from_context(out.videoStream->codecpar, out.video);
    out.videoStream->sample_aspect_ratio = out.video->sample_aspect_ratio;
    if (movie.transform) {
        // The four numbers are the linear part of the display matrix. The arrays below hold where
        // the picture's corners land, one entry per corner.
        auto [a, b, c, d] = *movie.transform;
        // Translation that keeps the turned picture at the origin, as cameras write it.
        const int xs[4] = {0, a * movie.width, c * movie.height, a * movie.width + c * movie.height};
        const int ys[4] = {0, b * movie.width, d * movie.height, b * movie.width + d * movie.height};
        // Shifts the smallest corner to 0. For a 640 by 360 picture with a, b, c, d of 0, 1, -1,
        // 0, the x values are 0, 0, -360, -360 and the y values 0, 640, 0, 640, so tx is 360 and
        // ty is 0.
        const int tx = -*std::min_element(xs, xs + 4);
        const int ty = -*std::min_element(ys, ys + 4);
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(out.videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        // Entries are 16.16 fixed point, so 65536 is 1.0, except in the third column, which is
        // 2.30 and has its 1.0 at 1 << 30. The side data must be in place before the header is
        // written.
        const int32_t values[9] = {a * 65536, b * 65536, 0, c * 65536, d * 65536, 0, tx * 65536, ty * 65536, 1 << 30};
        std::copy(values, values + 9, matrix);
    }

    if (movie.audio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        out.audio = avcodec_alloc_context3(aac);
        out.audio->sample_rate = 48000;
        out.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&out.audio->ch_layout, 2);
        out.audio->bit_rate = 128000;
        out.audio->time_base = {1, 48000};
        if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
            out.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        status = avcodec_open2(out.audio, aac, nullptr);
        if (status < 0)
            return describe(status, "open audio encoder");
        out.audioStream = avformat_new_stream(out.format, nullptr);
        out.audioStream->time_base = out.audio->time_base;
        avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
    }

    // The file is created only now, so a missing or refused encoder leaves nothing on disk.
    status = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (status < 0)
        return describe(status, "create file");
    AVDictionary* muxing = nullptr;
    // Moves the movie box ahead of the samples when the file is finished. Without it the box comes
    // last, which setVideoEdit() and setSampleDuration() require.
    if (movie.indexFirst)
        av_dict_set(&muxing, "movflags", "+faststart", 0);
    status = avformat_write_header(out.format, &muxing);
    // FFmpeg takes out the options it recognized and leaves the rest in the dictionary, so it is
    // freed on success and failure alike.
    av_dict_free(&muxing);
    if (status < 0)
        return describe(status, "header");

    AVFrame* frame = av_frame_alloc();
    // One frame object serves all pictures. av_frame_unref() at the end of each turn drops the
    // buffers and resets the fields, which is why format and size are set again every time.
    for (int i = 0; i < movie.frameCount && status >= 0; ++i) {
        frame->format = out.video->pix_fmt;
        frame->width = movie.width;
        frame->height = movie.height;
        av_frame_get_buffer(frame, 0);
        fillPicture(frame, i, movie.cornerMarker, movie.flatLuma, movie.grain);
        // Times listed in movie.pts are ticks of the same timescale and replace the even spacing.
        // The list must then have an entry for each picture, as it is read without a bounds check.
        // firstPts is added either way.
        frame->pts = movie.firstPts + (movie.pts.empty() ? i * step : movie.pts[i]);
        status = drain(out.video, out.videoStream, out.format, frame, step);
        av_frame_unref(frame);
    }
    // Pictures the encoder kept back, for instance to form B-frames, reach the file only through
    // this flush.
    if (status >= 0)
        status = drain(out.video, out.videoStream, out.format, nullptr, step);

    if (out.audio && status >= 0) {
        // As many samples as the pictures last at the nominal rate: 48 pictures at 24 a second
        // make 96000. The loop sends whole encoder frames, so with 1024 samples each it runs 94
        // times and the sound ends 256 samples later.
        const long long samples = 48000LL * movie.frameCount * movie.frameRateDen / movie.frameRateNum;
        for (long long at = 0; at < samples && status >= 0; at += out.audio->frame_size) {
            frame->format = out.audio->sample_fmt;
            frame->nb_samples = out.audio->frame_size;
            frame->sample_rate = 48000;
            av_channel_layout_copy(&frame->ch_layout, &out.audio->ch_layout);
            av_frame_get_buffer(frame, 0);
            for (int ch = 0; ch < 2; ++ch) {
                auto* data = reinterpret_cast<float*>(frame->data[ch]);
                // The phase follows from the absolute sample number at + s, so the 440 Hz tone
                // runs on without a jump between frames.
                for (int s = 0; s < frame->nb_samples; ++s)
                    data[s] = 0.25f * float(std::sin(2 * M_PI * 440.0 * double(at + s) / 48000.0));
            }
            // The audio time base is one tick per sample, so the sample number is the timestamp.
            frame->pts = at;
            status = drain(out.audio, out.audioStream, out.format, frame, out.audio->frame_size);
            av_frame_unref(frame);
        }
        if (status >= 0)
            status = drain(out.audio, out.audioStream, out.format, nullptr, out.audio->frame_size);
    }
    av_frame_free(&frame);
    if (status < 0)
        return describe(status, "encode");
    // For MP4 this writes the index of samples, without which the file can't be played. It is
    // reached only when each frame was encoded and stored.
    status = av_write_trailer(out.format);
    if (status < 0)
        return describe(status, "trailer");
    return {};
}

// Gives a soft 1000 Hz tone, amplitude 0.01 or -40 dB, for the first second and loud noise after
// it. The value depends only on the frame number and rate, so a test can work out the expected
// sample at any position without generating those before it.
double quietThenNoise(long long frame, int rate)
{
    if (frame < rate)
        return 0.01 * std::sin(2 * M_PI * 1000.0 * double(frame) / rate);
    // Multiplying and folding the high bits down scatters neighbouring frame numbers over the
    // whole range. Unsigned overflow simply wraps, so the result is the same on each platform.
    std::uint64_t x = std::uint64_t(frame) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    // The remainder runs from 0 to 20000, which maps to -0.5 up to 0.5 inclusive.
    return double(x % 20001) / 20000.0 - 0.5;
}

namespace {

// A file written front to back through a context that says it can't seek:
// muxers leave the sizes and counts they would go back to fill in.
class PipeOutput {
public:
    // The constructor doesn't throw when the file or the context can't be made; context() stays
    // null instead, and the caller has to check it.
    explicit PipeOutput(const std::string& path) : file_(std::fopen(path.c_str(), "wb"))
    {
        if (!file_)
            return;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        context_ = avio_alloc_context(buffer, kBufferSize, 1, file_, nullptr, &PipeOutput::write, nullptr);
        // The context takes over the buffer only if it was created; otherwise the buffer still has
        // to be freed here.
        if (context_)
            context_->seekable = 0;
        else
            av_free(buffer);
    }
    ~PipeOutput()
    {
        if (context_) {
            // The order matters: flushing hands the last bytes to write(), which needs the file
            // open. The buffer is freed through the context because FFmpeg may have swapped it for
            // another, and avio_context_free() doesn't free it.
            avio_flush(context_);
            av_freep(&context_->buffer);
            avio_context_free(&context_);
        }
        if (file_)
            std::fclose(file_);
    }
    // A copy would flush and close the same context and file a second time.
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;
    AVIOContext* context() const { return context_; }

private:
    static constexpr int kBufferSize = 4096;
    // FFmpeg calls this with each full buffer. A short write counts as an error, so a full disk
    // surfaces as a failed muxing call.
    static int write(void* opaque, uint8_t* data, int size)
    {
        return std::fwrite(data, 1, std::size_t(size), static_cast<FILE*>(opaque)) == std::size_t(size)
                   ? size
                   : AVERROR(EIO);
    }
    FILE* file_ = nullptr;
    AVIOContext* context_ = nullptr;
};

} // namespace

// Encodes sound from a formula or from the caller's sample function, in the same order of steps as
// write(). When piped, the muxer writes through PipeOutput and can't go back to fill in sizes.
// Returns an empty string on success.
std::string writeSound(const std::string& path, const Sound& sound)
{
    av_log_set_level(AV_LOG_FATAL);
    // Declared before the muxer's context, so that the muxer lets go of it
    // first.
    std::optional<PipeOutput> pipe;
    Output out;
    int status = avformat_alloc_output_context2(&out.format, nullptr, sound.container.c_str(), path.c_str());
    if (status < 0)
        return describe(status, "output");
    const AVCodec* encoder = avcodec_find_encoder_by_name(sound.encoder.c_str());
    if (!encoder)
        return "no encoder " + sound.encoder;
    out.audio = avcodec_alloc_context3(encoder);
    out.audio->sample_rate = sound.sampleRate;
    // Takes the first format the encoder lists; the switch further down has to know how to fill
    // it.
    out.audio->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&out.audio->ch_layout, sound.channels);
    // Quality 0 counts as a request, and only a negative value falls back to a bit rate. FLAC and
    // PCM get no bit rate, since theirs follows from the sound itself. The default for stereo is
    // 256000.
    if (sound.quality >= 0) {
        out.audio->flags |= AV_CODEC_FLAG_QSCALE;
        out.audio->global_quality = sound.quality * FF_QP2LAMBDA;
    } else if (sound.encoder != "flac" && sound.encoder.rfind("pcm_", 0) != 0) {
        // LAME at less dulls a pure tone by 0.5 dB.
        out.audio->bit_rate = sound.bitRate > 0 ? sound.bitRate : 128000LL * sound.channels;
    }
    out.audio->time_base = {1, sound.sampleRate};
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    status = avcodec_open2(out.audio, encoder, nullptr);
    if (status < 0)
        return describe(status, "open audio encoder");
    out.audioStream = avformat_new_stream(out.format, nullptr);
    out.audioStream->time_base = out.audio->time_base;
    avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
    if (sound.piped) {
        pipe.emplace(path);
        if (!pipe->context())
            return "create file";
        out.format->pb = pipe->context();
        // Tells Output's destructor that the byte context isn't its own to close.
        out.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else {
        status = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (status < 0)
            return describe(status, "create file");
    }
    AVDictionary* muxing = nullptr;
    // The option is in microseconds, so half a second is 500000. A muxer that doesn't know it
    // leaves it in the dictionary.
    if (sound.pageSeconds > 0)
        av_dict_set_int(&muxing, "page_duration", std::int64_t(sound.pageSeconds * 1e6), 0);
    status = avformat_write_header(out.format, &muxing);
    av_dict_free(&muxing);
    if (status < 0)
        return describe(status, "header");

    // The clamp keeps samples from a caller's function within full scale, so the conversions to
    // integers below can't overflow.
    const auto value = [&](long long frame, int channel) {
        const double v = sound.sample ? sound.sample(frame, channel)
                                      : 0.5 * std::sin(2 * M_PI * 1000.0 * double(frame) / sound.sampleRate);
        return std::clamp(v, -1.0, 1.0);
    };
    // startTicks counts 1/48000 of a second whatever the sample rate: 480 ticks at 44100 Hz become
    // 441 samples.
    const long long start = av_rescale(sound.startTicks, sound.sampleRate, 48000);
    // PCM encoders report a frame size of 0, meaning any length will do.
    const int chunk = out.audio->frame_size > 0 ? out.audio->frame_size : 1024;
    const AVSampleFormat format = out.audio->sample_fmt;
    const bool planar = av_sample_fmt_is_planar(format);
    AVFrame* frame = av_frame_alloc();
    for (long long at = 0; at < sound.frames && status >= 0; at += chunk) {
        frame->format = format;
        // Only the last frame may be short, as the encoders ask.
        frame->nb_samples = int(std::min<long long>(chunk, sound.frames - at));
        frame->sample_rate = sound.sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &out.audio->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (int s = 0; s < frame->nb_samples; ++s)
            for (int ch = 0; ch < sound.channels; ++ch) {
                const double v = value(at + s, ch);
                const int plane = planar ? ch : 0;
                // Planar formats keep each channel in its own plane, while packed ones alternate
                // the channels in the first: in stereo, sample 3 of channel 1 is at index 7.
                const int index = planar ? s : s * sound.channels + ch;
                switch (format) {
                case AV_SAMPLE_FMT_FLT:
                case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[plane])[index] = float(v); break;
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P:
                    // Full scale maps to 32767 on both sides, so -1.0 becomes -32767 and the
                    // lowest 16-bit value isn't used.
                    reinterpret_cast<int16_t*>(frame->data[plane])[index] = int16_t(std::lround(v * 32767.0));
                    break;
                case AV_SAMPLE_FMT_S32:
                case AV_SAMPLE_FMT_S32P:
                    reinterpret_cast<int32_t*>(frame->data[plane])[index] = int32_t(std::lround(v * 2147483647.0));
                    break;
                default: av_frame_free(&frame); return "sample format of " + sound.encoder;
                }
            }
        frame->pts = start + at;
        // The frame's own length is the fallback duration, so a short last frame isn't stated as a
        // full one.
        status = drain(out.audio, out.audioStream, out.format, frame, frame->nb_samples);
        av_frame_unref(frame);
    }
    if (status >= 0)
        status = drain(out.audio, out.audioStream, out.format, nullptr, chunk);
    av_frame_free(&frame);
    if (status < 0)
        return describe(status, "encode");
    status = av_write_trailer(out.format);
    return status < 0 ? describe(status, "trailer") : std::string();
}

// Copies the first stream without re-encoding so that the picture shown as number `from` lands at
// time 0. Decoding needs a key frame, so the copy starts at the last one at or before that
// picture, and the pictures in between get negative times. Only the container name is taken from
// `movie`.
std::string trimCopy(const std::string& source, const std::string& path, int from, const Movie& movie)
{
    AVFormatContext* input = nullptr;
    int status = avformat_open_input(&input, source.c_str(), nullptr, nullptr);
    if (status < 0)
        return describe(status, "open source");
    // Holds the address of `input`, so the source is closed on each way out of the function.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeInput(&input, avformat_close_input);
    avformat_find_stream_info(input, nullptr);
    AVStream* in = input->streams[0];

    std::vector<AVPacket*> packets;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        // The clone has its own reference to the data, so unreferencing the read packet below
        // leaves it intact.
        if (packet->stream_index == 0)
            packets.push_back(av_packet_clone(packet));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    std::vector<int64_t> presented;
    for (auto* p : packets)
        presented.push_back(p->pts);
    // Packets come in decoding order, which B-frames make different from the order shown. Times 0,
    // 3, 1, 2 are sorted so that `from` 1 means time 1 and not 3. An index past the last packet
    // makes at() throw.
    std::sort(presented.begin(), presented.end());
    const int64_t start = presented.at(from);
    size_t first = 0;
    // Runs to the end without stopping, so the last match wins. If no key frame qualifies, the
    // copy starts with the first packet.
    for (size_t i = 0; i < packets.size(); ++i)
        if ((packets[i]->flags & AV_PKT_FLAG_KEY) && packets[i]->pts <= start)
            first = i;

    Output out;
    status = avformat_alloc_output_context2(&out.format, nullptr, movie.container.c_str(), path.c_str());
    std::string failure;
    if (status >= 0) {
        out.videoStream = avformat_new_stream(out.format, nullptr);
        avcodec_parameters_copy(out.videoStream->codecpar, in->codecpar);
        // A tag from the source's container may not be valid in the new one; 0 lets the muxer
        // choose.
        out.videoStream->codecpar->codec_tag = 0;
        out.videoStream->time_base = in->time_base;
        status = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    }
    if (status >= 0)
        status = avformat_write_header(out.format, nullptr);
    // From here to the trailer a failure only sets `status`, so the loop that frees the packets is
    // always reached.
    for (size_t i = first; i < packets.size() && status >= 0; ++i) {
        packets[i]->pts -= start;
        packets[i]->dts -= start;
        // The byte position refers to the source file, and -1 marks it as unknown.
        packets[i]->pos = -1;
        av_packet_rescale_ts(packets[i], in->time_base, out.videoStream->time_base);
        status = av_interleaved_write_frame(out.format, packets[i]);
    }
    if (status >= 0)
        status = av_write_trailer(out.format);
    for (auto* p : packets)
        av_packet_free(&p);
    return status < 0 ? describe(status, "trim copy") : std::string();
}

namespace {

// The bytes of an MP4 or QuickTime file, with its boxes found by type.
struct Boxes {
    // Offsets into this vector are what the methods take and return. Inserting or erasing bytes
    // makes those behind the change stale.
    std::vector<unsigned char> bytes;

    explicit Boxes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Reads four bytes, high byte first: 00 00 01 2C is 300. The patchers use it, and writeSize(),
    // for other 32-bit fields too. Nothing checks the bounds, so at + 4 must not pass the end.
    std::size_t readSize(std::size_t at) const
    {
        return (std::size_t(bytes[at]) << 24) | (std::size_t(bytes[at + 1]) << 16) | (std::size_t(bytes[at + 2]) << 8) |
            bytes[at + 3];
    }
    void writeSize(std::size_t at, std::size_t size)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = (unsigned char)(size >> (24 - 8 * i));
    }
    // A child box by type between `from` and `to`.
    std::size_t find(std::size_t from, std::size_t to, const char* type) const
    {
        // Steps from box to box on one level without looking inside them. The type is compared
        // before the size is checked, and a size below 8 ends the search, since stepping by it
        // would not reach another box.
        while (from + 8 <= to && from + 8 <= bytes.size()) {
            const std::size_t size = readSize(from);
            if (std::equal(type, type + 4, bytes.begin() + std::ptrdiff_t(from) + 4))
                return from;
            if (size < 8)
                break;
            from += size;
        }
        return std::string::npos;
    }
    // The boxes on the way down `path` from the top level, the last one
    // included; empty when one is missing.
    std::vector<std::size_t> descend(std::initializer_list<const char*> path) const
    {
        std::vector<std::size_t> found;
        std::size_t from = 0, to = bytes.size();
        for (const char* type : path) {
            const std::size_t box = find(from, to, type);
            if (box == std::string::npos)
                return {};
            found.push_back(box);
            // Children start right after the parent's eight-byte header, which fits plain
            // containers. The first box of each type is taken, so going through "trak" always
            // means the first track.
            from = box + 8;
            to = box + readSize(box);
        }
        return found;
    }
    // The first track whose handler is `handler` ("vide", "soun").
    std::size_t track(const char* handler) const
    {
        const std::vector<std::size_t> top = descend({"moov"});
        if (top.empty())
            return std::string::npos;
        const std::size_t moovEnd = top.back() + readSize(top.back());
        for (std::size_t trak = find(top.back() + 8, moovEnd, "trak"); trak != std::string::npos;
             trak = find(trak + readSize(trak), moovEnd, "trak")) {
            const std::size_t mdia = find(trak + 8, trak + readSize(trak), "mdia");
            if (mdia == std::string::npos)
                continue;
            // hdlr: size, type, version and flags, pre-defined, then the handler type.
            const std::size_t hdlr = find(mdia + 8, mdia + readSize(mdia), "hdlr");
            // The handler type lies 16 bytes into the box: eight of header, four of version and
            // flags, four pre-defined.
            if (hdlr != std::string::npos && std::equal(handler, handler + 4, bytes.begin() + std::ptrdiff_t(hdlr) + 16))
                return trak;
        }
        return std::string::npos;
    }
    void save(const std::string& path) const
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

} // namespace

// Adds a Dolby Vision configuration box to the first HEVC sample entry, so the file declares a
// profile its pictures needn't follow. It looks only in the first track, which therefore has to be
// the video.
std::string declareDolbyVision(const std::string& path, int profile, int compatibility)
{
    Boxes file(path);
    std::vector<std::size_t> parents = file.descend({"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    if (parents.empty())
        return "no stsd";
    const std::size_t box = parents.back();
    // stsd has eight bytes of version, flags and entry count after its header, so the entries
    // start 16 bytes in.
    std::size_t entry = file.find(box + 16, box + file.readSize(box), "hvc1");
    if (entry == std::string::npos)
        entry = file.find(box + 16, box + file.readSize(box), "hev1");
    if (entry == std::string::npos)
        return "no HEVC sample entry";
    parents.push_back(entry);
    // Packs seven bits of profile, six of level, then flags for RPU, enhancement layer and base
    // layer. Profile 8 gives 4096 + 8 + 4 + 1 = 0x100D, stored as 0x10 and 0x0D.
    const unsigned short fields = (unsigned short)((profile << 9) | (1 << 3) | (1 << 2) | 1); // level 1, RPU, base layer
    unsigned char dvcC[32] = {0, 0, 0, 32, 'd', 'v', 'c', 'C', 1, 0, (unsigned char)(fields >> 8), (unsigned char)fields,
                              (unsigned char)(compatibility << 4)};
    // The new box goes at the end of the sample entry. Chunk offsets aren't adjusted, so this
    // counts on the movie box following the samples, as write() leaves it without indexFirst.
    const std::size_t at = entry + file.readSize(entry);
    file.bytes.insert(file.bytes.begin() + std::ptrdiff_t(at), dvcC, dvcC + 32);
    // Each enclosing box, from moov down to the sample entry, contains the 32 new bytes. They all
    // begin before the insertion, so their offsets still hold.
    for (std::size_t parent : parents)
        file.writeSize(parent, file.readSize(parent) + 32);
    file.save(path);
    return {};
}

std::string breakSampleSizes(const std::string& path, const char* handler)
{
    Boxes file(path);
    const std::size_t trak = file.track(handler);
    if (trak == std::string::npos)
        return std::string("no track of ") + handler;
    // Despite its name this starts as the track and moves one level down in each turn, reaching
    // the stsz box in the last.
    std::size_t stsz = trak;
    for (const char* type : {"mdia", "minf", "stbl", "stsz"}) {
        stsz = file.find(stsz + 8, stsz + file.readSize(stsz), type);
        if (stsz == std::string::npos)
            return std::string("no ") + type;
    }
    // version and flags, a size for every sample (0: a table follows), the count
    const std::size_t count = file.readSize(stsz + 16);
    if (file.readSize(stsz + 12) != 0)
        file.writeSize(stsz + 12, 1);
    for (std::size_t i = 0; i < count; ++i)
        file.writeSize(stsz + 20 + 4 * i, 1);
    file.save(path);
    return {};
}

namespace {

// Where the box found down `boxes` from the first track whose handler is
// `handler` begins; npos when there is none.
std::size_t trackBox(const Boxes& file, const char* handler, const std::vector<std::string>& boxes)
{
    std::size_t at = file.track(handler);
    for (const std::string& type : boxes) {
        // Tested before each search, because find() can't start from npos. With an empty list the
        // track's own offset is returned.
        if (at == std::string::npos)
            return at;
        at = file.find(at + 8, at + file.readSize(at), type.c_str());
    }
    return at;
}

} // namespace

// Reads a 32-bit field from a box in the first track with that handler. `offset` counts from the
// start of the box, header included, so 0 is the size, 4 the type and 8 the version and flags.
// Gives nullopt when the box is missing or the field would reach past its end.
std::optional<std::uint32_t> trackBoxField(const std::string& path, const char* handler,
                                           const std::vector<std::string>& boxes, std::size_t offset)
{
    const Boxes file(path);
    const std::size_t at = trackBox(file, handler, boxes);
    if (at == std::string::npos || offset + 4 > file.readSize(at))
        return std::nullopt;
    return std::uint32_t(file.readSize(at + offset));
}

// The writing counterpart of trackBoxField(), with the same offsets. It replaces four bytes in
// place, so no size or position in the file changes; at offset 20 of a version 0 mdhd it sets the
// timescale.
std::string setTrackBoxField(const std::string& path, const char* handler, const std::vector<std::string>& boxes,
                             std::size_t offset, std::uint32_t value)
{
    Boxes file(path);
    const std::size_t at = trackBox(file, handler, boxes);
    if (at == std::string::npos)
        return std::string("no such box in the track of ") + handler;
    if (offset + 4 > file.readSize(at))
        return "no such field in the box";
    file.writeSize(at + offset, value);
    file.save(path);
    return {};
}

// Overwrites one of the nine display matrix entries of the file's first track, whatever its kind.
// `value` is stored raw: 65536 is 1.0, but for entries 2, 5 and 8 it is 1 << 30.
std::string setTrackMatrix(const std::string& path, int coefficient, std::uint32_t value)
{
    if (coefficient < 0 || coefficient > 8)
        return "no such coefficient";
    Boxes file(path);
    const std::vector<std::size_t> boxes = file.descend({"moov", "trak", "tkhd"});
    if (boxes.empty())
        return "no tkhd";
    // After the box header: version and flags, the times, track and length
    // (20 bytes, or 32 in version 1), 8 reserved, then layer, group, volume
    // and 2 reserved: the matrix.
    const std::size_t tkhd = boxes.back();
    // The matrix starts 48 bytes into a version 0 box and 60 into a version 1 box, whose times and
    // length are 64-bit. Entry 4 in version 0 is thus at byte 64.
    const std::size_t matrix = tkhd + 8 + (file.bytes[tkhd + 8] == 1 ? 36 : 24) + 16;
    file.writeSize(matrix + 4 * std::size_t(coefficient), value);
    file.save(path);
    return {};
}

// Makes the sound track present nothing by turning its first edit into an empty one. The track
// needs an edit list already, because the change is made in place and no box changes size.
std::string hideSound(const std::string& path)
{
    Boxes file(path);
    const std::size_t trak = file.track("soun");
    if (trak == std::string::npos)
        return "no sound track";
    const std::size_t trakEnd = trak + file.readSize(trak);
    const std::size_t edts = file.find(trak + 8, trakEnd, "edts");
    if (edts == std::string::npos)
        return "the sound track has no edit list";
    const std::size_t elst = file.find(edts + 8, edts + file.readSize(edts), "elst");
    if (elst == std::string::npos)
        return "the sound track has no elst";
    // Version, flags, the count, then each edit: its duration and its
    // media time (32 bits each in version 0, 64 in version 1) and its
    // rate. One edit whose media time is -1 presents nothing; the bytes
    // of the others stay, unread.
    const bool wide = file.bytes[elst + 8] == 1;
    file.writeSize(elst + 12, 1);
    // The first edit starts at byte 16, so its media time is at 20 in version 0 and at 24 in
    // version 1. Filling it with 0xff gives -1 at either width.
    const std::size_t mediaTime = elst + 16 + (wide ? 8 : 4);
    std::fill(file.bytes.begin() + std::ptrdiff_t(mediaTime), file.bytes.begin() + std::ptrdiff_t(mediaTime + (wide ? 8 : 4)),
              0xff);
    file.save(path);
    return {};
}

// Changes how many ticks make a second in the sound track while the durations in ticks stay. Going
// from 48000 to 24000 makes each sample last twice as long by the file's account.
std::string setSoundTimescale(const std::string& path, std::uint32_t timescale)
{
    Boxes file(path);
    const std::size_t trak = file.track("soun");
    if (trak == std::string::npos)
        return "no sound track";
    // Needs no check, because track() only returns a track in which it found an mdia box.
    const std::size_t mdia = file.find(trak + 8, trak + file.readSize(trak), "mdia");
    const std::size_t mdhd = file.find(mdia + 8, mdia + file.readSize(mdia), "mdhd");
    if (mdhd == std::string::npos)
        return "the sound track has no mdhd";
    // Version and flags, then the creation and modification times (32 bits
    // each, or 64 in version 1), then the timescale.
    file.writeSize(mdhd + 12 + (file.bytes[mdhd + 8] == 1 ? 16 : 8), timescale);
    file.save(path);
    return {};
}

// Gives the video track a single edit that shows `duration` from `mediaTime` on. As MP4 defines
// them, the duration counts ticks of the movie's timescale and the media time ticks of the track's
// own.
std::string setVideoEdit(const std::string& path, std::uint64_t duration, std::uint64_t mediaTime)
{
    Boxes file(path);
    const std::vector<std::size_t> moov = file.descend({"moov"});
    const std::vector<std::size_t> mdat = file.descend({"mdat"});
    // The movie box is about to change size. Were it ahead of the samples, they would move and the
    // chunk offsets, which count from the start of the file, would miss them.
    if (moov.empty() || mdat.empty() || moov.back() < mdat.back())
        return "the movie box must come after the samples";
    const std::size_t trak = file.track("vide");
    if (trak == std::string::npos)
        return "no video track";
    const std::size_t tkhd = file.find(trak + 8, trak + file.readSize(trak), "tkhd");
    if (tkhd == std::string::npos)
        return "the video track has no tkhd";
    // An edit box of one version-1 edit: duration and media time of 64 bits,
    // then a rate of 1.0 in 16.16.
    std::vector<unsigned char> edts = {0, 0, 0, 44, 'e', 'd', 't', 's', 0, 0, 0, 36, 'e', 'l', 's', 't', 1, 0, 0, 0, 0, 0, 0, 1};
    for (std::uint64_t value : {duration, mediaTime})
        for (int i = 0; i < 8; ++i)
            edts.push_back((unsigned char)(value >> (56 - 8 * i)));
    edts.insert(edts.end(), {0, 1, 0, 0});
    // The track's own edit box, if any, gives way to it, right after the
    // track header as muxers place it.
    std::ptrdiff_t grown = std::ptrdiff_t(edts.size());
    // `grown` becomes the net change. An old box with one version 0 edit is 36 bytes, so the file
    // grows by 8; a longer list makes the figure negative. tkhd's offset is used again after the
    // erase, which relies on the old box lying behind the track header.
    if (const std::size_t old = file.find(trak + 8, trak + file.readSize(trak), "edts"); old != std::string::npos) {
        grown -= std::ptrdiff_t(file.readSize(old));
        file.bytes.erase(file.bytes.begin() + std::ptrdiff_t(old), file.bytes.begin() + std::ptrdiff_t(old + file.readSize(old)));
    }
    const std::size_t at = tkhd + file.readSize(tkhd);
    file.bytes.insert(file.bytes.begin() + std::ptrdiff_t(at), edts.begin(), edts.end());
    // Only these two boxes enclose the edit box. The sum is done in signed numbers because `grown`
    // may be below zero.
    for (std::size_t parent : {moov.back(), trak})
        file.writeSize(parent, std::size_t(std::ptrdiff_t(file.readSize(parent)) + grown));
    file.save(path);
    return {};
}

// Changes how long one sample lasts, counted from 0 within the track. Durations are stored as runs
// of equal samples, so the run holding the sample is split around it. Later samples shift in time
// accordingly, while the lengths stated in the track and media headers are left alone.
std::string setSampleDuration(const std::string& path, const char* handler, std::uint32_t sample,
                              std::uint32_t duration)
{
    Boxes file(path);
    const std::vector<std::size_t> moov = file.descend({"moov"});
    const std::vector<std::size_t> mdat = file.descend({"mdat"});
    if (moov.empty() || mdat.empty() || moov.back() < mdat.back())
        return "the movie box must come after the samples";
    // Collects each box around the table, from moov down to stts itself, because each size has to
    // change with it.
    std::vector<std::size_t> parents{moov.back(), file.track(handler)};
    if (parents.back() == std::string::npos)
        return std::string("no track of ") + handler;
    for (const char* type : {"mdia", "minf", "stbl", "stts"}) {
        const std::size_t parent = parents.back();
        parents.push_back(file.find(parent + 8, parent + file.readSize(parent), type));
        if (parents.back() == std::string::npos)
            return std::string("no ") + type;
    }
    // Version and flags, the count, then each run: how many samples, and
    // the duration each of them lasts.
    const std::size_t stts = parents.back();
    const std::size_t count = file.readSize(stts + 12);
    // The count comes from the file, so it is checked before the loop reads that many entries.
    if (16 + 8 * count > file.readSize(stts))
        return "the time-to-sample table is shorter than its count";
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::uint64_t first = 0;
    bool found = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto samples = std::uint32_t(file.readSize(stts + 16 + 8 * i));
        const auto delta = std::uint32_t(file.readSize(stts + 20 + 8 * i));
        // `first` is the number of the run's first sample. For a run of 10 samples of 512 with
        // sample 3 set to 1000, before is 3 and after is 6, giving runs of 3 at 512, 1 at 1000 and
        // 6 at 512. A part with no samples is left out, so a sample at either end of a run gives
        // two runs.
        if (!found && sample >= first && sample < first + samples) {
            const auto before = std::uint32_t(sample - first), after = samples - before - 1;
            for (const auto& run : {std::pair{before, delta}, std::pair{1u, duration}, std::pair{after, delta}})
                if (run.first > 0)
                    runs.push_back(run);
            found = true;
        } else {
            runs.push_back({samples, delta});
        }
        first += samples;
    }
    if (!found)
        return "the track has no such sample";
    std::vector<unsigned char> table;
    for (const auto& [samples, delta] : runs)
        for (const std::uint32_t value : {samples, delta})
            for (int i = 0; i < 4; ++i)
                table.push_back((unsigned char)(value >> (24 - 8 * i)));
    // Each run takes eight bytes, so going from one run to three adds 16.
    const auto grown = std::ptrdiff_t(table.size()) - std::ptrdiff_t(8 * count);
    file.writeSize(stts + 12, runs.size());
    // Replaces just the counted entries; any bytes after them in the box stay and move along.
    file.bytes.erase(file.bytes.begin() + std::ptrdiff_t(stts + 16), file.bytes.begin() + std::ptrdiff_t(stts + 16 + 8 * count));
    file.bytes.insert(file.bytes.begin() + std::ptrdiff_t(stts + 16), table.begin(), table.end());
    // These offsets were taken before the edit but still hold, since each box begins ahead of the
    // table.
    for (std::size_t parent : parents)
        file.writeSize(parent, std::size_t(std::ptrdiff_t(file.readSize(parent)) + grown));
    file.save(path);
    return {};
}

} // namespace ravelmoss::av::fixtures
