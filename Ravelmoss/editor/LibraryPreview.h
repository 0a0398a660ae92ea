#pragma once

#include "core/model/EffectKind.h"
#include "core/model/TextEffectKind.h"
#include "core/model/TransitionKind.h"

#include <cstdint>
#include <variant>

namespace ravelmoss {

// The library tile under the pointer, shown in the viewer while it rests
// there. `progress` is the pointer's position across the tile, 0 to 1.
struct LibraryPreview {
    struct Title {
        std::int64_t index = 0; // position in the title presets
        friend bool operator==(const Title&, const Title&) = default;
    };
    struct TextEffect {
        TextEffectKind kind;
        double progress = 0;
        friend bool operator==(const TextEffect&, const TextEffect&) = default;
    };
    struct Effect {
        EffectKind kind;
        double progress = 0;
        friend bool operator==(const Effect&, const Effect&) = default;
    };
    struct Transition {
        TransitionKind kind;
        double progress = 0;
        friend bool operator==(const Transition&, const Transition&) = default;
    };

    std::variant<Title, TextEffect, Effect, Transition> value;

    friend bool operator==(const LibraryPreview&, const LibraryPreview&) = default;
};

// What the clip inspector shows.
enum class ClipTool { crop, speed, audio };
// What the overlay inspector shows; `overlay` is position and size.
enum class OverlayTool { overlay, crop, audio };

} // namespace ravelmoss
