// What the filters the effects and transitions use most cost at 1080p, each
// as a ratio against a pass-through render of the same source (upload, one
// pass, readback to BGRA8), the two timed alternately in the same run so
// that load from elsewhere falls on both: a ratio of 1.5 means the filter
// adds half a pass-through. The sources are a BGRA8 sRGB
// picture and a decoded-video frame (nv12, BT.709 limited range), the
// second for the filters that read each pixel many times.
//
// Run with a filter name (or part of one) to measure only those.

#include "core/transitions/scripted/DupeLook.h"
#include "base/CpuCount.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

namespace {

// Both must stay even, as videoFrame() halves them for its colour plane. The gradient centre, blur
// centre and gate offsets in main() are written out for this size, so they have to change along
// with it.
constexpr int W = 1920, H = 1080;

// Times a figure and its baseline alternately, so that load from elsewhere
// on the machine falls on both alike; medians in milliseconds.
std::pair<double, double> medianPair(int runs, const std::function<void()>& a, const std::function<void()>& b)
{
    // One run of each goes untimed, so that neither first sample carries the set-up cost.
    a(); // compile the programs, fill the texture pool
    b();
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        a();
        // This one reading ends a's sample and starts b's, so no time between the two goes
        // uncounted.
        auto t1 = std::chrono::steady_clock::now();
        b();
        auto t2 = std::chrono::steady_clock::now();
        ta.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        tb.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    // With 9 runs this is index 4, the fifth smallest of each list. The lists are sorted
    // separately, so the two medians may come from different rounds. runs must be at least 1, or
    // there is no element to read.
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

PixelBuffer rgbFrame()
{
    PixelBuffer b = PixelBuffer::allocate(W, H, PixelFormat::bgra8, ColorTags::sRGB());
    for (int y = 0; y < H; ++y) {
        std::uint8_t* row = b.row(0, y);
        for (int x = 0; x < W; ++x) {
            // Bytes go in the order blue, green, red, alpha. The casts keep the low 8 bits, so the
            // patterns wrap: green at the bottom right corner is 239 + 269 = 508, stored as 252.
            row[4 * x + 0] = std::uint8_t((x * 7) ^ y);
            row[4 * x + 1] = std::uint8_t(x / 8 + y / 4);
            // Red is a checkerboard of 64-pixel squares, 0 or 200, which gives the filters hard
            // edges.
            row[4 * x + 2] = std::uint8_t(((x / 64 + y / 64) % 2) * 200);
            row[4 * x + 3] = 255;
        }
    }
    return b;
}

PixelBuffer videoFrame()
{
    PixelBuffer b = PixelBuffer::allocate(W, H, PixelFormat::nv12, ColorTags::bt709());
    for (int y = 0; y < H; ++y) {
        std::uint8_t* row = b.row(0, y);
        // The remainder is at most 219, so luma stays within 16 to 235, the limited range the tags
        // declare: x = 100, y = 0 gives 16 + 80 = 96.
        for (int x = 0; x < W; ++x)
            row[x] = std::uint8_t(16 + ((x * 3 + y) % 220));
    }
    // The second plane has half the rows, each with W / 2 interleaved Cb and Cr pairs. Cb runs
    // from 64 to 191 and Cr from 65 to 192, inside the limited range.
    for (int y = 0; y < H / 2; ++y) {
        std::uint8_t* row = b.row(1, y);
        for (int x = 0; x < W / 2; ++x) {
            row[2 * x] = std::uint8_t(64 + (x + y) % 128);
            row[2 * x + 1] = std::uint8_t(192 - (x * 2 + y) % 128);
        }
    }
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before any context or image is made. The exit status is 0 here as well, so only the
    // printed line tells this from a full run.
    if (!imageRenderingAvailable()) {
        std::printf("FilterCosts: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const std::string only = argc > 1 ? argv[1] : "";
    const Rect bounds{0, 0, W, H};
    const Image rgb = Image::fromPixelBuffer(rgbFrame());
    const Image video = Image::fromPixelBuffer(videoFrame());
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(W, H, PixelFormat::bgra8);
    auto rendering = [&](const Image& image) {
        // The image is captured by value because the caller may pass a temporary, such as the
        // result of make. The context, bounds and output buffer are main()'s own, held by
        // reference, and every render writes to the same buffer.
        return [&, image] {
            auto done = context.render(image, bounds, out, OutputColorSpace::sRGB);
            // A failed render is reported but its time still counts, so a figure printed after
            // this message means nothing.
            if (!done.ok())
                std::printf("render failed: %s\n", done.error().message.c_str());
        };
    };

    // make is called once per figure, before the timing starts; what is timed is rendering the
    // image it returned.
    struct Figure {
        const char* name;
        bool fromVideo;
        std::function<Image(const Image&)> make;
    };
    // Each point is an input and its output: 0.25 falls to 0.16, 0.75 rises to 0.83, and the ends
    // and middle stay put.
    const std::array<FilterVector, 5> sCurve{{{0, 0, 0, 0}, {0.25, 0.16, 0, 0}, {0.5, 0.5, 0, 0}, {0.75, 0.83, 0, 0},
                                              {1, 1, 0, 0}}};
    ColorMatrixVectors warm;
    // Red 0.5 becomes 0.5 x 1.02 + 0.004 = 0.514, and green 0.5 becomes 0.49. Vectors not set here
    // keep their defaults.
    warm.r = {1.02, 0, 0, 0};
    warm.g = {0, 0.98, 0, 0};
    warm.bias = {0.004, 0, 0.006, 0};
    // White within 300 pixels of the centre leaves the picture as it is when multiplied. The
    // corners lie about 1101 pixels out, just past the outer radius, so black is reached only
    // there.
    const Image vignette = radialGradient({960, 540, 0, 0}, 300, 1100, {1, 1, 1, 1}, {0, 0, 0, 1})->cropped(bounds);
    // The blurs read beyond the frame, so their input is clamped first to repeat its edge pixels
    // instead of mixing in transparency, and the result is cropped back to the frame.
    const std::vector<Figure> figures{
        {"toneCurve", false, [&](const Image& p) { return toneCurve(p, sCurve); }},
        {"colorControls", false, [](const Image& p) { return colorControls(p, 1.08, 0.02, 1.1); }},
        {"colorMatrix", false, [&](const Image& p) { return colorMatrix(p, warm); }},
        {"colorClamp", false, [](const Image& p) { return colorClamp(p); }},
        {"colorMonochrome", false, [](const Image& p) { return colorMonochrome(p, {0.6f, 0.45f, 0.3f, 1}, 1); }},
        {"multiplyCompositing radialGradient", false,
         [&](const Image& p) { return multiplyCompositing(vignette, p); }},
        {"additionCompositing", false, [](const Image& p) { return additionCompositing(p, p); }},
        {"gaussianBlur 0.76 (rgb)", false,
         [&](const Image& p) { return gaussianBlur(p.clampedToExtent(), 0.76).cropped(bounds); }},
        {"gaussianBlur 1 (video)", true,
         [&](const Image& p) { return gaussianBlur(p.clampedToExtent(), 1).cropped(bounds); }},
        {"gaussianBlur 1.5 (video)", true,
         [&](const Image& p) { return gaussianBlur(p.clampedToExtent(), 1.5).cropped(bounds); }},
        {"gaussianBlur 3 (video)", true,
         [&](const Image& p) { return gaussianBlur(p.clampedToExtent(), 3).cropped(bounds); }},
        {"gaussianBlur 2 (rgb)", false,
         [&](const Image& p) { return gaussianBlur(p.clampedToExtent(), 2).cropped(bounds); }},
        {"gaussianBlur 2 (video)", true,
         [&](const Image& p) { return gaussianBlur(p.clampedToExtent(), 2).cropped(bounds); }},
        {"gaussianBlur 20 (video)", true,
         [&](const Image& p) { return gaussianBlur(p.clampedToExtent(), 20).cropped(bounds); }},
        {"motionBlur 6 (video)", true,
         [&](const Image& p) { return motionBlur(p.clampedToExtent(), 6, 0.3).cropped(bounds); }},
        {"motionBlur 10 (video)", true,
         [&](const Image& p) { return motionBlur(p.clampedToExtent(), 10, 0.3).cropped(bounds); }},
        {"motionBlur 20 (video)", true,
         [&](const Image& p) { return motionBlur(p.clampedToExtent(), 20, 0.3).cropped(bounds); }},
        {"zoomBlur 20 (video)", true,
         [&](const Image& p) { return zoomBlur(p.clampedToExtent(), {960, 540, 0, 0}, 20).cropped(bounds); }},
        {"bloom 10 (video)", true, [&](const Image& p) { return bloom(p, 10, 0.5).cropped(bounds); }},
        {"lanczos 0.5 (video)", true,
         [&](const Image& p) { return lanczosScaleTransform(p, 0.5, 1).cropped(bounds); }},
        {"dupeLook's softening (video)", true,
         [&](const Image& p) {
             // Scales by 1.008 about the frame's centre and shifts it, so (960, 540) lands on
             // (961.6, 537.3).
             const AffineTransform gate = AffineTransform::translation(-960, -540)
                                              .then(AffineTransform::scale(1.008, 1.008))
                                              .then(AffineTransform::translation(961.6, 537.3));
             // The crop keeps 4 extra pixels on each side for the blur to read, and the last crop
             // drops them. The edge at y = 1080 moves only to 544.32 + 537.3 = 1081.62, short of
             // 1084, so clamping has to fill the rest.
             return gaussianBlur(p.clampedToExtent().transformed(gate).cropped(bounds.insetBy(-4, -4)), 0.756)
                 .cropped(bounds);
         }},
        {"toneCurve, colorControls, colorMatrix in turn", false,
         [&](const Image& p) { return colorMatrix(colorControls(toneCurve(p, sCurve), 1.08), warm); }},
        {"dupeLook (video)", true, [&](const Image& p) { return dupeLook(p, 12, false, bounds); }},
        {"dupeLook (rgb)", false, [&](const Image& p) { return dupeLook(p, 12, false, bounds); }},
    };

    std::printf("Filter costs at %d x %d (%d usable cores); ratio = time / pass-through of the same source,\n"
                "each measured alternately with its pass-through\n",
                W, H, ravelmoss::usableCores());
    for (const Figure& f : figures) {
        // The match is case-sensitive and finds the text anywhere in the name: "gaussianBlur 2"
        // also selects "gaussianBlur 20 (video)".
        if (!only.empty() && std::string(f.name).find(only) == std::string::npos)
            continue;
        const Image& source = f.fromVideo ? video : rgb;
        // The baseline renders the same source the filter was given, so the cost of reading nv12
        // or BGRA8 is in both times.
        const auto [ms, plain] = medianPair(9, rendering(f.make(source)), rendering(source));
        std::printf("  %-50s %8.2f ms  (pass-through %6.2f ms)  %6.2f x\n", f.name, ms, plain, ms / plain);
    }
    return 0;
}
