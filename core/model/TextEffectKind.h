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

// The 32 kinds of text effect that animate a title as a whole or line by
// line, word by word or letter by letter. The raw value (the case name) is
// what a project stores and what a drag out of the library carries.
class TextEffectKind : public kindtable::Cases<TextEffectKind> {
public:
    enum Value : std::uint8_t {
#define TEXT_EFFECT_KIND(name, ...) name,
#include "core/model/TextEffectKinds.def"
#undef TEXT_EFFECT_KIND
    };

    static constexpr std::size_t count = paperUnfold + 1;

    constexpr TextEffectKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;
    // The library's order, built once on first use.
    static std::span<const TextEffectKind> libraryOrder();

    std::string_view displayName() const;
    std::string_view summary() const;
    // Length of a newly added effect; 3600 lasts to the end of the title.
    double defaultSeconds() const;
    // The separate entrance length of the kinds that keep one.
    double defaultEntranceSeconds() const;
    std::optional<std::string_view> entranceLabel() const;

    // A new list on every call; keys are never repeated.
    std::vector<EffectParameter> parameters() const;
    // The same list as constant table rows, for readers that must not allocate.
    std::span<const ParameterRow> parameterRows() const;
    // The first parameter with that key, if the kind lists one.
    const ParameterRow* parameterRow(std::string_view key) const;

    // Brings the text into view (or, as an exit, out of it).
    bool revealsText() const;
    // Has a colour of its own (`TextEffect::color`).
    bool usesColor() const;
    // Marks the words chosen in `TextEffect::words`.
    bool marksWords() const;

private:
    Value value_;
};

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::TextEffectKind> : ravelmoss::kindtable::RawValueHash<ravelmoss::TextEffectKind> {};
