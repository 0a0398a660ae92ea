#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ravelmoss::foundation {

// The SHA-256 digest of some bytes.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits, two per byte, in order.
std::string sha256Hex(std::string_view bytes);

} // namespace ravelmoss::foundation
