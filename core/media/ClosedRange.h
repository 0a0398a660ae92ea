#pragma once

namespace ravelmoss {

// A closed range of seconds, lower ≤ upper for a range made by this system.
struct ClosedRange {
    double lower = 0;
    double upper = 0;

    // lower ≤ value ≤ upper; false for NaN.
    bool contains(double value) const { return lower <= value && value <= upper; }
    bool contains(const ClosedRange& other) const { return contains(other.lower) && contains(other.upper); }
    // Both bounds finite and in order.
    bool isWellFormed() const;

    bool operator==(const ClosedRange&) const = default;
};

} // namespace ravelmoss
