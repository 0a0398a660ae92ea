#pragma once

// One installed face opened once per process: FreeType for outlines and
// metrics (unhinted, in font units), HarfBuzz for shaping. Only the layer's
// own sources include this.

#include "platform/draw/FontSubstitution.h"
#include "base/Geometry.h"
#include "platform/draw/Path.h"

#include <QImage>
#include <QPainterPath>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

struct hb_font_t;

namespace ravelmoss::draw {

class FontFace {
public:
    struct Glyph {
        Path outline;          // font units, y up
        QPainterPath qtOutline; // the same, for filling
        Rect bounds;           // ink bounds in font units, y up
        QImage color;          // colour bitmap glyphs (emoji), premultiplied
        Rect colorRect;        // where the colour bitmap lies, font units, y up
    };

    // The face in that file, opened once and shared; nothing when the file
    // cannot be read or shaped.
    static std::shared_ptr<const FontFace> open(const FontFile& file);
    ~FontFace();

    const FontFile& file() const { return file_; }
    const std::string& postScriptName() const { return postScriptName_; }
    const std::string& family() const { return family_; }
    bool bold() const { return bold_; }
    bool italic() const { return italic_; }
    bool monospaced() const { return monospaced_; }
    double unitsPerEm() const { return unitsPerEm_; }
    double ascender() const { return ascender_; }
    double descender() const { return descender_; }
    double lineGap() const { return lineGap_; }
    double capHeight() const { return capHeight_; }
    double xHeight() const { return xHeight_; }
    hb_font_t* shaper() const { return hbFont_; }

    std::uint32_t nominalGlyph(char32_t codePoint) const;
    double advance(std::uint32_t glyph) const; // font units
    std::shared_ptr<const Glyph> glyph(std::uint32_t glyph) const;

    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

private:
    FontFace() = default;
    struct FreeType;
    FontFile file_;
    std::string postScriptName_;
    std::string family_;
    bool bold_ = false;
    bool italic_ = false;
    bool monospaced_ = false;
    double unitsPerEm_ = 1000;
    double ascender_ = 0;
    double descender_ = 0;
    double lineGap_ = 0;
    double capHeight_ = 0;
    double xHeight_ = 0;
    hb_font_t* hbFont_ = nullptr;
    std::unique_ptr<FreeType> freeType_;
    mutable std::mutex mutex_; // FreeType faces are not thread-safe
    mutable std::unordered_map<std::uint32_t, std::shared_ptr<const Glyph>> glyphs_;
};

// Fontconfig lookups, serialised and remembered.
namespace fonts {
// The closest face of the family to the weight and slant, or nothing when the
// family is not installed.
std::optional<FontFile> findFace(std::string_view family, int weight, int slant);
// The face whose PostScript name this is, when one is installed.
std::optional<FontFile> findPostScriptName(std::string_view name);
// A face that has a glyph for the code point, preferring colour emoji faces
// when `emoji` is set, and the weight and slant of the face it stands in for
// (a bold title's Arabic is bold too).
std::shared_ptr<const FontFace> fallbackFor(char32_t codePoint, bool emoji, bool bold = false, bool italic = false);
// The family, style and foundry the system's list gives the face in that
// file, or nothing when the list doesn't hold it.
std::optional<SystemFaceName> systemName(const FontFile& file);
// The face that stands in for unknown names.
std::shared_ptr<const FontFace> substituteFace();
} // namespace fonts

} // namespace ravelmoss::draw
