#pragma once

// Pictures of a movie at given times, for thumbnails and posters: aspect-fit
// into a maximum size, turned upright on request, found within a tolerance
// (a key frame near the time is much cheaper than the exact frame). They are
// standard range: HDR footage (HLG, PQ) comes as a standard-range movie of it
// shows it (image::StandardRange), never as its codes read as if they were
// standard range.

#include "base/Result.h"
#include "base/Time.h"
#include "platform/av/Asset.h"
#include "platform/image/PixelBuffer.h"

#include <functional>
#include <memory>
#include <vector>

namespace ravelmoss::av {

enum class ImageGeneratorError {
    noVideo,    // the asset has no video track
    unreadable, // the frame could not be decoded
    cancelled,
};

struct GeneratedImage {
    image::PixelBuffer image; // BGRA, 8 bits, tagged sRGB, standard range
    Time actualTime;          // start of the frame shown
};

class ImageGenerator {
public:
    explicit ImageGenerator(std::shared_ptr<const Asset> asset);
    ~ImageGenerator();
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;

    // Settings: set them before asking for pictures.
    bool appliesPreferredTrackTransform = false;
    // Zero: the natural size. Pictures are only ever made smaller.
    Size maximumSize;
    Time requestedTimeToleranceBefore = Time::positiveInfinity();
    Time requestedTimeToleranceAfter = Time::positiveInfinity();

    // The picture at a time, on the calling thread.
    Result<GeneratedImage, ImageGeneratorError> copyImage(const Time& requestedTime);

    // The pictures at each time, in order, on the generator's own queue;
    // `handler` runs there once per time.
    using Handler = std::function<void(Time requestedTime, Result<GeneratedImage, ImageGeneratorError>)>;
    void generateImagesAsynchronously(std::vector<Time> requestedTimes, Handler handler);
    // Times not yet generated are answered as cancelled.
    void cancelAllImageGeneration();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ravelmoss::av
