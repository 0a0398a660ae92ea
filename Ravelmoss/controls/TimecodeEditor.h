#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss {

// What the time display shows and how typing edits it, without a window.
//
// The time is shown in groups of digits (segments), most significant first:
// minutes, seconds, frames, with hours in front from one hour on. While
// editing, one segment is selected; digits shift into it from the right,
// arrows step it, and a commit adds the segments up into a frame count. No
// segment is limited when typed: 75 seconds simply count as 75.
class TimecodeEditor {
public:
    // Frames per second of the shown project; applies from the next rebuild
    // of the segments. Rates below 1 count as 1.
    void setFps(std::int64_t fps) { fps_ = fps; }
    std::int64_t fps() const { return fps_; }

    std::int64_t currentFrame() const { return currentFrame_; }
    // Shows the frame, editing or not, unless the user has changed a segment
    // since editing began: typed digits stay. The selection stays on its
    // group of digits (the seconds stay the seconds as hours come or go).
    void setCurrentFrame(std::int64_t frame);

    const std::vector<std::int64_t>& segments() const { return segments_; }
    std::optional<int> selected() const { return selected_; }
    int typedDigits() const { return typedDigits_; }
    bool isEditing() const { return selected_.has_value(); }
    // Whether a segment was typed into, stepped or cleared since editing
    // began: the segments then show the user's time, not the current frame.
    bool hasTyping() const { return typed_; }

    // Digits of a segment: 2, and for the frames as many as fps − 1 needs.
    int segmentWidth(int index) const;
    // The largest value the arrows reach: fps − 1 for frames, 59 for
    // seconds and minutes, 99 for hours.
    std::int64_t segmentMaximum(int index) const;
    // Every segment zero-padded to its width, joined by ":". Hours too get
    // two digits (01:00:00:00).
    std::string displayString() const;
    // Where segment i starts and ends in displayString(), in characters.
    std::pair<int, int> segmentCharacters(int index) const;

    // Focus arrives: show the current frame and select the seconds.
    void beginEditing();
    // Focus leaves: uncommitted digits are dropped.
    void endEditing();
    // A click: the segment, clamped to those there are.
    void select(int index);
    void typeDigit(int digit);
    void selectNext();
    void selectPrevious();
    void step(int delta);
    void clearSegment();
    // The frame the segments name, ((h × 60 + m) × 60 + s) × fps + f,
    // stopping at the ends of the 64-bit range rather than wrapping.
    std::int64_t committedFrame() const;

    static std::vector<std::int64_t> segmentsOf(std::int64_t frame, std::int64_t fps);
    // The segment whose centre lies nearest to x; the earlier one on a tie.
    static int nearestSegment(const std::vector<double>& centres, double x);

private:
    std::int64_t effectiveFps() const { return fps_ < 1 ? 1 : fps_; }
    void rebuild();

    std::int64_t fps_ = 30;
    std::int64_t currentFrame_ = 0;
    std::vector<std::int64_t> segments_{0, 0, 0};
    std::optional<int> selected_;
    int typedDigits_ = 0;
    bool typed_ = false;
};

} // namespace ravelmoss
