// Frames per second of the machine-vision and motion-tracker displays at
// 1080p, as a ratio to a pass-through render (the frame drawn with no
// effect) measured in the same run. Each figure is the median time of a
// frame rendered into an 8-bit sRGB buffer as the compositor does, over
// consecutive frames at 30 frames a second from three moments.
//
// Measured: both effects through the effect renderer with the system's own
// finders (the tracker's people detector really runs on every other frame;
// the object cache finds nothing here, so machine vision searches), then
// with scripted findings, so that the object strokes, the wire figure and
// the blips are drawn too, and the transition mid-way. An effect slower
// than a quarter of the pass-through is marked.
#include "RenderTiming.h"

#include "core/effects/EffectRenderer.h"
#include "core/effects/vision/MachineVision.h"
#include "core/effects/vision/MotionTracker.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

namespace {

// A standing person left of centre, and a second one walking across.
class TwoPeople final : public MotionTracker::Spotter {
public:
    std::vector<MotionTracker::Sighting> sightings(const Image&) const override
    {
        ++calls_;
        return {{{0.2, 0.1, 0.15, 0.7}, 1, false}, {{0.3 + 0.01 * double(calls_ % 50), 0.2, 0.1, 0.4}, 1, false}};
    }

private:
    mutable long calls_ = 0;
};

class APerson final : public MachineVision::ObjectSource {
public:
    APerson()
    {
        using J = MachineVision::Joint;
        const std::vector<Point> corners{{700, 100}, {1000, 100}, {1020, 900}, {860, 980}, {680, 900}};
        for (std::size_t i = 0; i < corners.size(); ++i)
            subject_.outline.push_back({corners[i], i == 3});
        subject_.bounds = {680, 100, 340, 880};
        subject_.name = "HUMAN";
        subject_.joints = {{J::leftShoulder, {760, 800}},  {J::rightShoulder, {940, 800}}, {J::leftHip, {790, 500}},
                           {J::rightHip, {910, 500}},      {J::nose, {850, 900}},          {J::leftElbow, {730, 640}},
                           {J::rightElbow, {970, 640}},    {J::leftKnee, {800, 300}},      {J::leftAnkle, {800, 110}}};
        subject_.stature = 1.8;
    }
    std::optional<MachineVision::Subject> object(const Image&, std::int64_t, const std::string&, bool) const override
    {
        return subject_;
    }
    Point registration(const MachineVision::Subject&, const Image&) const override { return {3, -2}; }

private:
    MachineVision::Subject subject_;
};

} // namespace

int main()
{
    if (!imageRenderingAvailable()) {
        std::printf("VisionDisplays: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const Rect bounds{0, 0, 1920, 1080};
    const Image picture = bench::testFrame();
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());

    auto timeOf = [&](const std::function<Image(double time)>& draw) {
        return bench::medianConsecutiveFramesMilliseconds(context, draw, {0.02, 3.41, 8.52}, bounds, out);
    };

    const double passThrough = timeOf([&](double) { return picture.cropped(bounds); });
    std::printf("pass-through: %.1f ms a frame (%.1f fps), the baseline\n", passThrough, 1000 / passThrough);
    std::printf("%-34s %9s %8s %s\n", "what", "ms/frame", "fps/pt", "");
    auto report = [&](const char* what, const std::function<Image(double)>& draw) {
        const double ms = timeOf(draw);
        const double ratio = passThrough / ms;
        std::printf("%-34s %9.1f %8.2f %s\n", what, ms, ratio,
                    ratio < 0.25 ? "slower than a quarter of the pass-through" : "");
    };

    for (const EffectKind kind : {EffectKind(EffectKind::machineVision), EffectKind(EffectKind::motionTracker)}) {
        const Effect effect = Effect::make(UUID::random(), kind);
        const std::string what = std::string(kind.rawValue()) + " (system finders)";
        report(what.c_str(), [&](double t) {
            EffectRenderer::Request r;
            r.image = picture;
            r.rect = bounds;
            r.height = 1080;
            r.time = t;
            return EffectRenderer::render(effect, r).cropped(bounds);
        });
    }
    const APerson person;
    report("machineVision (a person, outline)", [&](double t) {
        return MachineVision::effect(picture, bounds, 1.7 * std::floor(t / 1.7) + 0.05 + std::fmod(t, 0.07), 1.7, person);
    });
    report("machineVision (a person, wire)", [&](double t) {
        return MachineVision::effect(picture, bounds, 1.7 * 2 + 0.05 + std::fmod(t, 0.07), 1.7, person);
    });
    const TwoPeople two;
    report("motionTracker (two people)", [&](double t) {
        return MotionTracker::render(picture, bounds, t + 100, 0.3, 0.5, two);
    });
    report("machineVision transition (p 0.3)", [&](double t) {
        return MachineVision::transition(picture, picture, std::int64_t(t * 30), 90, 0.3, bounds, person);
    });
    return 0;
}
