/*
 * Dims the outgoing shot to dark green, lets glyphs fall over it, and clears to the incoming shot
 * along the same curve in reverse. drawDigitalRain unpacks the call; renderDigitalRain tints one
 * shot, derives its timing curves from progress and passes them to the shader with the glyph
 * atlas. Nothing is carried from frame to frame except the atlas and the kernel, so frames may be
 * drawn in any order.
 */
#include "core/transitions/scripted/movie/DigitalRain.h"

#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/movie/internal/MovieScenes.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/model/UnicodeText.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/LightningBolts.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace DigitalRain {

using scripted::f;
using scripted::smoothstep;
using scripted::source;
using scripted::checkedWith;
using image::Vec4;

namespace {

// The sample arguments follow the layout of the apply call in renderDigitalRain: three pictures,
// then three vectors. Shader, sample and call have to change together.
const image::Kernel digitalRainKernel(image::KernelKind::general, "digitalRain", source("digitalRain.glsl"),
                                      checkedWith([](const Image& p) {
                                          const Image c = p.clampedToExtent();
                                          return std::vector<image::KernelArgument>{
                                              c, c, c, Vec4{1.6f, 2.1f, 0, 36}, Vec4{20, 0.8f, 5, 0.5f},
                                              Vec4{4, 4, 36, 0.3f}};
                                      }));

Image digitalRainTint(const Image& picture, double g)
{
    return image::colorMonochrome(ravelmoss::exposureAdjust(picture, -5.5 * std::pow(std::max(g, 0.0), 0.6)),
                                  {0.2f, 1.0f, 0.35f, 1}, g);
}

} // namespace

} // namespace DigitalRain

namespace TransitionRenderer {

const GlyphAtlas& katakanaAtlas()
{
    // A function-local static is built on the first call, even when several threads arrive
    // together, and the returned reference stays valid afterwards.
    static const GlyphAtlas atlas = [] {
        std::vector<std::string> characters;
        // U+FF66, for example, becomes the bytes EF BD A6. The 54 katakana and ten digits make 64
        // glyphs.
        for (char32_t k = 0xFF66; k <= 0xFF9B; ++k) {
            // U+FF66…U+FF9B are three bytes in UTF-8.
            characters.push_back({char(0xE0 | (k >> 12)), char(0x80 | ((k >> 6) & 0x3F)), char(0x80 | (k & 0x3F))});
        }
        for (char digit = '0'; digit <= '9'; ++digit) characters.push_back(std::string(1, digit));
        return glyphAtlas(characters, "HiraginoSans-W5", 8, true, 0.72, 48, 64);
    }();
    return atlas;
}

Image renderDigitalRain(const Image& from, const Image& to, std::int64_t frames, double p, const Rect& extent)
{
    using namespace DigitalRain;
    if (extent.isEmpty() || !extent.isFinite())
        return Image();
    const double m = std::min(extent.width, extent.height);
    // The shots swap at 0.5, where both tints stand at full strength (0.42 to 0.62), so the cut
    // falls in the darkest stretch.
    const Image B = (p < 0.5 ? digitalRainTint(from, smoothstep(0.04, 0.42, p)) : digitalRainTint(to, 1 - smoothstep(0.62, 0.95, p)))
                        .cropped(extent);
    const double time = p * double(frames + 1) * 0.33;
    const double density = smoothstep(0, 0.3, p) * (1 - smoothstep(0.7, 0.97, p));
    const double wash = smoothstep(0.38, 0.55, p);
    const double form = smoothstep(0.42, 0.56, p) * (1 - smoothstep(0.68, 0.9, p));
    const double cellH = m / 17, cellW = 0.75 * m / 17;
    const GlyphAtlas& atlas = katakanaAtlas();
    if (B.isEmpty() || atlas.picture.isEmpty())
        return B;
    const Rect atlasRect = atlas.picture.extent().rect();
    auto out = digitalRainKernel.apply(
        B.extent(),
        {B, atlas.picture.clampedToExtent(), to.clampedToExtent(),
         Vec4{f(cellW), f(cellH), f(extent.minX()), f(extent.maxY())}, Vec4{f(time), f(density), 5, f(wash)},
         Vec4{f(atlas.cellWidth), f(atlas.cellHeight), f(atlasRect.height), f(form)}},
        [atlasRect, cellW, cellH](int index, const Rect& r) {
            switch (index) {
            case 1: return atlasRect;
            case 2: return r.insetBy(-cellW, -cellH);
            default: return r;
            }
        });
    // If the kernel fails, the tinted shot stands in without glyphs.
    return out.value_or(B).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawDigitalRain(const TransitionCall& call)
{
    return TransitionRenderer::renderDigitalRain(call.from, call.to, call.frames, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
