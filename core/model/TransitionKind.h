#pragma once

#include "core/model/EffectParameter.h"
#include "core/model/KindTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace ravelmoss {

// The 96 ways one clip of the main row can hand over to the next. The raw
// value (the case name) is what the project file stores and what a
// transition dragged from the library carries.
class TransitionKind : public kindtable::Cases<TransitionKind> {
public:
    enum Value : std::uint8_t {
#define TRANSITION_KIND(name, ...) name,
#include "core/model/TransitionKinds.def"
#undef TRANSITION_KIND
    };

    // Where the library files a kind; the raw value is the section title.
    // Never stored in a project.
    class Category : public kindtable::Cases<Category> {
    public:
        enum Value : std::uint8_t {
            essentials,
            slidesWipesAndZooms,
            threeD,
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
        std::string_view displayName() const { return rawValue(); }

    private:
        Value value_;
    };

    static constexpr std::size_t count = sitcomCredits + 1;

    constexpr TransitionKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;
    // Library order: by display name in natural order, built once on first use.
    static std::span<const TransitionKind> byName();

    std::string_view displayName() const;
    Category category() const;
    std::string_view summary() const;
    // Seconds; a newly added transition gets max(round(seconds × fps), 1) frames.
    double defaultDuration() const;
    std::int64_t defaultFrames(std::int64_t frameRate) const;

    bool hasSoftness() const;
    bool holdsOutgoingPicture() const;
    bool needsSubjectCutout() const;
    bool needsPersonMatte() const;
    bool needsScript() const;

    // The extra setting of the two kinds that have one.
    std::optional<EffectParameter> settingParameter() const;
    const ParameterRow* settingParameterRow() const;
    // Seconds of the grainy duplicate-print look on each side of the kind
    // that has it.
    std::optional<double> dupeSeconds() const;
    // Frames each picture is held: about 16 pictures a second for the silent
    // film look, 1 for every other kind.
    std::int64_t silentFilmStep(std::int64_t frameRate) const;

private:
    Value value_;
};

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::TransitionKind> : ravelmoss::kindtable::RawValueHash<ravelmoss::TransitionKind> {};
