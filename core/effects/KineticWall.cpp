/*
 * Turns a frame into a wall of boxes on a 3-D stage, measured in blocks, so one unit is one cell
 * side. renderKineticWall drives the work: it derives the wall's width from the picture, takes the
 * view and the cells in sight from kineticWallCamera and the light of the cells from
 * cellLuminance, then poses one box per cell. The drawn wall gets a blurred glow on top. Input
 * that cannot be drawn, or a failed stage, gives back the frame unchanged.
 */
#include "core/effects/KineticWall.h"

#include "base/SplitMix.h"
#include "core/effects/internal/LightBodies.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/stage/StageMachine.h"
#include "core/render/stage/StageRender.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ravelmoss {

using image::Image;

namespace {

// The literals 13 and 26.0 in renderKineticWall are half and all of this number and have to change
// with it.
constexpr int wallRows = 26;

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 normalised(V3 a)
{
    const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? a * (1 / l) : a;
}

// A fixed number in [0, 1) for each block.
double cellRandom(std::int64_t r, std::int64_t c)
{
    // Rows and columns can be negative, because the view reaches past the wall; the cast wraps
    // them to well-defined unsigned values.
    return splitMixDraw(static_cast<std::uint64_t>(r * 977 + c) * splitMixGamma + 0x980904FFE28ABD15ull);
}

const image::ImageContext& context()
{
    static const image::ImageContext made;
    return made;
}

} // namespace

KineticWallCamera kineticWallCamera(double wide, double high, double aspect, double angle)
{
    const V3 C{wide / 2, high / 2, 0};
    // Alpha is half the horizontal view, beta half the vertical one. Straight on at 16:9, alpha is
    // about 51 degrees and beta 35. As a positive angle grows, the cap (75 degrees minus the
    // angle) narrows the view so that no ray meets the wall too flatly: at 60 degrees t is tan 15,
    // and for 26 rows d grows from 18.6 to about 86. The angle must stay below 75 degrees, or t is
    // no longer positive.
    const double alpha = std::atan(aspect * 0.7002075);
    const double t = std::tan(std::min(1.3089968 - angle, alpha));
    const double beta = std::atan(t / aspect);
    const double d = (high / 2) / std::tan(beta);
    const V3 eye = C + V3{d * std::sin(angle), 0, d * std::cos(angle)};
    const V3 f = normalised(eye - C);
    const V3 right = normalised(cross({0, 1, 0}, f));
    const V3 up = cross(f, right);

    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const auto& [x, y] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {-1.0, 1.0}, {1.0, 1.0}}) {
        const V3 D = right * (aspect * std::tan(beta) * x) + up * (std::tan(beta) * y) - f;
        // The wall lies at z = 0, which gives s. A ray level with the wall or leading away from it
        // has no hit ahead, so its z is held at -0.001; the clamp below then bounds the far point
        // and with it the number of boxes.
        const double s = -eye.z / std::min(D.z, -0.001);
        const V3 P = eye + D * s;
        const double px = std::clamp(P.x, -3 * wide, 4 * wide), py = std::clamp(P.y, -3 * high, 4 * high);
        minX = std::min(minX, px);
        maxX = std::max(maxX, px);
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
    }
    KineticWallCamera camera;
    camera.eye = {float(eye.x), float(eye.y), float(eye.z)};
    camera.target = {float(C.x), float(C.y), float(C.z)};
    camera.fieldOfView = 2 * beta;
    camera.distance = d;
    camera.cells = {minX - 1, minY - 1, maxX - minX + 2, maxY - minY + 2};
    return camera;
}

std::optional<std::vector<float>> cellLuminance(const Image& image, int columns, int rows, const Rect& rect,
                                                double cell)
{
    // The negated test refuses a NaN cell as well.
    if (columns < 1 || rows < 1 || !(cell > 0) || image.isEmpty())
        return std::nullopt;
    // The area can be wider than the picture, since the caller rounds columns up: 1920 × 1080
    // gives 47 cells of 41.5 pixels, 1952 in all. The clamped edge fills the overhang, and scaling
    // by 1 / cell leaves one pixel a block.
    const Rect area{0, 0, cell * columns, cell * rows};
    const Image placed =
        image.clampedToExtent().transformed(AffineTransform::translation(-rect.x, -rect.y)).cropped(area);
    const Image small = image::lanczosScaleTransform(placed, 1 / cell);
    // No colour space: the working (linear) values, so that a block stands
    // out by the light its cell gives off; a display encoding would lift the
    // mid-tones (mid grey 0.5 where its light is 0.21).
    auto pixels = context().render(small, Rect{0, 0, double(columns), double(rows)}, image::PixelFormat::rgba8,
                                   image::OutputColorSpace::workingValues);
    if (!pixels)
        return std::nullopt;
    std::vector<float> luma(std::size_t(columns) * std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        // The bitmap runs from the top and the result from the bottom, hence the flipped row.
        const std::uint8_t* row = pixels->row(0, rows - 1 - r);
        for (int c = 0; c < columns; ++c)
            luma[std::size_t(r * columns + c)] =
                (0.3f * row[4 * c] + 0.59f * row[4 * c + 1] + 0.11f * row[4 * c + 2]) / 255.0f;
    }
    return luma;
}

Image renderKineticWall(const Image& frame, const std::optional<EffectRenderer::Listening>& listening, const Rect& rect,
                        double time, double depth, double angleDegrees)
{
    if (!Stage::machine() || rect.isEmpty() || !rect.isFinite() || frame.isEmpty())
        return frame;
    const double W = rect.width, H = rect.height;
    const double clock = listening ? listening->seconds : time;
    const HeardSound* heard = listening && listening->heard ? &*listening->heard : nullptr;
    if (!std::isfinite(clock) || !std::isfinite(depth) || !std::isfinite(angleDegrees))
        return frame;
    const double theta = angleDegrees * 3.1415925 / 180;
    const double wide = wallRows * W / H;
    const int columns = int(std::ceil(wide));
    // A picture so wide that its wall would not fit any memory.
    if (columns < 1 || columns > 20000)
        return frame;
    const KineticWallCamera camera = kineticWallCamera(wide, wallRows, W / H, theta);
    const auto luma = cellLuminance(frame, columns, wallRows, rect, H / wallRows);
    // The travel follows the camera's distance, while the squared cosine offsets the longer
    // distance of a turned wall: at 16:9 and depth 0.5 it is 3.9 blocks straight on and 4.5 at 60
    // degrees. The 0.06 keeps some movement at depth 0.
    const double amplitude = std::cos(theta) * std::cos(theta) * camera.distance * (0.3 * depth + 0.06);

    std::vector<Stage::Piece> pieces;
    const int r0 = int(std::floor(camera.cells.y)), r1 = int(std::ceil(camera.cells.y + camera.cells.height)) - 1;
    const int c0 = int(std::floor(camera.cells.x)), c1 = int(std::ceil(camera.cells.x + camera.cells.width)) - 1;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const bool inside = r >= 0 && r < wallRows && c >= 0 && c < columns;
            const double dist = std::hypot(c + 0.5 - wide / 2, r + 0.5 - 13);
            // Each block out from the centre lags by 0.035 seconds, which makes the rings: 20
            // blocks out, a beat arrives 0.7 seconds late.
            const double phase = clock - 0.035 * dist;
            const double jitter = 0.65 + 0.7 * cellRandom(r, c);
            const double level = heard ? heard->level(phase) : 0.15 + 0.12 * std::sin(2.4 * phase);
            const double push = jitter * amplitude * level;
            // Testing inside first keeps cells beyond the wall from indexing luma. They, and all
            // cells when the picture could not be read, get the base 0.35; a white cell gets 1.25.
            const double light =
                inside && luma ? 0.35 + 0.9 * (*luma)[std::size_t(r * columns + c)] : 0.35;
            Stage::Piece p;
            p.mesh = Stage::Mesh::box;
            // The box is 4 deep, so the -2 puts the front face of a block at rest on z = 0, the
            // plane the camera was fitted to.
            p.pose.position = {float(c + 0.5), float(r + 0.5), float(light * push - 2)};
            p.size = {1, 1, 4};
            p.material = Stage::Material::neon;
            if (inside) {
                p.front = 0;
                p.frontPrint = Stage::Print::part({float(c / wide), float(r / 26.0), float(1 / wide), float(1 / 26.0)});
            }
            p.backPrint = Stage::Print::part({0, 0, 1, 1});
            pieces.push_back(p);
        }

    Stage::Scene scene;
    scene.pieces = std::move(pieces);
    scene.first = frame;
    scene.floor = Stage::Floor::none();
    scene.extent = rect;
    scene.stageSize = {float(wide), float(wallRows)};
    scene.eye = {camera.eye[0], camera.eye[1], camera.eye[2]};
    scene.target = {camera.target[0], camera.target[1], camera.target[2]};
    scene.fieldOfView = float(camera.fieldOfView);
    auto drawn = Stage::render(scene);
    if (!drawn)
        return frame;

    // Each channel is a multiple of blue minus red, so grey comes out as zero or less and is
    // clamped to black, while pure blue gives (0.2, 0.7, 1). Only parts with more blue than red
    // glow.
    image::ColorMatrixVectors m;
    m.r = {-0.2, 0, 0.2, 0};
    m.g = {-0.7, 0, 0.7, 0};
    m.b = {-1.2, 0, 1.2, 0};
    m.bias = {0, 0, -0.2, 0};
    const Image edges = image::colorClamp(image::colorMatrix(*drawn, m));
    // Blurred at a quarter of the size to save work; the sigma of 0.15 block there equals 0.6
    // block once scaled back up.
    const Image glow = image::gaussianBlur(edges.transformed(AffineTransform::scale(0.25, 0.25)).clampedToExtent(),
                                           0.15 * H / wallRows)
                           .transformed(AffineTransform::scale(4, 4))
                           .cropped(rect);
    return screenBlend(glow, *drawn, 0.9).cropped(rect);
}

namespace effectBodies {

std::optional<Image> kineticWall(const EffectCall& c)
{
    // An angle setting of 1 means 60 degrees, within the 75 that kineticWallCamera can take.
    return renderKineticWall(c.image, c.request.listening, c.rect, c.time, c.value("depth"), c.value("angle") * 60);
}

} // namespace effectBodies

} // namespace ravelmoss
