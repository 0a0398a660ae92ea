/*
 * Builds the GPU programs and vertex buffers that draw a stage and holds them per device, once for
 * standard and once for high dynamic range. Machine::init puts shader texts together from embedded
 * sources, compiles the general programs and uploads the two meshes; if a part fails there is no
 * machine. variant adds narrower piece programs on demand, in a table guarded by a mutex.
 * hdrMachine starts from the programs of machine(), so the two share programs, buffers and that
 * table.
 */
#include "core/render/stage/StageMachine.h"

#include "RavelmossRenderSources.h"
#include "core/render/stage/Stage.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PerDevice.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/SceneTarget.h"

#include <mutex>
#include <string>

namespace ravelmoss::Stage {

namespace {

// GLSL wants the version line ahead of other code, and the defines have to precede the files that
// test them. The files are joined in the order given, shared declarations first.
std::string shader(std::string_view defines, std::initializer_list<const char*> files)
{
    std::string text = "#version 450 core\n";
    text += defines;
    for (const char* f : files) {
        std::string_view source = embedded::RavelmossRenderSources(std::string("core/render/stage/shaders/") + f);
        if (source.empty()) return {}; // a missing file: the compile fails loudly below
        text += source;
        text += "\n";
    }
    return text;
}

// An empty vertex source is the device's full-screen triangle.
std::shared_ptr<gpu::Program> compile(gpu::Device& device, const char* label, const std::string& vertex,
                                      const std::string& fragment)
{
    // An empty fragment text is how a missing source file shows up here, and it becomes a null
    // program that init turns into no machine.
    if (fragment.empty()) return nullptr;
    auto program = device.compileProgram({vertex, fragment, label});
    return program.ok() ? program.value() : nullptr;
}

} // namespace

std::shared_ptr<Machine> Machine::init(gpu::TextureFormat format, const Machine* sharing)
{
    gpu::Device* device = gpu::Device::shared();
    if (!device) return nullptr;
    auto m = std::make_shared<Machine>();
    m->format = format;
    // Programs and buffers are shared by pointer, so nothing is compiled or uploaded on this path
    // and the format is what differs. variants_ brings its mutex along: a variant made through one
    // machine also serves the other.
    if (sharing) {
        m->pieces = sharing->pieces;
        m->grid = sharing->grid;
        m->plain = sharing->plain;
        m->table = sharing->table;
        m->shadows = sharing->shadows;
        m->shapes = sharing->shapes;
        m->shapeShadows = sharing->shapeShadows;
        m->resolve = sharing->resolve;
        m->variants_ = sharing->variants_;
        m->box = sharing->box;
        m->ball = sharing->ball;
        m->boxCount = sharing->boxCount;
        m->ballCount = sharing->ballCount;
        return m;
    }
    const std::string pieceVertex = shader("", {"StageCommon.glsl", "StagePieceVertex.glsl"});
    const std::string shapeVertex = shader("#define SHAPE 1\n", {"StageCommon.glsl", "StagePieceVertex.glsl"});
    const std::string shadowVertex = shader("", {"StageCommon.glsl", "StageShadowVertex.glsl"});
    const std::string shapeShadowVertex = shader("#define SHAPE 1\n", {"StageCommon.glsl", "StageShadowVertex.glsl"});
    const std::string floorVertex = shader("", {"StageCommon.glsl", "StageFloorVertex.glsl"});
    const std::string pieceFragment =
        shader("", {"StageCommon.glsl", "StageShadow.glsl", "StagePieceFragment.glsl"});
    const std::string shapeFragment =
        shader("#define SHAPE 1\n", {"StageCommon.glsl", "StageShadow.glsl", "StagePieceFragment.glsl"});
    // The kind is compiled in, which gives three separate floor programs: 1 for the grid, 2 for
    // the plain floor and 3 for the table.
    auto floorFragment = [&](int kind) {
        return shader("#define FLOOR_KIND " + std::to_string(kind) + "\n",
                      {"StageCommon.glsl", "StageShadow.glsl", "StageFloorFragment.glsl"});
    };
    const std::string depthOnly = shader("", {"StageDepthOnly.glsl"});
    m->pieces = compile(*device, "stage.pieces", pieceVertex, pieceFragment);
    m->grid = compile(*device, "stage.grid", floorVertex, floorFragment(1));
    m->plain = compile(*device, "stage.plain", floorVertex, floorFragment(2));
    m->table = compile(*device, "stage.table", floorVertex, floorFragment(3));
    m->shadows = compile(*device, "stage.shadows", shadowVertex, depthOnly);
    m->shapes = compile(*device, "stage.shapes", shapeVertex, shapeFragment);
    m->shapeShadows = compile(*device, "stage.shapeShadows", shapeShadowVertex, depthOnly);
    m->resolve = compile(*device, "stage.resolve", "", shader("", {"StageCommon.glsl", "StageResolve.glsl"}));
    // One missing program discards the whole machine, so a caller that has a machine need not test
    // its programs one by one.
    if (!m->pieces || !m->grid || !m->plain || !m->table || !m->shadows || !m->shapes || !m->shapeShadows
        || !m->resolve)
        return nullptr;
    // The vertices are made here; only their upload runs on the device.
    const std::vector<float> box = meshVertices(Mesh::box), ball = meshVertices(Mesh::ball);
    // The buffers are tested right after this block, which relies on run having finished the job
    // when it returns. A stopped device throws and, like a failed upload, ends as no machine.
    try {
        device->run(gpu::Lane::interactive, [&] {
            m->box = gpu::Buffer::make(box.data(), box.size() * sizeof(float));
            m->ball = gpu::Buffer::make(ball.data(), ball.size() * sizeof(float));
        });
    } catch (const gpu::DeviceStopped&) {
        return nullptr;
    }
    if (!m->box || !m->ball) return nullptr;
    // Counts are in vertices, not floats: 324 / 9 = 36 for the box and 12960 / 9 = 1440 for the
    // ball.
    m->boxCount = int(box.size()) / meshVertexFloats;
    m->ballCount = int(ball.size()) / meshVertexFloats;
    return m;
}

// Gives a piece program narrowed to one material, or left open to all of them when material is
// negative, with the light compiled in or out. The general program stands in when there is no
// device or the compile fails, so the caller needs no fallback of its own.
std::shared_ptr<gpu::Program> Machine::variant(bool shape, int material, bool light)
{
    const std::shared_ptr<gpu::Program>& general = shape ? shapes : pieces;
    gpu::Device* device = gpu::Device::shared();
    if (!device) return general;
    // A lit glass shape (material 2) gets 1000 + 100 + 3 = 1103. Adding 1 lets -1, no single
    // material, become 0, and with materials up to 6 the three parts cannot run into each other.
    const int key = (shape ? 1000 : 0) + (light ? 100 : 0) + (material + 1);
    // Held through the compile, so two threads wanting the same variant do not both make it. Other
    // callers wait meanwhile, even for variants already made.
    std::lock_guard lock(variants_->mutex);
    auto found = variants_->made.find(key);
    if (found != variants_->made.end()) return found->second;
    std::string defines = std::string("#define HAS_LIGHT ") + (light ? "1" : "0") + "\n";
    if (material >= 0) defines += "#define ONLY_MATERIAL " + std::to_string(material) + "\n";
    if (shape) defines += "#define SHAPE 1\n";
    const std::string vertex = shader(shape ? "#define SHAPE 1\n" : "", {"StageCommon.glsl", "StagePieceVertex.glsl"});
    const std::string fragment =
        shader(defines, {"StageCommon.glsl", "StageShadow.glsl", "StagePieceFragment.glsl"});
    std::shared_ptr<gpu::Program> made = compile(*device, shape ? "stage.shapes" : "stage.pieces", vertex, fragment);
    // A failure is stored as the general program, so later calls find an entry and do not repeat
    // the compile.
    variants_->made[key] = made ? made : general;
    return variants_->made[key];
}

Machine* machine()
{
    // The holder keeps the machine and callers borrow the pointer, which they must test for null.
    static gpu::PerDevice<Machine> shared;
    return shared.get([] { return Machine::init(gpu::TextureFormat::rgba8); });
}

// Made from the standard-range machine's programs; compiled afresh only when
// that one could not be made.
Machine* hdrMachine()
{
    static gpu::PerDevice<Machine> shared;
    // Half-float channels keep values above 1, which rgba8 would clip.
    return shared.get([] { return Machine::init(gpu::TextureFormat::rgba16f, machine()); });
}

} // namespace ravelmoss::Stage
