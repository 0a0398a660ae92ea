#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace ravelmoss {

// The raw values of an enumeration: the text the project file stores and the
// catalogues are carried by. An enumeration gets them by specialising
// RawValues with one table, in case order:
//
//     template <> struct RawValues<FitMode> {
//         static constexpr std::array cases{
//             std::pair{FitMode::fit, std::string_view("fit")},
//             std::pair{FitMode::fill, std::string_view("fill")},
//         };
//     };
//
// and then rawValue(), enumFromRawValue<E>() and allCases<E>() work for it,
// and the JSON layer reads and writes it as that string (case-sensitive).
template <typename E>
struct RawValues;

template <typename E>
concept HasRawValues = requires { RawValues<E>::cases; };

template <HasRawValues E>
constexpr std::string_view rawValue(E value)
{
    for (const auto& [c, text] : RawValues<E>::cases)
        if (c == value)
            return text;
    return {};
}

// The case whose raw value is exactly `text`, or absent.
template <HasRawValues E>
constexpr std::optional<E> enumFromRawValue(std::string_view text)
{
    for (const auto& [c, raw] : RawValues<E>::cases)
        if (raw == text)
            return c;
    return std::nullopt;
}

// Every case, in declaration order.
template <HasRawValues E>
constexpr auto allCases()
{
    constexpr std::size_t count = std::size(RawValues<E>::cases);
    std::array<E, count> cases{};
    for (std::size_t i = 0; i < count; ++i)
        cases[i] = RawValues<E>::cases[i].first;
    return cases;
}

} // namespace ravelmoss
