/*
 * Computes a scrubbed value from the press's start value and total travel, so rounding never
 * builds up over moves. Once past the threshold a drag stays one, even back at its start.
 */
#include "Ravelmoss/controls/ScrubDrag.h"

#include <cmath>
#include <stdexcept>

namespace ravelmoss {

double ScrubLimits::draggedValue(double startValue, double dy, bool shift) const
{
    // Negated so that a NaN precision throws too.
    if (!(precision > 0))
        throw std::logic_error("a scrubbable control needs a positive precision");
    const double factor = shift ? 10 : 1;
    // From 1 with step 0.1 and precision 0.5, 3 points up give 1.3, rounded to 1.5.
    double value = precision * std::round((startValue + dy * step * factor) / precision);
    value = std::max(value, minValue);
    value = std::min(value, maxValue);
    return value + 0.0; // no "-0" in the field
}

std::optional<double> ScrubLimits::typedValue(double value) const
{
    if (std::isnan(value))
        return std::nullopt;
    return std::min(std::max(value, minValue), maxValue);
}

ScrubDrag::Step ScrubDrag::move(const ScrubLimits& limits, double dy, bool shift, double currentValue,
                                const std::function<bool(double)>& readsAsStart)
{
    Step step;
    if (!dragging_) {
        if (std::abs(dy) <= threshold)
            return step;
        dragging_ = true;
        step.began = true;
    }
    double value = limits.draggedValue(startValue_, dy, shift);
    if (readsAsStart && readsAsStart(value))
        value = startValue_;
    // Absent when nothing changed, as when the drag pushes on against a limit.
    if (value != currentValue)
        step.value = value;
    return step;
}

} // namespace ravelmoss
