/*
 * Maps a clean source into byte spans with times, so that mutations can aim at a known place and
 * know which seconds they damage. readLayout picks the way by container: Ogg pages and FLAC frames
 * are walked here byte by byte, MP4 and QuickTime files have their boxes walked and their packets
 * listed by FFmpeg's demuxer, and the rest rely on the demuxer alone. Every path fills the
 * caller's Layout, which must start empty because the lists are appended to, and reports failure
 * as text, with an empty string for success. The FLAC header parser and writer are a pair, so that
 * a header can be read, changed and put back with a fitting CRC-8.
 */
#include "Layout.h"

#include "Checksums.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace ravelmoss::mediafuzz {

// The index isn't checked, so at + 4 must lie within the bytes. The bytes 00 00 01 02 give 258.
std::uint32_t readBE32(const Bytes& b, std::size_t at)
{
    // The casts come before the shifts because a byte promotes to a signed int, where a top byte
    // of 0x80 or more would reach the sign bit.
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void writeBE32(Bytes& b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

// Starts from the last byte, the most significant one, and shifts it up as the lower ones come in;
// at + 8 must lie within the bytes.
std::uint64_t readLE64(const Bytes& b, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | b[at + std::size_t(i)];
    return value;
}

void writeLE64(Bytes& b, std::size_t at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        b[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

namespace {

// Packets of the first sound and picture streams, as FFmpeg's demuxer finds
// them.
std::string readPackets(const std::string& path, Layout& layout)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return "the demuxer can't open the clean source";
    avformat_find_stream_info(format, nullptr);
    // A negative result means there is no such stream. For a file of sound alone `pictures` then
    // matches no packet's stream index, and the picture list stays empty.
    const int sound = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const int pictures = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* stream = format->streams[packet->stream_index];
        // The demuxer gives -1 where it doesn't know a packet's place in the file, and such a
        // packet offers no bytes to aim at.
        if (packet->pos >= 0 && (packet->stream_index == sound || packet->stream_index == pictures)) {
            const double tb = av_q2d(stream->time_base);
            const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // Times are counted in the stream's time base: with 1/48000, a pts of 1024 and a
            // duration of 1024 cover 0.0213 to 0.0427 s.
            Span span{std::size_t(packet->pos), std::size_t(packet->size), double(pts) * tb,
                      double(pts + packet->duration) * tb};
            (packet->stream_index == sound ? layout.sound : layout.pictures).push_back(span);
        }
        // av_read_frame hands over a new reference on each success, which must be released before
        // the packet is used again.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (layout.sound.empty())
        return "the clean source has no sound packets";
    // The demuxer needn't deliver packets in file order, so the spans are put in order of their
    // offsets.
    for (auto* list : {&layout.sound, &layout.pictures})
        std::sort(list->begin(), list->end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
    return {};
}

// Walks the boxes lying side by side in [from, to) and calls itself for those that hold others.
// `tracks` is shared by the whole recursion and counts the tracks met, while `track` is passed by
// value and names the enclosing one, -1 outside of any. Types in neither list, such as mdat, are
// stepped over by their size.
void readBoxes(const Bytes& b, std::size_t from, std::size_t to, int& tracks, int track, Layout& layout)
{
    static const char* containers[] = {"moov", "trak", "mdia", "minf", "stbl", "edts"};
    static const char* fullBoxes[] = {"stsc", "stco", "co64", "stsz", "stts", "ctts", "stss", "elst",
                                      "mdhd", "tkhd", "mvhd", "hdlr", "stsd"};
    std::size_t at = from;
    while (at + 8 <= to) {
        std::size_t size = readBE32(b, at);
        std::size_t header = 8;
        // A 32-bit size of 1 says that the real size follows the type as 64 bits, making the
        // header 16 bytes long; 0 says that the box runs to the end of its surroundings.
        if (size == 1 && at + 16 <= to) {
            size = std::size_t(std::uint64_t(readBE32(b, at + 8)) << 32 | readBE32(b, at + 12));
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        // A size smaller than its own header could keep the walk from moving on, and one past the
        // range would read foreign bytes. The walk of this level ends there, with the boxes found
        // so far kept.
        if (size < header || at + size > to)
            return;
        const std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
        if (std::find(std::begin(containers), std::end(containers), type) != std::end(containers)) {
            const int inner = type == "trak" ? tracks++ : track;
            readBoxes(b, at + header, at + size, tracks, inner, layout);
        } else if (std::find(std::begin(fullBoxes), std::end(fullBoxes), type) != std::end(fullBoxes)) {
            // A full box opens with a version byte and three bytes of flags. For a box at 100 with
            // an 8-byte header the version is at 108 and the payload starts at 112.
            layout.boxes.push_back({type, at, size, at + header + 4, b[at + header], track, {}});
        }
        at += size;
    }
}

void readIsoMedia(const Bytes& bytes, Layout& layout)
{
    int tracks = 0;
    readBoxes(bytes, 0, bytes.size(), tracks, -1, layout);
    // A track's first handler box (the media's) names its kind; QuickTime
    // adds one for the data reference after it.
    for (const Box& box : layout.boxes)
        if (box.type == "hdlr" && box.payload + 8 <= bytes.size()) {
            // The handler type is the second 32-bit field after the version and flags, hence
            // payload + 4.
            const std::string handler(reinterpret_cast<const char*>(&bytes[box.payload + 4]), 4);
            for (Box& other : layout.boxes)
                if (other.track == box.track && other.handler.empty())
                    other.handler = handler;
        }
}

// Walks the pages from the start and ends at the first place without a whole page. Each page goes
// into `pages`; those that state a time also become a sound span, reaching from the last stated
// time to their own.
std::string readOgg(const Format& format, const Bytes& b, Layout& layout)
{
    int rate = format.sampleRate;
    std::int64_t preskip = 0;
    std::size_t at = 0;
    double previousEnd = 0;
    // 27 bytes are the fixed part of a page header, up to and including the count of lacing
    // values.
    while (at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0) {
        OggPage page;
        page.offset = at;
        const int segments = b[at + 26];
        page.headerSize = 27 + std::size_t(segments);
        if (at + page.headerSize > b.size())
            break;
        // The body's length is the sum of the lacing values: 255, 255 and 10 make 520 bytes.
        for (int s = 0; s < segments; ++s)
            page.bodySize += b[at + 27 + std::size_t(s)];
        page.granule = readLE64(b, at + 6);
        const std::size_t body = at + page.headerSize;
        if (body + page.bodySize > b.size())
            break;
        // The checksum as the mutations will make it good must be the one
        // the muxer wrote.
        Bytes copy(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(body + page.bodySize));
        // Ogg computes the checksum with its own four bytes set to zero, so they are cleared in a
        // copy.
        std::fill(copy.begin() + 22, copy.begin() + 26, 0);
        const std::uint32_t crc = oggCrc(copy.data(), copy.size());
        if (crc != std::uint32_t(b[at + 22] | b[at + 23] << 8 | b[at + 24] << 16 | std::uint32_t(b[at + 25]) << 24))
            return "an Ogg page's CRC isn't the one computed here";
        // The first page carries the codec's identification header. 19 bytes cover a basic
        // OpusHead and reach past the Vorbis sample rate at bytes 12 to 15.
        if (layout.pages.empty() && body + 19 <= b.size()) {
            if (std::memcmp(&b[body], "OpusHead", 8) == 0) {
                // Opus granules count at 48 kHz whatever rate went in, and include the pre-skip
                // samples that a decoder drops. With a pre-skip of 312, granule 48312 lies at 1.0
                // s.
                rate = 48000;
                preskip = b[body + 10] | b[body + 11] << 8;
            } else if (std::memcmp(&b[body + 1], "vorbis", 6) == 0) {
                rate = int(b[body + 12] | b[body + 13] << 8 | b[body + 14] << 16 | std::uint32_t(b[body + 15]) << 24);
            }
        }
        layout.pages.push_back(page);
        // All bits set marks a page on which no packet ends, and header pages have granule 0.
        // Neither gets a span, so the next page that states a time covers theirs too.
        if (page.granule != ~std::uint64_t(0) && page.granule > 0) {
            const double end = double(std::int64_t(page.granule) - preskip) / rate;
            layout.sound.push_back({at, page.headerSize + page.bodySize, previousEnd, end});
            previousEnd = end;
        }
        at = body + page.bodySize;
    }
    return layout.sound.empty() ? "no Ogg pages of sound" : "";
}

std::string readFlac(const Format& format, const Bytes& b, Layout& layout)
{
    if (b.size() < 8 || std::memcmp(b.data(), "fLaC", 4) != 0)
        return "no FLAC signature";
    std::size_t at = 4;
    for (;;) {
        if (at + 4 > b.size())
            return "FLAC metadata runs past the end";
        // The top bit marks the last metadata block and the other seven give its type, 0 being
        // STREAMINFO; the length that follows is 24 bits and leaves out these four bytes.
        const bool last = b[at] & 0x80;
        const std::size_t length = std::size_t(b[at + 1]) << 16 | std::size_t(b[at + 2]) << 8 | b[at + 3];
        if ((b[at] & 0x7F) == 0)
            layout.streamInfo = at + 4;
        at += 4 + length;
        if (last)
            break;
    }
    // Frames follow one another: the next begins where a header parses, its
    // CRC-8 holds, and the frame before ends with a CRC-16 that holds.
    std::int64_t samples = 0;
    while (at < b.size()) {
        FlacHeader header;
        std::size_t headerSize = 0;
        if (!parseFlacHeader(&b[at], b.size() - at, header, headerSize))
            return "no FLAC frame where one should begin";
        // Where no next frame is found, this one is the last and reaches to the end of the file.
        std::size_t end = b.size();
        for (std::size_t next = at + headerSize + 2; next + 2 < b.size(); ++next) {
            if (b[next] != 0xFF || (b[next + 1] & 0xFE) != 0xF8)
                continue;
            FlacHeader candidate;
            std::size_t candidateSize = 0;
            if (!parseFlacHeader(&b[next], b.size() - next, candidate, candidateSize))
                continue;
            // The CRC-16 covers the frame from its sync code up to its own two bytes. It is tested
            // last because it runs over the whole frame so far, while the sync and header tests
            // dismiss most places cheaply.
            const std::uint16_t crc = flacCrc16(&b[at], next - at - 2);
            if ((crc >> 8) == b[next - 2] && (crc & 0xFF) == b[next - 1]) {
                end = next;
                break;
            }
        }
        const int blockSize = flacBlockSize(header);
        layout.frames.push_back({at, end - at, headerSize, blockSize});
        // Times come from the running sum of block sizes, not from the numbers in the headers: at
        // 48 kHz and 4096 samples a block, the second frame covers 0.0853 to 0.1707 s.
        layout.sound.push_back({at, end - at, double(samples) / format.sampleRate,
                                double(samples + blockSize) / format.sampleRate});
        samples += blockSize;
        at = end;
    }
    return layout.frames.empty() ? "no FLAC frames" : "";
}

} // namespace

// Turns the 4-bit code into samples: 2 to 5 give 576 to 4608 and 8 to 15 give 256 to 32768,
// doubling at each step. The reserved code 0 gives 0.
int flacBlockSize(const FlacHeader& h)
{
    if (h.blockSizeCode == 1)
        return 192;
    if (h.blockSizeCode >= 2 && h.blockSizeCode <= 5)
        return 576 << (h.blockSizeCode - 2);
    if (h.blockSizeCode == 6 || h.blockSizeCode == 7)
        return h.explicitBlockSize;
    if (h.blockSizeCode >= 8)
        return 256 << (h.blockSizeCode - 8);
    return 0;
}

// Returns true when a whole header with a fitting CRC-8 starts at `d`. `size` is set on success
// alone, but `h` may be partly filled after a failure.
bool parseFlacHeader(const std::uint8_t* d, std::size_t available, FlacHeader& h, std::size_t& size)
{
    if (available < 6 || d[0] != 0xFF || (d[1] & 0xFE) != 0xF8)
        return false;
    h.variableBlocks = d[1] & 1;
    h.blockSizeCode = d[2] >> 4;
    h.sampleRateCode = d[2] & 0xF;
    h.channels = d[3] >> 4;
    h.sampleSizeCode = (d[3] >> 1) & 7;
    // Block size code 0 and the last bit are reserved and rate code 15 is invalid; refusing them
    // weeds out chance sync codes in the sound data.
    if (h.blockSizeCode == 0 || h.sampleRateCode == 15 || (d[3] & 1))
        return false;
    std::size_t at = 4;
    int extra = 0;
    const std::uint8_t lead = d[at];
    if (lead < 0x80) {
        h.number = lead;
    } else {
        int ones = 0;
        while (ones < 8 && (lead & (0x80 >> ones)))
            ++ones;
        // The count of leading ones is the length of the number in bytes. A single one marks a
        // continuation byte, which can't come first, and eight don't occur.
        if (ones < 2 || ones > 7)
            return false;
        extra = ones - 1;
        // Keeps the lead's bits below the marker. C8 80 has two ones, so the lead gives 8, and 8
        // << 6 with the next byte's 0 makes 512.
        h.number = lead & (0xFF >> (ones + 1));
        if (at + 1 + std::size_t(extra) > available)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((d[at + std::size_t(i)] & 0xC0) != 0x80)
                return false;
            h.number = h.number << 6 | (d[at + std::size_t(i)] & 0x3F);
        }
    }
    at += 1 + std::size_t(extra);
    if (h.blockSizeCode == 6) {
        if (at + 1 > available)
            return false;
        // The size is stored less one, so that a byte can say 256 and, under code 7, two bytes
        // 65536.
        h.explicitBlockSize = d[at] + 1;
        at += 1;
    } else if (h.blockSizeCode == 7) {
        if (at + 2 > available)
            return false;
        h.explicitBlockSize = (d[at] << 8 | d[at + 1]) + 1;
        at += 2;
    }
    if (h.sampleRateCode == 12) {
        if (at + 1 > available)
            return false;
        h.explicitRate = d[at];
        at += 1;
    } else if (h.sampleRateCode == 13 || h.sampleRateCode == 14) {
        if (at + 2 > available)
            return false;
        h.explicitRate = d[at] << 8 | d[at + 1];
        at += 2;
    }
    if (at + 1 > available || flacCrc8(d, at) != d[at])
        return false;
    size = at + 1;
    return true;
}

Bytes writeFlacHeader(const FlacHeader& h)
{
    Bytes out{0xFF, std::uint8_t(0xF8 | (h.variableBlocks ? 1 : 0)),
              std::uint8_t(h.blockSizeCode << 4 | h.sampleRateCode),
              std::uint8_t(h.channels << 4 | h.sampleSizeCode << 1)};
    // The number in FLAC's extended UTF-8 (up to 36 bits).
    if (h.number < 0x80) {
        out.push_back(std::uint8_t(h.number));
    } else {
        int extra = 1;
        // With `extra` bytes after the lead the form holds 6 - extra + 6 × extra bits: 11, 16, 21
        // and so on up to 36. 5000 needs more than 11 and so takes two.
        while (extra < 6 && h.number >= (std::uint64_t(1) << (6 - extra + 6 * extra)))
            ++extra;
        // The cast keeps the low byte of the shifted mask, which is the run of leading ones. 5000
        // becomes E1 8E 88.
        out.push_back(std::uint8_t((0xFF00 >> (extra + 1)) | (h.number >> (6 * extra))));
        for (int i = extra - 1; i >= 0; --i)
            out.push_back(std::uint8_t(0x80 | ((h.number >> (6 * i)) & 0x3F)));
    }
    if (h.blockSizeCode == 6)
        out.push_back(std::uint8_t(h.explicitBlockSize - 1));
    else if (h.blockSizeCode == 7) {
        out.push_back(std::uint8_t((h.explicitBlockSize - 1) >> 8));
        out.push_back(std::uint8_t(h.explicitBlockSize - 1));
    }
    if (h.sampleRateCode == 12)
        out.push_back(std::uint8_t(h.explicitRate));
    else if (h.sampleRateCode == 13 || h.sampleRateCode == 14) {
        out.push_back(std::uint8_t(h.explicitRate >> 8));
        out.push_back(std::uint8_t(h.explicitRate));
    }
    // The CRC-8 covers everything before it, so it must be added last.
    out.push_back(flacCrc8(out.data(), out.size()));
    return out;
}

std::string readLayout(const Format& format, const std::string& path, const Bytes& bytes, Layout& layout)
{
    layout.fileSize = bytes.size();
    switch (format.container) {
    case Container::ogg: return readOgg(format, bytes, layout);
    case Container::flac: return readFlac(format, bytes, layout);
    // The boxes give the mutations the sample tables to rewrite, and the packets give the bytes
    // and times of the sound and pictures. A file without sound packets fails here even if its
    // boxes were read.
    case Container::isoMedia: readIsoMedia(bytes, layout); return readPackets(path, layout);
    case Container::riff:
    case Container::mp3:
    case Container::adts: return readPackets(path, layout);
    }
    return "unknown container";
}

} // namespace ravelmoss::mediafuzz
