/*
 * Maps the names of well-known faces to open faces that stand in for them, and reports how the
 * system names the face a font really uses. The table has two kinds of row, families and single
 * PostScript faces, and a lookup must say which kind it means because some names occur in both. A
 * lookup compares names without regard to case and returns a pointer into the table, which is
 * constant, so it needs no lock and no cleanup. systemFaceName() doesn't consult the table: it
 * goes from the font's file to Fontconfig's own list.
 */
#include "platform/draw/FontSubstitution.h"

#include "platform/draw/Font.h"
#include "platform/draw/internal/FontFace.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ravelmoss::draw {

namespace {

// Fontconfig's weights. A row names the weight its face is meant to have;
// fontconfig gives the installed face nearest to it, so a member whose own
// weight the open family lacks falls back to its nearest neighbour (a
// condensed black to the condensed bold) and never skips one it has.
constexpr int light = 50, book = 75, regular = 80, medium = 100, bold = 200, extraBold = 205, black = 210;
// Fontconfig's slants, used unchanged in the rows. Its oblique is 110, so in a search by nearness
// such as findFace() an italic row also reaches a family that has obliques but no italics.
constexpr int roman = 0, italic = 100;

// name, installed family, weight, slant, family row, monospaced
constexpr std::array substitutes = {
    // Families: the caller's bold and italic pick the face.
    FontSubstitute{"Helvetica Neue", "Nimbus Sans", regular, roman, true, false},
    FontSubstitute{"Helvetica", "Nimbus Sans", regular, roman, true, false},
    FontSubstitute{"Avenir", "Lato", regular, roman, true, false},
    FontSubstitute{"Avenir Next", "Lato", regular, roman, true, false},
    FontSubstitute{"Avenir Next Condensed", "Roboto Condensed", regular, roman, true, false},
    FontSubstitute{"Menlo", "DejaVu Sans Mono", regular, roman, true, true},
    FontSubstitute{"Andale Mono", "Liberation Mono", regular, roman, true, true},
    FontSubstitute{"Didot", "GFS Didot", regular, roman, true, false},
    FontSubstitute{"Baskerville", "C059", regular, roman, true, false},
    FontSubstitute{"Futura", "League Spartan", medium, roman, true, false},
    FontSubstitute{"Marker Felt", "Comic Neue", regular, roman, true, false},
    FontSubstitute{"Impact", "Roboto Condensed", bold, roman, true, false},
    FontSubstitute{"Brush Script MT", "Kaushan Script", regular, roman, true, false},
    FontSubstitute{"Snell Roundhand", "Z003", medium, italic, true, false},
    FontSubstitute{"DIN Alternate", "Roboto", bold, roman, true, false},
    FontSubstitute{"Hiragino Sans", "Noto Sans CJK JP", regular, roman, true, false},
    FontSubstitute{"System Font", "DejaVu Sans", regular, roman, true, false},

    // PostScript names: one face each.
    FontSubstitute{"HelveticaNeue", "Nimbus Sans", regular, roman, false, false},
    FontSubstitute{"HelveticaNeue-Medium", "Nimbus Sans", medium, roman, false, false},
    FontSubstitute{"HelveticaNeue-Bold", "Nimbus Sans", bold, roman, false, false},
    FontSubstitute{"HelveticaNeue-Italic", "Nimbus Sans", regular, italic, false, false},
    FontSubstitute{"HelveticaNeue-BoldItalic", "Nimbus Sans", bold, italic, false, false},
    FontSubstitute{"HelveticaNeue-CondensedBold", "Nimbus Sans Narrow", bold, roman, false, false},
    FontSubstitute{"HelveticaNeue-CondensedBlack", "Nimbus Sans Narrow", black, roman, false, false},
    FontSubstitute{"Helvetica", "Nimbus Sans", regular, roman, false, false},
    FontSubstitute{"Helvetica-Bold", "Nimbus Sans", bold, roman, false, false},
    FontSubstitute{"Avenir-Light", "Lato", light, roman, false, false},
    FontSubstitute{"Avenir-Book", "Lato", book, roman, false, false},
    FontSubstitute{"Avenir-Roman", "Lato", regular, roman, false, false},
    FontSubstitute{"Avenir-Medium", "Lato", medium, roman, false, false},
    FontSubstitute{"Avenir-Heavy", "Lato", extraBold, roman, false, false},
    FontSubstitute{"AvenirNextCondensed-Regular", "Roboto Condensed", regular, roman, false, false},
    FontSubstitute{"AvenirNextCondensed-Medium", "Roboto Condensed", medium, roman, false, false},
    FontSubstitute{"AvenirNextCondensed-Bold", "Roboto Condensed", bold, roman, false, false},
    FontSubstitute{"Menlo-Regular", "DejaVu Sans Mono", regular, roman, false, true},
    FontSubstitute{"Menlo-Bold", "DejaVu Sans Mono", bold, roman, false, true},
    FontSubstitute{"Menlo-Italic", "DejaVu Sans Mono", regular, italic, false, true},
    FontSubstitute{"Menlo-BoldItalic", "DejaVu Sans Mono", bold, italic, false, true},
    FontSubstitute{"AndaleMono", "Liberation Mono", regular, roman, false, true},
    FontSubstitute{"Didot", "GFS Didot", regular, roman, false, false},
    FontSubstitute{"Didot-Bold", "GFS Didot", bold, roman, false, false},
    FontSubstitute{"Didot-Italic", "GFS Didot", regular, italic, false, false},
    FontSubstitute{"Baskerville", "C059", regular, roman, false, false},
    FontSubstitute{"Baskerville-Italic", "C059", regular, italic, false, false},
    FontSubstitute{"Baskerville-SemiBold", "C059", bold, roman, false, false},
    FontSubstitute{"Baskerville-SemiBoldItalic", "C059", bold, italic, false, false},
    FontSubstitute{"Baskerville-Bold", "C059", bold, roman, false, false},
    FontSubstitute{"Baskerville-BoldItalic", "C059", bold, italic, false, false},
    FontSubstitute{"Futura-Medium", "League Spartan", medium, roman, false, false},
    FontSubstitute{"Futura-Bold", "League Spartan", bold, roman, false, false},
    FontSubstitute{"Futura-CondensedExtraBold", "Roboto Condensed", extraBold, roman, false, false},
    FontSubstitute{"MarkerFelt-Thin", "Comic Neue", regular, roman, false, false},
    FontSubstitute{"MarkerFelt-Wide", "Comic Neue", bold, roman, false, false},
    FontSubstitute{"Impact", "Roboto Condensed", bold, roman, false, false},
    FontSubstitute{"BrushScriptMT", "Kaushan Script", regular, roman, false, false},
    FontSubstitute{"SnellRoundhand", "Z003", medium, italic, false, false},
    FontSubstitute{"DINAlternate-Bold", "Roboto", bold, roman, false, false},
    FontSubstitute{"HiraginoSans-W3", "Noto Sans CJK JP", regular, roman, false, false},
    FontSubstitute{"HiraginoSans-W5", "Noto Sans CJK JP", medium, roman, false, false},
    FontSubstitute{"HiraginoSans-W6", "Noto Sans CJK JP", bold, roman, false, false},
};

// Only letter case is forgiven; spaces and hyphens count. "helvetica-bold" equals
// "Helvetica-Bold", but "Helvetica Neue" and "HelveticaNeue" differ, which keeps that family row
// and PostScript row apart.
bool sameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal is given no end for the second name and
    // would run past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char can have for
               // bytes beyond ASCII, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// A view of the constant table itself, not a copy, so it stays valid for the whole run. Family
// rows come first, then the PostScript rows.
std::span<const FontSubstitute> fontSubstitutes() { return substitutes; }

// The flag decides between rows of the same name: "Didot" is both a family, whose bold and italic
// the caller chooses, and a single regular face. A name known as one kind only isn't found as the
// other: "Avenir" has a family row, so asking for it as a PostScript name gives null.
const FontSubstitute* fontSubstitute(std::string_view name, bool familyName)
{
    // Table order, first match wins. The loop variable must stay a reference, since its address is
    // returned.
    for (const FontSubstitute& row : substitutes)
        if (row.isFamily == familyName && sameName(row.name, name))
            return &row;
    // Null means the table has no row of that kind for the name; callers must check before using
    // the result.
    return nullptr;
}

std::optional<SystemFaceName> systemFaceName(const Font& font)
{
    // Asks by file and index instead of by name, so the answer describes the file in use even when
    // it is a substitute. fonts::systemName() caches the answer and does its own locking.
    return fonts::systemName(font.face()->file());
}

} // namespace ravelmoss::draw
