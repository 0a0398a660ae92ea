#pragma once

#include "base/UUID.h"
#include "core/model/ClipConnection.h"
#include "core/model/CropRect.h"
#include "core/model/Easing.h"
#include "core/model/JSONCodec.h"
#include "core/model/RGBAColor.h"

#include <cstdint>
#include <optional>

namespace ravelmoss {

// Where an overlay stands: its centre as fractions of the frame (y from the
// top) and its width as a fraction of the frame's width; the height follows
// from the picture's aspect.
struct OverlayFrame {
    double centerX = 0.5;
    double centerY = 0.5;
    double width = 1;

    static constexpr OverlayFrame full() { return {0.5, 0.5, 1.0}; }

    // Towards `to` by t: the centre linearly, the width geometrically.
    OverlayFrame interpolated(const OverlayFrame& to, double t) const;

    struct Rect {
        double x, y, width, height;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    // The rectangle in a frame of W × H pixels, origin at the top left.
    Rect rect(double frameWidth, double frameHeight, double aspect) const;

    friend bool operator==(const OverlayFrame&, const OverlayFrame&) = default;
};

// An animated change of place, frames counted from the overlay's first frame.
struct OverlayMove {
    OverlayFrame end;
    std::int64_t start = 0;
    std::int64_t duration = 0;
    Easing easing = Easing::linear;

    double progress(std::int64_t frame) const;

    friend bool operator==(const OverlayMove&, const OverlayMove&) = default;
};

struct OverlayBorder {
    double width = 0; // pixels of the project's frame
    RGBAColor color;

    friend bool operator==(const OverlayBorder&, const OverlayBorder&) = default;
};

// A picture-in-picture layer over the main track.
struct OverlayClip {
    static constexpr double defaultWidth = 0.35;
    static constexpr double margin = 0.04;
    static constexpr double shadowOffset = 0.2;

    UUID id;
    UUID mediaID;
    std::int64_t sourceStart = 0;
    std::int64_t duration = 0;
    std::int64_t start = 0;
    std::int64_t row = 0;
    std::optional<ClipConnection> connection;
    OverlayFrame frame;
    double opacity = 1;
    std::optional<CropRect> crop;
    std::optional<OverlayMove> move;
    std::int64_t fadeIn = 0;
    std::int64_t fadeOut = 0;
    std::optional<double> corners;
    std::optional<double> shadowRadius;
    std::optional<OverlayBorder> border;
    double volume = 1;
    bool muted = false;
    std::optional<double> isolation;

    OverlayClip() = default;
    OverlayClip(UUID id, UUID mediaID, std::int64_t sourceStart, std::int64_t duration, std::int64_t start,
                std::int64_t row, OverlayFrame frame)
        : id(id), mediaID(mediaID), sourceStart(sourceStart), duration(duration), start(start), row(row), frame(frame)
    {
    }

    std::int64_t end() const;
    // The place at a frame counted from the overlay's first frame.
    OverlayFrame frameAt(std::int64_t frame) const;
    // The opacity at a timeline frame, fades included.
    double opacityAt(std::int64_t timelineFrame) const;
    // The picture's aspect after the crop.
    double visibleAspect(double mediaAspect) const;
    // The default placement in the bottom-right corner; drops move and crop.
    void resetPlacement(double aspect, double frameWidth, double frameHeight);
    double cornerRadius(double rectWidth, double rectHeight, double scale) const;

    struct Shadow {
        double spread;
        double offset;
        friend bool operator==(const Shadow&, const Shadow&) = default;
    };
    std::optional<Shadow> shadow(double scale) const;

    friend bool operator==(const OverlayClip&, const OverlayClip&) = default;
};

void toJSON(JSONObjectWriter& out, const OverlayFrame& frame);
void fromJSON(const JSONObjectReader& in, OverlayFrame& frame);
void toJSON(JSONObjectWriter& out, const OverlayMove& move);
void fromJSON(const JSONObjectReader& in, OverlayMove& move);
void toJSON(JSONObjectWriter& out, const OverlayBorder& border);
void fromJSON(const JSONObjectReader& in, OverlayBorder& border);
void toJSON(JSONObjectWriter& out, const OverlayClip& overlay);
void fromJSON(const JSONObjectReader& in, OverlayClip& overlay);

} // namespace ravelmoss
