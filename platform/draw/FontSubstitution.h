#pragma once

#include <optional>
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

class Font;

// How the system's font list (fontconfig) names the installed face that
// draws a font. Qt finds its faces through that list, by family, style and
// foundry: naming all three picks this very file rather than a copy of the
// face in another format (the URW faces are installed as Type 1 too, whose
// metrics and kerning are not the OpenType file's).
struct SystemFaceName {
    std::string family;
    std::string style;
    std::string foundry; // may be empty
    bool operator==(const SystemFaceName&) const = default;
};

// Nothing when the system's list doesn't hold the face's file.
std::optional<SystemFaceName> systemFaceName(const Font& font);

} // namespace ravelmoss::draw
