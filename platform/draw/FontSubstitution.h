#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ravelmoss::draw {

// Where the faces that titles, cards and captions name come from on Linux.
// Every row maps a name (a PostScript name, or a family whose traits come from
// the caller) to an open face from Debian's font packages. Monospaced faces
// map to monospaced faces with the same 0.6 em advance.
struct FontSubstitute {
    std::string_view name;
    std::string_view family; // the installed family
    // Fontconfig weight (50 light, 75 book, 80 regular, 100 medium, 200
    // bold, 205 extra bold or heavy, 210 black) and slant (0 roman, 100
    // italic). For family rows they are the plain face's; bold and italic
    // then come from the caller. From 200 up a member counts as bold; the
    // semibold members are rows of 200, as the open faces they map to are
    // bold ones.
    int weight;
    int slant;
    bool isFamily;
    bool monospaced;
};

std::span<const FontSubstitute> fontSubstitutes();

// The row for a stored name (compared without regard to case), or nothing.
const FontSubstitute* fontSubstitute(std::string_view name, bool familyName);

// A face found on this system: its file and index within it.
struct FontFile {
    std::string path;
    int index = 0;
    bool operator==(const FontFile&) const = default;
};

} // namespace ravelmoss::draw
