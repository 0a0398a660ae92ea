#pragma once

// Reading and writing catalogue kinds (EffectKind, TransitionKind,
// TextEffectKind) as their raw-value strings. Include in .cpp files only,
// after core/model/JSON.h.

#include "core/model/JSON.h"

#include <optional>
#include <string>
#include <string_view>

namespace ravelmoss {

// A required member holding one of the kind's raw values; any other text
// fails the whole decoding.
template <typename Kind>
Kind readKind(const JSONObjectReader& in, std::string_view key)
{
    std::string raw;
    in.read(key, raw);
    std::optional<Kind> kind = Kind::fromRawValue(raw);
    if (!kind)
        in.fail(key, "unknown value " + jsondetail::excerpt(raw));
    return *kind;
}

template <typename Kind>
void writeKind(JSONObjectWriter& out, std::string_view key, Kind kind)
{
    out.write(key, std::string(kind.rawValue()));
}

} // namespace ravelmoss
