/*
 * Answers questions about an effect kind by indexing one constant table with the kind's enum
 * value. Table and enum expand the same catalogue file, so a kind's row sits at its own number and
 * needs no search. Parameters stay in the table as rows readable without allocation; the
 * list-returning calls build owning copies from them. Only the name-sorted list is built at run
 * time and kept.
 */
#include "core/model/EffectKind.h"

#include "core/model/KindTable.h"

#include <algorithm>
#include <array>

namespace ravelmoss {
namespace effectKind {
namespace {

enum Flag : unsigned {
    none = 0,
    previousFrame = 1u << 0,
    personMatte = 1u << 1,
    heardSound = 1u << 2,
    layerAnalysis = 1u << 3,
    handPath = 1u << 4,
    // Unlike the bits above, this names no input: it makes the second parameter the one a strength
    // drives.
    strengthFromSecond = 1u << 5,
};

// The built-in `|` yields an integer, which does not convert back to Flag implicitly; this keeps a
// combination usable as a row's flags, such as previousFrame | personMatte = 1 | 2 = 3.
constexpr Flag operator|(Flag a, Flag b)
{
    return static_cast<Flag>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Every kind has one or two parameters.
constexpr std::size_t maxParameters = 2;

struct Row {
    std::string_view rawValue;
    std::string_view displayName;
    EffectKind::Category category;
    Flag flags;
    std::string_view summary;
    std::array<ParameterRow, maxParameters> parameters;
    std::size_t parameterCount;
};

constexpr auto percent = percentParameter;
constexpr auto degrees = degreesParameter;
constexpr auto number = numberParameter;

// The amount most kinds share.
constexpr ParameterRow mix(double defaultValue)
{
    return percentParameter("mix", "Amount", 0, 1, defaultValue);
}

template <typename... Parameters>
constexpr Row row(std::string_view rawValue, std::string_view displayName,
                  EffectKind::Category::Value category, Flag flags, std::string_view summary,
                  Parameters... parameters)
{
    // The lower bound is what lets `strengthParameterRow` fall back to slot 0 for any kind.
    static_assert(sizeof...(parameters) >= 1 && sizeof...(parameters) <= maxParameters);
    return {rawValue, displayName, category, flags, summary, {parameters...}, sizeof...(parameters)};
}

using C = EffectKind::Category;

// `#name` turns an entry's name into its raw value, so renaming one changes the text saved
// projects are matched by. More entries than `count` fail to compile, which catches a kind added
// after prismFilter.
constexpr std::array<Row, EffectKind::count> rows = {{
#define EFFECT_KIND(name, displayName, category, flags, summary, ...) \
    row(#name, displayName, C::category, flags, summary, __VA_ARGS__),
#include "core/model/EffectKinds.def"
#undef EFFECT_KIND
}};

const Row& rowOf(EffectKind kind)
{
    return rows[static_cast<std::size_t>(kind)];
}

// Indexed by Category::Value, so the titles must keep that enum's order.
constexpr std::array<std::string_view, EffectKind::Category::count> categoryTitles = {
    "Adjust", "Looks", "Blur & Glow", "Camera & Lens", "Artistic",
    "Film", "TV & VCR", "Movies & TV", "Retro Games & Computers", "Playful",
};

} // namespace
} // namespace effectKind

std::string_view EffectKind::Category::rawValue() const
{
    return effectKind::categoryTitles[value_];
}

std::string_view EffectKind::rawValue() const
{
    return effectKind::rowOf(*this).rawValue;
}

std::span<const EffectKind> EffectKind::byName()
{
    // A function-local static: built by the first caller, every other thread
    // that arrives meanwhile waits, and afterwards it is only read.
    static const std::vector<EffectKind> sorted = kindtable::casesByDisplayName<EffectKind>();
    return sorted;
}

std::string_view EffectKind::displayName() const
{
    return effectKind::rowOf(*this).displayName;
}

EffectKind::Category EffectKind::category() const
{
    return effectKind::rowOf(*this).category;
}

std::string_view EffectKind::summary() const
{
    return effectKind::rowOf(*this).summary;
}

std::span<const ParameterRow> EffectKind::parameterRows() const
{
    const effectKind::Row& row = effectKind::rowOf(*this);
    // The length hides an unused second slot. The view points into the static table, so it
    // outlives the call.
    return {row.parameters.data(), row.parameterCount};
}

std::vector<EffectParameter> EffectKind::parameters() const
{
    std::vector<EffectParameter> list;
    for (const ParameterRow& row : parameterRows())
        list.push_back(row.make());
    return list;
}

const ParameterRow& EffectKind::strengthParameterRow() const
{
    const effectKind::Row& row = effectKind::rowOf(*this);
    // A flagged kind with a single parameter still gets slot 0, not the blank slot 1.
    bool second = (row.flags & effectKind::strengthFromSecond) && row.parameterCount >= 2;
    return row.parameters[second ? 1 : 0];
}

EffectParameter EffectKind::strengthParameter() const
{
    return strengthParameterRow().make();
}

bool EffectKind::needsPreviousFrame() const
{
    return effectKind::rowOf(*this).flags & effectKind::previousFrame;
}

bool EffectKind::needsPersonMatte() const
{
    return effectKind::rowOf(*this).flags & effectKind::personMatte;
}

bool EffectKind::needsHeardSound() const
{
    return effectKind::rowOf(*this).flags & effectKind::heardSound;
}

bool EffectKind::usesLayerAnalysis() const
{
    return effectKind::rowOf(*this).flags & effectKind::layerAnalysis;
}

bool EffectKind::needsHandPath() const
{
    return effectKind::rowOf(*this).flags & effectKind::handPath;
}

} // namespace ravelmoss
