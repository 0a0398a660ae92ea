#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ravelmoss {

// One adjustable number of an effect, a text effect or a transition setting:
// where its value is stored, how the inspector labels it, the values it may
// take, what it starts at and how it is shown.
struct EffectParameter {
    // An angle: the shown number is the stored value times `scale`, with "°".
    struct Degrees {
        double scale = 1;
        bool operator==(const Degrees&) const = default;
    };
    // A plain number shown with `decimals` digits after the point.
    struct Number {
        std::int64_t decimals = 0;
        bool operator==(const Number&) const = default;
    };
    // A pick from `labels`: the stored value is the index of the chosen label.
    struct Choice {
        std::vector<std::string> labels;
        bool operator==(const Choice&) const = default;
    };
    // A fraction shown as a percentage.
    struct Percent {
        bool operator==(const Percent&) const = default;
    };
    using Display = std::variant<Degrees, Number, Choice, Percent>;

    // A closed range, lower ≤ upper.
    struct Range {
        double lower = 0;
        double upper = 0;
        bool operator==(const Range&) const = default;
    };

    std::string key;
    std::string name;
    Range range;
    double defaultValue = 0;
    Display display = Percent{};

    // Factor from the stored to the shown value.
    double scale() const;
    std::int64_t decimals() const;
    // Suffix of the shown value: "°", "%" or empty.
    std::string_view unit() const;
    std::optional<std::vector<std::string>> choices() const;

    // A key that no kind lists: renderers of small pictures store a size
    // factor under it (read through `Effect::enlarge`).
    static constexpr std::string_view enlargeKey = "enlarge";

    bool operator==(const EffectParameter&) const = default;
};

// A parameter as a catalogue table holds it: constant data that needs no
// allocation, so that readers such as `Effect::value` can look a key up on
// every frame. `make()` turns it into the value the panels work with.
struct ParameterRow {
    enum class DisplayCase : std::uint8_t { degrees, number, choice, percent };

    std::string_view key;
    std::string_view name;
    double lower = 0;
    double upper = 0;
    double defaultValue = 0;
    DisplayCase display = DisplayCase::percent;
    // The scale of `degrees` or the decimals of `number`.
    double payload = 0;
    // The labels of `choice`, unused slots empty.
    std::array<std::string_view, 4> choices{};

    EffectParameter make() const;
};

// Helpers that read like the catalogue tables' display column.
constexpr ParameterRow percentParameter(std::string_view key, std::string_view name, double lower,
                                         double upper, double defaultValue)
{
    return {key, name, lower, upper, defaultValue, ParameterRow::DisplayCase::percent, 0, {}};
}

constexpr ParameterRow degreesParameter(std::string_view key, std::string_view name, double lower,
                                         double upper, double defaultValue, double scale)
{
    return {key, name, lower, upper, defaultValue, ParameterRow::DisplayCase::degrees, scale, {}};
}

constexpr ParameterRow numberParameter(std::string_view key, std::string_view name, double lower,
                                        double upper, double defaultValue, int decimals)
{
    return {key, name, lower, upper, defaultValue, ParameterRow::DisplayCase::number,
            static_cast<double>(decimals), {}};
}

// A choice's range runs from 0 to the number of labels minus one.
constexpr ParameterRow choiceParameter(std::string_view key, std::string_view name,
                                        double defaultValue, std::array<std::string_view, 4> labels)
{
    double count = 0;
    for (std::string_view label : labels)
        count += label.empty() ? 0 : 1;
    return {key, name, 0, count - 1, defaultValue, ParameterRow::DisplayCase::choice, 0, labels};
}

} // namespace ravelmoss
