/*
 * Turns a font request into an open face plus the size and names to report, then scales the face's
 * design units to that size. Lookups by name try the substitution table and the installed fonts
 * first and end at the system's substitute face. Every factory has checked the size and holds a
 * face before it constructs a Font, so the metric and glyph methods use the face without a null
 * check.
 */
#include "platform/draw/Font.h"

#include "platform/draw/internal/FontFace.h"

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>

#include <cctype>
#include <cmath>

namespace ravelmoss::draw {

namespace {

// Sizes beyond this would only make bitmaps nobody can allocate.
constexpr double largestSize = 100000;

bool usableSize(double size) { return std::isfinite(size) && size > 0 && size <= largestSize; }

std::shared_ptr<const FontFace> openSubstitute(const FontSubstitute& row, int weight, int slant)
{
    if (auto file = fonts::findFace(row.family, weight, slant))
        return FontFace::open(*file);
    return nullptr;
}

// The stored family a PostScript name of the table belongs to: the longest
// family row whose name, without spaces, begins the PostScript name
// ("HelveticaNeue-CondensedBold" belongs to "Helvetica Neue").
std::optional<std::string> familyOfPostScriptName(std::string_view name)
{
    // Spaces are dropped and case is ignored on both sides. If rows "Avenir" and "Avenir Next"
    // both exist, "AvenirNext-Bold" matches both and the longer one wins; on equal length the
    // earlier row stays.
    std::optional<std::string> best;
    for (const FontSubstitute& row : fontSubstitutes()) {
        if (!row.isFamily)
            continue;
        std::string compact;
        for (char c : row.name)
            if (c != ' ')
                compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Keeps `name[i]` below within the name.
        if (name.size() < compact.size())
            continue;
        bool prefix = true;
        for (size_t i = 0; i < compact.size() && prefix; ++i)
            prefix = std::tolower(static_cast<unsigned char>(name[i])) == compact[i];
        if (prefix && (!best || best->size() < row.name.size()))
            best = std::string(row.name);
    }
    return best;
}

} // namespace

Font::Font(std::shared_ptr<const FontFace> face, double size, std::string postScriptName, std::string familyName)
    : face_(std::move(face)), size_(size), postScriptName_(std::move(postScriptName)), familyName_(std::move(familyName))
{
}

std::optional<Font> Font::withPostScriptName(std::string_view name, double size)
{
    if (!usableSize(size))
        return std::nullopt;
    // A row whose face cannot be found or opened does not end the search: the same name is then
    // looked up among the installed fonts.
    if (const FontSubstitute* row = fontSubstitute(name, false)) {
        if (auto face = openSubstitute(*row, row->weight, row->slant)) {
            // The family is worked out first because the next line moves `face` away.
            std::string family = familyOfPostScriptName(name).value_or(face->family());
            return Font(std::move(face), size, std::string(name), family);
        }
    }
    if (auto file = fonts::findPostScriptName(name))
        if (auto face = FontFace::open(*file))
            return Font(face, size, face->postScriptName(), face->family());
    auto face = fonts::substituteFace();
    if (!face)
        return std::nullopt;
    return Font(face, size, face->postScriptName(), face->family());
}

std::optional<Font> Font::withFamily(std::string_view family, bool bold, bool italic, double size)
{
    if (!usableSize(size))
        return std::nullopt;
    const FontSubstitute* row = fontSubstitute(family, true);
    std::string installed = row ? std::string(row->family) : std::string(family);
    int plainWeight = row ? row->weight : FC_WEIGHT_REGULAR;
    int plainSlant = row ? row->slant : FC_SLANT_ROMAN;
    // A trait asked for overrides the row's own value, and one not asked for leaves it. Bold
    // without italic therefore searches for bold weight with the row's slant.
    int weight = bold ? FC_WEIGHT_BOLD : plainWeight;
    int slant = italic ? FC_SLANT_ITALIC : plainSlant;

    std::shared_ptr<const FontFace> face;
    if (auto file = fonts::findFace(installed, weight, slant)) {
        face = FontFace::open(*file);
        // A face without the traits asked for is not a copy with them: take
        // the family's plain face instead.
        if (face && ((bold && !face->bold()) || (italic && !face->italic())))
            face = nullptr;
    }
    // Reached when the first search found nothing, the file did not open, or a trait was missing.
    // A bold italic request that finds a face with bold but no italic ends here too, so it loses
    // both traits.
    if (!face)
        if (auto file = fonts::findFace(installed, plainWeight, plainSlant))
            face = FontFace::open(*file);
    // With a table row the family is reported as it was asked for, while the PostScript name is
    // the opened face's own, because the request named no PostScript name.
    if (face)
        return Font(face, size, row ? std::string(face->postScriptName()) : face->postScriptName(),
                    row ? std::string(family) : face->family());
    face = fonts::substituteFace();
    if (!face)
        return std::nullopt;
    return Font(face, size, face->postScriptName(), face->family());
}

std::optional<Font> Font::system(double size, bool bold) { return withFamily("System Font", bold, false, size); }

std::optional<Font> Font::withSize(double size) const
{
    if (!usableSize(size))
        return std::nullopt;
    // Shares the open face and keeps the reported names, so no lookup is repeated and a
    // substituted font still answers to the name it was asked for by.
    return Font(face_, size, postScriptName_, familyName_);
}

std::optional<Font> Font::fromFace(std::shared_ptr<const FontFace> face, double size)
{
    if (!face || !usableSize(size))
        return std::nullopt;
    // Both names are copied out before `face` is moved from, which leaves it null.
    std::string ps = face->postScriptName(), family = face->family();
    return Font(std::move(face), size, std::move(ps), std::move(family));
}

std::optional<Font> Font::holding(char32_t codePoint, double size)
{
    // True for characters shown as emoji by default, such as U+1F600, but not for digits, which
    // take part in emoji sequences yet are text on their own. A null fallback face becomes nothing
    // in `fromFace`.
    const bool emoji = u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_EMOJI_PRESENTATION);
    return fromFace(fonts::fallbackFor(codePoint, emoji), size);
}

std::string Font::facePostScriptName() const { return face_->postScriptName(); }
std::string Font::faceFamilyName() const { return face_->family(); }
std::string Font::faceFile() const { return face_->file().path; }
bool Font::isBold() const { return face_->bold(); }
bool Font::isItalic() const { return face_->italic(); }
bool Font::isMonospaced() const { return face_->monospaced(); }

// Design units times size over units per em: an ascender of 800 in a 1000-unit face at size 20
// gives 16. Multiplying by the double size first keeps the fraction in the division.
double Font::ascent() const { return face_->ascender() * size_ / face_->unitsPerEm(); }
double Font::descent() const { return face_->descender() * size_ / face_->unitsPerEm(); }
double Font::leading() const { return face_->lineGap() * size_ / face_->unitsPerEm(); }
double Font::capHeight() const { return face_->capHeight() * size_ / face_->unitsPerEm(); }
double Font::xHeight() const { return face_->xHeight() * size_ / face_->unitsPerEm(); }
double Font::unitsPerEm() const { return face_->unitsPerEm(); }

std::uint32_t Font::glyphForCodePoint(char32_t codePoint) const { return face_->nominalGlyph(codePoint); }

double Font::advance(std::uint32_t glyph) const { return face_->advance(glyph) * size_ / face_->unitsPerEm(); }

Path Font::glyphPath(std::uint32_t glyph) const
{
    double k = size_ / face_->unitsPerEm();
    return face_->glyph(glyph)->outline.transformed(AffineTransform::scale(k, k));
}

Rect Font::glyphBounds(std::uint32_t glyph) const
{
    // The corner is scaled along with the extent because it is an offset from the glyph's origin.
    // At size 16 with 2048 units per em, an x of 256 becomes 2 and a width of 1024 becomes 8.
    double k = size_ / face_->unitsPerEm();
    Rect b = face_->glyph(glyph)->bounds;
    return {b.x * k, b.y * k, b.width * k, b.height * k};
}

} // namespace ravelmoss::draw
