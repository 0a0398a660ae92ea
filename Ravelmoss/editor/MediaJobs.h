#pragma once

// The derived media a project needs, worked out from the project and the
// media loaded so far: what the editor asks the catalog for after every
// change of the project or of the catalog. The catalog skips what it has,
// has failed on or is making, so asking again is cheap.

#include "base/Time.h"
#include "base/UUID.h"
#include "core/media/ClosedRange.h"
#include "core/media/CowMap.h"
#include "core/media/HeardSound.h"
#include "core/media/LoadedMedia.h"
#include "core/model/TransitionScript.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace ravelmoss {

struct Project;
class MediaCatalog;

struct MediaJobs {
    // Lists keep duplicates: a media item used by two clips is named twice.
    std::vector<UUID> reversed;  // clips played backwards, not frozen
    std::vector<UUID> waveforms; // media with sound, in the project's order
    std::vector<UUID> isolated;  // clips (not detached), audio clips, overlays
    std::unordered_map<UUID, TimeRange> mattes;
    std::vector<TransitionScript::Request> scripts;
    std::vector<HeardSound::Request> heard;
    std::string locale; // the language heard sounds are listened for in
    std::unordered_map<UUID, ClosedRange> handScans;

    // `loaded` is the catalog's loaded media, `locale` the caption language.
    static MediaJobs of(const Project& project, const CowMap<UUID, LoadedMediaRef>& loaded, std::string locale);

    // Asks the catalog for all of them in order: reversed copies, waveforms,
    // isolated voices, mattes, scripts, heard sounds, hand scans. Returns
    // whether a script of the project is being written. Main thread.
    bool sendTo(MediaCatalog& catalog) const;
};

} // namespace ravelmoss
