#pragma once

// The sticker peel: the subject of the outgoing picture (or, without one,
// the whole picture as a rounded card) becomes a die-cut holographic sticker
// that is peeled off towards the lower left, uncovering the incoming
// picture. Also the die-cut silhouettes that the sticker and the sitcom
// credits share, kept for the last six masks so that the frames of one
// transition shape a mask once.

#include "core/effects/vision/CutoutFinder.h"
#include "core/transitions/TransitionDispatch.h"
#include "platform/image/Image.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace ravelmoss {

namespace image {
class Kernel;
}

// cutThreshold(field, d): the field's red pushed through smoothstep(0.5 − d,
// 0.5 + d, ·) into opaque grey.
extern const image::Kernel cutThresholdKernel;
// holoSticker(sticker, shade, under, fold = (direction, line, radius),
// shadow = (offset, strength, foil amount), sheen = (direction, centre,
// width), cycle, flakes): one frame of the peel.
extern const image::Kernel holoStickerKernel;

namespace TransitionRenderer {

// The last silhouettes made, by mask object (its recipe's identity) and
// settings (extent x, y, width, height, border, closing).
class CutStore {
public:
    static constexpr std::size_t capacity = 6;
    using Settings = std::array<double, 6>;

    static CutStore& shared();

    // The stored silhouette of the oldest matching entry.
    std::optional<image::Image> find(const image::Image& mask, const Settings& settings) const;
    // Appends; the oldest entry leaves when six or more were stored.
    void insert(const image::Image& mask, const Settings& settings, const image::Image& cut);
    std::size_t size() const;

private:
    struct Entry {
        image::Image mask;
        Settings settings;
        image::Image cut;
    };
    mutable std::mutex lock_;
    std::vector<Entry> entries_; // oldest first
};

// The die-cut outline of a subject mask: grey, white inside the sticker,
// opaque black elsewhere over the extent grown by twice the border on every
// side. It reaches `border` beyond the subject, and notches narrower than
// about twice `closing` are filled. Baked into an 8-bit bitmap and stored,
// so the same mask object with the same settings costs a lookup next time.
image::Image stickerCut(const image::Image& mask, const Rect& extent, double border, double closing);

// The cutThreshold kernel over the image's extent with d = 0.7 × factor;
// nothing without the kernel or its output.
std::optional<image::Image> applyCutThreshold(const image::Image& image, double factor);

image::Image renderStickerPeel(const image::Image& from, const image::Image& to,
                               const std::optional<CutoutFinder::Cutout>& subject, double progress,
                               const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

// Finds the outgoing picture's subject (in the matte when one is given, else
// among its foreground objects) and peels it off.
std::optional<image::Image> drawStickerPeel(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
