#pragma once

#include "core/model/RawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace ravelmoss {

// Standard or high dynamic range output (high is rendered and exported as HLG).
enum class DynamicRange { sdr, hdr };

template <>
struct RawValues<DynamicRange> {
    static constexpr std::array cases{
        std::pair{DynamicRange::sdr, std::string_view("sdr")},
        std::pair{DynamicRange::hdr, std::string_view("hdr")},
    };
};

} // namespace ravelmoss
