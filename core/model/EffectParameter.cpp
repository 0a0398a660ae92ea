/*
 * Turns constant catalogue rows into self-contained parameters and tells the panels how to show
 * them. `make` picks one display alternative from the row, and the accessors then test which
 * alternative is held, with a neutral answer for those that don't apply.
 */
#include "core/model/EffectParameter.h"

namespace ravelmoss {

double EffectParameter::scale() const
{
    if (auto* degrees = std::get_if<Degrees>(&display))
        return degrees->scale;
    // A stored 0.25 is shown as 25; numbers and choices below keep their stored value.
    if (std::holds_alternative<Percent>(display))
        return 100;
    return 1;
}

std::int64_t EffectParameter::decimals() const
{
    if (auto* number = std::get_if<Number>(&display))
        return number->decimals;
    return 0;
}

std::string_view EffectParameter::unit() const
{
    if (std::holds_alternative<Degrees>(display))
        return "°";
    if (std::holds_alternative<Percent>(display))
        return "%";
    return {};
}

std::optional<std::vector<std::string>> EffectParameter::choices() const
{
    if (auto* choice = std::get_if<Choice>(&display))
        return choice->labels;
    // No value means this is not a choice at all, which differs from a choice with an empty list.
    return std::nullopt;
}

EffectParameter ParameterRow::make() const
{
    EffectParameter parameter;
    parameter.key = std::string(key);
    parameter.name = std::string(name);
    parameter.range = {lower, upper};
    parameter.defaultValue = defaultValue;
    switch (display) {
    case DisplayCase::degrees:
        parameter.display = EffectParameter::Degrees{payload};
        break;
    case DisplayCase::number:
        parameter.display = EffectParameter::Number{static_cast<std::int64_t>(payload)};
        break;
    case DisplayCase::choice: {
        EffectParameter::Choice choice;
        // Skipping blanks turns two labels in four slots into a list of two. Labels must fill the
        // leading slots, or the stored index would no longer match the slot.
        for (std::string_view label : choices) {
            if (!label.empty())
                choice.labels.emplace_back(label);
        }
        parameter.display = std::move(choice);
        break;
    }
    case DisplayCase::percent:
        parameter.display = EffectParameter::Percent{};
        break;
    }
    return parameter;
}

} // namespace ravelmoss
