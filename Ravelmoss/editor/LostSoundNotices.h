#pragma once

// Sound that couldn't be read in the middle of a file is heard as silence,
// and the user is told once where more than a second of it was lost, with
// the file's name: the waveform, read whole when the project needs it,
// finds the stretches. Plain logic, no window. Main thread.

#include "base/UUID.h"
#include "core/media/Waveform.h"

#include <string>
#include <vector>

namespace ravelmoss {

struct Project;
class MediaCatalog;

struct LostSoundNotice {
    UUID mediaID;
    std::string key;     // what the notice is told once by
    std::string message; // what the editor says
};

// The words for `name`'s lost stretches, none when it lost none:
// "1.1 s of the sound of “x.mov” is damaged and is heard as silence from
// 0:04.5."
std::string lostSoundMessage(const std::string& name, const std::vector<Waveform::LostStretch>& lost);

// The media of the project, in its order, whose waveforms found sound lost.
std::vector<LostSoundNotice> lostSoundNotices(const Project& project, const MediaCatalog& catalog);

} // namespace ravelmoss
