#pragma once

// How GoogleTest shows a time or a time range when a comparison fails: in
// seconds, with the exact fraction beside them, "1.5 s (45/30)" and
// "[1.5 s (45/30) … 2 s (60/30)]", instead of the object's bytes. GoogleTest
// finds these by argument lookup.
//
// Every file of a test program that compares times must see them: a file
// that does not makes its own byte-dumping printer for the same type, and
// the linker keeps whichever it meets first. A folder whose tests compare
// times includes this in all of them at once (see core/pipeline/tests/extra.cmake).

#include "base/Time.h"

#include <ostream>
#include <sstream>
#include <string>

namespace ravelmoss {

inline std::string timeInWords(const Time& time)
{
    if (!time.isNumeric())
        return time.description();
    std::ostringstream out;
    out << time.seconds() << " s (" << time.description() << ")";
    return out.str();
}

inline void PrintTo(const Time& time, std::ostream* out) { *out << timeInWords(time); }

inline void PrintTo(const TimeRange& range, std::ostream* out)
{
    *out << "[" << timeInWords(range.start) << " … " << timeInWords(range.end()) << "]";
}

} // namespace ravelmoss
