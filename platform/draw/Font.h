#pragma once

#include "base/Geometry.h"
#include "platform/draw/Path.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ravelmoss::draw {

class FontFace;

// A typeface at a point size (one point is one unit of the drawing space).
// Fonts named the way the titles and cards name them (PostScript names such
// as "HelveticaNeue-CondensedBold", families such as "Avenir") open the open
// fonts of FontSubstitution's table; the names asked for are what the font
// reports back, so stored names are never rewritten. Copies are cheap and may
// be used from any thread.
class Font {
public:
    // The font with that PostScript name. A name that neither the table nor
    // an installed font knows gives the system's substitute face, whose own
    // PostScript name then differs from the one asked for. Sizes that are not
    // finite and above zero (or are absurdly large) give nothing.
    static std::optional<Font> withPostScriptName(std::string_view name, double size);
    // A face of the family with the bold and italic traits asked for, or the
    // family's plain face when it has no such face; an unknown family gives
    // the system's substitute.
    static std::optional<Font> withFamily(std::string_view family, bool bold, bool italic, double size);
    // The face the user interface's own lettering uses.
    static std::optional<Font> system(double size, bool bold = false);

    std::optional<Font> withSize(double size) const;
    // An installed face at a size, under its own names (font fallback uses it).
    static std::optional<Font> fromFace(std::shared_ptr<const FontFace> face, double size);
    // The installed face that text falls back to for a letter its own font
    // lacks (a colour face for an emoji); nothing when no face has it.
    static std::optional<Font> holding(char32_t codePoint, double size);

    double size() const { return size_; }
    // The names this font was asked for by, or the face's own names when it
    // was not found through the substitution table.
    const std::string& postScriptName() const { return postScriptName_; }
    const std::string& familyName() const { return familyName_; }
    // The installed face that draws it.
    std::string facePostScriptName() const;
    std::string faceFamilyName() const;
    std::string faceFile() const;
    bool isBold() const;
    bool isItalic() const;
    bool isMonospaced() const;

    // Metrics in points: ascent above the baseline, descent below it (both
    // positive), leading between lines.
    double ascent() const;
    double descent() const;
    double leading() const;
    double capHeight() const;
    double xHeight() const;
    double unitsPerEm() const;

    // The font's glyph for a code point, or 0 when it has none.
    std::uint32_t glyphForCodePoint(char32_t codePoint) const;
    double advance(std::uint32_t glyph) const;
    // The glyph's outline at this size with its origin at (0, 0), y up.
    Path glyphPath(std::uint32_t glyph) const;
    // The tight bounds of the glyph's ink, y up.
    Rect glyphBounds(std::uint32_t glyph) const;

    const std::shared_ptr<const FontFace>& face() const { return face_; }

    bool operator==(const Font& other) const
    {
        return face_ == other.face_ && size_ == other.size_ && postScriptName_ == other.postScriptName_ &&
               familyName_ == other.familyName_;
    }

private:
    Font(std::shared_ptr<const FontFace> face, double size, std::string postScriptName, std::string familyName);
    std::shared_ptr<const FontFace> face_;
    double size_ = 0;
    std::string postScriptName_;
    std::string familyName_;
};

} // namespace ravelmoss::draw
