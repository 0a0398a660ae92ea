/*
 * Builds pictures as graphs of immutable nodes that images share: an operation wraps its input's
 * node in a new one, or hands back an existing image when the result would look the same or be
 * empty. Pixels enter through source and texture nodes, and colour operations become kernel nodes
 * whose inputs keep their order. Two walks then go from the root down to the inputs: one asks
 * whether a rectangle is provably opaque, the other swaps pictures read on demand for pictures in
 * memory. Because nodes are shared, a change is made on a copy and never in place.
 */
#include "platform/image/Image.h"

#include "platform/gpu/Texture.h"
#include "platform/image/Kernel.h"
#include "platform/image/internal/Node.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ravelmoss::image {

using detail::Node;

namespace {

// The static local is initialised once, even with several threads, and every empty image then
// shares this node. It has kind constant, so code that treats constants specially must test for
// emptiness first, as transformed does.
std::shared_ptr<const Node> emptyNode()
{
    static const auto node = [] {
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::constant;
        n->color = {0, 0, 0, 0};
        return std::shared_ptr<const Node>(n);
    }();
    return node;
}

// `set` runs while the node is still private to this call, the last moment at which it may be
// written; after the return it is reached only through pointers to const.
Image unary(const Image& input, Node::Kind kind, Extent extent, const std::function<void(Node&)>& set)
{
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->extent = extent;
    n->inputs = {input.shared()};
    set(*n);
    return Image(std::shared_ptr<const Node>(std::move(n)));
}

// The built-in colour operations are kernels like any other.
const Kernel sourceOverKernel(KernelKind::color, "rm_sourceOver", R"(
vec4 rm_sourceOver(Sample top, Sample bottom) { return top + bottom * (1.0 - top.a); }
)", withoutPrelude());

// Colour is left as stored, without dividing by the old alpha: premultiplied (0.25, 0, 0, 0.5)
// becomes (0.25, 0, 0, 1), not (0.5, 0, 0, 1).
const Kernel alphaOneKernel(KernelKind::color, "rm_alphaOne", R"(
vec4 rm_alphaOne(Sample c) { return vec4(c.rgb, 1.0); }
)", withoutPrelude());

// Only red is read, which is enough for a grey mask because its three channels are equal. The
// result is white premultiplied by the coverage.
const Kernel maskToAlphaKernel(KernelKind::color, "rm_maskToAlpha", R"(
vec4 rm_maskToAlpha(Sample c) { float a = c.r; return vec4(a, a, a, a); }
)", withoutPrelude());

const Kernel premultiplyKernel(KernelKind::color, "rm_premultiply", R"(
vec4 rm_premultiply(Sample c) { return vec4(c.rgb * c.a, c.a); }
)", withoutPrelude());

// Zero alpha gives transparent black, since dividing by it would spread infinities or NaN into
// later passes.
const Kernel unpremultiplyKernel(KernelKind::color, "rm_unpremultiply", R"(
vec4 rm_unpremultiply(Sample c) { return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0); }
)", withoutPrelude());

// A kernel that gives no image is not reported: the caller's fallback takes its place, so a failed
// colour operation shows its input unchanged.
Image applyOr(const Kernel& k, const Extent& extent, std::vector<KernelArgument> args, const Image& fallback)
{
    if (auto out = k.apply(extent, args)) return *out;
    return fallback;
}

} // namespace

Image::Image() : node_(emptyNode()) {}

// A null pointer becomes the shared empty node, because extent() and the operations below
// dereference node_ without a check.
Image::Image(std::shared_ptr<const Node> node) : node_(node ? std::move(node) : emptyNode()) {}

const Extent& Image::extent() const { return node_->extent; }

Image Image::constant(Color c)
{
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::constant;
    // Color is straight while the working space is premultiplied: (1, 0.5, 0, 0.5) is stored as
    // (0.5, 0.25, 0, 0.5).
    n->color = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
    n->extent = Extent::infinite();
    return Image(std::shared_ptr<const Node>(std::move(n)));
}

Image Image::fromPixelBuffer(const PixelBuffer& buffer, ColorHandling handling, Alpha alpha, Sampling sampling)
{
    if (buffer.isNull()) return Image();
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::source;
    n->buffer = buffer;
    n->handling = handling;
    n->alpha = alpha;
    n->sampling = sampling;
    n->extent = Rect{0, 0, double(buffer.width()), double(buffer.height())};
    return Image(std::shared_ptr<const Node>(std::move(n)));
}

Image Image::fromSupplier(std::shared_ptr<const PictureSupplier> supplier)
{
    // A side below 1 is refused here because readForSize clamps between 1 and the supplier's size,
    // and std::clamp needs its lower bound not to exceed its upper one.
    if (!supplier || supplier->width() < 1 || supplier->height() < 1) return Image();
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::source;
    // The size must be read before the next line moves the supplier into the node.
    n->extent = Rect{0, 0, double(supplier->width()), double(supplier->height())};
    n->supplier = std::move(supplier);
    return Image(std::shared_ptr<const Node>(std::move(n)));
}

// Looks at the root node alone: a crop or transform of a supplied picture answers false.
bool Image::isReadWhenDrawn() const { return node_->kind == Node::Kind::source && node_->supplier; }

// The rewritten recipe and its pixels are dropped at once, so a later render gains only from what
// the supplier itself keeps.
bool Image::readSuppliedPicturesNow() const { return detail::withSuppliedPictures(*this).has_value(); }

Image Image::readForSize(int width, int height) const
{
    if (node_->kind != Node::Kind::source || !node_->supplier) return *this;
    const PictureSupplier& s = *node_->supplier;
    // The request is held to the supplier's own size, so a picture is never asked for enlarged.
    const Image read = fromPixelBuffer(
        s.picture(std::clamp(width, 1, s.width()), std::clamp(height, 1, s.height())));
    if (read.isEmpty()) return read;
    const Rect r = read.extent().rect();
    // The supplier may return another size than asked, so the scale comes from what arrived: a
    // 1000 × 750 picture from a 4000 × 3000 supplier is stretched by 4 on both axes. The crop
    // keeps rounding in that product from reaching past the original extent.
    return read.transformed(AffineTransform::scale(s.width() / r.width, s.height() / r.height))
        .cropped(extent().rect());
}

std::size_t Image::heldPixelBytes() const
{
    std::unordered_set<const Node*> seen;
    std::unordered_set<const void*> owners;
    std::size_t total = 0;
    std::vector<const Node*> pending{node_.get()};
    while (!pending.empty()) {
        const Node* n = pending.back();
        pending.pop_back();
        // Recipes can reach one node by several paths; visiting it once keeps both the count and
        // the walk's length right.
        if (!n || !seen.insert(n).second) continue;
        const PixelBuffer& b = n->buffer;
        // Buffers are told apart by their owner, or by the first plane's address when they have
        // none, so two source nodes over the same memory count once. Strides may be negative,
        // hence the absolute value. An nv12 picture of 1920 × 1080 with strides of 1920 adds 1920
        // · 1080 + 1920 · 540 = 3110400 bytes.
        if (b && owners.insert(b.owner() ? b.owner().get() : b.data(0)).second)
            for (int p = 0; p < b.planeCount(); ++p)
                total += std::size_t(std::abs(b.stride(p))) * std::size_t(b.planeHeight(p));
        for (const auto& in : n->inputs) pending.push_back(in.get());
    }
    return total;
}

Image Image::fromTexture(std::shared_ptr<gpu::Texture> texture, const gpu::Ticket& producer)
{
    if (!texture) return Image();
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::texture;
    n->extent = Rect{0, 0, double(texture->width()), double(texture->height())};
    n->texture = std::move(texture);
    n->producer = producer;
    return Image(std::shared_ptr<const Node>(std::move(n)));
}

Image Image::cropped(const Rect& rect) const
{
    // Infinite sides are allowed in a crop rectangle: they crop nothing on that side.
    Extent cropExtent(rect);
    Extent e = extent().intersection(cropExtent);
    if (e.isEmpty()) return Image();
    // A crop that trims nothing adds no node. Otherwise the node keeps the rectangle as asked for,
    // while its extent is the part that was left.
    if (e == extent()) return *this;
    return unary(*this, Node::Kind::crop, e, [&](Node& n) { n.rect = rect; });
}

Image Image::transformed(const AffineTransform& t, Sampling sampling) const
{
    // A matrix without an inverse is refused too, since reading the input means mapping output
    // positions back through it.
    if (!t.isFinite() || !t.inverted()) return Image();
    if (isEmpty()) return Image();
    if (t.isIdentity()) return *this;
    if (node_->kind == Node::Kind::constant) return *this; // a constant colour looks the same everywhere
    // Two transforms in a row fold into one.
    if (node_->kind == Node::Kind::transform && node_->sampling == sampling) {
        // The stored transform comes first and `t` second; swapping them would change the result.
        // Folding resamples once instead of twice, and a move by 10 followed by one by -10 gives
        // back the original input. Different samplings stay apart, as one node holds only one.
        AffineTransform both = node_->transform.then(t);
        return Image(node_->inputs[0]).transformed(both, sampling);
    }
    return unary(*this, Node::Kind::transform, extent().transformed(t), [&](Node& n) {
        n.transform = t;
        n.sampling = sampling;
    });
}

AffineTransform orientationTransform(Orientation o, double w, double h)
{
    // Each matrix turns about the origin, then shifts the result back to non-negative coordinates.
    // For `right` with w = 4 and h = 3, (x, y) goes to (y, 4 - x): the stored top left corner (0,
    // 3) lands on (3, 4), the top right of a 3 × 4 picture.
    switch (o) {
    case Orientation::up: return {};
    case Orientation::upMirrored: return {-1, 0, 0, 1, w, 0};
    case Orientation::down: return {-1, 0, 0, -1, w, h};
    case Orientation::downMirrored: return {1, 0, 0, -1, 0, h};
    // The rows of these become columns; (w, h) is the stored picture's size.
    case Orientation::leftMirrored: return {0, -1, -1, 0, h, w};
    case Orientation::right: return {0, -1, 1, 0, 0, w};
    case Orientation::rightMirrored: return {0, 1, 1, 0, 0, 0};
    case Orientation::left: return {0, 1, -1, 0, h, 0};
    }
    // Reached only by a value outside the enumeration, which counts as upright.
    return {};
}

Image Image::oriented(Orientation o) const
{
    const Extent& e = extent();
    if (e.isEmpty() || e.isInfinite() || o == Orientation::up) return *this;
    Rect r = e.rect();
    // The matrices expect a picture at (0, 0), so it is moved there, turned and moved back: (10,
    // 20, 4, 3) turned `right` becomes (10, 20, 3, 4).
    AffineTransform t = AffineTransform::translation(-r.x, -r.y).then(orientationTransform(o, r.width, r.height))
                   .then(AffineTransform::translation(r.x, r.y));
    return transformed(t);
}

Image Image::clampedToExtent() const
{
    // An empty image has no edge to repeat. Clamp nodes made here therefore have a finite,
    // non-empty input, which opaqueOver relies on when it takes that extent's rectangle.
    if (isEmpty() || extent().isInfinite()) return *this;
    return unary(*this, Node::Kind::clamp, Extent::infinite(), [](Node&) {});
}

// The kernel is recognised by its address, so another kernel with the same source text would not
// match. Input 0 is the top and input 1 the background; the callers in ImageContext.cpp depend on
// that order.
bool detail::isSourceOver(const Node& node)
{
    return node.kind == Node::Kind::kernel && node.kernel == &sourceOverKernel && node.inputs.size() == 2;
}

Image Image::compositedOver(const Image& background) const
{
    if (isEmpty()) return background;
    if (background.isEmpty()) return *this;
    // Either picture may show where the other is absent, so the extent is the union of both. If
    // the kernel can't be applied, the top is returned without its background.
    return applyOr(sourceOverKernel, extent().unionWith(background.extent()), {*this, background}, *this);
}

Image Image::settingAlphaOne() const
{
    if (isEmpty()) return *this;
    return applyOr(alphaOneKernel, extent(), {*this}, *this);
}

Image Image::maskToAlpha() const
{
    if (isEmpty()) return *this;
    return applyOr(maskToAlphaKernel, extent(), {*this}, *this);
}

Image Image::premultiplied() const
{
    if (isEmpty()) return *this;
    return applyOr(premultiplyKernel, extent(), {*this}, *this);
}

Image Image::unpremultiplied() const
{
    if (isEmpty()) return *this;
    return applyOr(unpremultiplyKernel, extent(), {*this}, *this);
}

namespace {

// Whether the pixels of `b` in columns x0 ... x1 - 1 and rows y0 ... y1 - 1
// (counted from the bottom, as the working space counts them) are opaque.
bool opaquePixels(const PixelBuffer& b, int x0, int y0, int x1, int y1)
{
    // Buffer rows run from the top while y counts from the bottom: in a picture 100 rows high, y =
    // 0 reads row 99.
    auto rows = [&](auto opaqueRow) {
        for (int y = y0; y < y1; ++y)
            if (!opaqueRow(b.row(0, b.height() - 1 - y))) return false;
        return true;
    };
    switch (b.format()) {
    case PixelFormat::bgra8:
    case PixelFormat::rgba8:
        // Alpha is the fourth byte in both layouts; only red and blue trade places.
        return rows([&](const std::uint8_t* row) {
            for (int x = x0; x < x1; ++x)
                if (row[4 * x + 3] != 255) return false;
            return true;
        });
    case PixelFormat::rgbaHalf:
        return rows([&](const std::uint8_t* row) {
            const auto* half = reinterpret_cast<const std::uint16_t*>(row);
            // A half above 1.0 also answers false, which merely loses a shortcut.
            for (int x = x0; x < x1; ++x)
                if (half[4 * x + 3] != 0x3C00) return false; // 1.0
            return true;
        });
    case PixelFormat::rgbaFloat:
        return rows([&](const std::uint8_t* row) {
            const auto* value = reinterpret_cast<const float*>(row);
            // Written as a negation so that NaN, which fails each comparison, counts as not
            // opaque.
            for (int x = x0; x < x1; ++x)
                if (!(value[4 * x + 3] >= 1)) return false;
            return true;
        });
    case PixelFormat::grey8: case PixelFormat::rFloat: case PixelFormat::yuv420p: case PixelFormat::yuv422p:
    case PixelFormat::yuv444p: case PixelFormat::yuv420p10: case PixelFormat::yuv422p10: case PixelFormat::yuv444p10:
    case PixelFormat::nv12: case PixelFormat::p010:
        return true; // no alpha: read as opaque
    }
    return false;
}

bool whole(const Rect& r)
{
    return r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
           r.height == std::floor(r.height);
}

// `r` is whole pixels, not empty.
bool opaqueOver(const Node& n, const Rect& r)
{
    if (!n.extent.contains(r)) return false; // transparent beyond the extent
    switch (n.kind) {
    case Node::Kind::constant:
        return n.color.a >= 1;
    case Node::Kind::source:
        if (n.buffer.isNull()) return false; // read when drawn: unknown until then
        // The casts lose nothing: r is whole pixels and lies inside the extent, which starts at
        // (0, 0) and has the buffer's size.
        return opaquePixels(n.buffer, int(r.x), int(r.y), int(r.maxX()), int(r.maxY()));
    case Node::Kind::crop:
        return opaqueOver(*n.inputs[0], r);
    case Node::Kind::clamp: {
        // Each pixel of r repeats the nearest pixel of the input's extent.
        const Rect e = n.inputs[0]->extent.rect();
        // With a fractional edge the repeated pixel isn't one whole input pixel, so no answer is
        // attempted.
        if (!whole(e) || e.isEmpty()) return false;
        // Narrows r to the input pixels it repeats, never fewer than one. For an input from 0 to
        // 10, columns -5 to 3 read 0 to 3, and columns 20 to 25 read only 9 to 10.
        const double x0 = std::clamp(r.x, e.x, e.maxX() - 1), x1 = std::clamp(r.maxX(), e.x + 1, e.maxX());
        const double y0 = std::clamp(r.y, e.y, e.maxY() - 1), y1 = std::clamp(r.maxY(), e.y + 1, e.maxY());
        return opaqueOver(*n.inputs[0], {x0, y0, x1 - x0, y1 - y0});
    }
    case Node::Kind::transform: {
        // The pixels each of r's centres reads from the input: the nearest,
        // or the two about it on each axis.
        if (!n.transform.keepsAxes()) return false;
        const auto inverse = n.transform.inverted();
        if (!inverse) return false;
        // Since the axes are kept, all other centres map between these two corner centres. A flip
        // or quarter turn may swap their order, which the min and max below undo.
        const Point a = inverse->apply(Point{r.x + 0.5, r.y + 0.5});
        const Point b = inverse->apply(Point{r.maxX() - 0.5, r.maxY() - 0.5});
        const double e = 1e-6, qx0 = std::min(a.x, b.x), qx1 = std::max(a.x, b.x);
        const double qy0 = std::min(a.y, b.y), qy1 = std::max(a.y, b.y);
        Rect read;
        if (n.sampling == Sampling::nearest)
            read = Rect{std::floor(qx0 + e), std::floor(qy0 + e), 0, 0};
        else
            read = Rect{std::floor(qx0 - 0.5 + e), std::floor(qy0 - 0.5 + e), 0, 0};
        // The small margin stops rounding from pulling in a neighbour that has no weight. With
        // linear sampling, a centre mapped to 3.5 gives first 3 and last 3, a single pixel; one
        // mapped to 10.0 gives 9 and 10, the two it blends.
        const double lastX = n.sampling == Sampling::nearest ? std::floor(qx1 - e) : std::ceil(qx1 - 0.5 - e);
        const double lastY = n.sampling == Sampling::nearest ? std::floor(qy1 - e) : std::ceil(qy1 - 0.5 - e);
        read.width = lastX - read.x + 1;
        read.height = lastY - read.y + 1;
        // When r is one pixel wide and nearest sampling maps its centre right onto a pixel
        // boundary, say 5.0, first is 5 and last is 4: the rectangle is empty and the answer is
        // false.
        return !read.isEmpty() && opaqueOver(*n.inputs[0], read);
    }
    case Node::Kind::kernel:
        // One opaque input is enough: over an opaque background the alpha is a + 1 · (1 - a) = 1.
        // Two inputs that each cover only half of r answer false.
        if (detail::isSourceOver(n)) return opaqueOver(*n.inputs[0], r) || opaqueOver(*n.inputs[1], r);
        return false; // its output's alpha is its own
    case Node::Kind::texture:
        // The pixels are on the device and are not read back for this question.
        return false;
    }
    return false;
}

} // namespace

bool Image::isOpaqueWithin(const Rect& rect) const
{
    if (isEmpty() || rect.isEmpty()) return false;
    // Rounding outwards tests each pixel the rectangle touches: (0.5, 0, 1, 1) is tested as (0, 0,
    // 2, 1).
    return opaqueOver(*node_, rect.integral());
}

namespace detail {

namespace {

std::shared_ptr<const Node> supplied(const std::shared_ptr<const Node>& n,
                                     std::unordered_map<const Node*, std::shared_ptr<const Node>>& done,
                                     bool& failed, std::string& failedPath)
{
    // A node reached twice is resolved once, so its picture is read once and the rewritten graph
    // shares it as the old one did.
    if (const auto found = done.find(n.get()); found != done.end()) return found->second;
    std::shared_ptr<const Node> out = n;
    if (n->kind == Node::Kind::source && n->supplier) {
        const PictureSupplier& s = *n->supplier;
        PixelBuffer whole = s.picture(s.width(), s.height());
        // A reduced picture counts as a failure here, because the node's extent promises the
        // supplier's full size.
        if (!whole || whole.width() != s.width() || whole.height() != s.height()) {
            // Keeps the path of the first failure only; the walk goes on and still reads the
            // remaining pictures.
            if (!failed) failedPath = s.path();
            failed = true;
        } else {
            // The copy keeps the extent and sampling. With the supplier cleared it is an ordinary
            // source in memory.
            auto read = std::make_shared<Node>(*n);
            read->buffer = std::move(whole);
            read->supplier = nullptr;
            out = std::move(read);
        }
    } else if (!n->inputs.empty()) {
        std::vector<std::shared_ptr<const Node>> inputs;
        inputs.reserve(n->inputs.size());
        bool changed = false;
        for (const auto& in : n->inputs) {
            inputs.push_back(supplied(in, done, failed, failedPath));
            changed = changed || inputs.back() != in;
        }
        // Nodes above no supplied picture keep their identity, so a frame memo, whose entries are
        // keyed by node address, can still find them.
        if (changed) {
            auto copy = std::make_shared<Node>(*n);
            copy->inputs = std::move(inputs);
            out = std::move(copy);
        }
    }
    // Recorded after a failure as well, so the same node is not asked for its picture again in
    // this walk.
    done.emplace(n.get(), out);
    return out;
}

} // namespace

// All or nothing: one unreadable picture gives no image, and only then is `failedPath` written, if
// the caller passed one. The given image stays as it was.
std::optional<Image> withSuppliedPictures(const Image& image, std::string* failedPath)
{
    std::unordered_map<const Node*, std::shared_ptr<const Node>> done;
    bool failed = false;
    std::string path;
    std::shared_ptr<const Node> root = supplied(image.shared(), done, failed, path);
    if (failed) {
        if (failedPath) *failedPath = path;
        return std::nullopt;
    }
    return Image(std::move(root));
}

} // namespace detail

} // namespace ravelmoss::image
