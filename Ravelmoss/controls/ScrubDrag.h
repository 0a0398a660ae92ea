#pragma once

#include <functional>
#include <limits>
#include <optional>

namespace ravelmoss {

// The range and granularity of a scrubbable number.
struct ScrubLimits {
    double minValue = std::numeric_limits<double>::lowest();
    double maxValue = std::numeric_limits<double>::max();
    // Value change per point of vertical mouse travel.
    double step = 1;
    // The quantum values are rounded to; must be greater than zero.
    double precision = 1;
    bool operator==(const ScrubLimits&) const = default;

    // The value after dragging dy points upwards from startValue: the total
    // distance times the step (ten times with Shift), rounded to the
    // precision with halves away from zero, then clamped (a minimum above the
    // maximum gives the maximum). Throws std::logic_error for a precision
    // that is not positive.
    double draggedValue(double startValue, double dy, bool shift) const;
    // A typed value clamped to the range, so that an enormous entry lands on
    // the limit rather than wrapping wherever it is converted; absent for NaN.
    std::optional<double> typedValue(double value) const;
};

// One press, drag and release on a scrubbable control. Values always come
// from the start value and the total distance from the press, so Shift
// pressed mid-drag rescales the whole way travelled.
class ScrubDrag {
public:
    // Vertical travel, in points, at or under which a press is a click.
    static constexpr double threshold = 2;

    explicit ScrubDrag(double startValue) : startValue_(startValue) {}

    struct Step {
        bool began = false;          // the drag passed the threshold on this move
        std::optional<double> value; // the control's new value, when it changed
        bool operator==(const Step&) const = default;
    };
    // A mouse move dy points above the press; currentValue is what the
    // control holds now. A value that reads as the start value does
    // (readsAsStart tells, by the control's text) is the start value itself:
    // a drag brought back to where it began gives back exactly what the
    // control held, not the nearest multiple of the precision.
    Step move(const ScrubLimits& limits, double dy, bool shift, double currentValue,
              const std::function<bool(double)>& readsAsStart = {});

    bool isDragging() const { return dragging_; }
    double startValue() const { return startValue_; }

private:
    double startValue_;
    bool dragging_ = false;
};

} // namespace ravelmoss
