#include "platform/image/internal/Planner.h"

#include "platform/image/internal/SourceDecode.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::image::detail {

namespace planner {
namespace {

Rect clampInto(const Rect& r, const Rect& e)
{
    // The pixels of e that a read of r clamped to e touches.
    double x0 = std::clamp(r.minX(), e.minX(), e.maxX() - 1), x1 = std::clamp(r.maxX(), e.minX() + 1, e.maxX());
    double y0 = std::clamp(r.minY(), e.minY(), e.maxY() - 1), y1 = std::clamp(r.maxY(), e.minY() + 1, e.maxY());
    if (e.width < 1) { x0 = e.minX(); x1 = e.maxX(); }
    if (e.height < 1) { y0 = e.minY(); y1 = e.maxY(); }
    return {x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0)};
}

// Reads that land on texel centres need no filtering, and the software
// renderer samples one texel several times faster than it blends four. A
// kernel that reads only at pixel centres through a view that moves them
// by whole pixels (flips and quarter turns included), clamped, if at all,
// to whole pixels, reads texel centres: its view samples the nearest texel,
// which there is exactly what a bilinear read gives.
void sampleNearestAtCentres(View& v)
{
    if (v.producer < 0 || v.sampling == Sampling::nearest) return;
    const AffineTransform& m = v.toProducer;
    auto unit = [](double x) { return x == 1 || x == -1; };
    auto whole = [](double x) { return x == std::floor(x); };
    const bool axes = (unit(m.a) && m.b == 0 && m.c == 0 && unit(m.d)) || (m.a == 0 && unit(m.b) && unit(m.c) && m.d == 0);
    if (!axes || !whole(m.tx) || !whole(m.ty)) return;
    if (v.clamp) {
        const Rect& c = v.clampRect;
        if (!whole(c.x) || !whole(c.y) || !whole(c.width) || !whole(c.height)) return;
    }
    v.sampling = Sampling::nearest;
}

} // namespace
} // namespace planner

Plan Planner::plan(const Image& image, const Rect& bounds, bool mayFuse)
{
    Plan plan;
    plan.bounds = bounds;
    order(image.shared(), plan);
    plan.output = fold(image.node(), bounds, false);
    // The output is drawn at pixel centres from the bounds' corner.
    if (bounds.x == std::floor(bounds.x) && bounds.y == std::floor(bounds.y)) planner::sampleNearestAtCentres(plan.output);
    for (const Node* n : topological_) process(n);
    // Passes run inputs first: the reverse of the consumers-first order.
    for (auto it = topological_.rbegin(); it != topological_.rend(); ++it) {
        // A source's decoded copy is drawn before anything reads it.
        for (const auto* table : {&decoded_, &index_}) {
            auto found = table->find(*it);
            if (found == table->end()) continue;
            Producer& p = producers_[std::size_t(found->second)];
            if ((p.kind == Producer::Kind::kernel || p.kind == Producer::Kind::copy) && !p.area.isEmpty()) {
                p.drawn = true;
                plan.passes.push_back(found->second);
            }
        }
    }
    // When the output is one kernel read exactly where it is drawn, and
    // nothing else reads it, the kernel draws the output itself. A clamp
    // that holds all of the output (an effect's result with its edges
    // repeated, say) changes none of those reads.
    const View& out = plan.output;
    if (mayFuse && out.producer >= 0 && !plan.passes.empty() && plan.passes.back() == out.producer) {
        Producer& p = producers_[std::size_t(out.producer)];
        bool onlyReader = true;
        for (int i : plan.passes)
            for (const View& v : producers_[std::size_t(i)].views) onlyReader &= v.producer != out.producer;
        if (p.kind == Producer::Kind::kernel && onlyReader && out.toProducer.isIdentity()
            && (!out.clamp || out.clampRect.contains(plan.bounds)) && out.crop.contains(plan.bounds)
            && p.area == plan.bounds) {
            plan.fused = out.producer;
            plan.passes.pop_back();
            p.drawn = false;
        }
    }
    for (std::size_t i = 0; i < plan.passes.size(); ++i)
        for (const View& v : producers_[std::size_t(plan.passes[i])].views)
            if (v.producer >= 0) producers_[std::size_t(v.producer)].lastUse = int(i);
    if (plan.fused >= 0)
        for (const View& v : producers_[std::size_t(plan.fused)].views)
            if (v.producer >= 0) producers_[std::size_t(v.producer)].lastUse = int(plan.passes.size());
    if (plan.output.producer >= 0)
        producers_[std::size_t(plan.output.producer)].lastUse = int(plan.passes.size());
    plan.producers = std::move(producers_);
    return plan;
}

// Consumers before their inputs, each node once.
void Planner::order(const std::shared_ptr<const Node>& root, Plan& plan)
{
    std::vector<const Node*> post;
    std::unordered_set<const Node*> seen;
    std::vector<std::pair<const Node*, std::size_t>> stack{{root.get(), 0}};
    seen.insert(root.get());
    plan.keep.push_back(root);
    while (!stack.empty()) {
        auto& [n, next] = stack.back();
        if (next < n->inputs.size()) {
            const auto& in = n->inputs[next++];
            if (seen.insert(in.get()).second) {
                plan.keep.push_back(in);
                stack.emplace_back(in.get(), 0);
            }
            continue;
        }
        post.push_back(n);
        stack.pop_back();
    }
    topological_.assign(post.rbegin(), post.rend());
}

int Planner::producerFor(const Node* n, Producer::Kind kind)
{
    auto found = index_.find(n);
    if (found != index_.end()) return found->second;
    Producer p;
    p.kind = kind;
    p.node = n;
    producers_.push_back(std::move(p));
    index_[n] = int(producers_.size()) - 1;
    return int(producers_.size()) - 1;
}

void Planner::request(int producer, const Rect& r)
{
    Producer& p = producers_[std::size_t(producer)];
    Rect within = p.node->extent.clipped(r);
    p.need = p.need.unionWith(within);
}

// Folds the chain of crops, transforms and clamps below `top` into one
// view, requesting `want` (top's space) of whatever produces the pixels.
// With `throughTop`, a materialised top is folded rather than read. With
// `decodeOnce` (a reader that reads each pixel many times), a source
// whose decoding costs is read through a decoded copy of its own.
View Planner::fold(const Node* top, Rect want, bool throughTop, bool decodeOnce)
{
    for (;;) {
        View v;
        v.extent = top->extent;
        if (foldOnce(top, want, throughTop, decodeOnce, v)) return v;
    }
}

// The pass that decodes source `n` once for its many-read readers. It
// is keyed apart from the source itself, which the pass reads.
int Planner::decodedCopyOf(const Node* n)
{
    auto found = decoded_.find(n);
    if (found != decoded_.end()) return found->second;
    Producer p;
    p.kind = Producer::Kind::copy;
    p.node = n;
    producers_.push_back(std::move(p));
    decoded_[n] = int(producers_.size()) - 1;
    return int(producers_.size()) - 1;
}

// False when the fold had to materialise a node and must start again.
bool Planner::foldOnce(const Node* top, Rect want, bool throughTop, bool decodeOnce, View& v)
{
    AffineTransform m;            // consumer -> current space
    Rect r = want;       // requested, current space
    bool clamped = false;
    AffineTransform atClamp;      // consumer -> clamp space
    Rect clampExtent;
    const Node* clampInput = nullptr;
    const Node* n = top;
    if (std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.width) || std::isnan(r.height))
        throw PlanError{{RenderError::Kind::invalid, "a region of interest is not a number"}};
    if (!r.isFinite()) {
        // "Everything": as much as any picture could need; what holds pixels is clipped
        // to its extent, and an infinite producer is refused as too large.
        const double far = 1e7;
        double x0 = std::max(r.minX(), -far), y0 = std::max(r.minY(), -far);
        double x1 = std::isfinite(r.width) && std::isfinite(r.x) ? std::min(r.maxX(), far) : far;
        double y1 = std::isfinite(r.height) && std::isfinite(r.y) ? std::min(r.maxY(), far) : far;
        r = {x0, y0, x1 - x0, y1 - y0};
    }
    for (;;) {
        if (materialised_.count(n) && !(throughTop && n == top)) {
            v.producer = producerFor(n, Producer::Kind::copy);
            request(v.producer, r);
            break;
        }
        if (n->kind == Node::Kind::constant) {
            v.constant = n->color;
            v.producer = -1;
            return true;
        }
        if (n->kind == Node::Kind::crop) {
            const Node* in = n->inputs[0].get();
            auto back = m.inverted();
            if (!clamped && back && m.keepsAxes()) {
                v.crop = v.crop.intersection(n->extent.transformed(*back));
                r = n->extent.clipped(r);
                if (r.isEmpty()) {
                    v.producer = -1;
                    v.constant = {0, 0, 0, 0};
                    return true;
                }
                n = in;
                continue;
            }
            // A kernel's picture cropped to whole pixels and clamped to
            // that crop: the clamp holds every read half a texel inside
            // the crop, so the crop hides nothing a read reaches and
            // needs no copy of its own (an effect's result held to the
            // frame and its edges repeated, say).
            // Crops below it that hold all of it hide nothing either.
            const Rect kept = n->extent.rect();
            auto whole = [](double v) { return v == std::floor(v); };
            const Node* under = in;
            while (under->kind == Node::Kind::crop && under->extent.contains(kept)) under = under->inputs[0].get();
            if (clamped && clampInput == n && under->kind == Node::Kind::kernel && kept.isFinite()
                && whole(kept.x) && whole(kept.y) && whole(kept.width) && whole(kept.height)) {
                n = under;
                continue;
            }
            materialised_.insert(n);
            return false;
        }
        if (n->kind == Node::Kind::transform) {
            AffineTransform inverse = *n->transform.inverted();
            m = m.then(inverse);
            r = inverse.apply(r);
            if (n->sampling == Sampling::linear) r = r.insetBy(-1, -1);
            else v.sampling = Sampling::nearest;
            n = n->inputs[0].get();
            continue;
        }
        if (n->kind == Node::Kind::clamp) {
            const Node* in = n->inputs[0].get();
            clamped = true;
            atClamp = m;
            clampExtent = in->extent.rect();
            clampInput = in;
            r = planner::clampInto(r, clampExtent);
            n = in;
            continue;
        }
        // Something that holds pixels.
        Producer::Kind kind = n->kind == Node::Kind::kernel ? Producer::Kind::kernel
            : n->kind == Node::Kind::source                 ? Producer::Kind::source
                                                            : Producer::Kind::texture;
        if (decodeOnce && kind == Producer::Kind::source && decodingCosts(*n)) v.producer = decodedCopyOf(n);
        else v.producer = producerFor(n, kind);
        if (n->kind == Node::Kind::source && n->sampling == Sampling::nearest) v.sampling = Sampling::nearest;
        request(v.producer, r);
        break;
    }
    v.toProducer = m;
    if (clamped) {
        // The clamp happens in the producer's pixels, so the transforms
        // below it must keep the axes; otherwise its input gets a pass.
        AffineTransform below = atClamp.inverted()->then(m);
        if (!below.keepsAxes() && !materialised_.count(clampInput)) {
            materialised_.insert(clampInput);
            return false;
        }
        v.clamp = true;
        v.clampRect = below.apply(clampExtent);
    }
    return true;
}

void Planner::process(const Node* n)
{
    // Every reader of a source comes before it, so its decoded copy
    // knows all it must hold by now.
    auto copy = decoded_.find(n);
    if (copy != decoded_.end()) processDecodedCopy(copy->second);
    auto found = index_.find(n);
    if (found == index_.end()) return;
    int index = found->second;
    Producer::Kind kind = producers_[std::size_t(index)].kind;
    if (kind != Producer::Kind::kernel && kind != Producer::Kind::copy) return;
    Rect need = producers_[std::size_t(index)].need;
    if (need.isEmpty()) return;
    Rect area = n->extent.clipped(need.integral()).integral();
    if (area.isEmpty()) return;
    totalPixels_ += area.width * area.height;
    if (area.width * area.height > maxPixels_ || totalPixels_ > 4 * maxPixels_)
        throw PlanError{{RenderError::Kind::tooLarge, "the picture is too large to render"}};
    if (memo_ && kind == Producer::Kind::kernel) {
        auto found = memo_->find(n);
        if (found != memo_->end() && found->second.area.contains(area)) {
            producers_[std::size_t(index)].memo = &found->second;
            return; // no pass: readers read what the frame drew before
        }
    }
    producers_[std::size_t(index)].area = area;
    std::vector<View> views;
    if (kind == Producer::Kind::copy) {
        views.push_back(fold(n, area, true));
        planner::sampleNearestAtCentres(views.back());
    } else {
        for (std::size_t i = 0; i < n->inputs.size(); ++i) {
            Rect roi = area;
            if (n->kernel->kind() == KernelKind::general && n->roi) roi = n->roi(int(i), area);
            if (roi.isEmpty() && std::isfinite(roi.x)) {
                View none;
                none.extent = n->inputs[i]->extent;
                views.push_back(none);
                continue;
            }
            views.push_back(fold(n->inputs[i].get(), roi, false, n->kernel->options().readsManyTimes));
            if (n->kernel->kind() == KernelKind::color || n->kernel->options().readsTexelCentres)
                planner::sampleNearestAtCentres(views.back());
        }
    }
    producers_[std::size_t(index)].views = std::move(views);
}

void Planner::processDecodedCopy(int index)
{
    Producer& p = producers_[std::size_t(index)];
    if (p.need.isEmpty()) return;
    Rect area = p.node->extent.clipped(p.need.integral()).integral();
    if (area.isEmpty()) return;
    totalPixels_ += area.width * area.height;
    if (area.width * area.height > maxPixels_ || totalPixels_ > 4 * maxPixels_)
        throw PlanError{{RenderError::Kind::tooLarge, "the picture is too large to render"}};
    p.area = area;
    View source = fold(p.node, area, true);
    planner::sampleNearestAtCentres(source);
    producers_[std::size_t(index)].views = {source};
}

} // namespace ravelmoss::image::detail
