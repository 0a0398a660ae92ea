#pragma once

// The sprite graphics pass: textured quads of glyph parts, dust pieces and
// glass shards drawn on the GPU in one render pass per call, into a
// transparent picture of the canvas.
//
// Coordinates. Canvas space is pixels of the picture being drawn, origin at
// the bottom left, y up; the canvas is the requested size rounded to whole
// pixels (halves away from zero). Atlas space is normalised texture
// coordinates, u right and v down: v = 0 is the atlas's top row. A cell is an
// atlas rectangle (left u, top v, right u, bottom v). Every quad is a strip of
// four vertices with corners q = (k & 1, k >> 1); q.y runs up the canvas while
// v runs down the cell.
//
// Records are formats: 32-bit floats, four to a field, packed back to back.
//   sprite instance (20 floats): sides (xy along q.x, zw along q.y, pixels),
//     corner (origin xy, opacity, dim), cell, streak (motion streak xy in
//     atlas units, blur radius in atlas units, clip: the largest v shown),
//     extra (glint: fragment mode and its two values; clipTop: the smallest
//     v shown). Glint modes: −7 watercolour, −8 spray, −5 liquid fill,
//     −6 breath, −3 fuse burn, −4 ink bleed, −1 pen trace, anything else the
//     plain path (a positive value adds a shine band).
//   dust piece (12 floats): rect (lower-left corner at rest, width, height,
//     pixels), cell, seed (four numbers in [0, 1)).
//   shard corner (12 floats): place (corner at rest, middle of its shard),
//     uv (atlas coordinate, 0, 0), seed; three corners make one shard.
//
// The shaders work on sRGB-encoded premultiplied colours, as the atlas holds
// them; the returned picture is decoded to the working space. Standard-range
// frames draw into 8-bit targets, so light above 1 (the hot tints of embers,
// fuses and lasers) clips there; frames with headroom above 1 draw into
// half-float targets and keep it.
//
// Every function may be called on any thread but the GPU device's. None
// waits for the GPU: the returned picture reads its target only after the
// draw's job has run. Nothing is reported: every failure (no device, a
// program that does not compile, no texture) gives nothing.

#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/image/Image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ravelmoss::gpu {
class Buffer;
class Program;
}

namespace ravelmoss {

inline constexpr int spriteInstanceFloats = 20;
inline constexpr int dustPieceFloats = 12;
inline constexpr int shardCornerFloats = 12;

// An atlas on the GPU: side × side RGBA, 8 bits a channel, premultiplied,
// with its full mip chain, complete once `ready` has run.
struct SpriteTexture {
    std::shared_ptr<gpu::Texture> texture;
    gpu::Ticket ready;
    int side = 0;
};

// Records uploaded once and drawn many times (dust pieces, shard corners).
struct SpriteBuffer {
    std::shared_ptr<gpu::Buffer> buffer;
    gpu::Ticket ready;
    std::size_t floats = 0;
};

// One group of a sprite draw: the atlas its records read and the records
// (a flat list of floats, spriteInstanceFloats per sprite; a trailing
// partial record is ignored).
struct SpriteGroup {
    SpriteTexture atlas;
    std::vector<float> instances;
};

enum class DustMode : std::uint8_t { scatter, pour, drain, ember };

// The order of the bytes of an uploaded atlas's pixels.
enum class SpriteByteOrder { rgba, bgra };

// The programs a pass runs with, for one target format; immutable once made.
class SpritePipelines {
public:
    // Made on first use (once a device, also when making them failed);
    // nothing when there is no GPU or a program does not compile.
    static const SpritePipelines* standard(); // 8-bit targets
    static const SpritePipelines* extended(); // half-float targets
    // `extended` while the frame's headroom is above 1, else `standard`.
    static const SpritePipelines* forHeadroom();

    static std::shared_ptr<SpritePipelines> make(gpu::TextureFormat format);

    gpu::TextureFormat format = gpu::TextureFormat::rgba8;
    // `sprites` draws every record; a draw whose records use fewer of the
    // plain path's blur, streak and shine and of the painted looks runs a
    // program compiled with only those (made on first use).
    std::shared_ptr<gpu::Program> sprites, dust, shards;

    // The program for a draw of these records; nothing when it does not
    // compile.
    std::shared_ptr<gpu::Program> spritesFor(const std::vector<const std::vector<float>*>& records) const;

    // An atlas texture from premultiplied 8-bit pixels, top row first. Nothing
    // for a side the GPU refuses.
    std::optional<SpriteTexture> makeMipmappedTexture(const std::uint8_t* bytes, int side, std::size_t bytesPerRow,
                                                      SpriteByteOrder order) const;

private:
    mutable std::mutex mutex_; // guards fitted_
    mutable std::array<std::shared_ptr<gpu::Program>, 16> fitted_;
    mutable std::array<bool, 16> tried_{};
};

// While one lives on this thread, sprite draws run the program that draws
// every record, so that tests can hold the fitted programs to it.
class GeneralSpriteProgramScope {
public:
    GeneralSpriteProgramScope();
    ~GeneralSpriteProgramScope();
    GeneralSpriteProgramScope(const GeneralSpriteProgramScope&) = delete;
    GeneralSpriteProgramScope& operator=(const GeneralSpriteProgramScope&) = delete;

private:
    bool previous_;
};

// Records on the GPU; nothing when there are none or the GPU refuses.
std::optional<SpriteBuffer> makeSpriteBuffer(const std::vector<float>& records);

// The canvas size of a requested size: each side rounded, halves away from zero.
std::array<int, 2> spriteCanvas(double width, double height);

// The sprite draw: every group's quads, in list order, each blended over
// those before it. The picture covers the quads' part of the canvas and is
// transparent everywhere else; no groups (or only empty ones) give a
// transparent picture, not nothing.
std::optional<image::Image> drawSprites(const std::vector<SpriteGroup>& groups, double width, double height);

// The dust draw: `count` pieces of `pieces`. `state` is (progress, y, z,
// opacity) as the mode reads them; `low` and `high` bound the pieces' heights
// for pour and drain. `shift` moves every vertex, in pixels.
std::optional<image::Image> drawDust(const SpriteBuffer& pieces, DustMode mode, const SpriteTexture& atlas, int count,
                                     double width, double height, std::array<float, 2> shift,
                                     std::array<float, 4> state, float low, float high);

// The shard draw: `vertices` corners of `corners` (three a shard). `state`
// is (progress, throw distance, fall, opacity); the crack runs out from
// `impact` over `reach` pixels.
std::optional<image::Image> drawShards(const SpriteBuffer& corners, const SpriteTexture& atlas, int vertices,
                                       double width, double height, std::array<float, 2> shift,
                                       std::array<float, 4> state, std::array<float, 2> impact, float reach);

} // namespace ravelmoss
