#pragma once

// Stand-ins for the detectors that tests script: each answers its calls in
// order from a list, the last answer repeating, and remembers the extent of
// every picture it was shown. Safe to call from several threads.

#include "platform/vision/Fingertip.h"
#include "platform/vision/PersonMask.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace ravelmoss::vision::testing {

class ScriptedPersonMask final : public PersonMask {
public:
    // No answers: every call answers none.
    explicit ScriptedPersonMask(std::vector<std::optional<image::PixelBuffer>> answers = {})
        : answers_(std::move(answers))
    {
    }

    std::optional<image::PixelBuffer> subjectMask(const image::Image& frame) const override
    {
        std::lock_guard guard(lock_);
        const std::size_t call = shown_.size();
        shown_.push_back(frame.extent().rect());
        if (answers_.empty())
            return std::nullopt;
        return answers_[std::min(call, answers_.size() - 1)];
    }

    std::vector<Rect> shown() const
    {
        std::lock_guard guard(lock_);
        return shown_;
    }

    // A flat mask of one value, for scripts.
    static image::PixelBuffer flat(int width, int height, std::uint8_t value)
    {
        auto mask = image::PixelBuffer::allocate(width, height, image::PixelFormat::grey8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask.row(0, y)[x] = value;
        return mask;
    }

private:
    std::vector<std::optional<image::PixelBuffer>> answers_;
    mutable std::mutex lock_;
    mutable std::vector<Rect> shown_;
};

class ScriptedFingertip final : public Fingertip {
public:
    explicit ScriptedFingertip(std::vector<std::vector<Hand>> answers = {}) : answers_(std::move(answers)) {}

    std::vector<Hand> scanHands(const image::Image& picture) const override
    {
        std::lock_guard guard(lock_);
        const std::size_t call = shown_.size();
        shown_.push_back(picture.extent().rect());
        if (answers_.empty())
            return {};
        return answers_[std::min(call, answers_.size() - 1)];
    }

    std::vector<Rect> shown() const
    {
        std::lock_guard guard(lock_);
        return shown_;
    }

private:
    std::vector<std::vector<Hand>> answers_;
    mutable std::mutex lock_;
    mutable std::vector<Rect> shown_;
};

} // namespace ravelmoss::vision::testing
