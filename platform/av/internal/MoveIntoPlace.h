#pragma once

#include <string>

namespace ravelmoss::av {

// Gives a finished temporary file the mode the file at `destination` should
// have, then renames it over `destination` in one step. A file it replaces
// keeps its permissions; a new file gets the permissions the user's umask
// gives new files (0666 & ~umask), as any program saving a document does.
// The temporary file may be private (mkstemp makes it 0600) while it is
// written. Returns 0, or the errno of the failure.
int moveIntoPlace(const std::string& temporary, const std::string& destination);

// Like moveIntoPlace, but never replaces anything, even a file that appears
// at the last moment: when `destination` is taken, the file takes the first
// free name of "stem 2.ext", "stem 3.ext"… and `destination` becomes it.
int moveIntoFreePlace(const std::string& temporary, std::string& destination);

// Tests only: moves as on a file system that refuses the no-replace rename.
void refuseNoReplaceRenameForTesting(bool refuse);

} // namespace ravelmoss::av
