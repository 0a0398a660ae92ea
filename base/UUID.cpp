/*
 * Makes, parses and writes 128-bit identifiers. A random one is drawn from the thread's own
 * generator unless a UUIDReplay is alive on that thread: that one is asked first for an identifier
 * to repeat, and is told of the fresh one when it has none. Parsing and writing use the same byte
 * order, so text that parses comes back from string() unchanged but for upper case.
 */
#include "base/UUID.h"

#include "base/UUIDReplay.h"

#include <cstring>
#include <random>

namespace ravelmoss {

namespace {

// Hyphens sit after the 4th, 6th, 8th and 10th byte of the text form.
constexpr bool hyphenAt(std::size_t position)
{
    return position == 8 || position == 13 || position == 18 || position == 23;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

UUID fresh()
{
    // Each thread keeps its own generator, seeded once from the system's
    // entropy source; identifiers only need to be unique, not secret.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::array<std::uint8_t, 16> bytes;
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    std::memcpy(bytes.data(), &high, 8);
    std::memcpy(bytes.data() + 8, &low, 8);
    // Only the high four bits are replaced: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return UUID(bytes);
}

} // namespace

UUID UUID::random()
{
    UUIDReplay* replay = UUIDReplay::current();
    if (!replay)
        return fresh();
    if (const std::optional<UUID> again = replay->again())
        return *again;
    const UUID id = fresh();
    // Once replaying, drew() ignores this, so the recorded list stays as it was.
    replay->drew(id);
    return id;
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (hyphenAt(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        // i + 1 stays inside the text, since the pairs start at 0, 2, 4, 6, then 9, and so on up
        // to 34. A hyphen inside a pair gives -1 and fails below.
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::string() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0f]);
    }
    return text;
}

bool UUID::isNil() const
{
    for (std::uint8_t b : bytes_)
        if (b != 0)
            return false;
    return true;
}

} // namespace ravelmoss

std::size_t std::hash<ravelmoss::UUID>::operator()(const ravelmoss::UUID& id) const noexcept
{
    std::uint64_t high;
    std::uint64_t low;
    std::memcpy(&high, id.bytes().data(), 8);
    std::memcpy(&low, id.bytes().data() + 8, 8);
    // Multiplying the low half first keeps identifiers whose halves are equal from all hashing to
    // 0, as a plain XOR would make them.
    return static_cast<std::size_t>(high ^ (low * 0x9e3779b97f4a7c15ULL));
}
