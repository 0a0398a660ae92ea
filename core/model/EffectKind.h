#pragma once

#include "core/model/EffectParameter.h"
#include "core/model/KindTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ravelmoss {

// The 98 kinds of picture effect an effect layer can apply to everything
// drawn below it. The raw value (the case name) is what the project file and
// a drag out of the library carry.
class EffectKind : public kindtable::Cases<EffectKind> {
public:
    enum Value : std::uint8_t {
#define EFFECT_KIND(name, ...) name,
#include "core/model/EffectKinds.def"
#undef EFFECT_KIND
    };

    // Where the library and the menu file a kind; the raw value is the title
    // they show. Never stored in a project.
    class Category : public kindtable::Cases<Category> {
    public:
        enum Value : std::uint8_t {
            adjust,
            looks,
            blur,
            cameraAndLens,
            artistic,
            film,
            tvAndVCR,
            moviesAndTV,
            retroGames,
            playful,
        };
        static constexpr std::size_t count = 10;

        constexpr Category(Value value) : value_(value) {}
        constexpr operator Value() const { return value_; }

        std::string_view rawValue() const;

    private:
        Value value_;
    };

    static constexpr std::size_t count = prismFilter + 1;

    constexpr EffectKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;
    // Library order: by display name in natural order, built once on first use.
    static std::span<const EffectKind> byName();

    std::string_view displayName() const;
    Category category() const;
    std::string_view summary() const;

    // A new list on every call, never empty, keys distinct.
    std::vector<EffectParameter> parameters() const;
    // The same list as the constant table rows, for readers that must not
    // allocate (`Effect::value` on every rendered frame).
    std::span<const ParameterRow> parameterRows() const;
    // The parameter a strength from 0 to 1 drives (library hover previews).
    EffectParameter strengthParameter() const;
    const ParameterRow& strengthParameterRow() const;

    // Inputs the effect renderer needs beyond the picture under the layer.
    bool needsPreviousFrame() const;
    bool needsPersonMatte() const;
    bool needsHeardSound() const;
    bool usesLayerAnalysis() const;
    bool needsHandPath() const;

private:
    Value value_;
};

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::EffectKind> : ravelmoss::kindtable::RawValueHash<ravelmoss::EffectKind> {};
