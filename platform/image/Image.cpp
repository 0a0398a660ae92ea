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

const Kernel alphaOneKernel(KernelKind::color, "rm_alphaOne", R"(
vec4 rm_alphaOne(Sample c) { return vec4(c.rgb, 1.0); }
)", withoutPrelude());

const Kernel maskToAlphaKernel(KernelKind::color, "rm_maskToAlpha", R"(
vec4 rm_maskToAlpha(Sample c) { float a = c.r; return vec4(a, a, a, a); }
)", withoutPrelude());

const Kernel premultiplyKernel(KernelKind::color, "rm_premultiply", R"(
vec4 rm_premultiply(Sample c) { return vec4(c.rgb * c.a, c.a); }
)", withoutPrelude());

const Kernel unpremultiplyKernel(KernelKind::color, "rm_unpremultiply", R"(
vec4 rm_unpremultiply(Sample c) { return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0); }
)", withoutPrelude());

Image applyOr(const Kernel& k, const Extent& extent, std::vector<KernelArgument> args, const Image& fallback)
{
    if (auto out = k.apply(extent, args)) return *out;
    return fallback;
}

} // namespace

Image::Image() : node_(emptyNode()) {}

Image::Image(std::shared_ptr<const Node> node) : node_(node ? std::move(node) : emptyNode()) {}

const Extent& Image::extent() const { return node_->extent; }

Image Image::constant(Color c)
{
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::constant;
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
    if (!supplier || supplier->width() < 1 || supplier->height() < 1) return Image();
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::source;
    n->extent = Rect{0, 0, double(supplier->width()), double(supplier->height())};
    n->supplier = std::move(supplier);
    return Image(std::shared_ptr<const Node>(std::move(n)));
}

bool Image::isReadWhenDrawn() const { return node_->kind == Node::Kind::source && node_->supplier; }

bool Image::readSuppliedPicturesNow() const { return detail::withSuppliedPictures(*this).has_value(); }

Image Image::readForSize(int width, int height) const
{
    if (node_->kind != Node::Kind::source || !node_->supplier) return *this;
    const PictureSupplier& s = *node_->supplier;
    const Image read = fromPixelBuffer(
        s.picture(std::clamp(width, 1, s.width()), std::clamp(height, 1, s.height())));
    if (read.isEmpty()) return read;
    const Rect r = read.extent().rect();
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
        if (!n || !seen.insert(n).second) continue;
        const PixelBuffer& b = n->buffer;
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
    if (e == extent()) return *this;
    return unary(*this, Node::Kind::crop, e, [&](Node& n) { n.rect = rect; });
}

Image Image::transformed(const AffineTransform& t, Sampling sampling) const
{
    if (!t.isFinite() || !t.inverted()) return Image();
    if (isEmpty()) return Image();
    if (t.isIdentity()) return *this;
    if (node_->kind == Node::Kind::constant) return *this; // a constant colour looks the same everywhere
    // Two transforms in a row fold into one.
    if (node_->kind == Node::Kind::transform && node_->sampling == sampling) {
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
    return {};
}

Image Image::oriented(Orientation o) const
{
    const Extent& e = extent();
    if (e.isEmpty() || e.isInfinite() || o == Orientation::up) return *this;
    Rect r = e.rect();
    AffineTransform t = AffineTransform::translation(-r.x, -r.y).then(orientationTransform(o, r.width, r.height))
                   .then(AffineTransform::translation(r.x, r.y));
    return transformed(t);
}

Image Image::clampedToExtent() const
{
    if (isEmpty() || extent().isInfinite()) return *this;
    return unary(*this, Node::Kind::clamp, Extent::infinite(), [](Node&) {});
}

bool detail::isSourceOver(const Node& node)
{
    return node.kind == Node::Kind::kernel && node.kernel == &sourceOverKernel && node.inputs.size() == 2;
}

Image Image::compositedOver(const Image& background) const
{
    if (isEmpty()) return background;
    if (background.isEmpty()) return *this;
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

namespace detail {

namespace {

std::shared_ptr<const Node> supplied(const std::shared_ptr<const Node>& n,
                                     std::unordered_map<const Node*, std::shared_ptr<const Node>>& done,
                                     bool& failed, std::string& failedPath)
{
    if (const auto found = done.find(n.get()); found != done.end()) return found->second;
    std::shared_ptr<const Node> out = n;
    if (n->kind == Node::Kind::source && n->supplier) {
        const PictureSupplier& s = *n->supplier;
        PixelBuffer whole = s.picture(s.width(), s.height());
        if (!whole || whole.width() != s.width() || whole.height() != s.height()) {
            if (!failed) failedPath = s.path();
            failed = true;
        } else {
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
        if (changed) {
            auto copy = std::make_shared<Node>(*n);
            copy->inputs = std::move(inputs);
            out = std::move(copy);
        }
    }
    done.emplace(n.get(), out);
    return out;
}

} // namespace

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
