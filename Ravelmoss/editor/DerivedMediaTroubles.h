#pragma once

// The derived media a project needs that its catalog couldn't make (a
// reversed copy, an isolated voice, the people of a movie for its effects),
// with what the user is told: once in the editor, and again by an export
// that would come out other than the project asks. A failure lasts as long
// as the document: the catalog doesn't try again, so opening the project
// again is what makes it anew. Plain logic, no window. Main thread.

#include "base/UUID.h"
#include "core/media/MediaSources.h"

#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

struct Project;
class MediaCatalog;

struct DerivedTrouble {
    enum class Kind { reversed, isolated, matte };
    Kind kind = Kind::reversed;
    UUID mediaID;
    // The exported movie would differ from the project: reversed clips would
    // play forwards, an isolated voice would be heard as recorded, clones
    // would be left out. Effects that find people without a matte look for
    // them in every picture instead, which is slower but draws them still.
    bool spoilsExport = false;
    std::string notice;  // what the editor says, once
    std::string refusal; // what an export that it spoils says

    // What the notice is told once by: the kind and the media.
    std::string key() const;
};

// In the project's order: reversed copies, isolated voices, then people.
std::vector<DerivedTrouble> derivedTroubles(const Project& project, const MediaCatalog& catalog);

// Why the project can't be exported as it stands: the first trouble that
// spoils the movie; none when it comes out whole.
std::optional<std::string> exportRefusal(const Project& project, const MediaCatalog& catalog);

// Why an export stopped when the file of a derived medium of `mediaID` was
// lost while the movie was being written, and lost again each time it was
// made anew (something keeps clearing the cache folder).
std::string lostFileRefusal(const Project& project, const DerivedFile& lost);

} // namespace ravelmoss
