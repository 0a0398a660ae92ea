#pragma once

// Damage done to sound files the way a bad disk, a lost network packet or a
// careless tool does it, for the tests of what is heard after it. Each
// function rewrites the file in place and returns an empty string on
// success, else what failed. Where a container checks its bytes (Ogg pages,
// FLAC frame headers), the damage says whether the checksum is made good
// again: a page whose checksum fails is dropped by the reader, one made good
// is read as it now stands.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravelmoss::av::fixtures {

// The checksums containers carry, so that damage can be made good again.
// CRC-8 (x^8 + x^2 + x + 1) over a FLAC frame header, and CRC-16
// (x^16 + x^15 + x^2 + 1) over a whole frame but its last two bytes, which
// hold it; neither reflected, both from 0.
std::uint8_t flacHeaderCRC(const unsigned char* bytes, std::size_t count);
std::uint16_t flacFrameCRC(const unsigned char* bytes, std::size_t count);
// Writes the CRC-32 (0x04C11DB7, unreflected, from 0) of the Ogg page of
// `size` bytes at `at` into its checksum field, computed with that field zeroed.
void sealOggPage(std::vector<unsigned char>& bytes, std::size_t at, std::size_t size);

// The index of the first page of an Ogg file whose granule position reaches
// `granule`, or -1.
int oggPageReaching(const std::string& path, std::int64_t granule);
// Changes one byte in the middle of page `page`'s data, its checksum left as
// it was: the page no longer reads.
std::string changeOggPageByte(const std::string& path, int page);
// Zeroes every byte of page `page`'s data, its checksum made good again.
std::string zeroOggPage(const std::string& path, int page);
// Sets page `page`'s granule position, its checksum made good again.
std::string restateOggGranule(const std::string& path, int page, std::int64_t granule);
// Zeroes the data of packet `packet` (counted from 0 among those that start
// and end on the page) of page `page`, its checksum made good again.
std::string zeroOggPacket(const std::string& path, int page, int packet);
// Sets the first byte of that packet to `value`, its checksum made good.
std::string setOggPacketByte(const std::string& path, int page, int packet, std::uint8_t value);
// Changes the stream serial number of page `page`, its checksum made good:
// the page reads as one of a stream that isn't there.
std::string changeOggSerial(const std::string& path, int page);
// Writes `count` pages from page `page` twice, whole: the copies follow the
// last of them, as a copy that started again a few pages back leaves them.
std::string repeatOggPage(const std::string& path, int page, int count = 1);
// Gives page `page` another serial, after copies of the file's header pages
// (those that state the granule position 0) in that serial, checksums made
// good: a stream that begins in the middle of the first, whose own pages go
// on after it.
std::string beginOggStreamAt(const std::string& path, int page);
// Marks page `page` as the first of its stream (its header type's "first
// page" flag set), its checksum made good, as a flipped bit leaves it.
std::string markOggPageFirst(const std::string& path, int page);
// Makes the first Opus packet that starts and ends on page `page`, and whose
// frame data splits in two equal halves, claim to hold two frames of that
// data instead of one (code 1 in its table of contents): twice the samples
// it held. The checksum is made good again.
std::string doubleOpusPacket(const std::string& path, int page);
// Makes the first Opus packet that starts and ends on page `page` claim
// `frames` frames of its size (code 3 in its table of contents, the count
// in the byte after it), as a changed first byte can: FFmpeg takes its
// length from the claim, more than any packet holds. The checksum is made
// good again.
std::string claimOpusFrames(const std::string& path, int page, int frames);

// Removes `count` frames of a FLAC file from frame `first` (counted from 0).
std::string removeFlacFrames(const std::string& path, int first, int count);
// Writes `count` frames from frame `first` twice: the copies follow the last
// of them.
std::string repeatFlacFrames(const std::string& path, int first, int count);
// Gives frame `index` of a FLAC file of a fixed block size the frame number
// `number`, both its checksums made good: its header states another time.
std::string renumberFlacFrame(const std::string& path, int index, std::uint32_t number);
// Gives frame `index` of a FLAC file the sample rate code `code` (1 to 11
// state a rate: 4 is 8 kHz, 8 is 32 kHz, 11 is 96 kHz), both its checksums
// made good: its header states another rate than its stream's.
std::string restateFlacFrameRate(const std::string& path, int index, int code);

// Zeroes `count` whole frames of a raw ADTS file from frame `first`, their
// headers included: a reader finds no frame there and skips the bytes.
std::string eraseAdtsFrames(const std::string& path, std::size_t first, std::size_t count);

// Sets the bit rate index of MP3 frame `index` (counted from 0, the encoder's
// information frame included) to 15, which no frame may state.
std::string breakMp3FrameHeader(const std::string& path, std::size_t index);

// Zeroes the data of `count` packets of a file's first sound track from
// packet `first`, where its container places them (the MP4 sample table, a
// Matroska block, an ADTS frame's payload after its header).
std::string zeroSoundPackets(const std::string& path, int first, int count);

} // namespace ravelmoss::av::fixtures
