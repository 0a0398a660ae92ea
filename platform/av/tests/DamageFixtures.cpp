/*
 * Spoils Ogg, FLAC, ADTS and MP3 files in small, exact ways, so that a test can feed a reader a
 * known fault. An editing helper loads the whole file, finds the page, packet or frame by walking
 * the container's own headers, changes bytes in memory and rewrites the file under the same path.
 * It returns an empty string on success and a message otherwise, and an error found on the way
 * returns before anything is written. Offsets are measured once per call, so edits that change the
 * length come last. Most edits of Ogg pages and FLAC headers also restore the checksums, leaving
 * only the intended fault to be noticed.
 */
#include "platform/av/tests/DamageFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

namespace ravelmoss::av::fixtures {
namespace {

using Bytes = std::vector<unsigned char>;

// A file that can't be opened reads as empty, which oggPages and flacFrames then answer with an
// empty list.
Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so a result shorter than the old file leaves none of its tail behind. The empty
// string for success is what the callers pass on as their own result.
std::string writeAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? std::string() : "rewrite failed";
}

// One Ogg page: a 27-byte header, a table of segment lengths, then the data.
// A packet ends at the first segment shorter than 255 bytes.
struct OggPage {
    // `at` and `data` both count from the start of the file, not of the page; `size` covers
    // header, segment table and data, so the page ends at `at + size`.
    std::size_t at = 0, size = 0, data = 0;
    std::int64_t granule = 0;
    std::vector<unsigned char> segments;
};

// All or nothing: pages must follow each other without a gap, and a wrong capture pattern or a
// page running past the end gives an empty list, not the pages before it. Fewer than 27 bytes left
// over at the end are ignored.
std::vector<OggPage> oggPages(const Bytes& bytes)
{
    std::vector<OggPage> pages;
    for (std::size_t at = 0; at + 27 <= bytes.size();) {
        if (std::string_view(reinterpret_cast<const char*>(&bytes[at]), 4) != "OggS")
            return {};
        OggPage page;
        page.at = at;
        // With a count of 2 and segments of 255 and 10, the data starts 29 bytes into the page and
        // the page is 29 + 265 = 294 bytes long.
        const std::size_t count = bytes[at + 26];
        if (at + 27 + count > bytes.size())
            return {};
        page.segments.assign(bytes.begin() + std::ptrdiff_t(at + 27), bytes.begin() + std::ptrdiff_t(at + 27 + count));
        page.data = at + 27 + count;
        page.size = 27 + count;
        for (unsigned char s : page.segments)
            page.size += s;
        // The granule is stored lowest byte first, so it is gathered from the last byte down.
        // Eight bytes of 0xFF come out as -1, Ogg's mark for a page on which no packet ends.
        for (int i = 7; i >= 0; --i)
            page.granule = (page.granule << 8) | bytes[at + 6 + std::size_t(i)];
        if (at + page.size > bytes.size())
            return {};
        pages.push_back(page);
        at += page.size;
    }
    return pages;
}

// The qualified name is needed: unqualified, the lookup would stop at this two-argument overload
// and not reach the public one that computes the checksum.
void sealOggPage(Bytes& bytes, const OggPage& page)
{
    fixtures::sealOggPage(bytes, page.at, page.size);
}

// `change` is a plain function pointer, so its lambdas can't capture, and a number they need
// travels through `value`. It must keep the length of the bytes, as the page's place was measured
// before it runs. Without `seal` the old checksum stays, and the page no longer matches it.
std::string onOggPage(const std::string& path, int index, void (*change)(Bytes&, const OggPage&, std::int64_t),
                      std::int64_t value, bool seal)
{
    Bytes bytes = readAll(path);
    const std::vector<OggPage> pages = oggPages(bytes);
    if (pages.empty())
        return "not an Ogg file";
    if (index < 0 || std::size_t(index) >= pages.size())
        return "no Ogg page " + std::to_string(index);
    change(bytes, pages[std::size_t(index)], value);
    if (seal)
        sealOggPage(bytes, pages[std::size_t(index)]);
    return writeAll(path, bytes);
}

// Where each FLAC frame starts: a header is taken for one when its CRC-8
// matches and the frame it begins ends, at the next such header or the end
// of the file, with the CRC-16 of its bytes. A sync-like run of sample data
// has a header CRC that matches once in 256, as happens in minutes of sound;
// the frame's own CRC then tells it from a frame.
std::vector<std::size_t> flacFrames(const Bytes& bytes)
{
    std::vector<std::size_t> headers;
    if (bytes.size() < 8 || std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "fLaC")
        return {};
    // Steps over the metadata blocks: four bytes of header each, the top bit of the first marking
    // the last block, the other three giving the length. A length of 00 00 22 is 34, so `at` moves
    // from 4 to 42.
    std::size_t at = 4;
    for (bool last = false; !last;) {
        if (at + 4 > bytes.size())
            return {};
        last = bytes[at] & 0x80;
        at += 4 + ((std::size_t(bytes[at + 1]) << 16) | (std::size_t(bytes[at + 2]) << 8) | bytes[at + 3]);
    }
    // The longest header is 4 fixed bytes, 7 of frame number, 2 of block size, 2 of rate and the
    // CRC, 16 in all. Stopping this far from the end keeps all reads below inside the file.
    while (at + 16 < bytes.size()) {
        // The mask lets the lowest bit vary, so frames of fixed (0xF8) and variable (0xF9) block
        // size are both found.
        if (bytes[at] != 0xFF || (bytes[at + 1] & 0xFE) != 0xF8) {
            ++at;
            continue;
        }
        const int blockSizeCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 15;
        std::size_t end = at + 4;
        int extra = 0;
        // The leading one bits of the first byte give the length of the coded number: 0xC4 has
        // two, so two bytes; a byte below 0x80 has none and stands alone, hence the max with 1.
        while (extra < 7 && (bytes[end] & (0x80 >> extra)))
            ++extra;
        end += std::size_t(std::max(1, extra));
        end += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
        end += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
        if (end >= bytes.size() || flacHeaderCRC(&bytes[at], end - at) != bytes[end]) {
            ++at;
            continue;
        }
        headers.push_back(at);
        at = end + 1;
    }
    // The CRC-16 fills a frame's last two bytes, high byte first, and covers all bytes before
    // them. The size test comes first so that the subtraction can't wrap.
    const auto endsFrame = [&bytes](std::size_t from, std::size_t to) {
        return to >= from + 2 &&
               flacFrameCRC(&bytes[from], to - from - 2) == ((std::uint16_t(bytes[to - 2]) << 8) | bytes[to - 1]);
    };
    std::vector<std::size_t> frames;
    // With headers at 100, 180 and 300, where only the bytes from 100 to 300 match their CRC, 180
    // is passed over as sample data and the walk goes on at 300. A frame that matches only at the
    // end of the file drops all the candidates after it.
    for (std::size_t i = 0; i < headers.size();) {
        frames.push_back(headers[i]);
        std::size_t next = i + 1;
        while (next < headers.size() && !endsFrame(headers[i], headers[next]))
            ++next;
        // A frame that ends at no later header (the last, or one damaged)
        // leaves the headers after it as they were found.
        if (next == headers.size() && !endsFrame(headers[i], bytes.size()))
            next = i + 1;
        i = next;
    }
    return frames;
}

} // namespace

// Gives the first such page in file order. Pages with a granule of -1 are passed over for any
// target from 0 up. The result -1 stands both for a granule not reached and for a file that
// doesn't parse as Ogg.
int oggPageReaching(const std::string& path, std::int64_t granule)
{
    const std::vector<OggPage> pages = oggPages(readAll(path));
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].granule >= granule)
            return int(i);
    return -1;
}

// Flips bits in the byte midway through the page's data: data from 1029 to 1129 gives byte 1079.
// XOR with a nonzero value changes the byte whatever it held, and the checksum is left stale on
// purpose of `seal` being false.
std::string changeOggPageByte(const std::string& path, int page)
{
    return onOggPage(
        path, page,
        [](Bytes& bytes, const OggPage& p, std::int64_t) { bytes[(p.data + p.at + p.size) / 2] ^= 0x55; }, 0, false);
}

// The segment table stays, so the packets keep their number and lengths and only their content is
// gone. The page is sealed again and passes its checksum.
std::string zeroOggPage(const std::string& path, int page)
{
    return onOggPage(
        path, page,
        [](Bytes& bytes, const OggPage& p, std::int64_t) {
            std::fill(bytes.begin() + std::ptrdiff_t(p.data), bytes.begin() + std::ptrdiff_t(p.at + p.size), 0);
        },
        0, true);
}

// Only this page's granule changes; its neighbours keep theirs, so the timeline can jump or step
// back here.
std::string restateOggGranule(const std::string& path, int page, std::int64_t granule)
{
    return onOggPage(
        path, page,
        [](Bytes& bytes, const OggPage& p, std::int64_t value) {
            // Lowest byte first, mirroring oggPages. The cast to unsigned lets a negative granule
            // be written bit for bit.
            for (int i = 0; i < 8; ++i)
                bytes[p.at + 6 + std::size_t(i)] = std::uint8_t(std::uint64_t(value) >> (8 * i));
        },
        granule, true);
}

// Changes the lowest byte of the serial number, so the page belongs to another logical stream than
// its neighbours. A second call on the same page restores it.
std::string changeOggSerial(const std::string& path, int page)
{
    return onOggPage(
        path, page, [](Bytes& bytes, const OggPage& p, std::int64_t) { bytes[p.at + 14] ^= 0x5A; }, 0, true);
}

// Gives the page a new serial and puts copies of the file's header pages, under that same serial,
// right before it. Later pages keep their serial. Page 0 is refused, as no header page can come
// before it.
std::string beginOggStreamAt(const std::string& path, int page)
{
    Bytes bytes = readAll(path);
    const std::vector<OggPage> pages = oggPages(bytes);
    if (page < 1 || std::size_t(page) >= pages.size())
        return "no Ogg page " + std::to_string(page);
    // Header pages are taken to be the leading ones with granule 0, counted no further than the
    // chosen page.
    std::size_t headers = 0;
    while (headers < std::size_t(page) && pages[headers].granule == 0)
        ++headers;
    if (headers == 0)
        return "no header pages";
    const OggPage& moved = pages[std::size_t(page)];
    // The serial must change before the loop below, which copies its four bytes from here into
    // each header page.
    bytes[moved.at + 14] ^= 0x5A;
    sealOggPage(bytes, moved);
    // The copy begins at offset 0 of the file, so the offsets in `pages` hold in it too.
    Bytes copies(bytes.begin(), bytes.begin() + std::ptrdiff_t(pages[headers - 1].at + pages[headers - 1].size));
    for (std::size_t i = 0; i < headers; ++i) {
        std::copy_n(bytes.begin() + std::ptrdiff_t(moved.at + 14), 4, copies.begin() + std::ptrdiff_t(pages[i].at + 14));
        fixtures::sealOggPage(copies, pages[i].at, pages[i].size);
    }
    // Inserted last, since everything from `moved.at` on shifts and the measured offsets no longer
    // fit.
    bytes.insert(bytes.begin() + std::ptrdiff_t(moved.at), copies.begin(), copies.end());
    return writeAll(path, bytes);
}

// Sets the flag for the beginning of a stream and keeps the page's other flags.
std::string markOggPageFirst(const std::string& path, int page)
{
    return onOggPage(
        path, page, [](Bytes& bytes, const OggPage& p, std::int64_t) { bytes[p.at + 5] |= 0x02; }, 0, true);
}

// Pages 3 and 4 repeated give 3 4 3 4 5. The copies are exact, with the same sequence numbers and
// granules, so their checksums still hold and need no sealing.
std::string repeatOggPage(const std::string& path, int page, int count)
{
    Bytes bytes = readAll(path);
    const std::vector<OggPage> pages = oggPages(bytes);
    if (page < 0 || count < 1 || std::size_t(page + count) > pages.size())
        return "no Ogg pages " + std::to_string(page) + " to " + std::to_string(page + count - 1);
    const OggPage& first = pages[std::size_t(page)];
    const OggPage& last = pages[std::size_t(page + count - 1)];
    // A separate copy, because a vector can't insert a range of its own elements into itself.
    const Bytes copy(bytes.begin() + std::ptrdiff_t(first.at), bytes.begin() + std::ptrdiff_t(last.at + last.size));
    bytes.insert(bytes.begin() + std::ptrdiff_t(last.at + last.size), copy.begin(), copy.end());
    return writeAll(path, bytes);
}

// Only the packet's first byte changes, so its length and the segment table stand. The packet then
// claims two frames where it had one, while the page's granule stays as it was.
std::string doubleOpusPacket(const std::string& path, int page)
{
    Bytes bytes = readAll(path);
    const std::vector<OggPage> pages = oggPages(bytes);
    if (page < 0 || std::size_t(page) >= pages.size())
        return "no Ogg page " + std::to_string(page);
    const OggPage& p = pages[std::size_t(page)];
    // The first packet on a page that continues one from the page before
    // (flag 1) ends on it without starting there.
    bool starts = !(bytes[p.at + 5] & 1);
    std::size_t at = p.data, length = 0;
    // Lengths add up until a segment below 255 closes the packet: 255 and 10 make 265 bytes, whose
    // 264 after the first byte split into two frames of 132. A packet running on into the next
    // page isn't closed here and so isn't considered.
    for (unsigned char segment : p.segments) {
        length += segment;
        if (segment == 255)
            continue;
        // Code 0 (one frame) becomes code 1 (two frames of equal size),
        // which needs the data after the table of contents to split evenly.
        if (starts && length > 1 && (length - 1) % 2 == 0 && (bytes[at] & 3) == 0) {
            bytes[at] = std::uint8_t(bytes[at] | 1);
            sealOggPage(bytes, p);
            return writeAll(path, bytes);
        }
        at += length;
        length = 0;
        starts = true;
    }
    return "no packet to double on page " + std::to_string(page);
}

namespace {

// Calls `change` with the place and length of packet `packet` (counted from
// 0 among those that start and end on the page) of page `page`, then makes
// the page's checksum good again.
std::string onOggPacket(const std::string& path, int page, int packet,
                        const std::function<void(Bytes&, std::size_t, std::size_t)>& change)
{
    Bytes bytes = readAll(path);
    const std::vector<OggPage> pages = oggPages(bytes);
    if (page < 0 || std::size_t(page) >= pages.size())
        return "no Ogg page " + std::to_string(page);
    const OggPage& p = pages[std::size_t(page)];
    bool starts = !(bytes[p.at + 5] & 1);
    std::size_t at = p.data, length = 0;
    int index = 0;
    for (unsigned char segment : p.segments) {
        length += segment;
        if (segment == 255)
            continue;
        // The order matters: `index` counts up only when `starts` is true, so the tail of a packet
        // from the page before takes no number.
        if (starts && index++ == packet) {
            // `change` must not resize the bytes, as the page is sealed by its old place and size.
            change(bytes, at, length);
            sealOggPage(bytes, p);
            return writeAll(path, bytes);
        }
        at += length;
        length = 0;
        starts = true;
    }
    return "no packet " + std::to_string(packet) + " on page " + std::to_string(page);
}

} // namespace

std::string zeroOggPacket(const std::string& path, int page, int packet)
{
    return onOggPacket(path, page, packet, [](Bytes& bytes, std::size_t at, std::size_t length) {
        std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + length), 0);
    });
}

// Code 3 in the low two bits says that a count byte follows. The packet's second byte, whatever it
// held, becomes that count, with its two upper flag bits cleared: 48 is written as 0x30. A packet
// under two bytes has no room for it and stays unchanged, still reported as success.
std::string claimOpusFrames(const std::string& path, int page, int frames)
{
    return onOggPacket(path, page, 0, [frames](Bytes& bytes, std::size_t at, std::size_t length) {
        if (length < 2)
            return;
        bytes[at] = std::uint8_t(bytes[at] | 3);
        bytes[at + 1] = std::uint8_t(frames & 0x3F);
    });
}

// Replaces the packet's first byte, where Opus keeps its table of contents. An empty packet is
// left alone without an error.
std::string setOggPacketByte(const std::string& path, int page, int packet, std::uint8_t value)
{
    return onOggPacket(path, page, packet,
                       [value](Bytes& bytes, std::size_t at, std::size_t length) {
                           if (length > 0)
                               bytes[at] = value;
                       });
}

// The frame after the range must exist, as its start is where the cut ends, so the last frame
// can't be removed: of 10 frames, 7 and 8 can go, but not 7 to 9. The remaining frames keep their
// numbers, leaving a gap.
std::string removeFlacFrames(const std::string& path, int first, int count)
{
    Bytes bytes = readAll(path);
    const std::vector<std::size_t> frames = flacFrames(bytes);
    if (first < 0 || count <= 0 || std::size_t(first + count) >= frames.size())
        return "the file has fewer FLAC frames";
    bytes.erase(bytes.begin() + std::ptrdiff_t(frames[std::size_t(first)]),
                bytes.begin() + std::ptrdiff_t(frames[std::size_t(first + count)]));
    return writeAll(path, bytes);
}

// The same bounds as in removeFlacFrames. The copies carry the numbers and CRCs of the originals,
// so each frame is intact while the numbering steps back.
std::string repeatFlacFrames(const std::string& path, int first, int count)
{
    Bytes bytes = readAll(path);
    const std::vector<std::size_t> frames = flacFrames(bytes);
    if (first < 0 || count <= 0 || std::size_t(first + count) >= frames.size())
        return "the file has fewer FLAC frames";
    const std::size_t from = frames[std::size_t(first)], to = frames[std::size_t(first + count)];
    const Bytes copy(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
    bytes.insert(bytes.begin() + std::ptrdiff_t(to), copy.begin(), copy.end());
    return writeAll(path, bytes);
}

// The last frame is refused, as its end is read from the start of the next one.
std::string renumberFlacFrame(const std::string& path, int index, std::uint32_t number)
{
    Bytes bytes = readAll(path);
    const std::vector<std::size_t> frames = flacFrames(bytes);
    if (index < 0 || std::size_t(index) + 1 >= frames.size())
        return "the file has fewer FLAC frames";
    const std::size_t at = frames[std::size_t(index)], end = frames[std::size_t(index) + 1];
    if (bytes[at + 1] & 1)
        return "a frame of a variable block size, numbered by its first sample";
    if (number >= 0x80000000u)
        return "a frame number past 31 bits";
    // The number coded as UTF-8 codes a character, in up to six bytes.
    Bytes coded;
    if (number < 0x80) {
        coded.push_back(std::uint8_t(number));
    } else {
        // `tail` counts the bytes after the first; with it the code holds 6 + 5 * tail bits, 31 at
        // most. For 1000, one is enough (below 2048): the first byte is 0xC0 | 15 = 0xCF, the
        // second 0x80 | 40 = 0xA8.
        int tail = 1;
        while (tail < 5 && number >= (1u << (6 + 5 * tail)))
            ++tail;
        coded.push_back(std::uint8_t((0xFF00u >> (tail + 1)) | (number >> (6 * tail))));
        for (int i = tail - 1; i >= 0; --i)
            coded.push_back(std::uint8_t(0x80 | ((number >> (6 * i)) & 0x3F)));
    }
    std::size_t old = 1;
    while (old < 7 && (bytes[at + 4] & (0x80 >> old)))
        ++old;
    // Edited as a copy of its own, because the new number may take more or fewer bytes than the
    // old and so change the frame's length.
    Bytes frame(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end));
    frame.erase(frame.begin() + 4, frame.begin() + 4 + std::ptrdiff_t(old));
    frame.insert(frame.begin() + 4, coded.begin(), coded.end());
    // The header ends with its CRC-8, after the block size and the rate it
    // may state in bytes of their own.
    const int blockSizeCode = frame[2] >> 4, rateCode = frame[2] & 15;
    std::size_t header = 4 + coded.size();
    header += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
    header += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    frame[header] = flacHeaderCRC(frame.data(), header);
    // Comes after the CRC-8 is in place, since the frame's CRC covers the header's too.
    const std::uint16_t crc = flacFrameCRC(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = std::uint8_t(crc >> 8);
    frame[frame.size() - 1] = std::uint8_t(crc);
    bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end));
    bytes.insert(bytes.begin() + std::ptrdiff_t(at), frame.begin(), frame.end());
    return writeAll(path, bytes);
}

// Only codes 1 to 11 are exchanged, which take no further bytes in the header, so the frame keeps
// its length and is edited in place. The file's metadata and the other frames go on stating the
// old rate.
std::string restateFlacFrameRate(const std::string& path, int index, int code)
{
    Bytes bytes = readAll(path);
    const std::vector<std::size_t> frames = flacFrames(bytes);
    if (index < 0 || std::size_t(index) + 1 >= frames.size())
        return "the file has fewer FLAC frames";
    const std::size_t at = frames[std::size_t(index)], end = frames[std::size_t(index) + 1];
    const int blockSizeCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 15;
    if (rateCode > 11 || code < 1 || code > 11)
        return "a rate stated in bytes of its own";
    bytes[at + 2] = std::uint8_t((blockSizeCode << 4) | code);
    // The header ends with its CRC-8, after the frame number and the block
    // size it may state in bytes of its own.
    std::size_t number = 1;
    while (number < 7 && (bytes[at + 4] & (0x80 >> number)))
        ++number;
    std::size_t header = 4 + number;
    header += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
    bytes[at + header] = flacHeaderCRC(&bytes[at], header);
    const std::uint16_t crc = flacFrameCRC(&bytes[at], end - at - 2);
    bytes[end - 2] = std::uint8_t(crc >> 8);
    bytes[end - 1] = std::uint8_t(crc);
    return writeAll(path, bytes);
}

// Overwrites whole frames, headers included, with zeros, so the bytes around them keep their
// places. A later call whose walk meets the cleared stretch fails there, as no sync word is left.
std::string eraseAdtsFrames(const std::string& path, std::size_t first, std::size_t count)
{
    Bytes bytes = readAll(path);
    std::size_t erased = 0;
    for (std::size_t at = 0, index = 0; at + 7 <= bytes.size() && erased < count; ++index) {
        // The mask checks the sync word and the two layer bits, and lets the MPEG version and the
        // flag for a missing CRC vary.
        if (bytes[at] != 0xFF || (bytes[at + 1] & 0xF6) != 0xF0)
            return "no ADTS frame at " + std::to_string(at);
        // The 13-bit length is spread over three bytes and counts the header: low bits 0, then
        // 0x2E and 0xE0, give 46 * 8 + 7 = 375.
        const std::size_t length =
            ((std::size_t(bytes[at + 3]) & 3) << 11) | (std::size_t(bytes[at + 4]) << 3) | (bytes[at + 5] >> 5);
        // Such a length can't even hold the header, and a length of 0 would keep the walk in place
        // forever.
        if (length < 7)
            return "an empty ADTS frame";
        // A last frame cut short by the end of the file is cleared as far as it goes.
        const std::size_t end = std::min(at + length, bytes.size());
        if (index >= first) {
            std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end), 0);
            ++erased;
        }
        at = end;
    }
    if (erased != count)
        return "the file has fewer ADTS frames";
    return writeAll(path, bytes);
}

std::string breakMp3FrameHeader(const std::string& path, std::size_t index)
{
    Bytes bytes = readAll(path);
    std::size_t at = 0;
    // An ID3v2 tag first: ten bytes of header, then a size in 7-bit bytes.
    if (bytes.size() > 10 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 3) == "ID3")
        at = 10 + ((std::size_t(bytes[6]) << 21) | (std::size_t(bytes[7]) << 14) | (std::size_t(bytes[8]) << 7) |
                   bytes[9]);
    // MPEG-1 Layer III: kbit/s by index, Hz by index.
    constexpr int kRates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    constexpr int kHz[4] = {44100, 48000, 32000, 0};
    for (std::size_t frame = 0; at + 4 <= bytes.size(); ++frame) {
        if (bytes[at] != 0xFF || (bytes[at + 1] & 0xFE) != 0xFA)
            return "no MPEG-1 Layer III frame at " + std::to_string(at);
        const int rate = kRates[bytes[at + 2] >> 4], hz = kHz[(bytes[at + 2] >> 2) & 3];
        if (rate == 0 || hz == 0)
            return "a frame of a rate this helper doesn't read";
        if (frame == index) {
            // Sets the bitrate index to 15, which has no rate. This walk then stops at the frame
            // as well, so to break several frames, take the later ones first.
            bytes[at + 2] = std::uint8_t(bytes[at + 2] | 0xF0);
            return writeAll(path, bytes);
        }
        // At 128 kbit/s and 44100 Hz a frame is 144 * 128000 / 44100 = 417 bytes, rounded down, or
        // 418 with the padding bit.
        at += std::size_t(144 * rate * 1000 / hz + ((bytes[at + 2] >> 1) & 1));
    }
    return "the file has fewer MP3 frames";
}

// Here libavformat finds the packets, counted within the best audio stream alone; the bytes are
// then cleared in the file itself, at the positions it reported.
std::string zeroSoundPackets(const std::string& path, int first, int count)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return "can't open " + path;
    std::vector<std::pair<std::int64_t, int>> spans;
    // Noted now because `format` is closed before the spans are used.
    const bool adts = std::string_view(format->iformat->name) == "aac";
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return "can't read " + path;
    }
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    // Without an audio stream the loop doesn't run, and the count check below reports the lack.
    for (int index = 0; stream >= 0 && av_read_frame(format, packet) >= 0;) {
        if (packet->stream_index == stream) {
            if (index >= first && index < first + count)
                spans.emplace_back(packet->pos, packet->size);
            ++index;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (int(spans.size()) != count)
        return "the file has fewer sound packets";
    Bytes bytes = readAll(path);
    for (auto [pos, size] : spans) {
        // libavformat gives -1 for a position it doesn't know. Returning here leaves the file
        // untouched, as it is written only after all spans are cleared.
        if (pos < 0 || std::size_t(pos) + std::size_t(size) > bytes.size())
            return "a packet without a place in the file";
        std::size_t from = std::size_t(pos), to = from + std::size_t(size);
        // An ADTS packet is the frame: its header stays, for the frame to be
        // found.
        if (adts) {
            const std::size_t at = from;
            // The header is 7 bytes when the flag says no CRC follows, else 9. The end comes from
            // the header's own frame length, which is why the fill below is capped at the file's
            // size.
            from = at + ((bytes[at + 1] & 1) ? 7 : 9);
            to = at + (((std::size_t(bytes[at + 3]) & 3) << 11) | (std::size_t(bytes[at + 4]) << 3) |
                       (bytes[at + 5] >> 5));
        }
        std::fill(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(std::min(to, bytes.size())), 0);
    }
    return writeAll(path, bytes);
}

// CRC-8 with polynomial 0x07, starting from 0, highest bit first. The single byte 0x01 shifts up
// to 0x80 in seven steps, and the eighth turns it into 0x07.
std::uint8_t flacHeaderCRC(const unsigned char* bytes, std::size_t count)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = std::uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The same scheme in 16 bits with polynomial 0x8005: each byte enters at the top, so the single
// byte 0x01 gives 0x8005.
std::uint16_t flacFrameCRC(const unsigned char* bytes, std::size_t count)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= std::uint16_t(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = std::uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// The page must lie wholly within `bytes`. Its checksum is defined with its own field as zero, so
// the field is cleared first; sealing twice gives the same result.
void sealOggPage(std::vector<unsigned char>& bytes, std::size_t at, std::size_t size)
{
    std::fill(bytes.begin() + std::ptrdiff_t(at + 22), bytes.begin() + std::ptrdiff_t(at + 26), 0);
    std::uint32_t crc = 0;
    for (std::size_t i = at; i < at + size; ++i) {
        crc ^= std::uint32_t(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // Stored lowest byte first, unlike FLAC's CRC-16: 0x11223344 is written as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        bytes[at + 22 + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
}

} // namespace ravelmoss::av::fixtures
