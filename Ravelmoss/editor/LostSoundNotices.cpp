#include "Ravelmoss/editor/LostSoundNotices.h"

#include "base/ShownText.h"
#include "core/media/MediaCatalog.h"
#include "core/model/Project.h"

#include <cmath>
#include <cstdio>

namespace ravelmoss {
namespace {

// Seconds to the tenth, as "1.1 s".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::round(value * 10) / 10);
    return text;
}

// A time in the file to the tenth of a second, as "0:04.5" or "1:02:03.4".
std::string clockTime(double value)
{
    const long long tenths = std::llround(std::max(0.0, value) * 10);
    const long long whole = tenths / 10;
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", whole / 3600, whole / 60 % 60, whole % 60,
                      tenths % 10);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", whole / 60, whole % 60, tenths % 10);
    return text;
}

} // namespace

std::string lostSoundMessage(const std::string& name, const std::vector<Waveform::LostStretch>& lost)
{
    if (lost.empty())
        return {};
    double total = 0;
    for (const Waveform::LostStretch& stretch : lost)
        total += stretch.duration;
    const std::string quoted = "\u201C" + showable(name) + "\u201D";
    const std::string from = clockTime(lost.front().start);
    if (lost.size() == 1)
        return seconds(total) + " of the sound of " + quoted + " is damaged and is heard as silence from " + from + ".";
    return seconds(total) + " of the sound of " + quoted + " is damaged, in " + std::to_string(lost.size()) +
           " places from " + from + " on, and is heard as silence there.";
}

std::vector<LostSoundNotice> lostSoundNotices(const Project& project, const MediaCatalog& catalog)
{
    std::vector<LostSoundNotice> notices;
    for (const MediaItem& item : project.media) {
        const Waveform* waveform = catalog.waveforms().find(item.id);
        if (!waveform || waveform->lost.empty())
            continue;
        notices.push_back({item.id, "lost sound " + item.id.string(), lostSoundMessage(item.displayName, waveform->lost)});
    }
    return notices;
}

} // namespace ravelmoss
