/*
 * Finds installed font files through Fontconfig and opens them as shared, read-only faces that
 * answer for metrics, advances and glyph shapes. A search by family, PostScript name or code point
 * yields a file and index, FontFace::open turns those into a face, and glyph() then loads shapes
 * on demand. FreeType supplies outlines and bitmaps, HarfBuzz the character map and advances, both
 * in font units. Search results, failures included, are kept for the life of the process.
 * registryMutex guards the opened faces, fcMutex guards Fontconfig and its result caches, and a
 * face's own mutex guards its glyphs.
 */
#include "platform/draw/internal/FontFace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_BBOX_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <tuple>

namespace ravelmoss::draw {

// Each opened face owns a FreeType library of its own. The face has to go first: FT_Done_FreeType
// also destroys the faces of its library, so the other order would release the face twice. Either
// pointer may still be null when open() gives up halfway.
struct FontFace::FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Judges by the end of the path alone and doesn't read the file. Only the path's side is lowered,
// so the suffixes must be written in lower case: "A.TTF" passes, "a.pfb" doesn't.
bool shapeableFile(const std::string& path)
{
    // Type 1 copies of the URW faces sit beside their OpenType ones; HarfBuzz
    // shapes only the latter.
    auto endsWith = [&](std::string_view suffix) {
        // The comparison below walks backwards over the suffix's length, so a shorter path would
        // be read past its beginning.
        if (path.size() < suffix.size())
            return false;
        return std::equal(suffix.rbegin(), suffix.rend(), path.rbegin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        });
    };
    return endsWith(".ttf") || endsWith(".otf") || endsWith(".ttc") || endsWith(".otc");
}

// Collects one glyph while FT_Outline_Decompose runs. FreeType hands its address back to the four
// callbacks as `user`.
struct Outliner {
    Path path;
    double lastX = 0, lastY = 0;
};

// FreeType reports where a contour starts but not where it ends, so each new start closes the
// contour before it. On the first one Path::close() does nothing, as there is no current point
// yet.
int moveTo(const FT_Vector* to, void* user)
{
    auto* o = static_cast<Outliner*>(user);
    o->path.close();
    o->path.moveTo({static_cast<double>(to->x), static_cast<double>(to->y)});
    // Any value but zero would make FreeType stop decomposing, here and in the other callbacks.
    return 0;
}

int lineTo(const FT_Vector* to, void* user)
{
    static_cast<Outliner*>(user)->path.lineTo({static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    static_cast<Outliner*>(user)->path.quadTo({static_cast<double>(control->x), static_cast<double>(control->y)},
                                              {static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    static_cast<Outliner*>(user)->path.cubicTo({static_cast<double>(c1->x), static_cast<double>(c1->y)},
                                               {static_cast<double>(c2->x), static_cast<double>(c2->y)},
                                               {static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
}

} // namespace

// hbFont_ is still null when open() drops a face before reaching HarfBuzz.
FontFace::~FontFace()
{
    if (hbFont_)
        hb_font_destroy(hbFont_);
}

// Returns one shared object per path and index. The lock is held from lookup to store, so two
// threads asking for the same file can't open it twice. A file that fails is stored as null and
// isn't tried again.
std::shared_ptr<const FontFace> FontFace::open(const FontFile& file)
{
    static std::map<std::pair<std::string, int>, std::shared_ptr<const FontFace>> opened;
    std::lock_guard lock(registryMutex());
    auto key = std::make_pair(file.path, file.index);
    if (auto it = opened.find(key); it != opened.end())
        return it->second;

    // Non-const while it is being filled; callers receive it as const. An early return lets the
    // destructors release whatever has been opened so far.
    std::shared_ptr<FontFace> face(new FontFace());
    face->file_ = file;
    face->freeType_ = std::make_unique<FreeType>();
    FreeType& ft = *face->freeType_;
    // The order matters: FT_New_Face needs the library, and the || skips it when the library
    // didn't start.
    if (FT_Init_FreeType(&ft.library) != 0 || FT_New_Face(ft.library, file.path.c_str(), file.index, &ft.face) != 0) {
        opened[key] = nullptr;
        return nullptr;
    }
    FT_Face f = ft.face;
    // A face made of bitmaps alone has no size until one is selected, and glyph() needs one both
    // to load a bitmap and to read its pixels per em. Index 0 takes the first size in the file.
    if (FT_HAS_FIXED_SIZES(f) && !FT_IS_SCALABLE(f))
        FT_Select_Size(f, 0);
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.path.c_str());
    if (!blob) {
        opened[key] = nullptr;
        return nullptr;
    }
    hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(file.index));
    // HarfBuzz objects are reference counted: the face keeps the blob and the font keeps the face.
    // Dropping the local references here and below leaves hbFont_ as the one handle to release.
    hb_blob_destroy(blob);
    // At least 1, so that the scale in glyph(), which may divide by this value, can't divide by
    // zero.
    face->unitsPerEm_ = std::max(1u, hb_face_get_upem(hbFace));
    face->hbFont_ = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    int upem = static_cast<int>(face->unitsPerEm_);
    // With the scale equal to the units per em, HarfBuzz answers in font units, the same units
    // FreeType gives for unscaled outlines. In a face of 2048 units, an advance of half an em
    // comes back as 1024.
    hb_font_set_scale(face->hbFont_, upem, upem);

    const char* ps = FT_Get_Postscript_Name(f);
    face->postScriptName_ = ps ? ps : "";
    face->family_ = f->family_name ? f->family_name : "";
    // The table belongs to the FreeType face and mustn't be freed; it is null when the font has
    // none. A weight class of 600 or more counts as bold even if the style flag is missing, so a
    // semibold face is bold here.
    TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    face->bold_ = (f->style_flags & FT_STYLE_FLAG_BOLD) || (os2 && os2->usWeightClass >= 600);
    face->italic_ = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    face->monospaced_ = FT_IS_FIXED_WIDTH(f);

    hb_position_t value = 0;
    hb_font_t* font = face->hbFont_;
    // Reads one metric in font units, or gives the fallback when the font doesn't hold it.
    auto metric = [&](hb_ot_metrics_tag_t tag, double fallback) {
        return hb_ot_metrics_get_position(font, tag, &value) ? static_cast<double>(value) : fallback;
    };
    // Line metrics from the horizontal header, as the platform's text system
    // reads them; the OS/2 typographic values only when that header is empty.
    face->ascender_ = f->ascender != 0 ? f->ascender : metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, 0.8 * face->unitsPerEm_);
    // FreeType's descender is negative below the baseline, while the stored one is a positive
    // depth: -250 becomes 250. With neither source, a face of 1000 units gets 200.
    face->descender_ = f->descender != 0 ? -f->descender : -metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -0.2 * face->unitsPerEm_);
    // What the line height leaves after ascent and depth: 1200 - 900 - 250 gives 50. A height
    // smaller than their sum gives 0, not a negative gap.
    face->lineGap_ = std::max(0.0, static_cast<double>(f->height) - face->ascender_ - face->descender_);
    face->capHeight_ = metric(HB_OT_METRICS_TAG_CAP_HEIGHT, 0.7 * face->unitsPerEm_);
    face->xHeight_ = metric(HB_OT_METRICS_TAG_X_HEIGHT, 0.5 * face->unitsPerEm_);
    opened[key] = face;
    return face;
}

// Glyph 0 means the face has no glyph for the character, so callers can use the result as a
// condition, as fallbackFor() does.
std::uint32_t FontFace::nominalGlyph(char32_t codePoint) const
{
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(hbFont_, codePoint, &glyph) ? glyph : 0;
}

double FontFace::advance(std::uint32_t glyph) const { return hb_font_get_glyph_h_advance(hbFont_, glyph); }

// Loads a glyph on first request and shares it afterwards. The lock covers the loading too,
// because FreeType loads every glyph of a face into the same slot and the next load overwrites it.
// A glyph that can't be loaded comes back as an empty one, not as null, and is kept like the
// others.
std::shared_ptr<const FontFace::Glyph> FontFace::glyph(std::uint32_t id) const
{
    std::lock_guard lock(mutex_);
    if (auto it = glyphs_.find(id); it != glyphs_.end())
        return it->second;
    auto glyph = std::make_shared<Glyph>();
    FT_Face f = freeType_->face;
    // Unscaled and unhinted, so that one cached outline in font units serves every drawing size.
    if (FT_IS_SCALABLE(f) && FT_Load_Glyph(f, id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The two zeros are FreeType's shift and delta: the coordinates arrive unchanged.
        FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
        Outliner outliner;
        FT_Outline_Decompose(&f->glyph->outline, &funcs, &outliner);
        // No further contour start follows to close the last contour, so it is closed here.
        outliner.path.close();
        glyph->outline = std::move(outliner.path);
        FT_BBox box;
        // This is the box of the curve itself, not of its control points. A glyph without points,
        // such as a space, keeps its default bounds.
        if (f->glyph->outline.n_points > 0 && FT_Outline_Get_BBox(&f->glyph->outline, &box) == 0)
            glyph->bounds = {static_cast<double>(box.xMin), static_cast<double>(box.yMin),
                             static_cast<double>(box.xMax - box.xMin), static_cast<double>(box.yMax - box.yMin)};
        // The same shape once more as a Qt path, with no flip, so y still grows upwards. How many
        // entries of `points` count depends on the verb.
        for (const Path::Element& e : glyph->outline.elements()) {
            const Point* p = e.points;
            switch (e.verb) {
            case Path::Verb::move: glyph->qtOutline.moveTo(p[0].x, p[0].y); break;
            case Path::Verb::line: glyph->qtOutline.lineTo(p[0].x, p[0].y); break;
            case Path::Verb::quad: glyph->qtOutline.quadTo(p[0].x, p[0].y, p[1].x, p[1].y); break;
            case Path::Verb::cubic:
                glyph->qtOutline.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
            case Path::Verb::close: glyph->qtOutline.closeSubpath(); break;
            }
        }
    } else if (FT_HAS_COLOR(f) && f->size && FT_Load_Glyph(f, id, FT_LOAD_COLOR) == 0 &&
               f->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA && f->glyph->bitmap.rows > 0) {
        // Colour emoji come as bitmaps of one size: keep the bitmap and where
        // it lies in font units, and scale it when drawing.
        const FT_Bitmap& bm = f->glyph->bitmap;
        // FreeType's BGRA pixels are premultiplied, and on a little-endian machine their bytes lie
        // just as this Qt format stores them, so rows can be copied without conversion.
        QImage image(static_cast<int>(bm.width), static_cast<int>(bm.rows), QImage::Format_ARGB32_Premultiplied);
        // Row by row, because the two images may pad their rows differently. The row number is
        // made signed before multiplying since FreeType's pitch may be negative.
        for (unsigned y = 0; y < bm.rows; ++y)
            std::memcpy(image.scanLine(static_cast<int>(y)), bm.buffer + static_cast<long>(y) * bm.pitch, bm.width * 4);
        // k is the number of font units per bitmap pixel: 2048 units at 128 pixels per em give 16.
        // Without a known size it becomes 1.
        double ppem = f->size->metrics.y_ppem > 0 ? f->size->metrics.y_ppem : unitsPerEm_;
        double k = unitsPerEm_ / ppem;
        glyph->color = std::move(image);
        // bitmap_top is the height of the top row above the baseline, while the rectangle wants
        // its lower edge. With k = 16, a top of 100 and 120 rows, y is (100 - 120) * 16 = -320 and
        // the height 1920.
        glyph->colorRect = {f->glyph->bitmap_left * k, (f->glyph->bitmap_top - static_cast<double>(bm.rows)) * k,
                            bm.width * k, bm.rows * k};
        glyph->bounds = glyph->colorRect;
    }
    glyphs_[id] = glyph;
    return glyph;
}

namespace fonts {

namespace {

// The defaults, regular and roman, stand when a Fontconfig pattern doesn't state a weight or
// slant.
struct Match {
    FontFile file;
    int weight = 80;
    int slant = 0;
};

// Not recursive: findFace(), findPostScriptName() and systemName() take it themselves, so none of
// them may be called while it is held.
std::mutex& fcMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Loads the font list on the first call, which can be slow, and reuses it afterwards. Call it with
// fcMutex held.
FcConfig* config()
{
    static FcConfig* config = FcInitLoadConfigAndFonts();
    return config;
}

// A font may list several family names, for instance in several languages, and any one of them
// will do. Case is ignored. The strings belong to the pattern and aren't freed.
bool familyMatches(FcPattern* font, std::string_view family)
{
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        std::string_view candidate(reinterpret_cast<const char*>(name));
        if (candidate.size() == family.size() &&
            std::equal(candidate.begin(), candidate.end(), family.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    }
    return false;
}

// Gives nothing when the pattern has no file or HarfBuzz can't shape it, so callers go on to the
// next font. The path is copied because the pattern, and the string with it, is destroyed with its
// font set.
std::optional<Match> fileOf(FcPattern* font)
{
    FcChar8* path = nullptr;
    int index = 0, weight = 80, slant = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch)
        return std::nullopt;
    std::string file(reinterpret_cast<const char*>(path));
    if (!shapeableFile(file))
        return std::nullopt;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    return Match{{file, index}, weight, slant};
}

} // namespace

// Finds the face of this very family that is nearest in weight and slant, or nothing if the family
// isn't installed. Misses are remembered too.
std::optional<FontFile> findFace(std::string_view family, int weight, int slant)
{
    static std::map<std::tuple<std::string, int, int>, std::optional<FontFile>> found;
    std::lock_guard lock(fcMutex());
    auto key = std::make_tuple(std::string(family), weight, slant);
    if (auto it = found.find(key); it != found.end())
        return it->second;
    // Fontconfig wants a terminated string, which a string_view doesn't promise.
    std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, slant);
    // Fontconfig expects both substitutions before a sort: the first applies the configured rules,
    // the second fills in what the pattern leaves open.
    FcConfigSubstitute(config(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // FcFalse keeps the whole list. Trimming would drop fonts that add no new characters, and with
    // them possibly the wanted face.
    FcFontSet* set = FcFontSort(config(), pattern, FcFalse, nullptr, &result);
    std::optional<FontFile> file;
    for (int i = 0; set && i < set->nfont && !file; ++i) {
        // The sort ranks other families as well, so without this test a missing family would yield
        // a stranger. The first that passes is the nearest.
        if (!familyMatches(set->fonts[i], family))
            continue;
        if (auto match = fileOf(set->fonts[i]))
            file = match->file;
    }
    if (set)
        FcFontSetDestroy(set);
    FcPatternDestroy(pattern);
    found[key] = file;
    return file;
}

// Unlike findFace(), this lists the fonts that bear the name and accepts no near match. If several
// files do, the first shapeable one is taken.
std::optional<FontFile> findPostScriptName(std::string_view name)
{
    static std::map<std::string, std::optional<FontFile>> found;
    std::lock_guard lock(fcMutex());
    std::string key(name);
    if (auto it = found.find(key); it != found.end())
        return it->second;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(key.c_str()));
    // The listed fonts carry just these properties, so whatever fileOf() reads must be named here.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(config(), pattern, objects);
    std::optional<FontFile> file;
    for (int i = 0; set && i < set->nfont && !file; ++i)
        if (auto match = fileOf(set->fonts[i]))
            file = match->file;
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    found[key] = file;
    return file;
}

// Looks the face up by path and index, so the path must be spelled as Fontconfig has it, as paths
// from fileOf() are.
std::optional<SystemFaceName> systemName(const FontFile& file)
{
    static std::map<std::pair<std::string, int>, std::optional<SystemFaceName>> found;
    std::lock_guard lock(fcMutex());
    const auto key = std::make_pair(file.path, file.index);
    if (auto it = found.find(key); it != found.end())
        return it->second;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(file.path.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, file.index);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FOUNDRY, nullptr);
    FcFontSet* set = FcFontList(config(), pattern, objects);
    std::optional<SystemFaceName> name;
    FcChar8 *family = nullptr, *style = nullptr, *foundry = nullptr;
    // The first of each: the names other programs file the face under.
    if (set && set->nfont > 0 && FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &family) == FcResultMatch &&
        FcPatternGetString(set->fonts[0], FC_STYLE, 0, &style) == FcResultMatch) {
        // Family and style are both required; a missing foundry leaves that field empty. The
        // strings are copied before the set that owns them is destroyed.
        name = SystemFaceName{reinterpret_cast<const char*>(family), reinterpret_cast<const char*>(style), {}};
        if (FcPatternGetString(set->fonts[0], FC_FOUNDRY, 0, &foundry) == FcResultMatch)
            name->foundry = reinterpret_cast<const char*>(foundry);
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    found[key] = name;
    return name;
}

// Settled on the first call: the first family in the list that is installed and opens. The result
// is null when none does, and then stays null.
std::shared_ptr<const FontFace> substituteFace()
{
    static std::shared_ptr<const FontFace> face = [] {
        for (std::string_view family : {"DejaVu Sans", "Liberation Sans", "Nimbus Sans"})
            if (auto file = findFace(family, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN))
                if (auto opened = FontFace::open(*file))
                    return opened;
        return std::shared_ptr<const FontFace>();
    }();
    return face;
}

// Looks for a face that has the character, or gives null. fcMutex is released between the steps
// because findFace() locks it too and opening files is slow. Two threads may therefore search for
// the same key at once; the later result replaces the earlier one.
std::shared_ptr<const FontFace> fallbackFor(char32_t codePoint, bool emoji, bool bold, bool italic)
{
    static std::map<std::tuple<char32_t, bool, bool, bool>, std::shared_ptr<const FontFace>> found;
    const auto key = std::make_tuple(codePoint, emoji, bold, italic);
    {
        std::lock_guard lock(fcMutex());
        if (auto it = found.find(key); it != found.end())
            return it->second;
    }
    std::shared_ptr<const FontFace> face;
    // The emoji face is taken regardless of bold and italic. If it isn't there or lacks the
    // character, the general search below runs.
    if (emoji)
        if (auto file = findFace("Noto Color Emoji", FC_WEIGHT_REGULAR, FC_SLANT_ROMAN))
            if (auto opened = FontFace::open(*file); opened && opened->nominalGlyph(codePoint))
                face = opened;
    if (!face) {
        std::vector<FontFile> candidates;
        {
            std::lock_guard lock(fcMutex());
            FcPattern* pattern = FcPatternCreate();
            FcCharSet* chars = FcCharSetCreate();
            FcCharSetAddChar(chars, codePoint);
            // Having the character in the pattern makes coverage count in the ranking.
            FcPatternAddCharSet(pattern, FC_CHARSET, chars);
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
            FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcConfigSubstitute(config(), pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result;
            FcFontSet* set = FcFontSort(config(), pattern, FcFalse, nullptr, &result);
            // Eight candidates at most, which limits how many files may have to be opened below.
            for (int i = 0; set && i < set->nfont && candidates.size() < 8; ++i) {
                FcCharSet* has = nullptr;
                // The sort only ranks fonts, so ones without the character are in the list too.
                if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
                    !FcCharSetHasChar(has, codePoint))
                    continue;
                if (auto match = fileOf(set->fonts[i]))
                    candidates.push_back(match->file);
            }
            if (set)
                FcFontSetDestroy(set);
            FcCharSetDestroy(chars);
            FcPatternDestroy(pattern);
        }
        // Opened without the lock, nearest first. The face itself has the last word on whether it
        // maps the character, since HarfBuzz will be the one to look it up.
        for (const FontFile& file : candidates)
            if (auto opened = FontFace::open(file); opened && opened->nominalGlyph(codePoint)) {
                face = opened;
                break;
            }
    }
    std::lock_guard lock(fcMutex());
    // A null result is stored as well, so a character no font has is searched for once.
    found[key] = face;
    return face;
}

} // namespace fonts

} // namespace ravelmoss::draw
