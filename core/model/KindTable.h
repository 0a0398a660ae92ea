#pragma once

#include "core/model/NaturalOrder.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// What the catalogue kinds (effects, transitions, text effects and their
// categories) share: cases numbered densely from 0 to Kind::count - 1, each
// with a raw value, and lists of them built once.
namespace ravelmoss::kindtable {

template <typename Kind>
std::vector<Kind> everyCase()
{
    std::vector<Kind> kinds;
    kinds.reserve(Kind::count);
    for (std::size_t i = 0; i < Kind::count; ++i)
        kinds.push_back(static_cast<typename Kind::Value>(i));
    return kinds;
}

// Exact match of a raw value (case-sensitive, whole text).
template <typename Kind>
std::optional<Kind> caseWithRawValue(std::string_view text)
{
    for (Kind kind : Kind::allCases()) {
        if (kind.rawValue() == text)
            return kind;
    }
    return std::nullopt;
}

template <typename Kind, typename Less>
std::vector<Kind> sortedCases(Less less)
{
    std::vector<Kind> kinds(Kind::allCases().begin(), Kind::allCases().end());
    std::stable_sort(kinds.begin(), kinds.end(), less);
    return kinds;
}

// By display name in natural, case-insensitive order.
template <typename Kind>
std::vector<Kind> casesByDisplayName()
{
    return sortedCases<Kind>([](Kind a, Kind b) { return naturalLess(a.displayName(), b.displayName()); });
}

// The case list and raw-value lookup of a kind that derives from
// Cases<Kind> (it needs `count`, `Value` and `rawValue()`).
template <typename Kind>
struct Cases {
    // Every case in order, built once on first use (a function-local static:
    // threads that arrive meanwhile wait, afterwards it is only read).
    static std::span<const Kind> allCases()
    {
        static const std::vector<Kind> all = everyCase<Kind>();
        return all;
    }

    // Exact match of a raw value (case-sensitive, whole text); absent otherwise.
    static std::optional<Kind> fromRawValue(std::string_view text) { return caseWithRawValue<Kind>(text); }
};

// Hashes a kind by its raw value, for std::hash.
template <typename Kind>
struct RawValueHash {
    std::size_t operator()(Kind kind) const { return std::hash<std::string_view>()(kind.rawValue()); }
};

} // namespace ravelmoss::kindtable
