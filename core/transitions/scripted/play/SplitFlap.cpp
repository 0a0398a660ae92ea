/*
 * Turns progress and length into board settings, then lets one kernel draw all modules in a single
 * pass from both pictures and a letter atlas. splitFlapSettings does the timing and
 * renderSplitFlap only packs the values, so equal settings and pictures give the same frame.
 * drawSplitFlap joins the two and crops the result to the call's extent.
 */
#include "core/transitions/scripted/play/SplitFlap.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/effects/LensDrops.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "core/transitions/scripted/GlyphAtlas.h"
#include "core/transitions/scripted/PropCache.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <cstring>
#include <cmath>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace SplitFlap {

using scripted::f;
using scripted::smooth;
using scripted::source;
using scripted::checkedWith;
using scripted::vec;
using image::Vec4;

namespace {

// The sample arguments follow the order and types of the list in renderSplitFlap, so a change to
// one must be made in both. They describe a 64 by 36 picture with 6 by 3 modules of 10.67 by 12.
const image::Kernel splitFlapKernel(image::KernelKind::general, "splitFlap", source("splitFlap.glsl"),
                                    checkedWith([](const Image& p) {
                                        const Image c = p.clampedToExtent();
                                        return std::vector<image::KernelArgument>{
                                            c, c, c, Vec4{0, 0, 64, 36}, Vec4{6, 3, 10.67f, 12},
                                            Vec4{0.3f, 0.09f, 8, 0.18f}, Vec4{1, 21, 8, 10}, Vec4{6, 36, 0, 0}};
                                    }));

// The capital letters and digits of the board, drawn once.
const TransitionRenderer::GlyphAtlas& capitalsAtlas()
{
    // A local static is built on first use, and the language makes other threads wait until it is
    // complete.
    static const TransitionRenderer::GlyphAtlas atlas = [] {
        std::vector<std::string> characters;
        for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) characters.push_back(std::string(1, c));
        return TransitionRenderer::glyphAtlas(characters, "HelveticaNeue-CondensedBold", 6, false, 0.66, 96, 130);
    }();
    return atlas;
}

} // namespace

} // namespace SplitFlap

namespace TransitionRenderer {

// Modules are about 1.35 times as tall as wide: 1920 by 1080 gives side 108, 18 columns and 7
// rows. With 29 frames a step is 1/30, so there are 8 flaps of 0.09 each and a shutter of 0.185 of
// a flap.
SplitFlapSettings splitFlapSettings(double p, std::int64_t frames, const Rect& E)
{
    using namespace SplitFlap;
    const double W = E.width, H = E.height, side = std::min(W, H) / 10;
    const double step = 1 / double(frames + 1);
    SplitFlapSettings s;
    s.columns = std::max(std::round(W / side), 1.0);
    s.rows = std::max(std::round(H / (1.35 * side)), 1.0);
    s.steps = std::clamp(std::floor(0.72 / (2.5 * step)), 2.0, 24.0);
    // A flap lasts at least 2.5 frame steps. In short transitions this wins over the share of
    // 0.72: with 5 frames the two flaps take 0.417 each.
    s.flap = std::max(2.5 * step, 0.72 / s.steps);
    s.shutter = 0.5 * step / s.flap;
    // The clock is negative during the first tenth, while the board is still fading in.
    s.clock = p - 0.1;
    s.shown = smooth(p / 0.1) * (1 - smooth((p - 0.9) / 0.1));
    s.seed = 21;
    return s;
}

Image renderSplitFlap(const Image& from, const Image& to, const SplitFlapSettings& s)
{
    using namespace SplitFlap;
    const image::Extent& e = from.extent();
    // The modules are sized by dividing the picture's extent, so an empty or endless picture is
    // returned unchanged.
    if (e.isEmpty() || e.isInfinite())
        return from;
    const Rect frame = e.rect();
    const GlyphAtlas& atlas = capitalsAtlas();
    const Rect atlasRect = atlas.picture.isEmpty() ? Rect{0, 0, 1, 1} : atlas.picture.extent().rect();
    // The floors also cover settings that were not made by splitFlapSettings. The last argument
    // names the area needed of each input: the whole atlas for input 2, as its letters do not lie
    // where the output pixel does, and the whole frame for the others. If the kernel gives
    // nothing, the outgoing picture is returned.
    auto out = splitFlapKernel.apply(
        frame,
        {from.clampedToExtent(), to.clampedToExtent(), atlas.picture.clampedToExtent(), vec(frame),
         Vec4{f(s.columns), f(s.rows), f(frame.width / s.columns), f(frame.height / s.rows)},
         Vec4{f(s.clock), f(std::max(s.flap, 0.0001)), f(std::max(s.steps, 2.0)), f(s.shutter)},
         Vec4{f(s.shown), f(s.seed), f(atlas.cellWidth), f(atlas.cellHeight)},
         Vec4{f(atlas.columns), f(atlasRect.height), 0, 0}},
        [frame, atlasRect](int index, const Rect&) { return index == 2 ? atlasRect : frame; });
    return out.value_or(from);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawSplitFlap(const TransitionCall& call)
{
    return TransitionRenderer::renderSplitFlap(call.from, call.to,
                                               TransitionRenderer::splitFlapSettings(call.progress, call.frames,
                                                                                     call.extent))
        .cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss
