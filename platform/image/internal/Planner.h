#pragma once

// How a render of an image recipe is drawn: which nodes get a pass of their
// own, in what order, and how each pass reads its inputs. Internal to
// platform/image.

#include "platform/image/ImageContext.h"
#include "platform/image/internal/Node.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ravelmoss::gpu {
class Program;
class Texture;
} // namespace ravelmoss::gpu

namespace ravelmoss::image::detail {

// What renders inside a FrameScope drew of a kernel node, kept for the
// later renders of the same scope.
struct MemoEntry {
    std::shared_ptr<const Node> node;
    std::shared_ptr<gpu::Texture> texture;
    Rect area;   // the pixels it holds
    Rect origin; // working-space position of its texel (0, 0)
};
using MemoEntries = std::unordered_map<const Node*, MemoEntry>;

// A sampler's folded view, in the consumer's working space.
struct View {
    int producer = -1;          // -1: constant (or transparent)
    Color constant{0, 0, 0, 0}; // premultiplied
    Extent crop = Extent::infinite();
    AffineTransform toProducer;          // consumer space -> producer's working space
    bool clamp = false;
    Rect clampRect;             // producer's working space
    Sampling sampling = Sampling::linear;
    Extent extent;              // samplerExtent
};

struct Producer {
    enum class Kind { kernel, copy, source, texture } kind;
    const Node* node = nullptr;
    Rect need;       // union of every request, the node's working space
    Rect area;       // whole pixels the pass draws (kernel, copy)
    std::vector<View> views;
    Sampling sampling = Sampling::linear;
    int lastUse = -1;
    bool drawn = false; // has a pass
    std::shared_ptr<gpu::Program> program; // the variant its pass draws with
    const MemoEntry* memo = nullptr;       // drawn earlier in this frame
};

struct Plan {
    std::vector<Producer> producers;
    int fused = -1; // a kernel that draws the output itself (no pass of its own)
    std::shared_ptr<gpu::Program> copy, luma, chroma; // output programs for the output view
    // A fused source-over whose top covers a small part of the output: its
    // background is copied to the whole output first (`under`, a copy of
    // the kernel's second view), and the kernel draws only `over`.
    std::shared_ptr<gpu::Program> under;
    Extent over;
    // When that background is a kernel read where it is drawn and by nothing
    // else, the kernel draws it into the output itself (`under` is its
    // program then) and its own pass holds only what lies under `over`.
    int underKernel = -1;
    std::vector<int> passes; // producer indices in execution order
    View output;
    Rect bounds;
    std::vector<std::shared_ptr<const Node>> keep; // keeps every node (and buffer) alive for the job
};

// Why a recipe cannot be planned: a region of interest that is not a
// number, or intermediates beyond the pixel limit.
struct PlanError {
    RenderError error;
};

// Plans one render. Passes for the intermediates only; the programs are
// chosen by the caller. Any thread: it reads the recipe and the memo only.
class Planner {
public:
    // `maxPixels` bounds each intermediate, and four times it all of them;
    // `memo` (may be null) is what earlier renders of the frame drew.
    Planner(double maxPixels, const MemoEntries* memo) : maxPixels_(maxPixels), memo_(memo) {}

    // The plan of `image` over `bounds` (whole pixels). With `mayFuse`, a
    // kernel read exactly where the output is drawn draws the output itself.
    // Throws PlanError.
    Plan plan(const Image& image, const Rect& bounds, bool mayFuse);

private:
    void order(const std::shared_ptr<const Node>& root, Plan& plan);
    int producerFor(const Node* n, Producer::Kind kind);
    void request(int producer, const Rect& r);
    View fold(const Node* top, Rect want, bool throughTop, bool decodeOnce = false);
    int decodedCopyOf(const Node* n);
    bool foldOnce(const Node* top, Rect want, bool throughTop, bool decodeOnce, View& v);
    void process(const Node* n);
    void processDecodedCopy(int index);

    double maxPixels_;
    double totalPixels_ = 0; // of every intermediate, against four times the limit
    const MemoEntries* memo_;
    std::vector<const Node*> topological_;
    std::vector<Producer> producers_;
    std::unordered_map<const Node*, int> index_;
    std::unordered_map<const Node*, int> decoded_; // sources' decoded copies
    std::unordered_set<const Node*> materialised_;
};

} // namespace ravelmoss::image::detail
