/*
 * Answers questions about a transition kind by reading one row of a compile-time table. The rows
 * and the enum in the header are expanded from the same list, so the enum's number is the row's
 * index. The accessors go through `rowOf` and return a field of the row, test one of its flag
 * bits, or derive frames from seconds and the project's frame rate. The table never changes, so
 * views and pointers into it stay valid for the whole run.
 */
#include "core/model/TransitionKind.h"

#include "core/model/KindTable.h"
#include "core/model/FrameMath.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ravelmoss {
namespace {

// One bit per property, so a row can hold several. The names are unscoped: a kind with the same
// name as a flag would hide that flag inside the member functions of `TransitionKind`.
enum Flag : unsigned {
    none = 0,
    softness = 1u << 0,
    holdOutgoingPicture = 1u << 1,
    subjectCutout = 1u << 2,
    personMatte = 1u << 3,
    script = 1u << 4,
    duplicatePrint = 1u << 5,
    heldFrameStep = 1u << 6,
};

// The built-in operator gives an unsigned number, which doesn't convert back to `Flag` by itself.
// `softness | subjectCutout` is 1 | 4 = 5, still a `Flag`.
constexpr Flag operator|(Flag a, Flag b)
{
    return static_cast<Flag>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

struct Row {
    std::string_view rawValue;
    std::string_view displayName;
    TransitionKind::Category category;
    double seconds;
    Flag flags;
    std::string_view summary;
    std::optional<ParameterRow> setting;
};

constexpr auto percent = percentParameter;

constexpr Row row(std::string_view rawValue, std::string_view displayName,
                  TransitionKind::Category::Value category, double seconds, Flag flags,
                  std::string_view summary, std::optional<ParameterRow> setting = std::nullopt)
{
    return {rawValue, displayName, category, seconds, flags, summary, setting};
}

using C = TransitionKind::Category;

// The size comes from `sitcomCredits`, so that kind has to stay last in the list: one added after
// it gives more rows than the array holds, which doesn't compile.
constexpr std::array<Row, TransitionKind::count> rows = {{
#define TRANSITION_KIND(name, displayName, category, seconds, flags, summary, ...) \
    row(#name, displayName, C::category, seconds, flags, summary __VA_OPT__(, ) __VA_ARGS__),
#include "core/model/TransitionKinds.def"
#undef TRANSITION_KIND
}};

// The index isn't checked, so the kind must hold one of the enum's values.
const Row& rowOf(TransitionKind kind)
{
    return rows[static_cast<std::size_t>(kind)];
}

// In the order of the `Category` enumerators, which index it: `threeD` is 2 and finds "3D".
constexpr std::array<std::string_view, TransitionKind::Category::count> categoryTitles = {
    "Essentials", "Slides, Wipes & Zooms", "3D", "Camera & Lens", "Artistic",
    "Film", "TV & VCR", "Movies & TV", "Retro Games & Computers", "Playful",
};

// The silent-film look moves at about 16 pictures a second.
constexpr double silentFilmPictureSeconds = 0.0625;
constexpr double duplicatePrintSeconds = 1.5;

} // namespace

std::string_view TransitionKind::Category::rawValue() const
{
    return categoryTitles[value_];
}

std::string_view TransitionKind::rawValue() const
{
    return rowOf(*this).rawValue;
}

std::span<const TransitionKind> TransitionKind::byName()
{
    // A function-local static: built once by the first caller (others wait),
    // then only read.
    static const std::vector<TransitionKind> sorted = kindtable::casesByDisplayName<TransitionKind>();
    return sorted;
}

std::string_view TransitionKind::displayName() const
{
    return rowOf(*this).displayName;
}

TransitionKind::Category TransitionKind::category() const
{
    return rowOf(*this).category;
}

std::string_view TransitionKind::summary() const
{
    return rowOf(*this).summary;
}

double TransitionKind::defaultDuration() const
{
    return rowOf(*this).seconds;
}

// At 30 fps, 0.5 seconds give 15 frames; 0.01 seconds give 0.3, which rounds to 0 and is raised to
// 1.
std::int64_t TransitionKind::defaultFrames(std::int64_t frameRate) const
{
    return std::max<std::int64_t>(roundedFrames(defaultDuration() * static_cast<double>(frameRate)), 1);
}

bool TransitionKind::hasSoftness() const
{
    return rowOf(*this).flags & softness;
}

bool TransitionKind::holdsOutgoingPicture() const
{
    return rowOf(*this).flags & holdOutgoingPicture;
}

bool TransitionKind::needsSubjectCutout() const
{
    return rowOf(*this).flags & subjectCutout;
}

bool TransitionKind::needsPersonMatte() const
{
    return rowOf(*this).flags & personMatte;
}

bool TransitionKind::needsScript() const
{
    return rowOf(*this).flags & script;
}

// Points into the table, so the caller doesn't own it; null when the kind has no setting.
const ParameterRow* TransitionKind::settingParameterRow() const
{
    const Row& row = rowOf(*this);
    return row.setting ? &*row.setting : nullptr;
}

std::optional<EffectParameter> TransitionKind::settingParameter() const
{
    if (const ParameterRow* row = settingParameterRow())
        return row->make();
    return std::nullopt;
}

std::optional<double> TransitionKind::dupeSeconds() const
{
    if (rowOf(*this).flags & duplicatePrint)
        return duplicatePrintSeconds;
    return std::nullopt;
}

std::int64_t TransitionKind::silentFilmStep(std::int64_t frameRate) const
{
    if (!(rowOf(*this).flags & heldFrameStep))
        return 1;
    // At 60 fps a picture lasts 3.75 frames, rounded to 4. At 16 fps it would last 1, but the
    // lower bound of 2 still makes the look hold its pictures.
    return std::max<std::int64_t>(
        roundedFrames(static_cast<double>(frameRate) * silentFilmPictureSeconds), 2);
}

} // namespace ravelmoss
