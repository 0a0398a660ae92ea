/*
 * Computes three checksums, each taking the highest bit first and starting at 0. The 32-bit one
 * goes a byte at a time through a table, the two smaller ones bit by bit.
 */
#include "Checksums.h"

#include <array>

namespace ravelmoss::mediafuzz {

std::uint32_t oggCrc(const std::uint8_t* data, std::size_t size)
{
    // Built once, on the first call. Entry i is byte i in the top position after eight steps;
    // entry 1 reaches the top bit on the last step and becomes 0x04C11DB7.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

std::uint8_t flacCrc8(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The shift is done in int, so the cast back drops the bit pushed out at the top.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? std::uint8_t((crc << 1) ^ 0x07) : std::uint8_t(crc << 1);
    }
    return crc;
}

std::uint16_t flacCrc16(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= std::uint16_t(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x8005) : std::uint16_t(crc << 1);
    }
    return crc;
}

} // namespace ravelmoss::mediafuzz
