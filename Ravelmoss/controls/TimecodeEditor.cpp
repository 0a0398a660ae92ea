/*
 * Edits a frame number as a row of colon-separated numbers, the last counting frames. The current
 * frame is split into segments, keys change the selected segment in place, and committedFrame
 * folds the segments back into a frame. Once something is typed, typed_ keeps new current frames
 * from overwriting the segments until editing begins again or ends. Read committedFrame before
 * endEditing, which drops the typed segments and rebuilds them from the current frame.
 */
#include "Ravelmoss/controls/TimecodeEditor.h"

#include "core/model/Timecode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravelmoss {

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// a × b + c for non-negative operands, stopping at the top of the range.
std::int64_t saturatingMultiplyAdd(std::int64_t a, std::int64_t b, std::int64_t c)
{
    std::int64_t product = 0, sum = 0;
    // With no negative operands, overflow can only be upwards, so the maximum is the nearest
    // result.
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
        return int64Max;
    return sum;
}

// Gives 1 for an exponent of 0; 18 is the largest exponent whose result fits.
std::int64_t powerOfTen(int exponent)
{
    std::int64_t p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

} // namespace

std::vector<std::int64_t> TimecodeEditor::segmentsOf(std::int64_t frame, std::int64_t fps)
{
    std::vector<std::int64_t> segments;
    const std::string text = Timecode::string(frame, fps);
    std::int64_t value = 0;
    bool inGroup = false;
    for (char c : text) {
        if (c == ':') {
            // Only a group with at least one digit becomes a segment: "01:00:12" gives 1, 0, 12.
            if (inGroup)
                segments.push_back(value);
            value = 0;
            inGroup = false;
        }
        else {
            value = value * 10 + (c - '0');
            inGroup = true;
        }
    }
    if (inGroup)
        segments.push_back(value);
    return segments;
}

void TimecodeEditor::rebuild()
{
    segments_ = segmentsOf(currentFrame_, fps_);
}

void TimecodeEditor::setCurrentFrame(std::int64_t frame)
{
    currentFrame_ = frame;
    if (typed_)
        return;
    const int before = int(segments_.size());
    rebuild();
    // Keeps the selection at the same distance from the end, so it stays on the same unit when
    // segments appear in front: index 1 of 3 becomes index 2 of 4.
    if (selected_)
        selected_ = std::clamp(*selected_ + int(segments_.size()) - before, 0, int(segments_.size()) - 1);
}

int TimecodeEditor::segmentWidth(int index) const
{
    return index == int(segments_.size()) - 1 ? Timecode::frameDigits(fps_) : 2;
}

std::int64_t TimecodeEditor::segmentMaximum(int index) const
{
    // Units are counted from the end because the number of leading segments varies: frames, then
    // two segments up to 59, then up to 99.
    const int fromEnd = int(segments_.size()) - 1 - index;
    if (fromEnd == 0)
        return effectiveFps() - 1;
    return fromEnd <= 2 ? 59 : 99;
}

std::string TimecodeEditor::displayString() const
{
    std::string text;
    for (int i = 0; i < int(segments_.size()); ++i) {
        if (i > 0)
            text += ':';
        const std::string digits = std::to_string(segments_[i]);
        // Pads 5 to "05" at width 2; the max keeps the zero count from going negative for longer
        // numbers such as 120.
        text += std::string(std::max<int>(0, segmentWidth(i) - int(digits.size())), '0') + digits;
    }
    return text;
}

std::pair<int, int> TimecodeEditor::segmentCharacters(int index) const
{
    // Measured on the text itself: a segment may hold more digits than its
    // width (hours past 99, typed minutes).
    const std::string text = displayString();
    // The range is half-open: in "01:02:03", index 1 gives 3 and 5.
    int start = 0;
    for (int i = 0; i < index; ++i)
        start = int(text.find(':', start)) + 1;
    const std::size_t end = text.find(':', start);
    return {start, end == std::string::npos ? int(text.size()) : int(end)};
}

void TimecodeEditor::beginEditing()
{
    rebuild();
    typed_ = false;
    if (!selected_) {
        // Starts on the segment just before the frames; a selection already made is kept.
        selected_ = segments_.size() >= 2 ? int(segments_.size()) - 2 : 0;
        typedDigits_ = 0;
    }
}

void TimecodeEditor::endEditing()
{
    selected_.reset();
    typedDigits_ = 0;
    typed_ = false;
    rebuild();
}

void TimecodeEditor::select(int index)
{
    selected_ = std::clamp(index, 0, std::max(0, int(segments_.size()) - 1));
    typedDigits_ = 0;
}

void TimecodeEditor::typeDigit(int digit)
{
    if (!selected_)
        return;
    const int i = *selected_;
    const int width = segmentWidth(i);
    // The first digit replaces the old value and later ones shift in: over 45, typing 7 then 5
    // gives 7, then 75. Values above the segment's maximum are let through, as committedFrame
    // carries them.
    segments_[i] = typedDigits_ == 0 ? digit : (segments_[i] * 10) % powerOfTen(width) + digit;
    typed_ = true;
    if (++typedDigits_ >= width)
        selectNext();
}

void TimecodeEditor::selectNext()
{
    if (!selected_)
        return;
    // Stays on the last segment once there; with the digit count reset, the next digit starts that
    // segment over.
    selected_ = std::min(*selected_ + 1, int(segments_.size()) - 1);
    typedDigits_ = 0;
}

void TimecodeEditor::selectPrevious()
{
    if (!selected_)
        return;
    selected_ = std::max(*selected_ - 1, 0);
    typedDigits_ = 0;
}

void TimecodeEditor::step(int delta)
{
    if (!selected_)
        return;
    const int i = *selected_;
    // Stops at the limits without carrying into the neighbour; a typed 75 stepped down by 1 lands
    // on 59.
    segments_[i] = std::clamp<std::int64_t>(segments_[i] + delta, 0, segmentMaximum(i));
    typed_ = true;
    typedDigits_ = 0;
}

void TimecodeEditor::clearSegment()
{
    if (!selected_)
        return;
    segments_[*selected_] = 0;
    typedDigits_ = 0;
    typed_ = true;
}

std::int64_t TimecodeEditor::committedFrame() const
{
    if (segments_.empty())
        return 0;
    std::int64_t total = 0;
    // Each pass turns the total into the next smaller unit. At 25 frames per second, 1:15:10 goes
    // 1, 75, then 75 × 25 + 10 = 1885, and 0:75:10 gives the same frame.
    for (std::size_t i = 0; i + 1 < segments_.size(); ++i)
        total = saturatingMultiplyAdd(total, 60, segments_[i]);
    return saturatingMultiplyAdd(total, effectiveFps(), segments_.back());
}

int TimecodeEditor::nearestSegment(const std::vector<double>& centres, double x)
{
    if (centres.size() < 2)
        return 0;
    int best = 0;
    for (int i = 1; i < int(centres.size()); ++i) {
        // The strict comparison leaves a tie with the earlier segment: x = 20 between centres 10
        // and 30 picks index 0.
        if (std::abs(centres[i] - x) < std::abs(centres[best] - x))
            best = i;
    }
    return best;
}

} // namespace ravelmoss
