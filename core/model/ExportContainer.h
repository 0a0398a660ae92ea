#pragma once

#include "core/model/RawValue.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

namespace ravelmoss {

// The file container of an exported movie. The raw value doubles as the
// file-name extension.
enum class ExportContainer { mov, mp4 };

template <>
struct RawValues<ExportContainer> {
    static constexpr std::array cases{
        std::pair{ExportContainer::mov, std::string_view("mov")},
        std::pair{ExportContainer::mp4, std::string_view("mp4")},
    };
};

// The container format the movie writer is asked for (libavformat's muxer name).
constexpr std::string_view fileType(ExportContainer container)
{
    return container == ExportContainer::mov ? "mov" : "mp4";
}

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::ExportContainer> {
    std::size_t operator()(ravelmoss::ExportContainer container) const noexcept
    {
        return std::hash<std::string_view>{}(ravelmoss::rawValue(container));
    }
};
