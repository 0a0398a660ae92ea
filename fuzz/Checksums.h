#pragma once

// The checksums the sound containers carry, so that a mutant whose page or
// frame was changed on purpose still passes its container's own check and
// reaches the decoder.

#include <cstddef>
#include <cstdint>

namespace ravelmoss::mediafuzz {

// An Ogg page's CRC-32: polynomial 0x04C11DB7, not reflected, starting at 0,
// over the whole page with its checksum field zeroed.
std::uint32_t oggCrc(const std::uint8_t* data, std::size_t size);
// A FLAC frame header's CRC-8 (polynomial 0x07) and a whole frame's CRC-16
// (polynomial 0x8005), neither reflected, both starting at 0.
std::uint8_t flacCrc8(const std::uint8_t* data, std::size_t size);
std::uint16_t flacCrc16(const std::uint8_t* data, std::size_t size);

} // namespace ravelmoss::mediafuzz
