// Frames per second of each transition this renderer draws itself, at 1080p,
// as a ratio to a plain cross dissolve measured in the same run, each frame
// timed in turn with a dissolve frame so that both see the same load. Each
// figure is the mean over three points of the transition (0.2, 0.5 and 0.8)
// of the median time of a frame rendered into an 8-bit sRGB buffer, as the
// compositor does. A transition slower than a quarter of the dissolve is
// marked with its time at each point.
#include "core/transitions/TransitionRenderer.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

namespace {

// Median times of two renders measured in turn, so that both see the same
// load on a shared machine.
std::pair<double, double> medianMillisecondsSideBySide(const std::function<void()>& a, const std::function<void()>& b,
                                                       int repetitions)
{
    a(); // compile the programs, fill the caches and the texture pool
    b();
    std::vector<double> ta, tb;
    auto time = [](const std::function<void()>& run) {
        auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < repetitions; ++i) {
        ta.push_back(time(a));
        tb.push_back(time(b));
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

Image frame(int variant)
{
    PixelBuffer b = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());
    for (int y = 0; y < 1080; ++y) {
        std::uint8_t* row = b.row(0, y);
        for (int x = 0; x < 1920; ++x) {
            row[4 * x + 0] = std::uint8_t(variant ? (x + y) / 12 : (x * 7) ^ y);
            row[4 * x + 1] = std::uint8_t(variant ? 255 - y / 5 : x / 8 + y / 4);
            row[4 * x + 2] = std::uint8_t(((x / 64 + y / 64 + variant) % 2) * 200);
            row[4 * x + 3] = 255;
        }
    }
    return Image::fromPixelBuffer(b);
}

} // namespace

int main(int argc, char** argv)
{
    // A kind's name (or part of one) measures only the kinds it names.
    const std::string only = argc > 1 ? argv[1] : "";
    if (!imageRenderingAvailable()) {
        std::printf("Transitions: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const Rect bounds{0, 0, 1920, 1080};
    const Image from = frame(0), to = frame(1);
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());

    auto renderer = [&](TransitionKind kind, double p) {
        return [&, kind, p] {
            auto done = context.render(TransitionRenderer::render(from, to, kind, p, bounds, 30), bounds, out,
                                       OutputColorSpace::sRGB);
            if (!done.ok())
                std::printf("render failed: %s\n", done.error().message.c_str());
        };
    };

    // The scripted kinds drawn so far by bodies of their own.
    const std::vector<TransitionKind> scripted = {
        TransitionKind::smokePuff,    TransitionKind::explosion,       TransitionKind::cinemaCurtain,
        TransitionKind::clapperboard, TransitionKind::countdownLeader, TransitionKind::inTheCinema,
        TransitionKind::screenMelt,   TransitionKind::battleSwirl,     TransitionKind::mode7Floor,
        TransitionKind::tapeLoading,  TransitionKind::dotMatrixPrint,  TransitionKind::hyperspace,
        TransitionKind::digitalRain,  TransitionKind::mapRoute,        TransitionKind::trailerCard,
        TransitionKind::computerTerminal, TransitionKind::timeJump,  TransitionKind::laserShow,
        TransitionKind::splitFlap,    TransitionKind::videoWall,       TransitionKind::slideProjector,
        TransitionKind::instantPhoto, TransitionKind::windscreenWiper, TransitionKind::contactSheet,
        TransitionKind::overheadProjector, TransitionKind::flatbedEditor,
        TransitionKind::flash,        TransitionKind::clockWipe,       TransitionKind::barnDoor,
        TransitionKind::starWipe,     TransitionKind::checkerboard,    TransitionKind::blinds,
        TransitionKind::irisIn,       TransitionKind::whipPan,         TransitionKind::rackFocus,
        TransitionKind::leafShutter,  TransitionKind::sunFlare,        TransitionKind::lightLeak,
        TransitionKind::tvOff,        TransitionKind::channelChange,   TransitionKind::vhsRewind,
        TransitionKind::camcorder,    TransitionKind::vcrBlueScreen,   TransitionKind::degauss,
        TransitionKind::testCard,     TransitionKind::filmBurn,        TransitionKind::cueMarks,
        TransitionKind::reelRunOut,   TransitionKind::lostLoop,        TransitionKind::tapeSplice,
        TransitionKind::silentFilm,   TransitionKind::digitized,       TransitionKind::dominoes,
        TransitionKind::jigsaw,       TransitionKind::rearProjection, TransitionKind::facialRecognition,
        TransitionKind::stickerPeel,  TransitionKind::sitcomCredits,
    };

    std::printf("%-18s %9s %9s %8s\n", "kind", "ms/frame", "xd ms", "fps/xd");
    for (TransitionKind kind : TransitionKind::allCases()) {
        const bool built = kind <= TransitionKind::ripple || kind == TransitionKind::swipe ||
                           (kind >= TransitionKind::dreamSequence && kind <= TransitionKind::spinningHeadline) ||
                           kind == TransitionKind::flood ||
                           std::find(scripted.begin(), scripted.end(), kind) != scripted.end();
        if (!built || kind == TransitionKind::crossDissolve)
            continue;
        if (!only.empty() && std::string(kind.rawValue()).find(only) == std::string::npos)
            continue;
        double mine = 0, dissolve = 0;
        double each[3];
        int i = 0;
        for (double p : {0.2, 0.5, 0.8}) {
            auto [m, d] = medianMillisecondsSideBySide(renderer(kind, p), renderer(TransitionKind::crossDissolve, p), 5);
            mine += m / 3;
            dissolve += d / 3;
            each[i++] = m;
        }
        const double ratio = dissolve / mine;
        std::printf("%-18s %9.1f %9.1f %8.2f", std::string(kind.rawValue()).c_str(), mine, dissolve, ratio);
        if (ratio < 0.25)
            std::printf("  slower than a quarter of the dissolve: %.0f, %.0f and %.0f ms at 0.2, 0.5 and 0.8",
                        each[0], each[1], each[2]);
        std::printf("\n");
    }
    return 0;
}
