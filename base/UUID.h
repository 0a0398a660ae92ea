#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ravelmoss {

// A 128-bit identifier. Its text form is 36 characters: groups of 8, 4, 4, 4
// and 12 hexadecimal digits joined by hyphens, written in upper case; parsing
// accepts either case and nothing else (no braces, no missing hyphens, no
// surrounding white space).
class UUID {
public:
    // The all-zero identifier. Use random() for a fresh one.
    constexpr UUID() = default;
    constexpr explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A random (version 4) identifier. Safe to call from any thread.
    static UUID random();

    static std::optional<UUID> parse(std::string_view text);

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::UUID> {
    std::size_t operator()(const ravelmoss::UUID& id) const noexcept;
};
