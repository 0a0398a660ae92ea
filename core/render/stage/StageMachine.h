#pragma once

// What the stage needs that does not change from frame to frame, made once
// per output format and kept while the graphics device lives: the shader
// programs (compiled from source at run time), the pipeline state they run
// with, and the vertex buffers of the box and the ball. Two machines serve
// the process: one for standard-range frames (8-bit colour targets) and one
// for high-dynamic-range frames (half-float targets); they differ only in
// that format and the targets made for it. A program does not depend on the
// format it draws into, so the two share their programs and buffers: each
// compile costs the software renderer real time.

#include "platform/gpu/Texture.h"

#include <map>
#include <memory>
#include <mutex>

namespace ravelmoss::gpu {
class Buffer;
class Program;
class SceneTarget;
class DepthTexture;
}

namespace ravelmoss::Stage {

class Machine {
public:
    // Nothing when a program does not compile or a buffer cannot be made, or
    // there is no graphics device. Compiles on the compile thread and waits
    // for the device: call it on a render thread, never on the device thread.
    // With `sharing`, its programs (and the variants either machine makes
    // later) and its buffers are taken as they are, and nothing is compiled.
    static std::shared_ptr<Machine> init(gpu::TextureFormat format, const Machine* sharing = nullptr);

    gpu::TextureFormat format = gpu::TextureFormat::rgba8;

    std::shared_ptr<gpu::Program> pieces, grid, plain, table, shadows, shapes, shapeShadows, resolve;
    // The pieces' (or with `shape`, the shapes') program made for draws
    // whose pieces all have one material (its raw value; −1 for a mix) and
    // for renders with or without a light: the software renderer pays for
    // every branch of a shader, taken or not. Compiled on first use; the
    // general program when a variant does not compile. A render thread,
    // never the device thread.
    std::shared_ptr<gpu::Program> variant(bool shape, int material, bool light);

    std::shared_ptr<gpu::Buffer> box, ball;
    int boxCount = 0, ballCount = 0;

    // Targets reused from frame to frame (a fresh multisampled target costs
    // more than the frame on a software renderer). Device thread only; a
    // frame's job holds its own references, so a frame of another size that
    // replaces them does not take them from under it.
    struct Scratch {
        std::shared_ptr<gpu::SceneTarget> target;
        std::shared_ptr<gpu::DepthTexture> shadowMap;   // 2048 × 2048, for renders with a light
        std::shared_ptr<gpu::DepthTexture> noShadowMap; // 1 × 1, bound when there is none
    };
    Scratch scratch;

private:
    struct Variants {
        std::mutex mutex; // guards made
        std::map<int, std::shared_ptr<gpu::Program>> made;
    };
    std::shared_ptr<Variants> variants_ = std::make_shared<Variants>();
};

// The shared machines, made on first use (once a graphics device, also when
// making them failed: a render then returns nothing). Any thread but the
// device's.
Machine* machine();    // 8-bit colour targets
Machine* hdrMachine(); // half-float colour targets

} // namespace ravelmoss::Stage
