// Frames per second of each transition this renderer draws itself, at 1080p,
// as a ratio to a plain cross dissolve measured in the same run, each frame
// timed in turn with a dissolve frame so that both see the same load. Each
// figure is the mean over three points of the transition (0.2, 0.5 and 0.8)
// of the median time of a frame rendered into an 8-bit sRGB buffer, as the
// compositor does. A transition slower than a quarter of the dissolve is
// marked with its time at each point. The two kinds that cut the subject
// out are measured twice: on the test picture, where nobody is found and
// the whole picture becomes the card, and with a person's matte.
#include "RenderTiming.h"

#include "core/transitions/TransitionRenderer.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

int main(int argc, char** argv)
{
    // A kind's name (or part of one) measures only the kinds it names.
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&only](TransitionKind kind) {
        return only.empty() || std::string(kind.rawValue()).find(only) != std::string::npos;
    };
    if (!imageRenderingAvailable()) {
        std::printf("Transitions: no OpenGL 4.5 device here; nothing measured.\n");
        return 0;
    }
    const Rect bounds{0, 0, 1920, 1080};
    const Image from = bench::testFrame(0), to = bench::testFrame(1);
    ImageContext context;
    PixelBuffer out = PixelBuffer::allocate(1920, 1080, PixelFormat::bgra8, ColorTags::sRGB());

    const Image person = bench::personMatte();
    auto renderer = [&](TransitionKind kind, double p, bool withPerson = false) {
        return [&, kind, p, withPerson] {
            const auto matte = withPerson ? std::optional<Image>(person) : std::nullopt;
            auto picture = TransitionRenderer::render(from, to, kind, p, bounds, 30, std::nullopt, std::nullopt,
                                                      std::nullopt, matte);
            auto done = context.render(picture, bounds, out, OutputColorSpace::sRGB);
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
        TransitionKind::jigsaw,       TransitionKind::shatteredGlass, TransitionKind::rearProjection,
        TransitionKind::facialRecognition,
        TransitionKind::stickerPeel,  TransitionKind::sitcomCredits,
    };

    auto measure = [&](const std::string& name, TransitionKind kind, bool withPerson) {
        double mine = 0, dissolve = 0;
        double each[3];
        int i = 0;
        for (double p : {0.2, 0.5, 0.8}) {
            auto [m, d] = bench::medianMillisecondsSideBySide(renderer(kind, p, withPerson),
                                                              renderer(TransitionKind::crossDissolve, p), 5);
            mine += m / 3;
            dissolve += d / 3;
            each[i++] = m;
        }
        const double ratio = dissolve / mine;
        std::printf("%-22s %9.1f %9.1f %8.2f", name.c_str(), mine, dissolve, ratio);
        if (ratio < 0.25)
            std::printf("  slower than a quarter of the dissolve: %.0f, %.0f and %.0f ms at 0.2, 0.5 and 0.8",
                        each[0], each[1], each[2]);
        std::printf("\n");
    };

    std::printf("%-22s %9s %9s %8s\n", "kind", "ms/frame", "xd ms", "fps/xd");
    for (TransitionKind kind : TransitionKind::allCases()) {
        const bool built = kind <= TransitionKind::ripple || kind == TransitionKind::swipe ||
                           (kind >= TransitionKind::dreamSequence && kind <= TransitionKind::spinningHeadline) ||
                           kind == TransitionKind::flood ||
                           std::find(scripted.begin(), scripted.end(), kind) != scripted.end();
        if (!built || kind == TransitionKind::crossDissolve || !wanted(kind))
            continue;
        measure(std::string(kind.rawValue()), kind, false);
    }
    for (TransitionKind kind : {TransitionKind::stickerPeel, TransitionKind::sitcomCredits})
        if (wanted(kind))
            measure(std::string(kind.rawValue()) + " + person", kind, true);
    return 0;
}
