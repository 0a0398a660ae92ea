#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// Helpers for the tests of the catalogue kinds' library order.
namespace ravelmoss::fixtures {

// The display names of a kind's cases, in library order.
template <typename Kind>
std::vector<std::string> displayNamesByName()
{
    std::vector<std::string> names;
    for (Kind kind : Kind::byName())
        names.emplace_back(kind.displayName());
    return names;
}

// Where `name` stands in `names`; a missing name fails the test.
inline std::ptrdiff_t positionOf(const std::vector<std::string>& names, const std::string& name)
{
    auto found = std::find(names.begin(), names.end(), name);
    EXPECT_NE(found, names.end()) << name;
    return found - names.begin();
}

} // namespace ravelmoss::fixtures
