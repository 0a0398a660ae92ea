// Stylisations and distortions.

#include "platform/image/filters/internal/FilterSupport.h"

#include <cmath>

namespace ravelmoss::image {

namespace styliseFilters {
namespace {

using K = KernelKind;

// Shared constants with arguments bound by position. The colour programs below are applied without
// a region of interest; the general ones are applied with one, through withReach, discROI or a
// function of their own.
const FilterProgram comicProgram(K::general, "comicEffect", "platform/image/filters/ComicEffect.glsl",
                                 {.readsManyTimes = true});
const FilterProgram pixellateProgram(K::general, "pixellate", "platform/image/filters/Pixellate.glsl");
const FilterProgram hexagonProgram(K::general, "hexagonalPixellate", "platform/image/filters/HexagonalPixellate.glsl");
const FilterProgram crystallizeProgram(K::general, "crystallize", "platform/image/filters/Crystallize.glsl");
const FilterProgram pointillizeProgram(K::general, "pointillize", "platform/image/filters/Pointillize.glsl");
const FilterProgram edgesProgram(K::general, "edges", "platform/image/filters/Edges.glsl",
                                 {.readsManyTimes = true});
const FilterProgram halftoneProgram(K::general, "cmykHalftone", "platform/image/filters/CMYKHalftone.glsl",
                                    {.testArguments = [](const Image& picture) {
                                         // Must keep the layout cmykHalftone passes: picture,
                                         // centre, then width 6, angle 0, sharpness 0.7 and a
                                         // filler 0, then GCR 1 and UCR 0.5. A change to one list
                                         // needs the same change in the other.
                                         return std::vector<KernelArgument>{picture, Vec2{0, 0}, Vec4{6, 0, 0.7f, 0},
                                                                            Vec2{1, 0.5f}};
                                     }});
const FilterProgram dotScreenProgram(K::general, "dotScreen", "platform/image/filters/DotScreen.glsl",
                                     {.testArguments = [](const Image& picture) {
                                          // The layout of the halftone's arguments without the
                                          // last pair, as dotScreen passes it.
                                          return std::vector<KernelArgument>{picture, Vec2{0, 0}, Vec4{6, 0, 0.7f, 0}};
                                      }});
const FilterProgram vignetteEffectProgram(K::color, "vignetteEffect", "platform/image/filters/VignetteEffect.glsl");
const FilterProgram vignetteProgram(K::color, "vignette", "platform/image/filters/Vignette.glsl");
const FilterProgram twirlProgram(K::general, "twirlDistortion", "platform/image/filters/TwirlDistortion.glsl");
const FilterProgram bumpProgram(K::general, "bumpDistortion", "platform/image/filters/BumpDistortion.glsl");
const FilterProgram kaleidoscopeProgram(K::general, "kaleidoscope", "platform/image/filters/Kaleidoscope.glsl");
const FilterProgram perspectiveProgram(K::general, "perspectiveTransform",
                                       "platform/image/filters/PerspectiveTransform.glsl",
                                       {.testArguments = [](const Image& picture) {
                                            // The three rows of the identity matrix, which map
                                            // each point to itself.
                                            return std::vector<KernelArgument>{picture, Vec3{1, 0, 0}, Vec3{0, 1, 0},
                                                                               Vec3{0, 0, 1}};
                                        }});

// Runs a program whose output covers the input's extent and whose pixels read at most reach pixels
// away. The reach must cover the farthest read in the GLSL, or pixels near the edge of a requested
// area would lack source.
std::optional<Image> withReach(const FilterProgram& program, const Image& image, std::vector<KernelArgument> rest,
                               double reach)
{
    // The picture goes first, so callers pass the remaining arguments in the program's order
    // without it.
    rest.insert(rest.begin(), image);
    return program.apply(image.extent(), rest, [reach](int, const Rect& r) { return grown(r, reach, reach); });
}

// The disc a distortion moves, united with what is asked: outside the disc
// the picture is read in place, inside anywhere within the disc.
RegionOfInterest discROI(FilterVector centre, double radius)
{
    // One pixel of margin on each side for reads that fall between pixels: centre 50 and radius 20
    // give a square from 29 with side 42.
    const Rect disc{centre[0] - radius - 1, centre[1] - radius - 1, 2 * radius + 2, 2 * radius + 2};
    return [disc](int, const Rect& r) { return r.unionWith(disc); };
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The projective map taking the unit square's corners (0,0), (1,0), (1,1),
// (0,1) to q0...q3 (Heckbert's square-to-quad). Nothing when degenerate.
std::optional<Matrix3> squareToQuad(const std::array<FilterVector, 4>& q)
{
    const double x0 = q[0][0], y0 = q[0][1], x1 = q[1][0], y1 = q[1][1];
    const double x2 = q[2][0], y2 = q[2][1], x3 = q[3][0], y3 = q[3][1];
    // The amount by which the quadrilateral misses being a parallelogram. When both are 0, g and h
    // are 0 as well and the map is affine.
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    // The cross product of the two edges meeting at q2; it is 0 when q1, q2 and q3 lie on one
    // line, and g and h could not be solved.
    const double den = dx1 * dy2 - dx2 * dy1;
    if (std::abs(den) < 1e-12)
        return {};
    // For corners (0,0), (4,0), (3,2), (1,2): sx = -2, sy = 0 and den = -4, so g = 0 and h = 1.
    // The unit corner (1,1) then gives (6, 4, 2), which divides to (3, 2), the third corner.
    const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
    // Rows multiply the column (u, v, 1), and the first two results are divided by the third. At
    // (0, 0) this leaves x0, y0.
    return Matrix3{{{x1 - x0 + g * x1, x3 - x0 + h * x3, x0}, {y1 - y0 + g * y1, y3 - y0 + h * y3, y0}, {g, h, 1}}};
}

// The adjugate divided by the determinant, or nothing when the matrix cannot be inverted.
std::optional<Matrix3> inverted(const Matrix3& m)
{
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                 h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // The finite test is needed besides the size test, because comparing NaN with 1e-12 is false
    // and would let it through.
    if (!std::isfinite(det) || std::abs(det) < 1e-12)
        return {};
    const double k = 1 / det;
    return Matrix3{{{(e * i - f * h) * k, (c * h - b * i) * k, (b * f - c * e) * k},
                    {(f * g - d * i) * k, (a * i - c * g) * k, (c * d - a * f) * k},
                    {(d * h - e * g) * k, (b * g - a * h) * k, (a * e - b * d) * k}}};
}

// The product a b applies b first and then a.
Matrix3 multiplied(const Matrix3& a, const Matrix3& b)
{
    // Must start at zero, as the loops add into it.
    Matrix3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[r][c] += a[r][k] * b[k][c];
    return m;
}

} // namespace
} // namespace styliseFilters

namespace build {

std::optional<Image> comicEffect(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // The program takes no settings, and its reach is a fixed 2 pixels.
    return styliseFilters::withReach(styliseFilters::comicProgram, *image, {}, 2);
}

std::optional<Image> pixellate(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // The block size sets the reach as well: a scale of 8 asks for 9 pixels on every side.
    // Changing how far the program reads means changing this too.
    const double scale = v.scalar("inputScale");
    return styliseFilters::withReach(styliseFilters::pixellateProgram, *image,
                                     {vec2(v.vector("inputCenter")), float(scale)}, scale + 1);
}

std::optional<Image> hexagonalPixellate(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const double scale = v.scalar("inputScale");
    return styliseFilters::withReach(styliseFilters::hexagonProgram, *image,
                                     {vec2(v.vector("inputCenter")), float(scale)}, scale + 1);
}

std::optional<Image> crystallize(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const double radius = v.scalar("inputRadius");
    // The reach grows with twice the radius, plus one: radius 10 asks for 21 pixels.
    return styliseFilters::withReach(styliseFilters::crystallizeProgram, *image,
                                     {vec2(v.vector("inputCenter")), float(radius)}, 2 * radius + 1);
}

std::optional<Image> pointillize(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const double radius = v.scalar("inputRadius");
    // Twice the reach of crystallize for the same radius, plus one: radius 10 asks for 41 pixels.
    return styliseFilters::withReach(styliseFilters::pointillizeProgram, *image,
                                     {vec2(v.vector("inputCenter")), float(radius)}, 4 * radius + 1);
}

std::optional<Image> edges(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return styliseFilters::withReach(styliseFilters::edgesProgram, *image, {float(v.scalar("inputIntensity"))}, 2);
}

std::optional<Image> cmykHalftone(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // Settings are packed by position into a Vec4 and a Vec2, the fourth component filled with 0.
    // The reach is 1 whatever inputWidth is, as the dot size does not widen the area read.
    return styliseFilters::withReach(
        styliseFilters::halftoneProgram, *image,
        {vec2(v.vector("inputCenter")),
         Vec4{float(v.scalar("inputWidth")), float(v.scalar("inputAngle")), float(v.scalar("inputSharpness")), 0},
         Vec2{float(v.scalar("inputGCR")), float(v.scalar("inputUCR"))}},
        1);
}

std::optional<Image> dotScreen(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    return styliseFilters::withReach(
        styliseFilters::dotScreenProgram, *image,
        {vec2(v.vector("inputCenter")),
         Vec4{float(v.scalar("inputWidth")), float(v.scalar("inputAngle")), float(v.scalar("inputSharpness")), 0}},
        1);
}

std::optional<Image> vignetteEffect(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    // Each output pixel depends on the input pixel in the same place, so no region of interest is
    // given. Radius, intensity and falloff share one Vec3 in that order.
    return styliseFilters::vignetteEffectProgram.apply(
        image->extent(),
        {*image, vec2(v.vector("inputCenter")),
         Vec3{float(v.scalar("inputRadius")), float(v.scalar("inputIntensity")), float(v.scalar("inputFalloff"))}});
}

std::optional<Image> vignette(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const Extent& e = image->extent();
    // This vignette is fitted to the picture's frame. Without a finite frame the picture is
    // returned as it is, which callers see as success.
    if (e.isEmpty() || e.isInfinite())
        return *image;
    const Rect box = e.rect();
    return styliseFilters::vignetteProgram.apply(e,
                                                 {*image,
                                                  Vec4{float(box.x), float(box.y), float(box.width), float(box.height)},
                                                  float(v.scalar("inputIntensity")), float(v.scalar("inputRadius"))});
}

std::optional<Image> twirlDistortion(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const FilterVector centre = v.vector("inputCenter");
    const double radius = v.scalar("inputRadius");
    // The output keeps the input's extent, so anything twisted past the edge is cut off. The same
    // centre and radius must go to the program and to discROI, or the twist would read pixels that
    // were not asked for.
    return styliseFilters::twirlProgram.apply(image->extent(),
                                              {*image, vec2(centre), float(radius), float(v.scalar("inputAngle"))},
                                              styliseFilters::discROI(centre, radius));
}

std::optional<Image> bumpDistortion(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const FilterVector centre = v.vector("inputCenter");
    const double radius = v.scalar("inputRadius");
    // Same arrangement as twirlDistortion, with a scale in place of the angle.
    return styliseFilters::bumpProgram.apply(image->extent(),
                                             {*image, vec2(centre), float(radius), float(v.scalar("inputScale"))},
                                             styliseFilters::discROI(centre, radius));
}

std::optional<Image> kaleidoscope(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const Extent& e = image->extent();
    if (e.isEmpty())
        return {};
    // Any point of the picture may be mirrored anywhere: read all of a finite
    // one; of an infinite one, the disc the output rectangle's corners reach.
    const FilterVector c = v.vector("inputCenter");
    // Extent and centre are captured by value, so the function does not depend on locals of this
    // call.
    const RegionOfInterest roi = [e, c](int, const Rect& r) {
        if (!e.isInfinite())
            return e.rect();
        // The distance from the centre to the farthest corner of the request, plus one pixel. With
        // the centre at 0, 0 and a request from (0, 0) to (3, 4) it is 5 + 1 = 6, giving a square
        // from -6 with side 12.
        const double reach = std::hypot(std::max(std::abs(r.minX() - c[0]), std::abs(r.maxX() - c[0])),
                                        std::max(std::abs(r.minY() - c[1]), std::abs(r.maxY() - c[1]))) + 1;
        return Rect{c[0] - reach, c[1] - reach, 2 * reach, 2 * reach};
    };
    // The reflections fill the plane, so the output is infinite even for a finite picture. The
    // count is rounded because the input is a plain scalar and may hold a fraction.
    return styliseFilters::kaleidoscopeProgram.apply(
        Extent::infinite(), {*image, vec2(c), float(std::round(v.scalar("inputCount"))), float(v.scalar("inputAngle"))},
        roi);
}

// Builds the map from the picture's box to the quadrilateral, inverts it, and lets the program
// look up a source point for each output pixel. The result is nothing when any step has no answer.
std::optional<Image> perspectiveTransform(const FilterValues& v)
{
    const Image* image = input(v);
    if (!image)
        return {};
    const Extent& e = image->extent();
    // Must come before the matrix below, which divides by the box's width and height.
    if (e.isEmpty() || e.isInfinite())
        return {};
    const Rect box = e.rect();
    // Ordered to match the unit corners (0,0), (1,0), (1,1), (0,1) in squareToQuad; the bottom
    // edge is the one at the box's smallest y. Another order would turn or flip the picture.
    const std::array<FilterVector, 4> quad{v.vector("inputBottomLeft"), v.vector("inputBottomRight"),
                                           v.vector("inputTopRight"), v.vector("inputTopLeft")};
    const auto toQuad = styliseFilters::squareToQuad(quad);
    if (!toQuad)
        return {};
    // The input's extent to the unit square, then to the quadrilateral.
    const styliseFilters::Matrix3 fromBox{
        {{1 / box.width, 0, -box.x / box.width}, {0, 1 / box.height, -box.y / box.height}, {0, 0, 1}}};
    // The product takes box to unit square to quadrilateral. It is inverted because drawing goes
    // backwards, from an output pixel to the place in the picture it shows.
    const auto back = styliseFilters::inverted(styliseFilters::multiplied(*toQuad, fromBox));
    if (!back)
        return {};
    // The box around the four corners becomes the output's extent.
    double minX = quad[0][0], maxX = minX, minY = quad[0][1], maxY = minY;
    for (const auto& p : quad) {
        minX = std::min(minX, p[0]);
        maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]);
        maxY = std::max(maxY, p[1]);
    }
    // The matrix is worked out in double and narrowed to float just here, when handed to the
    // program.
    auto row = [&](int i) { return Vec3{float((*back)[i][0]), float((*back)[i][1]), float((*back)[i][2])}; };
    // The region function ignores what is asked and requests the whole picture with a pixel of
    // margin, since a small part of the output can draw on a large part of the input.
    return styliseFilters::perspectiveProgram.apply(Extent(Rect{minX, minY, maxX - minX, maxY - minY}),
                                                    {*image, row(0), row(1), row(2)},
                                                    [box](int, const Rect&) { return grown(box, 1, 1); });
}

} // namespace build

} // namespace ravelmoss::image
