#pragma once

// Where a clean source keeps what: its sound's packets (or Ogg pages, or
// FLAC frames) as byte spans with the source times they cover, its picture
// packets, and the structures the mutations rewrite (sample table boxes,
// Ogg page headers, FLAC frame headers).

#include "Formats.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravelmoss::mediafuzz {

using Bytes = std::vector<std::uint8_t>;

// A run of bytes holding sound (or pictures) of [start, end) seconds.
struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
    double start = 0;
    double end = 0;
};

// An MP4/QuickTime box inside a track, or the movie header.
struct Box {
    std::string type;
    std::size_t offset = 0; // of the box header
    std::size_t size = 0;
    std::size_t payload = 0; // past the header (and a full box's version and flags)
    int version = 0;
    int track = -1;
    std::string handler; // "soun", "vide", … of its track
};

struct OggPage {
    std::size_t offset = 0;
    std::size_t headerSize = 0; // 27 bytes and the lacing values
    std::size_t bodySize = 0;
    std::uint64_t granule = 0;
};

struct FlacFrame {
    std::size_t offset = 0;
    std::size_t size = 0;       // to the next frame, its CRC-16 included
    std::size_t headerSize = 0; // to the CRC-8, included
    int blockSize = 0;
};

struct Layout {
    std::vector<Span> sound;
    std::vector<Span> pictures;
    std::vector<Box> boxes;
    std::vector<OggPage> pages;
    std::vector<FlacFrame> frames;
    std::size_t streamInfo = 0; // FLAC: the STREAMINFO block's data
    std::size_t fileSize = 0;
};

// Reads the clean source's structure; an empty string, or what failed.
std::string readLayout(const Format& format, const std::string& path, const Bytes& bytes, Layout& layout);

// A FLAC frame header's fields, and writing one back (its CRC-8 made good).
struct FlacHeader {
    bool variableBlocks = false;
    int blockSizeCode = 0, sampleRateCode = 0, channels = 0, sampleSizeCode = 0;
    std::uint64_t number = 0;
    int explicitBlockSize = 0;  // codes 6 and 7: the block size
    int explicitRate = 0;       // codes 12 to 14: what follows, as written
};
bool parseFlacHeader(const std::uint8_t* data, std::size_t available, FlacHeader& header, std::size_t& size);
Bytes writeFlacHeader(const FlacHeader& header);
int flacBlockSize(const FlacHeader& header);

std::uint32_t readBE32(const Bytes& bytes, std::size_t at);
void writeBE32(Bytes& bytes, std::size_t at, std::uint32_t value);
std::uint64_t readLE64(const Bytes& bytes, std::size_t at);
void writeLE64(Bytes& bytes, std::size_t at, std::uint64_t value);

} // namespace ravelmoss::mediafuzz
