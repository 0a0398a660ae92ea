#pragma once

// Drawing made ready ahead of play.
//
// The programs a look is drawn with (a kind of join, an effect, a title's
// effects) are compiled the first time a frame draws them, and the driver
// builds each again for the formats it reads and writes at its first draw:
// on a software renderer that is seconds for a zoom blur, and met while
// playing it holds the picture for all that time. A warm-up draws, off the
// main thread and ahead of play, a few frames of every look of a preview's
// composition that this process has not yet drawn at the preview's size:
// at that size and at the size the player draws slow stretches at, and
// lets them go. Once a look's programs are built it draws one of its frames
// again and times it, which tells the player which stretches to draw
// cheaper from their first frame.
//
// Looks drawn and timed are remembered for the life of the process, so a
// warm-up made again after an edit draws only what the edit brought.

#include "platform/av/Composition.h"
#include "platform/av/VideoComposition.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ravelmoss {

class DrawingWarmup {
public:
    // How long a frame of each span takes to draw at the preview's size,
    // for every span whose looks are all timed; on the warm-up's thread,
    // each time a look is timed.
    using Timed = std::function<void(std::map<const av::VideoCompositionInstruction*, double> seconds)>;

    struct Settings {
        std::shared_ptr<const av::MutableComposition> composition;
        // The preview's: its render size is the size drawn at.
        std::shared_ptr<const av::MutableVideoComposition> videoComposition;
        // The format the preview asks its frames in.
        std::optional<image::PixelFormat> format;
        // The spans from this timeline frame on are made ready first, then
        // those before it.
        std::int64_t fromFrame = 0;
    };

    // Starts at once, on a queue that the process's warm-ups share, one
    // after another, below the priority of the thread that makes it (the
    // editor's main thread). The graphics device, if a warm-up is the first
    // to draw, comes up at its maker's priority.
    DrawingWarmup(Settings settings, Timed timed);
    // Stops after the frame being drawn, without waiting for it.
    ~DrawingWarmup();
    DrawingWarmup(const DrawingWarmup&) = delete;
    DrawingWarmup& operator=(const DrawingWarmup&) = delete;

    // Whether every look is made ready (or the warm-up stopped); waits for
    // it (tests, benchmarks).
    bool isDone() const;
    void waitUntilDone() const;
    // Frames this warm-up has drawn so far.
    int framesDrawn() const;
    // Whether no warm-up of the process is drawing: the graphics device can
    // be let go (a stopped warm-up still draws its last frame).
    static bool allIdle();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ravelmoss
