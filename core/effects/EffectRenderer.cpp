/*
 * Draws effects on a picture, singly through `render` or as a chain through `apply`. `render`
 * looks up the body of the kind, hands it the request together with a repaired height and time and
 * a person mask that is found only on demand, and falls back to the input picture when nothing
 * comes back. `apply` calls `render` once per effect, feeds each output to the next, and carries
 * the previous frame through the same effects alongside. Filter looks can go through
 * `applyFilter`, which ends in `mixBlend`. No state is kept here between calls.
 */
#include "core/effects/EffectRenderer.h"

#include "base/Unreachable.h"
#include "core/effects/EffectDispatch.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"
#include "core/effects/vision/PersonMask.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::EffectRenderer {

using image::Image;

namespace {

// The kinds that ask for a person on every frame of particles and weather
// make do with the detector's fast segmentation; the person-lit kinds want
// the full subject mask with its clean edge.
bool wantsFastMatte(EffectKind kind)
{
    // There is no default on purpose of safety in editing: each kind is named in one of the two
    // lists, so a compiler that checks enum switches can point out a kind that was added but not
    // sorted. The choice matters only when the request has no matte, since `render` does not
    // search for a person otherwise.
    switch (kind) {
    case EffectKind::confettiDrop:
    case EffectKind::snowfall:
    case EffectKind::cherryBlossom:
    case EffectKind::fallingLeaves:
    case EffectKind::bubbles:
    case EffectKind::fireworks:
    case EffectKind::sandstorm:
    case EffectKind::rainfall:
    case EffectKind::embers:
    case EffectKind::fireflies:
    case EffectKind::sunlitDust:
    case EffectKind::groundFog:
    case EffectKind::stageSmoke:
    case EffectKind::mirrorBall:
        return true;
    case EffectKind::exposure: case EffectKind::saturation: case EffectKind::contrast: case EffectKind::temperature:
    case EffectKind::vibrance: case EffectKind::highlightsShadows: case EffectKind::hue: case EffectKind::tint:
    case EffectKind::vignette: case EffectKind::mono: case EffectKind::noir: case EffectKind::chrome:
    case EffectKind::instant: case EffectKind::fade: case EffectKind::process: case EffectKind::tonal:
    case EffectKind::transfer: case EffectKind::sepia: case EffectKind::invert: case EffectKind::posterize:
    case EffectKind::thermal: case EffectKind::machineVision: case EffectKind::motionTracker:
    case EffectKind::glowingFingertip: case EffectKind::electricPower: case EffectKind::spellSparks:
    case EffectKind::voiceprint: case EffectKind::xRay: case EffectKind::blur: case EffectKind::zoomBlur:
    case EffectKind::motionBlur: case EffectKind::bokeh: case EffectKind::tiltShift: case EffectKind::sharpen:
    case EffectKind::bloom: case EffectKind::gloom: case EffectKind::comic: case EffectKind::pixellate:
    case EffectKind::hexagons: case EffectKind::crystallize: case EffectKind::pointillize: case EffectKind::edges:
    case EffectKind::halftone: case EffectKind::twirl: case EffectKind::bump: case EffectKind::kaleidoscope:
    case EffectKind::vhs: case EffectKind::crtTV: case EffectKind::scanlines: case EffectKind::rgbSplit:
    case EffectKind::filmGrain: case EffectKind::oldFilm: case EffectKind::hologram: case EffectKind::neon:
    case EffectKind::synthwave: case EffectKind::super8: case EffectKind::starFilter:
    case EffectKind::anamorphicFlare: case EffectKind::softFocus: case EffectKind::camcorder:
    case EffectKind::nightVision: case EffectKind::securityCamera: case EffectKind::gameBoy:
    case EffectKind::bleachBypass: case EffectKind::crossProcess: case EffectKind::disposableCamera:
    case EffectKind::dayForNight: case EffectKind::colourClash: case EffectKind::cga: case EffectKind::halation:
    case EffectKind::threeStrip: case EffectKind::scopeLetterbox: case EffectKind::splitDiopter:
    case EffectKind::inTheCinema: case EffectKind::holoprojector: case EffectKind::spotlight:
    case EffectKind::kineticWall: case EffectKind::goldenHour: case EffectKind::coldBreath: case EffectKind::clones:
    case EffectKind::lensFlare: case EffectKind::spectralStar: case EffectKind::lightShafts:
    case EffectKind::prismFilter:
        return false;
    }
    unreachable();
}

// The person found in the picture as a matte over its extent; none when
// nobody is found.
std::optional<Image> findPerson(const Image& picture, EffectKind kind, const vision::PersonMask* detector)
{
    if (wantsFastMatte(kind))
        return PersonMask::segmentation(picture, detector);
    return PersonMask::mask(picture, detector);
}

// Sizes and clocks that are not finite would turn into NaN positions or
// overflowing frame numbers further down: a canvas height that is not a
// positive number falls back to the rectangle's, a time that is not finite to
// 0, and times are held within a century either way.
double safeHeight(double height, const Rect& rect)
{
    // The finite test also keeps infinity out, which `height > 0` alone would let through. The
    // result is always above 0 and at most 1e6, so it can be divided by: height 0 with a rectangle
    // 1080 high gives 1080, 5e7 gives 1e6, and two unusable heights give 1.
    if (std::isfinite(height) && height > 0)
        return std::min(height, 1e6);
    if (std::isfinite(rect.height) && rect.height > 0)
        return std::min(rect.height, 1e6);
    return 1;
}

double safeTime(double time)
{
    // This test has to come before the clamp, because NaN compares false with both limits and
    // would pass through `std::clamp` unchanged. Infinity also becomes 0 here rather than the
    // nearest limit, whereas a finite 5e9 is held at 3.2e9.
    if (!std::isfinite(time))
        return 0;
    return std::clamp(time, -3.2e9, 3.2e9);
}

// `apply` uses this to decide whether the previous frame can be carried past an effect. These
// kinds would need a still earlier frame to style the previous one, and the request holds only
// one.
bool needsPrevious(EffectKind kind)
{
    return kind == EffectKind::motionBlur || kind == EffectKind::securityCamera || kind == EffectKind::gameBoy;
}

} // namespace

Image mixBlend(const Image& output, const Image& input, float m)
{
    if (m >= 1)
        return output;
    // Written as a negated comparison so that a NaN amount also gives the input; `m <= 0` would be
    // false for NaN and let it reach the alpha.
    if (!(m > 0))
        return input;
    // With m = 0.25 over an opaque input, the result is a quarter output and three quarters input.
    return withAlpha(output, m).compositedOver(input);
}

// The `ravelmoss::` qualifier is needed: an unqualified call would find this function itself and
// recurse without end.
Image clampForHeadroom(const Image& image) { return ravelmoss::clampForHeadroom(image); }

// The filter is taken by value because its input image is set here. `grey` matters only when the
// headroom is above 1, since highlights are added back only then.
std::optional<Image> applyFilter(const Image& image, image::Filter filter, bool grey, float mix)
{
    const bool wide = image::renderHeadroom() > 1.0;
    filter.setValue("inputImage", wide ? image::colorClamp(image) : image);
    auto out = filter.outputImage();
    if (!out)
        return std::nullopt;
    Image styled = wide ? applyHighlights(*out, image, grey) : *out;
    // The mix goes over `image`, not over the clamped copy the filter saw, so a mix of 0 returns
    // the original with its over-range values intact.
    return mixBlend(styled, image, mix);
}

// No value and 0 mean different things to `apply`: without a value the lift step is skipped and
// the output stays as drawn, while 0 still goes through `applyLit` with almost no room.
std::optional<double> litRoom(EffectKind kind, double headroom)
{
    switch (kind) {
    case EffectKind::exposure:
    case EffectKind::saturation:
    case EffectKind::contrast:
    case EffectKind::temperature:
    case EffectKind::vibrance:
    case EffectKind::highlightsShadows:
    case EffectKind::hue:
    case EffectKind::tint:
    case EffectKind::sharpen:
        return std::nullopt;
    case EffectKind::glowingFingertip:
    case EffectKind::electricPower:
    case EffectKind::spellSparks:
    case EffectKind::bloom:
    case EffectKind::neon:
    case EffectKind::starFilter:
    case EffectKind::anamorphicFlare:
    case EffectKind::mirrorBall:
    case EffectKind::halation:
    case EffectKind::holoprojector:
    case EffectKind::spotlight:
    case EffectKind::fireworks:
    case EffectKind::embers:
    case EffectKind::fireflies:
    case EffectKind::sunlitDust:
    case EffectKind::stageSmoke:
    case EffectKind::goldenHour:
    case EffectKind::lensFlare:
    case EffectKind::spectralStar:
    case EffectKind::lightShafts:
        // Half of the range above standard white: a headroom of 3 gives a room of 1.0, and a
        // headroom of 1 gives 0.
        return (headroom - 1) * 0.5;
    case EffectKind::vignette: case EffectKind::mono: case EffectKind::noir: case EffectKind::chrome:
    case EffectKind::instant: case EffectKind::fade: case EffectKind::process: case EffectKind::tonal:
    case EffectKind::transfer: case EffectKind::sepia: case EffectKind::invert: case EffectKind::posterize:
    case EffectKind::thermal: case EffectKind::machineVision: case EffectKind::motionTracker:
    case EffectKind::voiceprint: case EffectKind::xRay: case EffectKind::blur: case EffectKind::zoomBlur:
    case EffectKind::motionBlur: case EffectKind::bokeh: case EffectKind::tiltShift: case EffectKind::gloom:
    case EffectKind::comic: case EffectKind::pixellate: case EffectKind::hexagons: case EffectKind::crystallize:
    case EffectKind::pointillize: case EffectKind::edges: case EffectKind::halftone: case EffectKind::twirl:
    case EffectKind::bump: case EffectKind::kaleidoscope: case EffectKind::vhs: case EffectKind::crtTV:
    case EffectKind::scanlines: case EffectKind::rgbSplit: case EffectKind::filmGrain: case EffectKind::oldFilm:
    case EffectKind::hologram: case EffectKind::synthwave: case EffectKind::super8: case EffectKind::softFocus:
    case EffectKind::camcorder: case EffectKind::nightVision: case EffectKind::securityCamera:
    case EffectKind::gameBoy: case EffectKind::bleachBypass: case EffectKind::crossProcess:
    case EffectKind::disposableCamera: case EffectKind::dayForNight: case EffectKind::colourClash:
    case EffectKind::cga: case EffectKind::threeStrip: case EffectKind::scopeLetterbox:
    case EffectKind::splitDiopter: case EffectKind::inTheCinema: case EffectKind::kineticWall:
    case EffectKind::confettiDrop: case EffectKind::snowfall: case EffectKind::cherryBlossom:
    case EffectKind::fallingLeaves: case EffectKind::bubbles: case EffectKind::sandstorm: case EffectKind::rainfall:
    case EffectKind::groundFog: case EffectKind::coldBreath: case EffectKind::clones: case EffectKind::prismFilter:
        return 0.0;
    }
    unreachable();
}

Image render(const Effect& effect, const Request& request)
{
    const EffectBody body = effectBody(effect.kind);
    if (!body || request.image.isEmpty())
        return request.image;

    const Image edgeExtended = request.image.clampedToExtent();
    // The outer optional records whether a search was made, the inner one what it found. A single
    // optional could not tell "not searched yet" from "nobody there", and a picture without people
    // would be searched again at each call of the mask.
    std::optional<std::optional<Image>> found;
    const std::function<std::optional<Image>()> subjectMask = [&]() -> std::optional<Image> {
        if (request.matte)
            return request.matte;
        if (!found)
            found = findPerson(request.image, effect.kind, request.detector.get());
        return *found;
    };
    // The call holds references to locals of this function, among them `edgeExtended` and
    // `subjectMask`, so a body must not keep it after returning. Bodies should read `height` and
    // `time` from the call, because `call.request` still carries the unrepaired values.
    const EffectCall call{effect,
                          request,
                          request.image,
                          edgeExtended,
                          request.rect,
                          safeHeight(request.height, request.rect),
                          safeTime(request.time),
                          subjectMask};
    if (auto out = body(call))
        return *out;
    return request.image;
}

Image apply(const std::vector<Effect>& effects, const Request& request)
{
    if (effects.empty() || request.image.isEmpty())
        return request.image;
    const Rect e = request.image.extent().rect();
    std::optional<Image> previous;
    if (request.previous)
        previous = request.previous->cropped(e);
    const double headroom = image::renderHeadroom();

    Image current = request.image;
    for (const Effect& effect : effects) {
        // The step is a fresh copy of the request, so matte, listening, time and height stay the
        // same for the whole chain. `previous` has been through the earlier effects but not this
        // one, which puts it at the same stage as `current`.
        Request step = request;
        step.image = current;
        step.previous = previous;
        step.rect = e;
        Image out = render(effect, step).cropped(e);
        if (headroom > 1.0) {
            // The room is kept at 0.0001 or more, so kinds with a room of 0 never pass an exact
            // zero to `applyLit`. `current` is still this effect's input here, the picture the
            // output is measured against.
            if (auto room = litRoom(effect.kind, headroom))
                out = applyLit(out, current, std::max(*room, 0.0001));
        }
        // In a list of sepia, motionBlur, gameBoy, the previous frame is first toned by sepia,
        // then read by motionBlur, then dropped, so gameBoy gets none. This has to follow the
        // `render` above, which still needs the frame.
        if (needsPrevious(effect.kind)) {
            previous.reset();
        } else if (previous) {
            // The earlier frame is drawn as a picture of its own, without a previous frame and
            // without clone copies, which belong to the current frame.
            Request before = request;
            before.image = *previous;
            before.previous.reset();
            before.copies.clear();
            before.rect = e;
            previous = render(effect, before).cropped(e);
        }
        // An output smaller than the canvas has its edge pixels stretched outwards before the
        // crop, so the next effect gets a picture that fills `e` without transparent borders.
        current = out.clampedToExtent().cropped(e);
    }
    return current;
}

} // namespace ravelmoss::EffectRenderer
