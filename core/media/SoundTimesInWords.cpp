/*
 * Formats seconds for messages, rounding to tenths before splitting them into fields.
 */
#include "core/media/SoundTimesInWords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ravelmoss {

std::string secondsInWords(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::round(seconds * 10) / 10);
    return text;
}

std::string clockTimeInWords(double seconds)
{
    // Whole tenths let the rounding carry into minutes: 59.96 becomes 600 tenths, written
    // "1:00.0". Negative times count as zero.
    const long long tenths = std::llround(std::max(0.0, seconds) * 10);
    const long long whole = tenths / 10;
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", whole / 3600, whole / 60 % 60, whole % 60,
                      tenths % 10);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", whole / 60, whole % 60, tenths % 10);
    return text;
}

} // namespace ravelmoss
