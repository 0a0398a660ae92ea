#pragma once

// The headroom of the frame being drawn: 1.0 when nothing is bound (SDR),
// 2.0 for HDR and tone-mapped frames. A scoped thread-local value that
// renderers read while they build a frame's recipe.

namespace ravelmoss::image {

double renderHeadroom();

class RenderHeadroomScope {
public:
    explicit RenderHeadroomScope(double headroom);
    ~RenderHeadroomScope();
    RenderHeadroomScope(const RenderHeadroomScope&) = delete;
    RenderHeadroomScope& operator=(const RenderHeadroomScope&) = delete;

private:
    double previous_;
};

} // namespace ravelmoss::image
