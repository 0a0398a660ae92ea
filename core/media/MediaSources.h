#pragma once

#include "base/UUID.h"
#include "core/media/CowMap.h"
#include "core/media/HandScan.h"
#include "core/media/HeardSound.h"
#include "core/media/LoadedMedia.h"
#include "core/media/PersonMatte.h"
#include "core/media/Waveform.h"
#include "core/model/TransitionScript.h"

#include <optional>
#include <string>

namespace ravelmoss {

// The derived media that readers open from their files for as long as a
// project is open (analyses are read into memory once).
enum class DerivedKind { reversed, isolated, matte };
struct DerivedFile {
    DerivedKind kind = DerivedKind::reversed;
    UUID mediaID;
    bool operator==(const DerivedFile&) const = default;
};

// A snapshot of everything the media catalog has loaded or derived for a
// project's media, taken at one instant on the main thread; what a
// composition build reads. An absent entry means no result (yet). The maps
// share their storage with the catalog's until either changes, and may be
// read from any thread.
struct MediaSources {
    CowMap<UUID, LoadedMediaRef> media;    // each project file opened, by media identifier
    CowMap<UUID, LoadedMediaRef> reversed; // reversed copies of videos
    CowMap<UUID, LoadedMediaRef> isolated; // isolated voice of a file's sound
    CowMap<UUID, Waveform> waveforms;
    CowMap<UUID, PersonMatte> mattes;
    CowMap<TransitionScript::Request, TransitionScript> scripts;
    CowMap<HeardSound::Request, HeardSound> heard;
    CowMap<UUID, HandScan> hands;

    // The reversed copy, isolated voice or person matte whose file is
    // `path`; none for any other file.
    std::optional<DerivedFile> derivedFile(const std::string& path) const;
};

} // namespace ravelmoss
