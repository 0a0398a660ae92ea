/*
 * Turns catalogue entries into pictures. allJobs pairs a key with a closure, and the closure calls
 * one of the three render functions on its own copy of this object. A render function builds a
 * sample scene at the icon's pixel size, passes it with per-kind settings to the effect,
 * transition or title renderer, and converts the result to a picture of that size. The per-kind
 * settings come from effectSetup and iconProgress, so an icon is tuned there and not in the render
 * code. The scale is the only state, so the renders need no order among themselves.
 */
#include "Ravelmoss/library/IconRenders.h"

#include "Ravelmoss/library/DrawnTiles.h"
#include "Ravelmoss/library/SamplePictures.h"

#include "core/effects/EffectRenderer.h"
#include "core/model/Effect.h"
#include "core/model/EffectParameter.h"
#include "core/model/TitlePreset.h"
#include "core/titles/TextRenderer.h"
#include "core/transitions/TransitionRenderer.h"
#include "platform/image/filters/Filters.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

namespace ravelmoss {

// Rounds to the nearest pixel, halves upwards: a scale of 1.5 gives 240 by 135, and 1.25 gives 200
// by 113 because 112.5 rounds up.
int IconRenders::pixelWidth() const { return int(std::lround(tileWidth * scale_)); }
int IconRenders::pixelHeight() const { return int(std::lround(tileHeight * scale_)); }

// The prefix keeps the catalogues apart, so an effect and a transition with the same raw value
// still get different keys.
std::string IconRenders::effectKey(EffectKind kind) { return "effect." + std::string(kind.rawValue()); }
std::string IconRenders::transitionKey(TransitionKind kind)
{
    return "transition." + std::string(kind.rawValue());
}
// Built from the preset's name, so renaming a preset changes its key, and two presets with one
// name would share a key.
std::string IconRenders::titleKey(const TitlePreset& preset) { return "title." + preset.name; }

std::vector<IconJob> IconRenders::allJobs() const
{
    std::vector<IconJob> jobs;
    for (TransitionKind kind : TransitionKind::allCases()) {
        if (DrawnTiles::isDrawnTransition(kind))
            continue;
        // The closure holds a copy of this object and the kind, so a job can run after the
        // IconRenders that listed it is gone.
        jobs.push_back({transitionKey(kind), [renders = *this, kind] { return renders.renderTransitionIcon(kind); }});
    }
    for (EffectKind kind : EffectKind::allCases())
        jobs.push_back({effectKey(kind), [renders = *this, kind] { return renders.renderEffectIcon(kind); }});
    // Only the preset's make function is copied into the closure, so the job does not depend on
    // the preset staying alive.
    for (const TitlePreset& preset : TitlePreset::all())
        jobs.push_back({titleKey(preset), [renders = *this, make = preset.make] { return renders.renderTitleIcon(make); }});
    return jobs;
}

IconRenders::EffectSetup IconRenders::effectSetup(EffectKind kind)
{
    EffectSetup setup;
    // A fraction that renderEffectIcon turns into pixels: 0.06 of a 320 pixel wide icon is 19.2
    // pixels.
    if (kind == EffectKind::motionBlur || kind == EffectKind::securityCamera || kind == EffectKind::gameBoy)
        setup.previousShift = 0.06; // of the width
    static const std::unordered_map<EffectKind, double> enlargement = {
        {EffectKind::confettiDrop, 1.8}, {EffectKind::snowfall, 3.0},      {EffectKind::cherryBlossom, 3.5},
        {EffectKind::fallingLeaves, 3.0}, {EffectKind::bubbles, 2.5},      {EffectKind::fireworks, 3.0},
        {EffectKind::mirrorBall, 2.0},    {EffectKind::embers, 3.0},       {EffectKind::fireflies, 4.0},
        {EffectKind::sunlitDust, 4.0},    {EffectKind::electricPower, 2.0}, {EffectKind::spellSparks, 3.0},
    };
    // Kinds outside the table get no enlargement entry and keep the effect's own value.
    if (auto found = enlargement.find(kind); found != enlargement.end())
        setup.overrides.emplace_back(std::string(EffectParameter::enlargeKey), found->second);
    // These add to the enlargement above: confettiDrop ends up with both 1.8 for the enlargement
    // and 1.0 for "size".
    switch (kind) {
    case EffectKind::confettiDrop:
    case EffectKind::bubbles:
        setup.overrides.emplace_back("size", 1.0);
        break;
    case EffectKind::fireflies:
        setup.overrides.emplace_back("fireflies", 1.0);
        break;
    case EffectKind::coldBreath:
        setup.overrides.emplace_back("cold", 1.0);
        setup.overrides.emplace_back("chill", 1.0);
        break;
    default:
        break;
    }
    // Returns before the matte test below, so fireworks gets the person whatever needsPersonMatte
    // says.
    if (kind == EffectKind::fireworks) {
        setup.enlargedCanvas = true;
        setup.withPerson = true;
        setup.time = 0.4;
        return setup;
    }
    // Without a person, a kind not named here is rendered at time 0.
    if (!kind.needsPersonMatte()) {
        if (kind == EffectKind::electricPower || kind == EffectKind::spellSparks)
            setup.time = 0.4;
        else if (kind == EffectKind::voiceprint)
            setup.time = 2.0;
        return setup;
    }
    setup.withPerson = true;
    setup.time = 0.4;
    if (kind == EffectKind::clones)
        setup.copies = 3;
    return setup;
}

std::optional<QImage> IconRenders::renderEffectIcon(EffectKind kind) const
{
    const EffectSetup setup = effectSetup(kind);
    Effect effect = Effect::make(UUID::random(), kind);
    // Assigned after make, so these values replace what it set; if a key came twice, the later
    // entry would win.
    for (const auto& [key, value] : setup.overrides)
        effect.parameters[key] = value;

    const int w = pixelWidth();
    const int h = pixelHeight();
    EffectRenderer::Request request;
    request.listening = EffectRenderer::Listening{};
    request.time = setup.time;
    // This branch ignores previousShift and copies. effectSetup gives neither to fireworks, the
    // one kind that asks for the enlarged canvas.
    if (setup.enlargedCanvas) {
        // Drawn four times as large and reduced, so the bursts keep their
        // fine sparks at tile size.
        auto [picture, matte] = SamplePictures::personSample(SamplePictures::sampleLandscape(4.0 * w, 4.0 * h));
        request.image = picture;
        request.matte = matte;
        request.height = 4.0 * h;
        image::Image result = EffectRenderer::apply({effect}, request);
        // Brings the picture back to tile size: a 320 by 180 icon is drawn at 1280 by 720 and
        // reduced by 0.25. The request's height has to match the larger canvas, not the icon.
        return SamplePictures::renderPicture(result.transformed(AffineTransform::scale(0.25, 0.25)), w, h);
    }
    const image::Image sample = SamplePictures::sampleLandscape(w, h);
    request.height = h;
    if (!setup.withPerson) {
        // The previous frame is the same landscape moved left. It is clamped before the move so
        // that the strip uncovered at the right is filled from the picture's edge. Only this
        // branch sets a previous frame, so a shift given to a kind with a person would have no
        // effect.
        request.image = sample;
        if (setup.previousShift)
            request.previous = sample.clampedToExtent().transformed(
                AffineTransform::translation(-*setup.previousShift * w, 0));
        return SamplePictures::renderPicture(EffectRenderer::apply({effect}, request), w, h);
    }
    auto [picture, matte] = SamplePictures::personSample(sample);
    request.image = picture;
    request.matte = matte;
    if (setup.copies > 0)
        request.copies = EffectRenderer::previewCopies(picture, matte, setup.copies);
    return SamplePictures::renderPicture(EffectRenderer::apply({effect}, request), w, h);
}

// The table is built once, on the first call. A kind that is not listed is shown halfway, at 0.5.
// Because emplace keeps an existing entry, a kind listed twice would keep its first value.
double IconRenders::iconProgress(TransitionKind kind)
{
    using K = TransitionKind;
    static const std::unordered_map<TransitionKind, double> table = [] {
        std::unordered_map<TransitionKind, double> t;
        auto put = [&](double p, std::initializer_list<K::Value> kinds) {
            for (K::Value k : kinds)
                t.emplace(K(k), p);
        };
        put(0.2, {K::degauss, K::flood});
        put(0.22, {K::tvOff});
        put(0.24, {K::trailerCard});
        put(0.26, {K::enhance});
        put(0.3, {K::cube, K::flip, K::filmBurn, K::channelChange, K::digitalRain, K::lightLeak, K::laserShow,
                  K::explosion, K::smokePuff, K::cinemaCurtain, K::leafShutter, K::digitized, K::jigsaw});
        put(0.36, {K::timeJump, K::battleSwirl});
        put(0.4, {K::blurDissolve, K::zoomBlur, K::mosaic, K::doorway, K::ripple, K::hyperspace, K::camcorder,
                  K::vcrBlueScreen, K::countdownLeader, K::lostLoop, K::testCard, K::mode7Floor, K::whipPan});
        put(0.45, {K::pencilSketch, K::instantPhoto, K::reelRunOut, K::splitFlap, K::videoWall, K::screenMelt,
                   K::inTheCinema, K::flatbedEditor, K::rackFocus, K::shatteredGlass});
        put(0.53, {K::cueMarks});
        put(0.55, {K::spinningHeadline, K::tapeLoading, K::dotMatrixPrint, K::dominoes});
        put(0.6, {K::flash, K::mapRoute, K::windscreenWiper, K::sitcomCredits});
        put(0.62, {K::machineVision, K::contactSheet});
        put(0.68, {K::stickerPeel});
        put(0.8, {K::computerTerminal});
        return t;
    }();
    auto found = table.find(kind);
    return found == table.end() ? 0.5 : found->second;
}

std::optional<QImage> IconRenders::renderTransitionIcon(TransitionKind kind) const
{
    const int w = pixelWidth();
    const int h = pixelHeight();
    const image::Image sample = SamplePictures::sampleLandscape(w, h);
    image::Image from = SamplePictures::monochrome(SamplePictures::fromColor(), sample);
    const image::Image to = SamplePictures::monochrome(SamplePictures::toColor(), sample);
    std::optional<image::Image> matte;
    // These kinds get a person in the outgoing picture and pass the matte on; the incoming picture
    // stays a plain landscape. For the others the matte stays unset.
    if (kind == TransitionKind::rearProjection || kind == TransitionKind::stickerPeel ||
        kind == TransitionKind::sitcomCredits) {
        auto [picture, personMatte] = SamplePictures::personSample(from);
        from = picture;
        matte = personMatte;
    }
    const image::Image result = TransitionRenderer::renderLit(from, to, kind, iconProgress(kind),
                                                              Rect{0, 0, double(w), double(h)}, std::nullopt,
                                                              std::nullopt, std::nullopt, std::nullopt, matte);
    return SamplePictures::renderPicture(result, w, h);
}

std::optional<QImage>
IconRenders::renderTitleIcon(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make) const
{
    const double w = pixelWidth();
    const double h = pixelHeight();
    // The margins are given for a 320 × 180 icon and scale with it.
    const double unit = w / 320.0;
    TextOverlay title = make(0, 30).resized(1.5, 0.1);
    title.maxWidth = 0.8;
    // Measures the box around the rotated title, so that the margins below also hold for a tilted
    // one.
    auto measure = [&](const TextOverlay& t) {
        const Rect frame = TextRenderer::frame(t, w, h);
        return t.rotatedSize(frame.width, frame.height);
    };
    auto [a, b] = measure(title);
    // Starting at 1 means the title is only ever shrunk. The limits are the icon less its margins:
    // 320 - 2 × 32 = 256 and 180 - 2 × 24 = 132. A title 512 by 100 on a 320 pixel icon gets
    // min(1, 0.5) and then min(0.5, 1.32), so 0.5. Sizes under one pixel are skipped, which also
    // avoids dividing by zero.
    double f = 1;
    if (a >= 1)
        f = std::min(f, 256 * unit / a);
    if (b >= 1)
        f = std::min(f, 132 * unit / b);
    title = title.resized(f, 0);
    title.maxWidth = 0.8;
    // Measured again because the clamping below needs the size after shrinking.
    std::tie(a, b) = measure(title);
    // The centre is a fraction of the canvas: it is turned into pixels, kept far enough from both
    // edges, and turned back. With w = 320 and a = 200 the centre may lie from 132 to 188, so 0.2
    // (64 pixels) becomes 132 / 320 = 0.4125.
    title.centerX = std::min(std::max(title.centerX * w, a / 2 + 32 * unit), w - 32 * unit - a / 2) / w;
    title.centerY = std::min(std::max(title.centerY * h, b / 2 + 24 * unit), h - 24 * unit - b / 2) / h;

    const image::Image background =
        image::linearGradient({0, h, 0, 0}, {0, 0, 0, 0}, image::colorFromSRGB(0.3, 0.3, 0.3),
                              image::colorFromSRGB(0.15, 0.15, 0.15))
            .value_or(image::Image::empty())
            .cropped(Rect{0, 0, w, h});
    // Composited at the middle of the title's duration, over the gradient, or over an empty image
    // if no gradient could be made.
    const image::Image result =
        TextRenderer::composite(title, background, title.duration / 2, 30, std::nullopt, w, h);
    return SamplePictures::renderPicture(result, int(w), int(h));
}

} // namespace ravelmoss
