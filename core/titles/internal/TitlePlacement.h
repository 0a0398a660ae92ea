#pragma once

#include "core/model/TextOverlay.h"
#include "core/model/TitleAppearance.h"
#include "core/titles/TitleSprites.h"
#include "platform/image/Image.h"

#include <optional>

namespace ravelmoss::TextRenderer::detail {

// The title's flat bitmap placed with a whole-title appearance: scaled and
// turned about its centre, moved by its offsets, zoom-blurred when asked,
// faded by its opacity.
std::optional<image::Image> placedTitle(const TextOverlay& look, const TitleAppearance& appearance, double w,
                                        double h, bool zoomBlur);

// One layer of the title as a shape for the in-scene looks, over a
// transparent canvas cropped to it: the per-glyph animation's layer when it
// can draw one, else the flat title placed with the appearance (the fill,
// or the outline alone).
std::optional<image::Image> shapeLayer(const TextOverlay& shape, std::int64_t frame,
                                       const TitleAppearance& appearance, std::int64_t frameRate,
                                       TitleSprites::Layer layer, double w, double h);


} // namespace ravelmoss::TextRenderer::detail
