#pragma once

// Stand-ins for the detectors that tests script: each answers its calls in
// order from a list, the last answer repeating, and remembers the extent of
// every picture it was shown. Safe to call from several threads.

#include "platform/vision/Fingertip.h"
#include "platform/vision/ObjectDetector.h"
#include "platform/vision/PersonMask.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
        return answer(frame, std::nullopt);
    }

    std::optional<image::PixelBuffer> personSegmentation(const image::Image& frame, Quality quality) const override
    {
        return answer(frame, quality);
    }

    std::vector<Rect> shown() const
    {
        std::lock_guard guard(lock_);
        return shown_;
    }

    // What each call asked for, in order: none for subjectMask, else the
    // quality of the person segmentation.
    std::vector<std::optional<Quality>> asked() const
    {
        std::lock_guard guard(lock_);
        return asked_;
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
    std::optional<image::PixelBuffer> answer(const image::Image& frame, std::optional<Quality> quality) const
    {
        std::lock_guard guard(lock_);
        const std::size_t call = shown_.size();
        shown_.push_back(frame.extent().rect());
        asked_.push_back(quality);
        if (answers_.empty())
            return std::nullopt;
        return answers_[std::min(call, answers_.size() - 1)];
    }

    std::vector<std::optional<image::PixelBuffer>> answers_;
    mutable std::mutex lock_;
    mutable std::vector<Rect> shown_;
    mutable std::vector<std::optional<Quality>> asked_;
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

// Answers every call with the same script; counts the calls of each request.
class ScriptedObjectDetector final : public ObjectDetector {
public:
    struct Script {
        std::optional<InstanceMask> foreground;
        std::optional<InstanceMask> people;
        std::vector<Rect> upperBodies; // fractions of the picture
        std::vector<Rect> wholeBodies;
        std::vector<BodyPose> poses;
        std::vector<ImageLabel> labels;
    };
    struct Calls {
        int foreground = 0, people = 0, rectangles = 0, poses = 0, labels = 0;
        std::vector<Rect> regions; // classified regions, in order
    };

    explicit ScriptedObjectDetector(Script script = {}) : script_(std::move(script)) {}

    std::optional<InstanceMask> foregroundInstances(const image::PixelBuffer&) const override
    {
        std::lock_guard guard(lock_);
        ++calls_.foreground;
        return script_.foreground;
    }
    std::optional<InstanceMask> personInstances(const image::PixelBuffer&) const override
    {
        std::lock_guard guard(lock_);
        ++calls_.people;
        return script_.people;
    }
    std::vector<Rect> humanRectangles(const image::PixelBuffer&, bool upperBodyOnly) const override
    {
        std::lock_guard guard(lock_);
        ++calls_.rectangles;
        return upperBodyOnly ? script_.upperBodies : script_.wholeBodies;
    }
    std::vector<BodyPose> bodyPoses(const image::PixelBuffer&) const override
    {
        std::lock_guard guard(lock_);
        ++calls_.poses;
        return script_.poses;
    }
    std::vector<ImageLabel> classify(const image::PixelBuffer&, const Rect& region) const override
    {
        std::lock_guard guard(lock_);
        ++calls_.labels;
        calls_.regions.push_back(region);
        return script_.labels;
    }

    Calls calls() const
    {
        std::lock_guard guard(lock_);
        return calls_;
    }

    // Labels drawn as rectangles [x0, x1) × [y0, y1) in rows from the top,
    // later ones over earlier ones, on a width × height background of 0.
    struct Box {
        int label, x0, y0, x1, y1;
    };
    static InstanceMask instances(int width, int height, const std::vector<Box>& boxes)
    {
        InstanceMask mask;
        mask.labels = image::PixelBuffer::allocate(width, height, image::PixelFormat::grey8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask.labels.row(0, y)[x] = 0;
        for (const Box& b : boxes) {
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                    mask.labels.row(0, y)[x] = std::uint8_t(b.label);
            if (std::find(mask.instances.begin(), mask.instances.end(), b.label) == mask.instances.end())
                mask.instances.push_back(b.label);
        }
        std::sort(mask.instances.begin(), mask.instances.end());
        return mask;
    }

private:
    Script script_;
    mutable std::mutex lock_;
    mutable Calls calls_;
};

} // namespace ravelmoss::vision::testing
