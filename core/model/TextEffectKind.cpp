/*
 * Holds the constant table that describes each kind of text effect and answers the TextEffectKind
 * queries from it. The rows and the enum in the header are expanded from the same .def list, so a
 * case's numeric value is also its row index and the two cannot drift apart. Most queries are a
 * single lookup through rowOf. parameterRows and parameterRow hand out views into the table, which
 * lasts as long as the program, while parameters builds a new list from the same rows.
 */
#include "core/model/TextEffectKind.h"

#include "core/model/KindTable.h"

#include <algorithm>
#include <array>

namespace ravelmoss {
namespace textEffectKind {
namespace {

// One bit per predicate, so that a row can combine several in a single field.
enum Flag : unsigned {
    none = 0,
    reveals = 1u << 0,
    colored = 1u << 1,
    marking = 1u << 2,
};

// The .def names the flags after the predicates they answer.
constexpr Flag revealsText = reveals;
constexpr Flag usesColor = colored;
constexpr Flag marksWords = marking;

// Without this overload, joining two flags would give a plain integer, which does not convert back
// to the Flag that row() takes.
constexpr Flag operator|(Flag a, Flag b)
{
    return static_cast<Flag>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Capacity of every row's parameter array. A kind with more parameters stops the build in row()
// until this is raised.
constexpr std::size_t maxParameters = 6;

// The parameters sit in a fixed array so that the whole table can be a compile-time constant; only
// the first parameterCount entries mean anything.
struct Row {
    std::string_view rawValue;
    std::string_view displayName;
    double seconds;
    int libraryPosition;
    Flag flags;
    double entranceSeconds;
    std::string_view entranceLabel;
    std::string_view summary;
    std::array<ParameterRow, maxParameters> parameters;
    std::size_t parameterCount;
};

constexpr auto percent = percentParameter;
constexpr auto degrees = degreesParameter;
constexpr auto number = numberParameter;

// Shorter label lists leave the remaining slots as empty views.
constexpr ParameterRow choice(std::string_view key, std::string_view name, double defaultValue,
                               std::array<std::string_view, 4> labels)
{
    return choiceParameter(key, name, defaultValue, labels);
}

// The unit an effect animates by: the raw value of a `TitleUnit`.
constexpr ParameterRow by(double defaultUnit)
{
    return choiceParameter("by", "By:", defaultUnit, {"Title", "Line", "Word", "Letter"});
}

// 0 makes the effect an entrance, 1 an exit.
constexpr ParameterRow out(double defaultValue)
{
    return choiceParameter("out", "Direction:", defaultValue, {"In", "Out"});
}

// How far apart the units start, as a fraction of one unit's animation.
constexpr ParameterRow stagger(double defaultValue)
{
    return percentParameter("stagger", "Stagger:", 0, 1, defaultValue);
}

// Packs the trailing parameters into the array and records how many there were: two parameters
// fill slots 0 and 1, leave the other four empty and set the count to 2.
template <typename... Parameters>
constexpr Row row(std::string_view rawValue, std::string_view displayName, double seconds,
                  int libraryPosition, Flag flags, double entranceSeconds,
                  std::string_view entranceLabel, std::string_view summary, Parameters... parameters)
{
    static_assert(sizeof...(parameters) <= maxParameters);
    return {rawValue,      displayName, seconds, libraryPosition, flags, entranceSeconds,
            entranceLabel, summary,     {parameters...}, sizeof...(parameters)};
}

// The size comes from paperUnfold + 1, so that case has to stay last in the .def: one added after
// it would give more rows than the array holds. __VA_OPT__ drops the comma for a kind without
// parameters.
constexpr std::array<Row, TextEffectKind::count> rows = {{
#define TEXT_EFFECT_KIND(name, displayName, seconds, position, flags, entranceSeconds, entranceLabel, summary, ...) \
    row(#name, displayName, seconds, position, flags, entranceSeconds, entranceLabel, summary __VA_OPT__(, ) __VA_ARGS__),
#include "core/model/TextEffectKinds.def"
#undef TEXT_EFFECT_KIND
}};

// There is no bounds check, so the kind must hold one of the enum's named values.
const Row& rowOf(TextEffectKind kind)
{
    return rows[static_cast<std::size_t>(kind)];
}

} // namespace
} // namespace textEffectKind

// The text is the case name itself, made by the macro's #name. Renaming a case therefore changes
// what projects store.
std::string_view TextEffectKind::rawValue() const
{
    return textEffectKind::rowOf(*this).rawValue;
}

std::span<const TextEffectKind> TextEffectKind::libraryOrder()
{
    // A local static is initialised once, even with several threads calling, and outlives the
    // call, so the returned span stays valid.
    static const std::vector<TextEffectKind> ordered = kindtable::sortedCases<TextEffectKind>(
        [](TextEffectKind a, TextEffectKind b) {
            return textEffectKind::rowOf(a).libraryPosition < textEffectKind::rowOf(b).libraryPosition;
        });
    return ordered;
}

std::string_view TextEffectKind::displayName() const
{
    return textEffectKind::rowOf(*this).displayName;
}

std::string_view TextEffectKind::summary() const
{
    return textEffectKind::rowOf(*this).summary;
}

// In seconds, whereas TextEffect counts frames, so the frame rate is needed to turn it into a
// duration.
double TextEffectKind::defaultSeconds() const
{
    return textEffectKind::rowOf(*this).seconds;
}

double TextEffectKind::defaultEntranceSeconds() const
{
    return textEffectKind::rowOf(*this).entranceSeconds;
}

std::optional<std::string_view> TextEffectKind::entranceLabel() const
{
    std::string_view label = textEffectKind::rowOf(*this).entranceLabel;
    // A row marks the lack of a label with an empty string; callers see that as an absent value.
    if (label.empty())
        return std::nullopt;
    return label;
}

std::span<const ParameterRow> TextEffectKind::parameterRows() const
{
    const textEffectKind::Row& row = textEffectKind::rowOf(*this);
    // Covers only the filled slots: a kind with three parameters gives a span of three, not of
    // six.
    return {row.parameters.data(), row.parameterCount};
}

std::vector<EffectParameter> TextEffectKind::parameters() const
{
    std::vector<EffectParameter> list;
    for (const ParameterRow& row : parameterRows())
        list.push_back(row.make());
    return list;
}

// A linear search is enough for at most six rows. The pointer leads into the constant table, so it
// stays valid, and it is null for an unknown key, which TextEffect::value relies on for its final
// fallback.
const ParameterRow* TextEffectKind::parameterRow(std::string_view key) const
{
    for (const ParameterRow& row : parameterRows()) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

bool TextEffectKind::revealsText() const
{
    // The masked bit converts to true when set. TextEffect::isEntrance builds on this answer.
    return textEffectKind::rowOf(*this).flags & textEffectKind::reveals;
}

bool TextEffectKind::usesColor() const
{
    return textEffectKind::rowOf(*this).flags & textEffectKind::colored;
}

bool TextEffectKind::marksWords() const
{
    return textEffectKind::rowOf(*this).flags & textEffectKind::marking;
}

} // namespace ravelmoss
