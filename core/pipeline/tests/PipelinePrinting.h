#pragma once

// How the pipeline tests' failures show times and frame ranges: in words,
// never as the objects' bytes. Every pipeline test file is compiled with this
// header (extra.cmake), so no file prints them differently.

#include "base/testing/TimePrinting.h"
#include "core/pipeline/VolumeEnvelope.h"

#include <ostream>

namespace ravelmoss {

inline void PrintTo(const FrameRange& frames, std::ostream* out)
{
    *out << "frames " << frames.lower << " ..< " << frames.upper;
}

} // namespace ravelmoss
