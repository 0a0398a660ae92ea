#pragma once

// Soap bubbles that rise from below the frame, sway, wobble and shimmer,
// refract what is behind them and pop, by themselves after a while or at
// once when a person touches them. Far bubbles hide behind people; near
// ones are larger, faster and out of focus.

#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/effects/particles/Air.h"
#include "core/effects/particles/SceneVector.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ravelmoss {

namespace Soap {

// One bubble at one time, in scene units.
struct Bubble {
    SceneVector position;
    float radius = 0;
    float depth = 1;   // 0.5…3; 1 is the people's plane, larger is nearer
    float wobble = 0;  // −1…1: the squash of the shell
    float burst = -1;  // −1 while whole, 0…1 while popping
    std::int64_t index = 0; // spawn number
    bool operator==(const Bubble&) const = default;
};

// The bubbles alive at `time`, in spawn order; `size` scales them.
std::vector<Bubble> bubbles(double time, float wide, float tall, float mix, float size);

// The layer drawn over the picture; `layer` keys the record of bubbles
// popped by people. An empty or unbounded rectangle draws nothing.
image::Image render(const image::Image& picture, const std::optional<image::Image>& matte, const Rect& rect,
                    double time, double mix, double size, double enlarge, const UUID& layer);

} // namespace Soap

// The bubbles one effect layer's people have popped, with the time each
// popped. Shared by reference between the layer's frames; every call locks.
class Bursts {
public:
    // Pops the whole bubbles near the people's depth that touch a person
    // (only while frames come forward at most 0.25 s apart), draws those
    // popped earlier as popping, and drops those done popping.
    std::vector<Soap::Bubble> update(const std::vector<Soap::Bubble>& bubbles, const Air* air, double time);

    std::size_t recorded() const;

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, double> burst_;
    std::optional<double> last_;
};

// The record of a layer and its (mix, bubble size), new on a miss; the
// oldest of more than `burstsCacheLimit` leave.
std::shared_ptr<Bursts> burstsValue(const UUID& layer, float mix, float size);
constexpr int burstsCacheLimit = 4;

namespace RetroKernels {

// One bubble as the kernel takes it, in the pixels of the image drawn.
struct Bubble {
    Point centre;
    double radius = 0;
    double seed = 0;
    double wobble = 0;
    double burst = -1;
    bool operator==(const Bubble&) const = default;
};

// The grid cells (row × columns + column) a bubble can touch: its reach
// clamped to the grid, none when it lies wholly outside.
std::vector<int> bubbleCells(int columns, int rows, Point centre, double radius, const Rect& rect, double cell);

// The bubbles drawn over `picture` within `rect`, lit by `scene`, in passes
// of at most 12 per cell; nothing when the kernel is missing or there is
// nothing to draw.
std::optional<image::Image> soapBubbles(const image::Image& picture, const image::Image& scene,
                                        const std::vector<Bubble>& bubbles, const Rect& rect, double time);

} // namespace RetroKernels

} // namespace ravelmoss
