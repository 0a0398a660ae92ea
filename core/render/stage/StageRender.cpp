/*
 * Draws one frame of a scene in two stages: the caller's thread turns the pictures into textures,
 * packs uniforms and instance records and picks programs, then a job posted to the device thread
 * issues the draws. That job fills the shadow map, draws floor, boxes, balls and shapes into a
 * multisampled target, and resolves it into an output texture. The multisampled target and the
 * shadow maps are shared by the frames of one machine, which works because each job clears what it
 * uses and resolves before it ends. The output belongs to one frame and returns to a small pool
 * when its last holder lets go. The job waits for the tickets of the picture textures, and the
 * returned image carries the job's own ticket.
 */
#include "core/render/stage/StageRender.h"

#include "core/render/stage/StageMachine.h"
#include "core/render/stage/StageShapes.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/SceneTarget.h"
#include "platform/gpu/Texture.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <tuple>

namespace ravelmoss::Stage {

namespace {

constexpr int samples = 4;
constexpr int shadowMapSize = 2048;
constexpr long largestSide = 16384;

// A zero vector comes back unchanged instead of being divided by zero.
Float3 normalize(Float3 v)
{
    const float l = CubePhysics::length(v);
    return l > 0 ? v / l : v;
}

void putMatrix(std::vector<float>& out, const Matrix4& m) { out.insert(out.end(), m.m.begin(), m.m.end()); }
void put(std::vector<float>& out, float x, float y, float z, float w) { out.insert(out.end(), {x, y, z, w}); }

bool isProjected(const Print& p) { return std::holds_alternative<Print::Projected>(p.value); }

// A print that is not a part of a picture gets the rectangle 0, 0, 1, 1, which is the whole
// picture.
Float4 partOf(const Print& p)
{
    if (const auto* part = std::get_if<Print::Part>(&p.value)) return part->rect;
    return {0, 0, 1, 1};
}

// The matrix a face's print is placed with: a projected print keeps the pose stored in it, so it
// need not follow the piece's own pose; other prints use that own pose.
Matrix4 printedOf(const Print& p, const Pose& own)
{
    if (const auto* projected = std::get_if<Print::Projected>(&p.value)) return poseMatrix(projected->pose);
    return poseMatrix(own);
}

// Output textures kept for the next frames: a fresh texture costs the
// software renderer a clear and a fault of every page. Taken on the device
// thread; given back from any thread when a frame's last holder lets it go.
class OutputPool {
public:
    // Never destroyed: a frame let go by a static destructor at exit still
    // finds it.
    static OutputPool& shared()
    {
        static OutputPool* pool = new OutputPool;
        return *pool;
    }

    // Hands out a free texture of exactly this size, or makes one. The result is a second shared
    // pointer to the same texture whose deleter holds the real owner: when the last copy goes, the
    // deleter moves the owner back into the pool and nothing is freed. Null when no texture can be
    // made.
    std::shared_ptr<gpu::Texture> take(int w, int h)
    {
        std::shared_ptr<gpu::Texture> texture;
        {
            std::lock_guard lock(mutex_);
            // Those of a released device went with it.
            std::erase_if(free_, [](const auto& kept) { return kept->stale(); });
            for (auto it = free_.begin(); it != free_.end(); ++it)
                if ((*it)->width() == w && (*it)->height() == h) {
                    texture = std::move(*it);
                    free_.erase(it);
                    break;
                }
        }
        // Made outside the lock, so that frames giving textures back do not wait for it. The
        // format is half float for both machines, and so the search above compares sizes only.
        if (!texture) texture = gpu::Texture::make(w, h, gpu::TextureFormat::rgba16f);
        if (!texture) return nullptr;
        return std::shared_ptr<gpu::Texture>(texture.get(), [texture](gpu::Texture*) mutable {
            OutputPool::shared().give(std::move(texture));
        });
    }

private:
    void give(std::shared_ptr<gpu::Texture> texture)
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(texture));
        // At most four textures stay free. The fifth pushes out the one given back longest ago, so
        // sizes no longer asked for drain away as others return.
        if (free_.size() > 4) free_.erase(free_.begin());
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<gpu::Texture>> free_;
};

// What one draw needs: a vertex buffer (made on the device thread when it is
// the shapes'), its vertex count and the instance records.
struct Batch {
    std::shared_ptr<gpu::Program> program;
    std::shared_ptr<gpu::Buffer> vertices;
    int count = 0;
    std::vector<float> records;
    // Records are packed without gaps, so 204 floats are 3 instances of 68.
    int instanceCount() const { return int(records.size()) / instanceFloats; }
};

// The raw value of the material every piece shares, or −1 for a mix.
int sharedMaterial(const std::vector<const Piece*>& pieces)
{
    if (pieces.empty()) return -1;
    for (const Piece* p : pieces)
        if (p->material != pieces.front()->material) return -1;
    return int(pieces.front()->material);
}

} // namespace

// Builds an orthonormal frame r, u, L with L pointing at the light, measures the pieces along its
// axes, and maps that box to clip space. The direction has to have unit length for depth to be in
// world units; render() normalizes it first.
Matrix4 lightProjection(Float3 towardsLight, const std::vector<Piece>& pieces)
{
    const Float3 L = towardsLight;
    // A light almost straight above or below would make the cross product with +y nearly zero and
    // r unstable, so the x axis takes over there.
    const Float3 up = std::fabs(L.y) > 0.99f ? Float3{1, 0, 0} : Float3{0, 1, 0};
    const Float3 r = normalize(CubePhysics::cross(up, L));
    const Float3 u = CubePhysics::cross(L, r);
    const float big = std::numeric_limits<float>::max();
    Float3 lo{big, big, big}, hi{-big, -big, -big};
    for (const Piece& p : pieces) {
        const Float3 c = p.pose.position;
        // Half the diagonal of the piece, which bounds it in any rotation: a size of 2 × 2 × 1 has
        // length 3 and radius 1.5.
        const float rho = 0.5f * CubePhysics::length(p.size);
        const Float3 q{CubePhysics::dot(r, c), CubePhysics::dot(u, c), CubePhysics::dot(L, c)};
        lo = {std::min(lo.x, q.x - rho), std::min(lo.y, q.y - rho), std::min(lo.z, q.z - rho)};
        hi = {std::max(hi.x, q.x + rho), std::max(hi.y, q.y + rho), std::max(hi.z, q.z + rho)};
    }
    // Without pieces lo and hi still hold their extreme start values, so this must come before the
    // divisions.
    if (pieces.empty()) return Matrix4::identity();
    const Float3 d = hi - lo;
    // The extra unit keeps the farthest piece short of depth 1. With pieces from 2 to 6 along L, k
    // is 1/5: the near end gets (6 − 6)/5 = 0 and the far end (6 − 2)/5 = 0.8.
    const float k = 1.0f / (d.z + 1.0f);
    Matrix4 m;
    const Float3 axes[2] = {r * (2.0f / d.x), u * (2.0f / d.y)};
    // Scale and offset together send lo to −1 and hi to 1. For lo.x = −3 and hi.x = 5 the scale is
    // 0.25 and the offset −0.25, so −3 becomes −1 and 5 becomes 1.
    const float offsets[2] = {-(hi.x + lo.x) / d.x, -(hi.y + lo.y) / d.y};
    for (int row = 0; row < 2; ++row) {
        m.at(row, 0) = axes[row].x;
        m.at(row, 1) = axes[row].y;
        m.at(row, 2) = axes[row].z;
        m.at(row, 3) = offsets[row];
    }
    // Negated because depth grows away from the light while L points towards it.
    m.at(2, 0) = -L.x * k;
    m.at(2, 1) = -L.y * k;
    m.at(2, 2) = -L.z * k;
    m.at(2, 3) = hi.z * k;
    m.at(3, 0) = m.at(3, 1) = m.at(3, 2) = 0;
    m.at(3, 3) = 1;
    return m;
}

// Each record is 16 + 4 + 4 + 4 + 4 + 16 + 16 + 4 = 68 floats. The shaders read it by position, so
// a change of order or length here has to be made in them and in instanceFloats too.
std::vector<float> instances(const std::vector<const Piece*>& pieces)
{
    std::vector<float> out;
    out.reserve(pieces.size() * instanceFloats);
    for (const Piece* p : pieces) {
        putMatrix(out, poseMatrix(p->pose));
        put(out, p->size.x, p->size.y, p->size.z, float(int(p->material)));
        // −1 marks a face without a picture, since 0 is a valid picture index. The two flags tell
        // the projected prints from the rest.
        put(out, p->front ? float(*p->front) : -1.0f, p->back ? float(*p->back) : -1.0f,
            isProjected(p->frontPrint) ? 1.0f : 0.0f, isProjected(p->backPrint) ? 1.0f : 0.0f);
        const Float4 fp = partOf(p->frontPrint), bp = partOf(p->backPrint);
        put(out, fp.x, fp.y, fp.z, fp.w);
        put(out, bp.x, bp.y, bp.z, bp.w);
        putMatrix(out, printedOf(p->frontPrint, p->pose));
        putMatrix(out, printedOf(p->backPrint, p->pose));
        // A missing dye is also −1; the last float only fills the vec4.
        put(out, p->dye ? *p->dye : -1.0f, p->outline, float(p->colour), 0);
    }
    return out;
}

std::optional<image::Image> render(const Scene& scene)
{
    Machine* m = image::renderHeadroom() > 1.0 ? hdrMachine() : machine();
    gpu::Device* device = gpu::Device::shared();
    if (!m || !device) return std::nullopt;
    const Rect& extent = scene.extent;
    // The finite check comes first because NaN would pass the size comparisons, and the size limit
    // keeps lround and the later casts to int in range.
    if (!std::isfinite(extent.x) || !std::isfinite(extent.y) || !std::isfinite(extent.width)
        || !std::isfinite(extent.height) || extent.width > largestSide || extent.height > largestSide)
        return std::nullopt;
    // Sizes round to the nearest pixel: a width of 0.5 becomes 1 and is drawn, 0.4 becomes 0 and
    // gives nothing, as does a negative one.
    const long w = std::lround(extent.width), h = std::lround(extent.height);
    if (w < 1 || h < 1) return std::nullopt;

    // The pictures, moved to the frame's origin, as textures. Standard-range
    // frames take them sRGB-encoded in 8 bits, as the shaders want them;
    // high-dynamic-range frames take linear half floats, which the shaders
    // encode as they read them (keeping light above 1).
    const bool hdr = m->format != gpu::TextureFormat::rgba8;
    const image::ImageContext context;
    const Rect bounds{0, 0, double(w), double(h)};
    const auto moved = AffineTransform::translation(-extent.x, -extent.y);
    const auto space = hdr ? image::OutputColorSpace::extendedLinearSRGB : image::OutputColorSpace::sRGB;
    // An empty picture (a scene of pieces that show none) reads as transparent.
    auto orTransparent = [](const image::Image& p) {
        return p.isEmpty() ? image::Image::constant({0, 0, 0, 0}) : p;
    };
    auto first = context.renderToTexture(orTransparent(scene.first).transformed(moved), bounds, space);
    if (!first.ok()) return std::nullopt;
    std::optional<image::RenderedTexture> second;
    if (scene.second) {
        auto s = context.renderToTexture(orTransparent(*scene.second).transformed(moved), bounds, space);
        if (!s.ok()) return std::nullopt;
        second = s.value();
    }

    // Everything else of the frame is worked out here, on the caller's thread.
    const float aspect = float(extent.width / extent.height);
    const Matrix4 view = viewProjection(aspect, scene.eye, scene.target, scene.fieldOfView);
    // Without a projector the pictures are projected from the viewer's own camera.
    const Matrix4 print = scene.projector
        ? viewProjection(aspect, scene.projector->eye, scene.projector->target, scene.projector->fieldOfView)
        : view;
    const Float3 towardsLight = normalize(scene.light ? *scene.light : Float3{-0.35f, 0.85f, 0.55f});
    const Matrix4 lightMatrix = scene.light ? lightProjection(towardsLight, scene.pieces) : Matrix4::identity();
    float floorKind = 0, gridBrightness = 0;
    Float3 plainColour;
    if (const auto* g = std::get_if<Floor::Grid>(&scene.floor.value)) {
        floorKind = 1;
        gridBrightness = float(g->brightness);
    } else if (const auto* p = std::get_if<Floor::Plain>(&scene.floor.value)) {
        floorKind = 2;
        plainColour = {p->red, p->green, p->blue};
    } else if (std::holds_alternative<Floor::Table>(scene.floor.value)) {
        floorKind = 3;
    }
    // Three matrices and four vec4 make 48 + 16 = 64 floats. The order is the layout of uniform
    // block 0, so it changes only together with the shaders.
    std::vector<float> uniforms;
    uniforms.reserve(64);
    putMatrix(uniforms, view);
    putMatrix(uniforms, print);
    putMatrix(uniforms, lightMatrix);
    put(uniforms, scene.eye.x, scene.eye.y, scene.eye.z, 0);
    put(uniforms, scene.stageSize.x, scene.stageSize.y, float(scene.edgeGlow), gridBrightness);
    put(uniforms, towardsLight.x, towardsLight.y, towardsLight.z, scene.light ? 1.0f : 0.0f);
    put(uniforms, plainColour.x, plainColour.y, plainColour.z, floorKind);
    const float coding[4] = {hdr ? 1.0f : 0.0f, float(samples), 0, 0};

    std::vector<Batch> batches;
    // One instanced draw per mesh, boxes before balls, with list order kept inside each. A mesh
    // that no piece uses gets no batch.
    for (auto [mesh, buffer, count] : {std::tuple{Mesh::box, m->box, m->boxCount},
                                       std::tuple{Mesh::ball, m->ball, m->ballCount}}) {
        std::vector<const Piece*> of;
        for (const Piece& p : scene.pieces)
            if (p.mesh == mesh) of.push_back(&p);
        if (!of.empty())
            batches.push_back({m->variant(false, sharedMaterial(of), scene.light.has_value()), buffer, count,
                               instances(of)});
    }
    std::vector<const Piece*> shapePieces;
    for (const Piece& p : scene.pieces)
        if (p.mesh == Mesh::shape) shapePieces.push_back(&p);
    // Shape pieces without shapes are not drawn.
    const bool drawShapes = scene.shapes && !shapePieces.empty();
    // When shapes are not drawn the program and the shapes pointer are both null; the job then has
    // no shape buffer and never touches this program.
    Batch shapeBatch{drawShapes ? m->variant(true, sharedMaterial(shapePieces), scene.light.has_value()) : nullptr,
                     nullptr, 0, instances(shapePieces)};
    const std::shared_ptr<const Shapes> shapes = drawShapes ? scene.shapes : nullptr;
    // The job may run after this call has returned, so it captures these local copies and nothing
    // that refers to the scene.
    const bool withLight = scene.light.has_value();
    const gpu::TextureFormat colourFormat = m->format;

    // The frame's output and targets exist before the call returns, so that
    // a failure to make them is reported here rather than drawn.
    struct Targets {
        std::shared_ptr<gpu::Texture> output;
        std::shared_ptr<gpu::SceneTarget> frame;
        std::shared_ptr<gpu::DepthTexture> shadowMap;
    };
    Targets targets;
    try {
        // run() returns the lambda's result, so capturing by reference is fine here, unlike in the
        // posted job below.
        targets = device->run(gpu::Lane::interactive, [&] {
            Targets t;
            t.output = OutputPool::shared().take(int(w), int(h));
            auto& scratch = m->scratch;
            // The colour format and sample count are fixed for a machine, so only a change of size
            // calls for a new target.
            if (!scratch.target || scratch.target->width() != w || scratch.target->height() != h)
                scratch.target = gpu::SceneTarget::make(int(w), int(h), colourFormat, samples, true);
            auto& map = withLight ? scratch.shadowMap : scratch.noShadowMap;
            // The main pass binds a shadow map in either case, so a render without a light gets a
            // single texel instead of none.
            if (!map) map = gpu::DepthTexture::make(withLight ? shadowMapSize : 1, withLight ? shadowMapSize : 1);
            t.frame = scratch.target;
            t.shadowMap = map;
            return t;
        });
    } catch (const gpu::DeviceStopped&) {
        return std::nullopt;
    }
    if (!targets.output || !targets.frame || !targets.shadowMap) return std::nullopt;

    std::shared_ptr<gpu::Texture> firstTexture = first->texture;
    // With only one picture both texture units show it, so picture index 1 still reads something
    // valid.
    std::shared_ptr<gpu::Texture> secondTexture = second ? second->texture : first->texture;
    // The pictures' own drawing jobs must finish before this one samples their textures.
    std::vector<gpu::Ticket> after{first->ticket};
    if (second) after.push_back(second->ticket);
    const bool clearTransparent = scene.backdrop.has_value();

    gpu::Ticket drawn = device->post(
        gpu::Lane::interactive,
        [=, batches = std::move(batches), shapeBatch = std::move(shapeBatch)] {
            auto bindMesh = [](const gpu::Buffer& b) {
                // Each entry is attribute location, float count and byte offset. The last one ends
                // at byte 36, so a mesh vertex takes nine floats.
                gpu::bindVertices(b, meshVertexFloats * 4,
                                  {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}, {3, 1, 32}});
            };
            auto bindShapes = [](const gpu::Buffer& b) {
                // Matches the ten floats Shapes::init() writes per vertex. The fifth attribute, at
                // byte 36, is the polygon's index.
                gpu::bindVertices(b, shapeVertexFloats * 4,
                                  {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}, {3, 1, 32}, {4, 1, 36}});
            };
            // With shading each batch uses its own variant; the shadow pass passes false and keeps
            // the one program it has bound for all batches.
            auto drawBatches = [&](bool shading) {
                for (const Batch& b : batches) {
                    if (shading) gpu::useProgram(b.program->name());
                    bindMesh(*b.vertices);
                    gpu::bindStorageData(1, b.records.data(), b.records.size() * sizeof(float));
                    gpu::drawTriangles(b.count, b.instanceCount());
                }
            };
            // May create the buffer, which is why it is called inside the job. Null skips the
            // shapes in both passes.
            const std::shared_ptr<gpu::Buffer> shapeBuffer = shapes ? shapes->buffer() : nullptr;
            auto drawShapeBatch = [&] {
                if (!shapeBuffer) return;
                bindShapes(*shapeBuffer);
                gpu::bindStorageData(1, shapeBatch.records.data(), shapeBatch.records.size() * sizeof(float));
                // One draw for all shapes, with no instances: the records are bound together and
                // the index in each vertex tells which belongs to it.
                gpu::drawTriangles(shapes->count());
            };
            gpu::bindUniforms(0, uniforms.data(), uniforms.size() * sizeof(float));
            gpu::bindUniforms(1, coding, sizeof coding);

            // The shadow pass: depth from the light.
            targets.shadowMap->bind();
            // 1 is the far end of the depth range, so texels no piece covers hold nothing nearer
            // to the light. Without a light this clears the single texel.
            targets.shadowMap->clear(1.0f);
            if (withLight) {
                gpu::setDepth(true, true);
                gpu::useProgram(m->shadows->name());
                drawBatches(false);
                if (shapeBuffer) {
                    gpu::useProgram(m->shapeShadows->name());
                    drawShapeBatch();
                }
            }

            // The main pass, multisampled. No pipeline blends and no draw culls faces.
            targets.frame->bind();
            if (clearTransparent) targets.frame->clear(0, 0, 0, 0);
            else targets.frame->clear(0, 0.004f, 0.012f, 1);
            gpu::setDepth(true, true);
            targets.shadowMap->bindForComparison(2);
            // Kind 0 is a scene without a floor. The strip's four corners come from the program,
            // as no vertex buffer is bound.
            if (floorKind > 0) {
                const auto& program = floorKind == 1 ? m->grid : floorKind == 2 ? m->plain : m->table;
                gpu::useProgram(program->name());
                gpu::bindNoVertices();
                gpu::drawTriangleStrip(4);
            }
            gpu::bindTexture(0, *firstTexture, gpu::Filter::linear, gpu::Wrap::edge);
            gpu::bindTexture(1, *secondTexture, gpu::Filter::linear, gpu::Wrap::edge);
            // Alpha to coverage turns a leaf's soft edge into partial coverage
            // of the samples, which alpha to one then writes opaque.
            gpu::setAlphaToCoverage(true, true);
            drawBatches(true);
            // Turned off again before the shapes and the resolve, which are drawn without it.
            gpu::setAlphaToCoverage(false, false);
            if (shapeBuffer) {
                gpu::useProgram(shapeBatch.program->name());
                drawShapeBatch();
            }
            gpu::setDepth(false, true);

            // Resolve and decode into the output.
            gpu::bindRenderTarget(*targets.output, 0, 0, targets.output->width(), targets.output->height());
            gpu::useProgram(m->resolve->name());
            targets.frame->bindColour(3);
            gpu::drawFullScreenTriangle();
            gpu::flush();
        },
        std::move(after));

    // The output's first row is the frame's bottom, as the image framework's
    // are: it lies on the extent as it is, with no flip.
    image::Image picture = image::Image::fromTexture(targets.output, drawn)
                               .transformed(AffineTransform::translation(extent.x, extent.y));
    if (scene.backdrop) return picture.compositedOver(*scene.backdrop);
    return picture;
}

} // namespace ravelmoss::Stage
