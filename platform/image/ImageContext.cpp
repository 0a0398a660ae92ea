#include "platform/image/ImageContext.h"

#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/internal/IdlePools.h"
#include "platform/image/internal/Node.h"
#include "platform/image/internal/Planner.h"
#include "platform/image/internal/SourceDecode.h"
#include "platform/image/internal/TexturePool.h"

#include <algorithm>
#include <cassert>
#include <atomic>
#include <array>
#include <tuple>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

namespace ravelmoss::image {

namespace imageContext {

using detail::Decode;
using detail::MemoEntries;
using detail::MemoEntry;
using detail::Node;
using detail::Plan;
using detail::PlanError;
using detail::Planner;
using detail::Producer;
using detail::TexturePool;
using detail::View;
using Parameter = Kernel::Compiled::Parameter;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Internal kernels of the output stage.
const Kernel copyKernel(KernelKind::general, "rm_copy", R"(
vec4 rm_copy(Sampler s) { return sampleAt(s, destCoord()); }
)", withoutPrelude());

// One plane of Y'CbCr output. `rows` are the matrix rows for Y (or Cb, Cr),
// `code` = (scale, offset, unorm factor, largest code), `place` = (bounds
// x, bounds top, chroma rows, subsampled: 0 or 1).
const Kernel lumaOutKernel(KernelKind::general, "rm_lumaOut", R"(
vec4 rm_lumaOut(Sampler s, vec3 row, vec4 code)
{
    vec3 rgb = rm_encode(sampleAt(s, destCoord()), RM_ENCODE).rgb;
    float v = clamp(floor(dot(row, rgb) * code.x + code.y + 0.5), 0.0, code.w) * code.z;
    return vec4(v, 0.0, 0.0, 1.0);
}
)", withoutPrelude());

const Kernel chromaOutKernel(KernelKind::general, "rm_chromaOut", R"(
vec4 rm_chromaOut(Sampler s, vec3 cbRow, vec3 crRow, vec4 code, vec4 place)
{
    // Chroma row r (counted from the top, as the buffer stores it) covers
    // picture rows 2r and 2r + 1 from the top.
    vec2 d = destCoord();
    float r = place.z - 1.0 - floor(d.y);
    float top = place.y;
    float x0 = place.x + 2.0 * floor(d.x) + 0.5;
    float y0 = top - (2.0 * r + 0.5);
    float y1 = max(y0 - 1.0, place.w);
    vec3 sum = vec3(0.0);
    sum += rm_encode(sampleAt(s, vec2(x0, y0)), RM_ENCODE).rgb;
    sum += rm_encode(sampleAt(s, vec2(min(x0 + 1.0, place.x + code.w + 0.5), y0)), RM_ENCODE).rgb;
    sum += rm_encode(sampleAt(s, vec2(x0, y1)), RM_ENCODE).rgb;
    sum += rm_encode(sampleAt(s, vec2(min(x0 + 1.0, place.x + code.w + 0.5), y1)), RM_ENCODE).rgb;
    vec3 rgb = sum * 0.25;
    float cb = clamp(floor(dot(cbRow, rgb) * code.x + code.y + 0.5), 0.0, 1023.0) * code.z;
    float cr = clamp(floor(dot(crRow, rgb) * code.x + code.y + 0.5), 0.0, 1023.0) * code.z;
    return vec4(cb, cr, 0.0, 1.0);
}
)", withoutPrelude());

// What intermediates are drawn in: half float where the device rounds its
// writes, float where it truncates them (a picture would lose a little at
// every pass).
gpu::TextureFormat workingFormat()
{
    return gpu::halfFloatWritesRound() ? gpu::TextureFormat::rgba16f : gpu::TextureFormat::rgba32f;
}

// ---------------------------------------------------------------------------
// Frame memo

} // namespace

// Outside the anonymous namespace, as Destination below: a frame scope's
// Memo holds one, and a class any unit may name can't hold members whose
// types only this unit can.
struct MemoTable : std::enable_shared_from_this<MemoTable> {
    MemoEntries entries;
    bool sealed = false; // read, but nothing more kept
    ~MemoTable()
    {
        // The frame's renders have all finished: what they kept serves the next frame.
        for (auto& [node, entry] : entries) TexturePool::shared().give(std::move(entry.texture));
    }
};

namespace {

thread_local MemoTable* currentMemo = nullptr;

std::atomic<std::size_t> passCounter{0};

// ---------------------------------------------------------------------------
// Execute (device thread)

struct Bound {
    std::array<std::shared_ptr<gpu::Texture>, 3> planes;
    // The texels that hold the picture: up to the centres of a pass's margin
    // texels; all of an exact-size texture (and its transparent border).
    Rect window;
    Rect origin; // working-space position of texel (0, 0) for kernel/copy targets
    bool flip = false; // sources: CPU rows, texel row 0 is the picture's top
    double height = 0;
};

void put(gpu::Std140& b, const AffineTransform& t)
{
    b.vec4(float(t.a), float(t.c), float(t.tx), 0);
    b.vec4(float(t.b), float(t.d), float(t.ty), 0);
}

float big(double v)
{
    if (v == inf) return 1e30f;
    if (v == -inf) return -1e30f;
    return float(v);
}

// Whether a view reads a pass's texture, which is larger than what was drawn.
bool readsPass(const View& v, const std::vector<Producer>& producers)
{
    if (v.producer < 0) return false;
    auto kind = producers[std::size_t(v.producer)].kind;
    return kind == Producer::Kind::kernel || kind == Producer::Kind::copy;
}

// Whether a view's crop may hide anything its producer shows. Outside its
// texels a picture reads transparent by itself (sources and textures through
// the texture's border, passes because the rest of their texture is
// cleared), so a crop that holds them, and the texel that a bilinear read
// reaches past them, hides nothing and is not checked.
bool cropHides(const View& v, const std::vector<Producer>& producers)
{
    const Extent& crop = v.crop;
    if (crop.openMinX() && crop.openMinY() && crop.openMaxX() && crop.openMaxY()) return false;
    if (v.producer < 0 || v.clamp) return true; // shown everywhere
    const Producer& p = producers[std::size_t(v.producer)];
    Rect content;
    if (p.kind == Producer::Kind::kernel || p.kind == Producer::Kind::copy)
        content = (p.memo ? p.memo->area : p.area).insetBy(-1, -1); // with the pass's margin
    else
        content = p.node->extent.rect();
    auto back = v.toProducer.inverted();
    return !back || !crop.contains(back->apply(content.insetBy(-1, -1)));
}

// Whether a view reads a pass that has no texture: one that needs nothing drawn.
bool readsNothing(const View& v, const std::vector<Producer>& producers)
{
    if (v.producer < 0) return false;
    const Producer& p = producers[std::size_t(v.producer)];
    return (p.kind == Producer::Kind::kernel || p.kind == Producer::Kind::copy) && !p.drawn && !p.memo;
}

// The decodes of a pass's views, for choosing its program variant.
std::vector<detail::SamplerDecode> decodesOf(const std::vector<View>& views, const std::vector<Producer>& producers)
{
    std::vector<detail::SamplerDecode> out;
    for (const View& v : views) {
        detail::SamplerDecode d;
        if (v.producer < 0 || readsNothing(v, producers)) {
            d.checks = 4;
        } else {
            const Producer& p = producers[std::size_t(v.producer)];
            if (p.kind == Producer::Kind::source) d = decodeOf(*p.node).sampler;
            if (v.clamp) d.checks |= 1;
            // Sources are stored top row first, so their texels are upside down.
            const AffineTransform& m = v.toProducer;
            if (!(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1) || p.kind == Producer::Kind::source) d.checks |= 8;
        }
        if (cropHides(v, producers) && !readsNothing(v, producers)) d.checks |= 2;
        out.push_back(d);
    }
    return out;
}

// The uniforms of one view: the layout of RmView in Preamble.glsl.
void writeView(gpu::Std140& b, const View& v, const std::vector<Producer>& producers, const std::vector<Bound>& bound)
{
    const Producer* p = v.producer >= 0 ? &producers[std::size_t(v.producer)] : nullptr;
    const Bound* t = v.producer >= 0 ? &bound[std::size_t(v.producer)] : nullptr;
    bool present = p && t && t->planes[0];
    // Producer working space -> texel space.
    AffineTransform toTexel;
    if (present) {
        if (t->flip) toTexel = {1, 0, 0, -1, -t->origin.x, t->height + t->origin.y};
        else toTexel = AffineTransform::translation(-t->origin.x, -t->origin.y);
    }
    AffineTransform m = v.toProducer.then(toTexel);
    Extent crop = v.crop;
    if (p && !present) crop = Extent(); // a producer that could not be drawn reads as nothing
    b.vec4(big(crop.minX()), big(crop.minY()), big(crop.maxX()), big(crop.maxY()));
    put(b, m);
    Rect c = present && v.clamp ? toTexel.apply(v.clampRect) : Rect{};
    // A clamped pass repeats the edge of what it drew.
    if (present && v.clamp && readsPass(v, producers)) c = c.intersection(t->window);
    // Half a texel inside, so that bilinear reads repeat the edge texel.
    double cx0 = c.minX() + 0.5, cx1 = c.maxX() - 0.5, cy0 = c.minY() + 0.5, cy1 = c.maxY() - 0.5;
    if (cx1 < cx0) cx0 = cx1 = c.midX();
    if (cy1 < cy0) cy0 = cy1 = c.midY();
    b.vec4(float(cx0), float(cy0), float(cx1), float(cy1));
    if (present) {
        const auto& t0 = *t->planes[0];
        float cw = t->planes[1] ? float(t->planes[1]->width()) : 0, ch = t->planes[1] ? float(t->planes[1]->height()) : 0;
        b.vec4(float(t0.width()), float(t0.height()), cw, ch);
    } else {
        b.vec4(1, 1, 0, 0);
    }
    b.vec4(v.constant.r, v.constant.g, v.constant.b, v.constant.a);
    Rect e = v.extent.isInfinite() || v.extent.isEmpty() ? Rect{} : v.extent.rect();
    if (v.extent.isInfinite()) b.vec4(-1e30f, -1e30f, 2e30f, 2e30f);
    else b.vec4(float(e.x), float(e.y), float(e.width), float(e.height));

    // Colour conversion of a source.
    int producerMode = 0;
    Decode decode;
    if (!p) {
        producerMode = v.constant.a != 0 || v.constant.r != 0 || v.constant.g != 0 || v.constant.b != 0 ? 1 : 0;
        if (v.crop.isEmpty()) producerMode = 0;
    } else if (!present) {
        producerMode = 0;
    } else if (p->kind != Producer::Kind::source) {
        producerMode = 2;
    } else {
        decode = decodeOf(*p->node);
        producerMode = decode.sampler.kind;
    }
    const float* luma = decode.luma;
    const color::Matrix3& toRgb = decode.toRgb;
    const color::Matrix3& prim = decode.prim;
    int transfer = decode.sampler.transfer, flags = decode.sampler.flags;
    b.vec4(luma[0], luma[1], luma[2], luma[3]);
    for (int r = 0; r < 3; ++r)
        b.vec4(float(toRgb[std::size_t(3 * r)]), float(toRgb[std::size_t(3 * r + 1)]), float(toRgb[std::size_t(3 * r + 2)]), 0);
    for (int r = 0; r < 3; ++r)
        b.vec4(float(prim[std::size_t(3 * r)]), float(prim[std::size_t(3 * r + 1)]), float(prim[std::size_t(3 * r + 2)]), 0);
    b.ivec4(producerMode, v.clamp && present ? 1 : 0, transfer, flags);
}

void writeArguments(gpu::Std140& b, const Kernel::Compiled& c, const std::vector<KernelArgument>& args)
{
    for (std::size_t i = 0; i < c.parameters.size(); ++i) {
        // Images are bound as textures, not written here; the output stage's
        // own kernels take nothing else and come with no arguments at all.
        if (c.parameters[i] == Parameter::image) continue;
        const KernelArgument& a = args[i];
        switch (c.parameters[i]) {
        case Parameter::image: break;
        case Parameter::float1:
            b.f(std::holds_alternative<int>(a) ? float(std::get<int>(a)) : std::get<float>(a));
            break;
        case Parameter::int1: b.i(std::get<int>(a)); break;
        case Parameter::vec2: { auto v = std::get<Vec2>(a); b.vec2(v.x, v.y); break; }
        case Parameter::vec3: { auto v = std::get<Vec3>(a); b.vec3(v.x, v.y, v.z); break; }
        case Parameter::vec4: { auto v = std::get<Vec4>(a); b.vec4(v.x, v.y, v.z, v.w); break; }
        }
    }
}

struct Output {
    int mode = 1;     // rm_output.x
    bool grey = false;
    bool topRowFirst = false; // draw the target upside down, for reading into CPU memory as it is
};

// The texels of a target whose centres lie inside `extent`: (x0, y0) up to
// (x1, y1), not included. Texel (0, 0) has its lower-left corner at
// `origin`; a target written top row first is upside down.
std::array<int, 4> texelsInside(const Extent& extent, const Rect& origin, int width, int height, bool topRowFirst)
{
    auto index = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
    // Texel i's centre is origin + i + 0.5: the first at or past an edge is ceil(edge - origin - 0.5).
    int x0 = index(std::ceil(extent.minX() - origin.x - 0.5), width);
    int x1 = index(std::ceil(extent.maxX() - origin.x - 0.5), width);
    int y0, y1;
    if (!topRowFirst) {
        y0 = index(std::ceil(extent.minY() - origin.y - 0.5), height);
        y1 = index(std::ceil(extent.maxY() - origin.y - 0.5), height);
    } else {
        // Row j's centre is origin + height - j - 0.5.
        const double top = origin.y + height - 0.5;
        y0 = index(std::floor(top - extent.maxY()) + 1, height);
        y1 = index(std::floor(top - extent.minY()) + 1, height);
    }
    return {x0, y0, std::max(x1, x0), std::max(y1, y0)};
}

// Draws one kernel program into `target` over `area` (texel (0, 0) at
// origin), reading `views`. Only texels inside the kernel's extent are
// drawn; the rest of the texture is cleared, so that nothing an earlier
// render left in a pooled texture can be read (or kept, when a pass
// before this one drew it).
void draw(const Kernel::Compiled& program, const gpu::Program& variant, const std::vector<KernelArgument>& args,
          const std::vector<View>& views, const std::vector<Producer>& producers, const std::vector<Bound>& bound,
          gpu::Texture& target, const Rect& origin, int width, int height, const Extent& extent, Output output,
          bool keepOutside = false)
{
    const auto [x0, y0, x1, y1] = texelsInside(extent, origin, width, height, output.topRowFirst);
    const int tw = target.width(), th = target.height();
    gpu::bindRenderTarget(target, x0, y0, x1 - x0, y1 - y0);
    if (!keepOutside) {
        gpu::clearRenderTargetRect(0, 0, tw, y0);
        gpu::clearRenderTargetRect(0, y1, tw, th - y1);
        gpu::clearRenderTargetRect(0, y0, x0, y1 - y0);
        gpu::clearRenderTargetRect(x1, y0, tw - x1, y1 - y0);
    }
    if (x1 <= x0 || y1 <= y0) return;
    gpu::useProgram(variant.name());
    gpu::Std140 pass;
    pass.vec4(float(origin.x), float(origin.y), output.topRowFirst ? 1.0f : 0.0f, float(height));
    pass.ivec4(output.mode, output.grey ? 1 : 0, 0, 0);
    for (const View& v : views) writeView(pass, v, producers, bound);
    if (views.empty()) writeView(pass, View{}, producers, bound);
    gpu::bindUniforms(0, pass.bytes().data(), pass.size());
    gpu::Std140 arguments;
    writeArguments(arguments, program, args);
    if (arguments.size()) gpu::bindUniforms(1, arguments.bytes().data(), arguments.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        const View& v = views[i];
        if (v.producer < 0) continue;
        const Bound& t = bound[std::size_t(v.producer)];
        for (int plane = 0; plane < 3; ++plane)
            if (t.planes[std::size_t(plane)])
                gpu::bindTexture(int(3 * i) + plane, *t.planes[std::size_t(plane)],
                                 v.sampling == Sampling::nearest ? gpu::Filter::nearest : gpu::Filter::linear,
                                 gpu::Wrap::transparent);
    }
    gpu::drawFullScreenTriangle();
}

struct Upload {
    gpu::TextureFormat format;
    gpu::PixelType type;
};

Upload uploadFor(PixelFormat f, int plane)
{
    using TF = gpu::TextureFormat;
    using PT = gpu::PixelType;
    switch (f) {
    case PixelFormat::bgra8: return {TF::rgba8, PT::bgra8};
    case PixelFormat::rgba8: return {TF::rgba8, PT::u8};
    case PixelFormat::rgbaHalf: return {TF::rgba16f, PT::f16};
    case PixelFormat::rgbaFloat: return {TF::rgba32f, PT::f32};
    case PixelFormat::grey8: return {TF::r8, PT::u8};
    case PixelFormat::rFloat: return {TF::r32f, PT::f32};
    case PixelFormat::yuv420p: case PixelFormat::yuv422p: case PixelFormat::yuv444p: return {TF::r8, PT::u8};
    case PixelFormat::yuv420p10: case PixelFormat::yuv422p10: case PixelFormat::yuv444p10: return {TF::r16, PT::u16};
    case PixelFormat::nv12: return plane == 0 ? Upload{TF::r8, PT::u8} : Upload{TF::rg8, PT::u8};
    case PixelFormat::p010: return plane == 0 ? Upload{TF::r16, PT::u16} : Upload{TF::rg16, PT::u16};
    }
    return {TF::rgba8, PT::u8};
}

} // namespace

// What the job writes at the end; a PendingRender's state holds one.
struct Destination {
    enum class Kind { buffer, texture } kind = Kind::buffer;
    PixelBuffer buffer;
    OutputColorSpace space = OutputColorSpace::sRGB;
    std::shared_ptr<gpu::Texture> texture; // texture destinations
};

namespace {

int outputMode(OutputColorSpace s)
{
    switch (s) {
    case OutputColorSpace::sRGB: return 2;
    case OutputColorSpace::hlg: return 3;
    case OutputColorSpace::extendedLinearSRGB: return 1;
    case OutputColorSpace::workingValues: return 0;
    }
    return 0;
}

// Runs a plan on the device thread. False when GL could not give a texture.
bool execute(Plan& plan, Destination& destination, MemoTable* memo)
{
    TexturePool& pool = TexturePool::shared();
    std::vector<Bound> bound(plan.producers.size());
    std::vector<std::shared_ptr<gpu::Texture>> uploads; // sources' textures, back to the pool at the end
    // Sources and textures.
    for (std::size_t i = 0; i < plan.producers.size(); ++i) {
        Producer& p = plan.producers[i];
        if (p.lastUse < 0) continue;
        if (p.memo) {
            bound[i].planes[0] = p.memo->texture;
            bound[i].origin = p.memo->origin;
            bound[i].window = {0.5, 0.5, p.memo->area.width + 1, p.memo->area.height + 1};
        } else if (p.kind == Producer::Kind::texture) {
            p.node->producer.wait();
            bound[i].planes[0] = p.node->texture;
            bound[i].origin = {0, 0, 0, 0};
            bound[i].window = {-1, -1, double(p.node->texture->width()) + 2, double(p.node->texture->height()) + 2};
        } else if (p.kind == Producer::Kind::source) {
            const PixelBuffer& b = p.node->buffer;
            for (int plane = 0; plane < b.planeCount(); ++plane) {
                Upload u = uploadFor(b.format(), plane);
                auto t = pool.takeExact(b.planeWidth(plane), b.planeHeight(plane), u.format);
                if (!t) return false;
                uploads.push_back(t);
                t->upload(b.data(plane), b.stride(plane), u.type, false);
                bound[i].planes[std::size_t(plane)] = std::move(t);
            }
            bound[i].flip = true;
            bound[i].height = b.height();
            bound[i].window = {-1, -1, double(b.width()) + 2, double(b.height()) + 2};
            bound[i].origin = {0, 0, 0, 0};
        }
    }
    // Passes, inputs first; an intermediate goes back to the pool after its last reader.
    for (std::size_t pi = 0; pi < plan.passes.size(); ++pi) {
        int index = plan.passes[pi];
        Producer& p = plan.producers[std::size_t(index)];
        const Kernel* kernel = p.kind == Producer::Kind::copy ? &copyKernel : p.node->kernel;
        const Kernel::Compiled* program = kernel->compiled();
        // The plan holds a program for every pass it draws.
        assert(program && p.program);
        bool float32 = kernel->options().floatOutput;
        // One texel of margin on every side keeps bilinear reads at the edge right.
        int w = int(p.area.width) + 2, h = int(p.area.height) + 2;
        auto target = pool.take(w, h, float32 ? gpu::TextureFormat::rgba32f : workingFormat());
        if (!target) return false;
        Rect origin{p.area.x - 1, p.area.y - 1, 0, 0};
        std::vector<KernelArgument> noArgs;
        const std::vector<KernelArgument>& args = p.kind == Producer::Kind::copy ? noArgs : p.node->arguments;
        Extent extent = p.kind == Producer::Kind::copy ? p.node->extent : p.node->extent;
        draw(*program, *p.program, args, p.views, plan.producers, bound, *target, origin, w, h, extent, Output{0, false});
        bound[std::size_t(index)].planes[0] = target;
        bound[std::size_t(index)].origin = origin;
        bound[std::size_t(index)].window = {0.5, 0.5, double(w) - 1, double(h) - 1};
        ++passCounter;
        if (memo && p.kind == Producer::Kind::kernel) {
            auto keep = std::find_if(plan.keep.begin(), plan.keep.end(), [&](auto& n) { return n.get() == p.node; });
            memo->entries[p.node] = MemoEntry{*keep, target, p.area, origin};
        }
        // Release inputs read for the last time.
        for (const View& v : p.views) {
            if (v.producer < 0) continue;
            Producer& in = plan.producers[std::size_t(v.producer)];
            if (in.lastUse == int(pi) && in.drawn && bound[std::size_t(v.producer)].planes[0]) {
                if (!memo || in.kind != Producer::Kind::kernel) pool.give(bound[std::size_t(v.producer)].planes[0]);
                bound[std::size_t(v.producer)].planes[0] = nullptr;
            }
        }
    }
    // The output.
    const Rect& r = plan.bounds;
    int w = int(r.width), h = int(r.height);
    std::vector<View> views{plan.output};
    Extent everywhere = Extent::infinite();
    Rect origin{r.x, r.y, 0, 0};
    // Draws the output picture with the given output mode.
    auto drawOutput = [&](gpu::Texture& target, Output o) {
        if (plan.fused >= 0) {
            ++passCounter;
            const Producer& p = plan.producers[std::size_t(plan.fused)];
            const Kernel::Compiled* k = p.node->kernel->compiled();
            assert(k && p.program);
            if (plan.under) {
                ++passCounter;
                if (plan.underKernel >= 0) {
                    const Producer& q = plan.producers[std::size_t(plan.underKernel)];
                    draw(*q.node->kernel->compiled(), *plan.under, q.node->arguments, q.views, plan.producers, bound,
                         target, origin, w, h, q.node->extent, o);
                } else {
                    draw(*copyKernel.compiled(), *plan.under, {}, {p.views[1]}, plan.producers, bound, target, origin,
                         w, h, everywhere, o);
                }
                draw(*k, *p.program, p.node->arguments, p.views, plan.producers, bound, target, origin, w, h, plan.over,
                     o, true);
                return;
            }
            draw(*k, *p.program, p.node->arguments, p.views, plan.producers, bound, target, origin, w, h,
                 p.node->extent, o);
            return;
        }
        ++passCounter;
        draw(*copyKernel.compiled(), *plan.copy, {}, views, plan.producers, bound, target, origin, w, h, everywhere, o);
    };
    // Intermediates still held go back to the pool.
    auto finish = [&](int) {
        for (std::size_t i = 0; i < plan.producers.size(); ++i)
            if (plan.producers[i].drawn && bound[i].planes[0]
                && (!memo || plan.producers[i].kind != Producer::Kind::kernel))
                pool.give(std::move(bound[i].planes[0]));
        for (auto& t : uploads) pool.give(std::move(t));
    };
    if (destination.kind == Destination::Kind::texture) {
        drawOutput(*destination.texture, Output{outputMode(destination.space), false});
        gpu::flush();
        finish(plan.output.producer);
        return true;
    }
    PixelBuffer& out = destination.buffer;
    PixelFormat f = out.format();
    int mode = outputMode(destination.space);
    if (f == PixelFormat::nv12 || f == PixelFormat::p010) {
        bool ten = f == PixelFormat::p010;
        bool hlg = destination.space == OutputColorSpace::hlg;
        YCbCrMatrix matrix = hlg ? YCbCrMatrix::bt2020 : YCbCrMatrix::bt709;
        color::Matrix3 toYcc = color::rgbToYCbCr(matrix);
        int bits = ten ? 10 : 8;
        double s = ten ? 4 : 1;
        float unorm = ten ? float(64.0 / 65535.0) : float(1.0 / 255.0);
        float largest = ten ? 1023.0f : 255.0f;
        // Pooled like every other target: an export draws one of these a
        // frame, and a fresh one is cleared and faulted in each time.
        auto yTarget = pool.takeExact(w, h, ten ? gpu::TextureFormat::r16 : gpu::TextureFormat::r8);
        int cw = out.planeWidth(1), ch = out.planeHeight(1);
        auto cTarget = pool.takeExact(cw, ch, ten ? gpu::TextureFormat::rg16 : gpu::TextureFormat::rg8);
        if (!yTarget || !cTarget) {
            pool.give(std::move(yTarget));
            pool.give(std::move(cTarget));
            return false;
        }
        (void)bits;
        std::vector<KernelArgument> yArgs{0, Vec3{float(toYcc[0]), float(toYcc[1]), float(toYcc[2])},
                                          Vec4{float(219 * s), float(16 * s), unorm, largest}};
        draw(*lumaOutKernel.compiled(), *plan.luma, yArgs, views, plan.producers, bound, *yTarget, origin, w, h, everywhere,
             Output{0, false});
        std::vector<KernelArgument> cArgs{0, Vec3{float(toYcc[3]), float(toYcc[4]), float(toYcc[5])},
                                          Vec3{float(toYcc[6]), float(toYcc[7]), float(toYcc[8])},
                                          Vec4{float(224 * s), float(128 * s), unorm, float(w - 1)},
                                          Vec4{float(r.x), float(r.maxY()), float(ch), float(r.y + 0.5)}};
        draw(*chromaOutKernel.compiled(), *plan.chroma, cArgs, views, plan.producers, bound, *cTarget, Rect{0, 0, 0, 0}, cw, ch,
             everywhere, Output{0, false});
        yTarget->read(0, 0, w, h, ten ? gpu::PixelType::u16 : gpu::PixelType::u8, out.data(0), out.stride(0), true);
        cTarget->read(0, 0, cw, ch, ten ? gpu::PixelType::u16 : gpu::PixelType::u8, out.data(1), out.stride(1), true);
        pool.give(std::move(yTarget));
        pool.give(std::move(cTarget));
        finish(plan.output.producer);
        return true;
    }
    gpu::TextureFormat tf;
    gpu::PixelType type;
    bool grey = false;
    switch (f) {
    case PixelFormat::bgra8: tf = gpu::TextureFormat::rgba8; type = gpu::PixelType::bgra8; break;
    case PixelFormat::rgba8: tf = gpu::TextureFormat::rgba8; type = gpu::PixelType::u8; break;
    case PixelFormat::rgbaHalf: tf = gpu::TextureFormat::rgba16f; type = gpu::PixelType::f16; break;
    case PixelFormat::rgbaFloat: tf = gpu::TextureFormat::rgba32f; type = gpu::PixelType::f32; break;
    case PixelFormat::grey8: tf = gpu::TextureFormat::r8; type = gpu::PixelType::u8; grey = true; break;
    case PixelFormat::rFloat: tf = gpu::TextureFormat::r32f; type = gpu::PixelType::f32; break;
    default: return false;
    }
    auto target = pool.take(w, h, tf);
    if (!target) return false;
    drawOutput(*target, Output{mode, grey, true});
    target->read(0, 0, w, h, type, out.data(0), out.stride(0), false);
    pool.give(target);
    finish(plan.output.producer);
    return true;
}

ColorTags tagsFor(OutputColorSpace s, PixelFormat f)
{
    bool ycc = isYCbCr(f);
    switch (s) {
    case OutputColorSpace::sRGB:
        return {ColorPrimaries::bt709, TransferFunction::bt709, ycc ? YCbCrMatrix::bt709 : YCbCrMatrix::unspecified,
                ycc ? ColorRange::limited : ColorRange::full};
    case OutputColorSpace::hlg:
        return {ColorPrimaries::bt2020, TransferFunction::hlg, ycc ? YCbCrMatrix::bt2020 : YCbCrMatrix::unspecified,
                ycc ? ColorRange::limited : ColorRange::full};
    case OutputColorSpace::extendedLinearSRGB:
        return {ColorPrimaries::bt709, TransferFunction::linear, YCbCrMatrix::unspecified, ColorRange::full};
    case OutputColorSpace::workingValues: return {};
    }
    return {};
}

bool supportedOutput(PixelFormat f)
{
    switch (f) {
    case PixelFormat::bgra8: case PixelFormat::rgba8: case PixelFormat::rgbaHalf: case PixelFormat::rgbaFloat:
    case PixelFormat::grey8: case PixelFormat::rFloat: case PixelFormat::nv12: case PixelFormat::p010:
        return true;
    default:
        return false;
    }
}

} // namespace
} // namespace imageContext

bool imageRenderingAvailable() { return gpu::Device::shared() != nullptr; }

ImageContext::ImageContext() : options_() {}
ImageContext::ImageContext(Options options) : options_(options) {}

namespace imageContext {
namespace {

Result<Rect, RenderError> checkBounds(const Image& image, const Rect& bounds, double maxPixels)
{
    if (!bounds.isFinite() || std::isnan(bounds.width) || std::isnan(bounds.height))
        return fail(RenderError{RenderError::Kind::invalid, "the rectangle to render is not a number"});
    if (bounds.isEmpty() || image.isEmpty())
        return fail(RenderError{RenderError::Kind::empty, "nothing to render"});
    Rect r = bounds.integral();
    if (r.width * r.height > maxPixels || r.width > 16384 || r.height > 16384)
        return fail(RenderError{RenderError::Kind::tooLarge, "the picture is too large to render"});
    return r;
}

// A copy of one sRGB picture into sRGB output reads its values as they are:
// decoding the curve and encoding it again would change nothing, and they
// are most of what such a copy costs.
detail::VariantKey straightThrough(detail::VariantKey key)
{
    if (key.output == 2 && !key.grey && key.samplers.size() == 1 && key.samplers[0].transfer == 1
        && (key.samplers[0].flags & 2) == 0) {
        key.samplers[0].transfer = 0;
        key.output = 4;
    }
    return key;
}

// The background of the fused source-over when it is a kernel that may draw
// the output under the top itself: read at its own pixels over all of the
// bounds (a clamp or crop holding them all changes no read), drawn this
// frame, and read by nothing else; -1 otherwise.
int backgroundKernel(const Plan& plan, const Rect& bounds)
{
    const Producer& over = plan.producers[std::size_t(plan.fused)];
    const View& back = over.views[1];
    const int q = back.producer;
    if (q < 0 || q == over.views[0].producer || plan.over.isEmpty()) return -1;
    const Producer& p = plan.producers[std::size_t(q)];
    if (p.kind != Producer::Kind::kernel || !p.drawn || p.memo || !(p.area == bounds)) return -1;
    if (!back.toProducer.isIdentity() || !back.crop.contains(bounds) || (back.clamp && !back.clampRect.contains(bounds)))
        return -1;
    for (int i : plan.passes)
        for (const View& v : plan.producers[std::size_t(i)].views)
            if (v.producer == q) return -1;
    return q;
}

// Chooses (and compiles, here on the caller's thread) the program variant of
// every pass and of the output stage.
Result<Plan, RenderError> makePlan(const Image& image, const Rect& r, double maxPixels, bool yCbCrOutput, Output output,
                                   MemoTable* memo)
{
    // A photo read from its file when drawn is read here, whole, for this
    // render alone (its supplier may keep it for the next).
    std::string unreadable;
    const std::optional<Image> read = detail::withSuppliedPictures(image, &unreadable);
    if (!read) return fail(RenderError{RenderError::Kind::unavailable, "a picture's file can't be read", unreadable});
    Plan plan;
    try {
        Planner planner(maxPixels, memo ? &memo->entries : nullptr);
        // Inside a frame scope every kernel draws into an intermediate, so that
        // the frame's later renders can read it; once sealed, none follows.
        plan = planner.plan(*read, r, !yCbCrOutput && (!memo || memo->sealed));
    } catch (const PlanError& e) {
        return fail(e.error);
    }
    for (std::size_t i = 0; i < plan.producers.size(); ++i) {
        Producer& p = plan.producers[i];
        bool fused = int(i) == plan.fused;
        if (!p.drawn && !fused) continue;
        const Kernel* k = p.kind == Producer::Kind::copy ? &copyKernel : p.node->kernel;
        detail::VariantKey key{decodesOf(p.views, plan.producers), fused ? output.mode : 0, fused && output.grey, 0};
        // A kernel node exists only for a kernel that compiled (Kernel::apply).
        const Kernel::Compiled* c = k->compiled();
        auto program = c->variant(*k, key);
        if (!program.ok()) return fail(RenderError{RenderError::Kind::unavailable, program.error()});
        p.program = program.value();
    }
    auto outputDecodes = decodesOf({plan.output}, plan.producers);
    auto pick = [&](const Kernel& k, detail::VariantKey key, std::shared_ptr<gpu::Program>& into) {
        if (key.samplers.empty()) key.samplers = outputDecodes;
        auto program = k.compiled()->variant(k, key); // the output kernels' availability is checked first
        if (program.ok()) into = program.value();
        return program.ok() ? std::string() : program.error();
    };
    std::string failure;
    if (yCbCrOutput) {
        failure = pick(lumaOutKernel, {{}, 0, false, output.mode}, plan.luma)
            + pick(chromaOutKernel, {{}, 0, false, output.mode}, plan.chroma);
    } else if (plan.fused < 0) {
        failure = pick(copyKernel, straightThrough({outputDecodes, output.mode, output.grey, 0}), plan.copy);
    } else if (const Producer& p = plan.producers[std::size_t(plan.fused)];
               detail::isSourceOver(*p.node) && p.views.size() == 2) {
        // A picture over a small part of the output (an overlay, a title)
        // blends only there; the rest is its background copied.
        // A picture read between its pixels (moved by a fraction, enlarged)
        // shows a little past its extent: the pixels around it blend too.
        const Extent& extent = p.node->inputs[0]->extent;
        const Extent top = extent.isInfinite() || extent.isEmpty()
            ? extent
            : Extent(extent.rect().insetBy(-2, -2).integral()).intersection(Extent(r));
        const double area = top.isEmpty() ? 0 : top.rect().width * top.rect().height;
        if (!top.isInfinite() && area < 0.6 * r.width * r.height) {
            plan.over = top;
            const int q = backgroundKernel(plan, r);
            if (q >= 0) {
                // The background kernel draws the output under the top, as
                // a fused kernel would; its pass is cut to what the top
                // blends with, and what it reads stays until the output.
                Producer& back = plan.producers[std::size_t(q)];
                auto program = back.node->kernel->compiled()->variant(
                    *back.node->kernel, {decodesOf(back.views, plan.producers), output.mode, output.grey, 0});
                if (!program.ok()) return fail(RenderError{RenderError::Kind::unavailable, program.error()});
                plan.under = program.value();
                plan.underKernel = q;
                back.area = back.area.intersection(top.rect());
                for (const View& v : back.views)
                    if (v.producer >= 0) plan.producers[std::size_t(v.producer)].lastUse = int(plan.passes.size());
            } else {
                failure = pick(copyKernel,
                               straightThrough({decodesOf({p.views[1]}, plan.producers), output.mode, output.grey, 0}),
                               plan.under);
            }
        }
    }
    if (!failure.empty()) return fail(RenderError{RenderError::Kind::unavailable, failure});
    return plan;
}

} // namespace
} // namespace imageContext

namespace imageContext {
namespace {

bool isFourTwoZero(PixelFormat f)
{
    return f == PixelFormat::yuv420p || f == PixelFormat::nv12 || f == PixelFormat::yuv420p10 || f == PixelFormat::p010;
}

// Whether the context's decode and its output in `space` undo each other for
// this buffer's codes: the same matrix, limited range, and the transfer and
// primaries the output writes.
bool codedAsOutput(const PixelBuffer& b, OutputColorSpace space)
{
    const ColorTags& tags = b.tags();
    if (color::isFullRange(tags, b.format())) return false;
    const YCbCrMatrix matrix = color::effectiveMatrix(tags, b.height());
    const ColorPrimaries primaries = color::effectivePrimaries(tags);
    switch (space) {
    case OutputColorSpace::sRGB:
        // Every SDR curve decodes and encodes as sRGB's.
        return matrix == YCbCrMatrix::bt709 && primaries == ColorPrimaries::bt709 && !tags.isHDR()
            && tags.transfer != TransferFunction::linear;
    case OutputColorSpace::hlg:
        return matrix == YCbCrMatrix::bt2020 && primaries == ColorPrimaries::bt2020
            && tags.transfer == TransferFunction::hlg;
    default:
        return false;
    }
}

// An opaque picture that covers `bounds`: what is under it never shows.
bool coversOpaquely(const detail::Node& n, const Rect& bounds)
{
    return n.kind == detail::Node::Kind::source && isYCbCr(n.buffer.format()) && n.extent.contains(bounds);
}

} // namespace
} // namespace imageContext

std::optional<PixelBuffer> ImageContext::unchangedSource(const Image& image, const Rect& bounds, PixelFormat format,
                                                         OutputColorSpace space)
{
    if (!imageContext::isFourTwoZero(format) || bounds.isEmpty() || !bounds.isFinite()) return std::nullopt;
    const detail::Node* n = image.node();
    while (n) {
        if (n->kind == detail::Node::Kind::crop && n->rect.contains(bounds)) {
            n = n->inputs.front().get();
        } else if (n->kind == detail::Node::Kind::transform && n->transform.isIdentity()) {
            n = n->inputs.front().get();
        } else if (detail::isSourceOver(*n) && imageContext::coversOpaquely(*n->inputs[0], bounds)) {
            n = n->inputs[0].get();
        } else {
            break;
        }
    }
    if (!n || n->kind != detail::Node::Kind::source || n->handling != ColorHandling::managed) return std::nullopt;
    const PixelBuffer& b = n->buffer;
    if (!imageContext::isFourTwoZero(b.format()) || bitDepth(b.format()) != bitDepth(format)) return std::nullopt;
    if (Rect{0, 0, double(b.width()), double(b.height())} != bounds) return std::nullopt;
    if (!imageContext::codedAsOutput(b, space)) return std::nullopt;
    return b;
}

namespace imageContext {
namespace {

// The rectangle a render of `image` into `destination` draws, once the
// destination fits it and the output kernels are there.
Result<Rect, RenderError> checkOutput(const Image& image, const Rect& bounds, const PixelBuffer& destination,
                                      double maxPixels)
{
    auto r = checkBounds(image, bounds, maxPixels);
    if (!r.ok()) return fail(r.error());
    if (destination.isNull() || destination.width() != int(r->width) || destination.height() != int(r->height)
        || !supportedOutput(destination.format()))
        return fail(RenderError{RenderError::Kind::invalid, "the destination does not fit the rectangle"});
    if (!copyKernel.available() || !lumaOutKernel.available() || !chromaOutKernel.available())
        return fail(RenderError{RenderError::Kind::unavailable, copyKernel.failure() + lumaOutKernel.failure()
                                                                   + chromaOutKernel.failure()});
    return r;
}

} // namespace
} // namespace imageContext

Result<Ok, RenderError> ImageContext::render(const Image& image, const Rect& bounds, PixelBuffer& destination,
                                             OutputColorSpace space) const
{
    gpu::Device* device = gpu::Device::shared();
    if (!device) return fail(RenderError{RenderError::Kind::unavailable, gpu::Device::unavailableReason()});
    auto r = imageContext::checkOutput(image, bounds, destination, options_.maxPixels);
    if (!r.ok()) return fail(r.error());
    PixelFormat f = destination.format();
    imageContext::Output output{imageContext::outputMode(space), f == PixelFormat::grey8, true};
    imageContext::MemoTable* memo = imageContext::currentMemo;
    auto plan = imageContext::makePlan(image, *r, options_.maxPixels, f == PixelFormat::nv12 || f == PixelFormat::p010,
                                       output, memo);
    if (!plan.ok()) return fail(plan.error());
    imageContext::Destination d;
    d.buffer = destination;
    d.space = space;
    // Every kernel compiles here, on the caller's thread, not in the job.
    for (const detail::Producer& p : plan->producers)
        if (p.kind == detail::Producer::Kind::kernel) p.node->kernel->compiled();
    bool ok = false;
    try {
        ok = device->run(options_.lane,
                         [&] { return imageContext::execute(*plan, d, memo && !memo->sealed ? memo : nullptr); });
    } catch (const gpu::DeviceStopped& e) { // the process is exiting
        return fail(RenderError{RenderError::Kind::unavailable, e.what()});
    }
    if (!ok) return fail(RenderError{RenderError::Kind::outOfMemory, "the graphics device is out of memory"});
    destination.setTags(imageContext::tagsFor(space, destination.format()));
    return Ok{};
}

struct PendingRender::State {
    gpu::Ticket ticket;
    detail::Plan plan;
    imageContext::Destination destination;
    std::shared_ptr<imageContext::MemoTable> memo; // what the plan reads of a frame scope
    std::vector<std::shared_ptr<gpu::Texture>> kept; // and its textures, even if the scope replaces them
    bool drawn = false;                              // set by the job, read after its ticket
};

Result<PendingRender, RenderError> ImageContext::start(const Image& image, const Rect& bounds, PixelBuffer destination,
                                                       OutputColorSpace space) const
{
    gpu::Device* device = gpu::Device::shared();
    if (!device) return fail(RenderError{RenderError::Kind::unavailable, gpu::Device::unavailableReason()});
    auto r = imageContext::checkOutput(image, bounds, destination, options_.maxPixels);
    if (!r.ok()) return fail(r.error());
    PixelFormat f = destination.format();
    imageContext::Output output{imageContext::outputMode(space), f == PixelFormat::grey8, true};
    // The job runs after this returns: it may read the frame's memo, but
    // what it draws cannot be kept for this thread's next renders.
    std::shared_ptr<imageContext::MemoTable> memo
        = imageContext::currentMemo ? imageContext::currentMemo->shared_from_this() : nullptr;
    const bool wasSealed = memo && memo->sealed;
    if (memo) memo->sealed = true;
    auto plan = imageContext::makePlan(image, *r, options_.maxPixels, f == PixelFormat::nv12 || f == PixelFormat::p010,
                                       output, memo.get());
    if (memo) memo->sealed = wasSealed;
    if (!plan.ok()) return fail(plan.error());
    for (const detail::Producer& p : plan->producers)
        if (p.kind == detail::Producer::Kind::kernel) p.node->kernel->compiled();
    auto state = std::make_shared<PendingRender::State>();
    state->plan = std::move(plan.value());
    state->destination.buffer = std::move(destination);
    state->destination.space = space;
    state->memo = std::move(memo);
    for (const detail::Producer& p : state->plan.producers)
        if (p.memo) state->kept.push_back(p.memo->texture);
    state->ticket = device->post(options_.lane, [state] {
        state->drawn = imageContext::execute(state->plan, state->destination, nullptr);
        // What the plan read of the frame's memo may go back to the pool now
        // that nothing more of this render will read it.
        state->kept.clear();
        state->memo.reset();
    });
    PendingRender pending;
    pending.state_ = std::move(state);
    return pending;
}

Result<PixelBuffer, RenderError> PendingRender::wait()
{
    if (!state_) return fail(RenderError{RenderError::Kind::invalid, "nothing is being rendered"});
    std::shared_ptr<State> state = std::move(state_);
    try {
        state->ticket.wait();
    } catch (const gpu::DeviceStopped& e) { // the process is exiting
        return fail(RenderError{RenderError::Kind::unavailable, e.what()});
    }
    if (!state->drawn) return fail(RenderError{RenderError::Kind::outOfMemory, "the graphics device is out of memory"});
    PixelBuffer out = std::move(state->destination.buffer);
    out.setTags(imageContext::tagsFor(state->destination.space, out.format()));
    return out;
}

Result<PixelBuffer, RenderError> ImageContext::render(const Image& image, const Rect& bounds, PixelFormat format,
                                                      OutputColorSpace space) const
{
    auto r = imageContext::checkBounds(image, bounds, options_.maxPixels);
    if (!r.ok()) return fail(r.error());
    if (!imageContext::supportedOutput(format))
        return fail(RenderError{RenderError::Kind::invalid, "that pixel format cannot be rendered into"});
    PixelBuffer buffer = PixelBuffer::allocate(int(r->width), int(r->height), format);
    if (buffer.isNull()) return fail(RenderError{RenderError::Kind::outOfMemory, "out of memory"});
    auto done = render(image, *r, buffer, space);
    if (!done.ok()) return fail(done.error());
    return buffer;
}

Result<RenderedTexture, RenderError> ImageContext::renderToTexture(const Image& image, const Rect& bounds,
                                                                   OutputColorSpace space) const
{
    gpu::Device* device = gpu::Device::shared();
    if (!device) return fail(RenderError{RenderError::Kind::unavailable, gpu::Device::unavailableReason()});
    auto r = imageContext::checkBounds(image, bounds, options_.maxPixels);
    if (!r.ok()) return fail(r.error());
    if (!imageContext::copyKernel.available())
        return fail(RenderError{RenderError::Kind::unavailable, imageContext::copyKernel.failure()});
    // The job outlives this call, so it neither reads nor fills a frame memo.
    auto plan = imageContext::makePlan(image, *r, options_.maxPixels, false,
                                       imageContext::Output{imageContext::outputMode(space), false, false}, nullptr);
    if (!plan.ok()) return fail(plan.error());
    for (const detail::Producer& p : plan->producers)
        if (p.kind == detail::Producer::Kind::kernel) p.node->kernel->compiled();
    std::shared_ptr<gpu::Texture> pooled;
    try {
        pooled = device->run(options_.lane, [&] {
            return detail::TexturePool::shared().takeExact(
                int(r->width), int(r->height),
                space == OutputColorSpace::sRGB ? gpu::TextureFormat::rgba8 : imageContext::workingFormat());
        });
    } catch (const gpu::DeviceStopped& e) { // the process is exiting
        return fail(RenderError{RenderError::Kind::unavailable, e.what()});
    }
    if (!pooled) return fail(RenderError{RenderError::Kind::outOfMemory, "the graphics device is out of memory"});
    // Back to the pool when its last holder lets it go, for the next frame.
    std::shared_ptr<gpu::Texture> texture(
        pooled.get(), [pooled](gpu::Texture*) mutable { detail::TexturePool::shared().give(std::move(pooled)); });
    auto shared = std::make_shared<detail::Plan>(std::move(plan.value()));
    auto d = std::make_shared<imageContext::Destination>();
    d->kind = imageContext::Destination::Kind::texture;
    d->texture = texture;
    d->space = space;
    gpu::Ticket ticket = device->post(options_.lane, [shared, d] { imageContext::execute(*shared, *d, nullptr); });
    return RenderedTexture{texture, ticket};
}

struct ImageContext::FrameScope::Memo {
    // Shared with renders still on the device when the scope ends: what
    // they read goes back to the pool only after them.
    std::shared_ptr<imageContext::MemoTable> table = std::make_shared<imageContext::MemoTable>();
};

ImageContext::FrameScope::FrameScope() : memo_(std::make_unique<Memo>()), previous_(nullptr)
{
    // A nested scope shares the frame's memo.
    if (imageContext::currentMemo) return;
    imageContext::currentMemo = memo_->table.get();
    previous_ = memo_.get();
}

ImageContext::FrameScope::~FrameScope()
{
    if (previous_) imageContext::currentMemo = nullptr;
}

void ImageContext::FrameScope::seal()
{
    // Only the scope that made the memo: a nested one's caller does not draw the frame.
    if (previous_) imageContext::currentMemo->sealed = true;
}

namespace detail {
std::size_t passesDrawn() { return imageContext::passCounter.load(); }
std::size_t idleTextureBytes() { return TexturePool::shared().idleBytes(); }
void releaseIdleTextures() { TexturePool::shared().releaseIdle(); }
void releaseStaleTextures() { TexturePool::shared().releaseStale(); }
} // namespace detail

} // namespace ravelmoss::image
