#include "core/render/SpritePass.h"

#include "RavelmossRenderSources.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/PerDevice.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/SceneTarget.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

namespace ravelmoss {

namespace {

const image::Kernel spriteDecodeKernel(image::KernelKind::color, "spriteDecode",
                                       embedded::RavelmossRenderSources("core/render/kernels/spriteDecode.glsl"),
                                       image::withoutPrelude());

// Coarser levels than this are never read: a blur's taps and the painted
// looks' soft reads stay within three halvings of the atlas.
constexpr float maxAtlasLevel = 3.0f;
// Larger canvases are refused rather than drawn into a texture GL can't make.
constexpr double largestSide = 16384;

std::string shader(std::initializer_list<const char*> files, const std::string& defines = {})
{
    std::string text = "#version 450 core\n" + defines;
    for (const char* f : files) {
        std::string_view source = embedded::RavelmossRenderSources(std::string("core/render/sprites/") + f);
        if (source.empty()) return {};
        text += source;
        text += "\n";
    }
    return text;
}

std::shared_ptr<gpu::Program> compile(gpu::Device& device, const char* label, const std::string& vertex,
                                      const std::string& fragment)
{
    if (vertex.empty() || fragment.empty()) return nullptr;
    auto program = device.compileProgram({vertex, fragment, label});
    return program.ok() ? program.value() : nullptr;
}

// What a draw's records use beyond a plain read of their cell: the
// SPRITE_ switches of SpriteFragment.glsl.
enum Feature : unsigned { blurred = 1, streaked = 2, shined = 4, painted = 8, everyFeature = 15 };

unsigned featuresOf(const std::vector<float>& records)
{
    unsigned features = 0;
    for (std::size_t r = 0; r + spriteInstanceFloats <= records.size(); r += spriteInstanceFloats) {
        const float* q = records.data() + r;
        // As the fragment shader tells the painted looks from the plain path.
        const float mode = q[16];
        if (mode == -7 || mode == -8 || mode == -5 || mode == -6 || mode == -3 || mode == -4 || mode == -1) {
            features |= painted;
            continue;
        }
        if (q[14] > 0) features |= blurred;
        else if (q[12] != 0 || q[13] != 0) features |= streaked;
        if (mode > 0) features |= shined;
    }
    return features;
}

std::string spriteDefines(unsigned features)
{
    auto on = [features](unsigned f) { return (features & f) ? "1\n" : "0\n"; };
    return std::string("#define SPRITE_BLUR ") + on(blurred) + "#define SPRITE_STREAK " + on(streaked) +
           "#define SPRITE_SHINE " + on(shined) + "#define SPRITE_PAINTED " + on(painted);
}

thread_local bool generalSpritesOnly = false;

struct Pass {
    std::shared_ptr<gpu::Program> program;
    std::array<float, 16> uniforms{};
    // Records bound as storage, one draw each: (data, bytes, atlas, instances).
    struct Draw {
        std::vector<float> records;
        std::shared_ptr<gpu::Buffer> buffer;
        std::shared_ptr<gpu::Texture> atlas;
        int vertices = 4;
        int instances = 1;
        bool strip = true;
    };
    std::vector<Draw> draws;
    std::vector<gpu::Ticket> after;
};

// Targets kept for the next draws: making a texture waits for the device,
// and a fresh one costs the software renderer a fault of every page. Taken
// on any thread; given back when a picture's last holder lets it go.
class TargetPool {
public:
    // Never destroyed: a picture let go by a static destructor at exit still
    // finds it.
    static TargetPool& shared()
    {
        static TargetPool* pool = new TargetPool;
        return *pool;
    }

    std::shared_ptr<gpu::Texture> take(gpu::Device& device, int w, int h, gpu::TextureFormat format)
    {
        std::shared_ptr<gpu::Texture> texture;
        {
            std::lock_guard lock(mutex_);
            // Those of a released device went with it.
            std::erase_if(free_, [](const auto& kept) { return kept->stale(); });
            for (auto it = free_.begin(); it != free_.end(); ++it)
                if ((*it)->width() == w && (*it)->height() == h && (*it)->format() == format) {
                    texture = std::move(*it);
                    free_.erase(it);
                    break;
                }
        }
        if (!texture) {
            try {
                texture = device.run(gpu::Lane::interactive, [&] { return gpu::Texture::make(w, h, format); });
            } catch (const gpu::DeviceStopped&) {
                return nullptr;
            }
        }
        if (!texture) return nullptr;
        return std::shared_ptr<gpu::Texture>(texture.get(), [texture](gpu::Texture*) mutable {
            TargetPool::shared().give(std::move(texture));
        });
    }

private:
    void give(std::shared_ptr<gpu::Texture> texture)
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(texture));
        if (free_.size() > 8) free_.erase(free_.begin());
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<gpu::Texture>> free_;
};

// Runs one pass into a transparent target covering `area` of the canvas
// (whole pixels) and returns it decoded to the working space, in place.
std::optional<image::Image> run(const SpritePipelines& pipelines, Pass pass, std::array<int, 4> area)
{
    gpu::Device* device = gpu::Device::shared();
    if (!device || !pass.program) return std::nullopt;
    const auto [X, Y, W, H] = area;
    pass.uniforms[12] = float(X), pass.uniforms[13] = float(Y), pass.uniforms[14] = float(W),
    pass.uniforms[15] = float(H);
    std::shared_ptr<gpu::Texture> target = TargetPool::shared().take(*device, W, H, pipelines.format);
    if (!target) return std::nullopt;
    std::vector<gpu::Ticket> after = std::move(pass.after);
    gpu::Ticket drawn = device->post(
        gpu::Lane::interactive,
        [target, pass = std::move(pass), W, H] {
            gpu::bindRenderTarget(*target, 0, 0, W, H);
            gpu::clearRenderTarget(0, 0, 0, 0);
            gpu::setDepth(false, false);
            gpu::setPremultipliedBlending(true);
            gpu::useProgram(pass.program->name());
            gpu::bindUniforms(0, pass.uniforms.data(), sizeof pass.uniforms);
            gpu::bindNoVertices();
            for (const Pass::Draw& d : pass.draws) {
                if (d.buffer) gpu::bindStorage(1, *d.buffer);
                else gpu::bindStorageData(1, d.records.data(), d.records.size() * sizeof(float));
                gpu::bindTextureMipmapped(0, *d.atlas, maxAtlasLevel);
                if (d.strip) gpu::drawTriangleStrip(d.vertices, d.instances);
                else gpu::drawTriangles(d.vertices, d.instances);
            }
            gpu::setPremultipliedBlending(false);
            gpu::setDepth(false, true);
            gpu::flush();
        },
        std::move(after));
    const image::Image encoded = image::Image::fromTexture(target, drawn);
    auto decoded = spriteDecodeKernel.apply(encoded.extent(), {encoded});
    if (!decoded) return std::nullopt;
    if (X == 0 && Y == 0) return decoded;
    return decoded->transformed(AffineTransform::translation(X, Y));
}

bool usableCanvas(double width, double height)
{
    return std::isfinite(width) && std::isfinite(height) && width < largestSide && height < largestSide;
}

// Sprite draws kept for the frames that draw them again: a title whose
// letters have come to rest, or stand still between effects, gives the same
// records frame after frame, and a software renderer pays for every quad.
// A draw is what determines it: the target format, the canvas, and each
// group's atlas (held, so that its texture cannot be freed and another take
// its place) with its records. A few draws at most, and a few canvases'
// worth of targets, which stay out of the target pool while kept.
class DrawMemo {
public:
    struct Key {
        gpu::TextureFormat format = gpu::TextureFormat::rgba8;
        // The program drawn with (the general one, or one fitted to the records).
        std::shared_ptr<gpu::Program> program;
        int width = 0, height = 0;
        std::vector<std::shared_ptr<gpu::Texture>> atlases;
        std::vector<std::vector<float>> records;
        bool operator==(const Key&) const = default;
    };

    static DrawMemo& shared()
    {
        // Never destroyed: pictures it holds may be let go at exit.
        static DrawMemo* memo = new DrawMemo;
        return *memo;
    }

    std::optional<image::Image> find(const Key& key)
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->first == key) {
                // Most recently used last.
                std::rotate(it, it + 1, entries_.end());
                return entries_.back().second;
            }
        return std::nullopt;
    }

    void keep(Key key, const image::Image& picture)
    {
        std::lock_guard lock(mutex_);
        for (const auto& [k, p] : entries_)
            if (k == key) return;
        entries_.emplace_back(std::move(key), picture);
        auto bytes = [&] {
            std::size_t total = 0;
            for (const auto& [k, p] : entries_) total += std::size_t(k.width) * std::size_t(k.height) * 8;
            return total;
        };
        while (entries_.size() > kEntries || (entries_.size() > 1 && bytes() > kBytes)) entries_.erase(entries_.begin());
    }

private:
    static constexpr std::size_t kEntries = 6;
    static constexpr std::size_t kBytes = std::size_t(48) << 20;
    std::mutex mutex_;
    std::vector<std::pair<Key, image::Image>> entries_;
};

} // namespace

std::shared_ptr<SpritePipelines> SpritePipelines::make(gpu::TextureFormat format)
{
    gpu::Device* device = gpu::Device::shared();
    if (!device) return nullptr;
    auto p = std::make_shared<SpritePipelines>();
    p->format = format;
    p->sprites = compile(*device, "sprites", shader({"SpriteCommon.glsl", "SpriteVertex.glsl"}),
                         shader({"SpriteCommon.glsl", "SpriteFragment.glsl"}, spriteDefines(everyFeature)));
    const std::string dustFragment = shader({"SpriteCommon.glsl", "DustFragment.glsl"});
    p->dust = compile(*device, "sprites.dust", shader({"SpriteCommon.glsl", "DustVertex.glsl"}), dustFragment);
    p->shards = compile(*device, "sprites.shards", shader({"SpriteCommon.glsl", "ShardVertex.glsl"}), dustFragment);
    if (!p->sprites || !p->dust || !p->shards) return nullptr;
    return p;
}

std::shared_ptr<gpu::Program>
SpritePipelines::spritesFor(const std::vector<const std::vector<float>*>& records) const
{
    unsigned features = 0;
    for (const std::vector<float>* r : records) features |= featuresOf(*r);
    if (generalSpritesOnly || features == everyFeature) return sprites;
    std::lock_guard lock(mutex_);
    if (!tried_[features]) {
        tried_[features] = true;
        if (gpu::Device* device = gpu::Device::shared())
            fitted_[features] = compile(*device, "sprites.fitted", shader({"SpriteCommon.glsl", "SpriteVertex.glsl"}),
                                        shader({"SpriteCommon.glsl", "SpriteFragment.glsl"}, spriteDefines(features)));
    }
    // A fitted program that failed to compile leaves the general one.
    return fitted_[features] ? fitted_[features] : sprites;
}

GeneralSpriteProgramScope::GeneralSpriteProgramScope() : previous_(generalSpritesOnly) { generalSpritesOnly = true; }

GeneralSpriteProgramScope::~GeneralSpriteProgramScope() { generalSpritesOnly = previous_; }

const SpritePipelines* SpritePipelines::standard()
{
    static gpu::PerDevice<SpritePipelines> shared;
    return shared.get([] { return make(gpu::TextureFormat::rgba8); });
}

const SpritePipelines* SpritePipelines::extended()
{
    static gpu::PerDevice<SpritePipelines> shared;
    return shared.get([] { return make(gpu::TextureFormat::rgba16f); });
}

const SpritePipelines* SpritePipelines::forHeadroom()
{
    return image::renderHeadroom() > 1.0 ? extended() : standard();
}

std::optional<SpriteTexture> SpritePipelines::makeMipmappedTexture(const std::uint8_t* bytes, int side,
                                                                   std::size_t bytesPerRow,
                                                                   SpriteByteOrder order) const
{
    gpu::Device* device = gpu::Device::shared();
    if (!device || !bytes || side < 1 || bytesPerRow < std::size_t(side) * 4) return std::nullopt;
    std::shared_ptr<gpu::Texture> texture;
    try {
        // Made and filled at once: the caller's bytes live only for this call.
        texture = device->run(gpu::Lane::interactive, [&]() -> std::shared_ptr<gpu::Texture> {
            auto t = gpu::Texture::makeMipmapped(side, side, gpu::TextureFormat::rgba8);
            if (!t) return nullptr;
            // The bytes' first row is the atlas's top row, v = 0: texture row 0.
            t->upload(bytes, std::ptrdiff_t(bytesPerRow),
                      order == SpriteByteOrder::bgra ? gpu::PixelType::bgra8 : gpu::PixelType::u8, false);
            t->generateMipmaps();
            gpu::flush();
            return t;
        });
    } catch (const gpu::DeviceStopped&) {
        return std::nullopt;
    }
    if (!texture) return std::nullopt;
    return SpriteTexture{texture, {}, side};
}

std::optional<SpriteBuffer> makeSpriteBuffer(const std::vector<float>& records)
{
    gpu::Device* device = gpu::Device::shared();
    if (!device || records.empty()) return std::nullopt;
    std::shared_ptr<gpu::Buffer> buffer;
    try {
        buffer = device->run(gpu::Lane::interactive,
                             [&] { return gpu::Buffer::make(records.data(), records.size() * sizeof(float)); });
    } catch (const gpu::DeviceStopped&) {
        return std::nullopt;
    }
    if (!buffer) return std::nullopt;
    return SpriteBuffer{buffer, {}, records.size()};
}

std::array<int, 2> spriteCanvas(double width, double height)
{
    return {int(std::round(width)), int(std::round(height))};
}

std::optional<image::Image> drawSprites(const std::vector<SpriteGroup>& groups, double width, double height)
{
    const SpritePipelines* pipelines = SpritePipelines::forHeadroom();
    if (!pipelines || !usableCanvas(width, height)) return std::nullopt;
    const auto [W, H] = spriteCanvas(width, height);
    if (W < 1 || H < 1) return std::nullopt;
    Pass pass;
    pass.uniforms = {float(W), float(H), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const SpriteGroup& g : groups) {
        const int count = int(g.instances.size() / spriteInstanceFloats);
        if (count == 0 || !g.atlas.texture) continue;
        Pass::Draw d;
        d.records.assign(g.instances.begin(), g.instances.begin() + std::ptrdiff_t(count) * spriteInstanceFloats);
        d.atlas = g.atlas.texture;
        d.instances = count;
        pass.draws.push_back(std::move(d));
        if (g.atlas.ready.valid()) pass.after.push_back(g.atlas.ready);
    }
    // The target covers only the quads: a title is a small part of most
    // frames, and every pixel of the target costs a clear and a decode.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Pass::Draw& d : pass.draws)
        for (std::size_t r = 0; r + spriteInstanceFloats <= d.records.size(); r += spriteInstanceFloats) {
            const float* q = d.records.data() + r;
            for (int k = 0; k < 4; ++k) {
                const double x = q[4] + q[0] * (k & 1) + q[2] * (k >> 1), y = q[5] + q[1] * (k & 1) + q[3] * (k >> 1);
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    std::array<int, 4> area{0, 0, 1, 1};
    if (x0 <= x1 && y0 <= y1 && std::isfinite(x0 + y0 + x1 + y1)) {
        const int ax = int(std::clamp(std::floor(x0) - 1, 0.0, double(W - 1)));
        const int ay = int(std::clamp(std::floor(y0) - 1, 0.0, double(H - 1)));
        const int bx = int(std::clamp(std::ceil(x1) + 1, double(ax + 1), double(W)));
        const int by = int(std::clamp(std::ceil(y1) + 1, double(ay + 1), double(H)));
        area = {ax, ay, bx - ax, by - ay};
    } else {
        pass.draws.clear();
    }
    std::vector<const std::vector<float>*> records;
    for (const Pass::Draw& d : pass.draws) records.push_back(&d.records);
    pass.program = pipelines->spritesFor(records);
    DrawMemo::Key key{pipelines->format, pass.program, W, H, {}, {}};
    for (const Pass::Draw& d : pass.draws) {
        key.atlases.push_back(d.atlas);
        key.records.push_back(d.records);
    }
    if (auto kept = DrawMemo::shared().find(key)) return kept;
    auto picture = run(*pipelines, std::move(pass), area);
    if (picture) DrawMemo::shared().keep(std::move(key), *picture);
    return picture;
}

std::optional<image::Image> drawDust(const SpriteBuffer& pieces, DustMode mode, const SpriteTexture& atlas, int count,
                                     double width, double height, std::array<float, 2> shift,
                                     std::array<float, 4> state, float low, float high)
{
    const SpritePipelines* pipelines = SpritePipelines::forHeadroom();
    if (!pipelines || !usableCanvas(width, height) || !atlas.texture) return std::nullopt;
    const auto [W, H] = spriteCanvas(width, height);
    if (W < 1 || H < 1) return std::nullopt;
    static constexpr float modeValues[] = {0.0f, 1.0f, 2.0f, 3.0f};
    Pass pass;
    pass.program = pipelines->dust;
    pass.uniforms = {float(W), float(H), shift[0], shift[1], state[0], state[1], state[2], state[3],
                     modeValues[int(mode)], low, high, 0};
    // Never past the records the buffer holds.
    count = std::min<long>(count, long(pieces.floats / dustPieceFloats));
    if (count > 0 && pieces.buffer) {
        Pass::Draw d;
        d.buffer = pieces.buffer;
        d.atlas = atlas.texture;
        d.instances = count;
        pass.draws.push_back(std::move(d));
    }
    for (const gpu::Ticket& t : {atlas.ready, pieces.ready})
        if (t.valid()) pass.after.push_back(t);
    return run(*pipelines, std::move(pass), {0, 0, W, H});
}

std::optional<image::Image> drawShards(const SpriteBuffer& corners, const SpriteTexture& atlas, int vertices,
                                       double width, double height, std::array<float, 2> shift,
                                       std::array<float, 4> state, std::array<float, 2> impact, float reach)
{
    const SpritePipelines* pipelines = SpritePipelines::forHeadroom();
    if (!pipelines || !usableCanvas(width, height) || !atlas.texture) return std::nullopt;
    const auto [W, H] = spriteCanvas(width, height);
    if (W < 1 || H < 1) return std::nullopt;
    Pass pass;
    pass.program = pipelines->shards;
    pass.uniforms = {float(W), float(H), shift[0], shift[1], state[0], state[1], state[2], state[3],
                     impact[0], impact[1], reach, 0};
    vertices = std::min<long>(vertices, long(corners.floats / shardCornerFloats));
    vertices -= vertices % 3;
    if (vertices > 0 && corners.buffer) {
        Pass::Draw d;
        d.buffer = corners.buffer;
        d.atlas = atlas.texture;
        d.vertices = vertices;
        d.strip = false;
        pass.draws.push_back(std::move(d));
    }
    for (const gpu::Ticket& t : {atlas.ready, corners.ready})
        if (t.valid()) pass.after.push_back(t);
    return run(*pipelines, std::move(pass), {0, 0, W, H});
}

} // namespace ravelmoss
