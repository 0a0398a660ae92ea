/*
 * Turns the lost stretches of each media item's waveform into one sentence for the user, paired
 * with a key that depends on the item alone. The key therefore stays the same when the wording or
 * the amount lost changes.
 */
#include "Ravelmoss/editor/LostSoundNotices.h"

#include "base/ShownText.h"
#include "core/media/MediaCatalog.h"
#include "core/media/SoundTimesInWords.h"
#include "core/model/Project.h"

namespace ravelmoss {

std::string lostSoundMessage(const std::string& name, const std::vector<Waveform::LostStretch>& lost)
{
    if (lost.empty())
        return {};
    // Stretches of 0.5 s and 0.6 s add up to 1.1 s in 2 places; the time named is that of the
    // first in the list.
    double total = 0;
    for (const Waveform::LostStretch& stretch : lost)
        total += stretch.duration;
    const std::string quoted = "\u201C" + showable(name) + "\u201D";
    const std::string from = clockTimeInWords(lost.front().start);
    if (lost.size() == 1)
        return secondsInWords(total) + " of the sound of " + quoted + " is damaged and is heard as silence from " + from + ".";
    return secondsInWords(total) + " of the sound of " + quoted + " is damaged, in " + std::to_string(lost.size()) +
           " places from " + from + " on, and is heard as silence there.";
}

std::vector<LostSoundNotice> lostSoundNotices(const Project& project, const MediaCatalog& catalog)
{
    std::vector<LostSoundNotice> notices;
    for (const MediaItem& item : project.media) {
        const Waveform* waveform = catalog.waveforms().find(item.id);
        // An item without a waveform in the catalog is passed over, and a later call can still
        // report it.
        if (!waveform || waveform->lost.empty())
            continue;
        notices.push_back({item.id, "lost sound " + item.id.string(), lostSoundMessage(item.displayName, waveform->lost)});
    }
    return notices;
}

} // namespace ravelmoss
