#include "core/titles/ZoomHole.h"

#include "core/titles/TextRenderer.h"
#include "platform/foundation/BoundedCache.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ravelmoss::ZoomHole {

namespace {

// Holes are a few bytes each; the bound only keeps a long session's looks
// from piling up.
foundation::BoundedCache<std::string, Hole>& cache()
{
    static foundation::BoundedCache<std::string, Hole> shared(1024);
    return shared;
}

} // namespace

std::optional<Hole> find(const TextOverlay& title, const Rect& bounds, double w, double h)
{
    std::string key = TextRenderer::cacheKey(title, w, h);
    if (auto hit = cache().value(key))
        return hit;
    auto made = TextRenderer::rendered(title, std::nullopt, w, h);
    if (!made || !made->bitmap || made->bitmap->isEmpty())
        return std::nullopt;
    const draw::Bitmap& bitmap = *made->bitmap;
    const int W = bitmap.width, H = bitmap.height;
    const size_t count = static_cast<size_t>(W) * static_cast<size_t>(H);
    // City-block distance to the nearest pixel outside the letters (alpha
    // below one half); beyond the bitmap's edge counts as outside.
    std::vector<float> distance(count, 0.0f);
    for (size_t i = 0; i < count; ++i)
        distance[i] = bitmap.pixels[i * 4 + 3] >= 128 ? 1.0f : 0.0f;
    auto at = [&](int x, int y) -> float& { return distance[static_cast<size_t>(y) * W + x]; };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (at(x, y) == 0)
                continue;
            float left = x > 0 ? at(x - 1, y) : 0, up = y > 0 ? at(x, y - 1) : 0;
            at(x, y) = std::min(left, up) + 1;
        }
    for (int y = H - 1; y >= 0; --y)
        for (int x = W - 1; x >= 0; --x) {
            if (at(x, y) == 0)
                continue;
            float right = x + 1 < W ? at(x + 1, y) : 0, down = y + 1 < H ? at(x, y + 1) : 0;
            at(x, y) = std::min(at(x, y), std::min(right, down) + 1);
        }
    double best = 0;
    int bestX = -1, bestY = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double d = at(x, y);
            if (d <= 0)
                continue;
            double score = d * (1 - std::hypot(double(x) / W - 0.5, double(y) / H - 0.5));
            if (score > best) {
                best = score;
                bestX = x;
                bestY = y;
            }
        }
    if (bestX < 0)
        return std::nullopt;
    // A title beyond the bitmap cap is drawn at a reduced resolution: its
    // pixels are larger than the canvas's.
    double k = made->frame.width / W;
    Hole hole{{bounds.minX() + bestX * k, bounds.maxY() - bestY * k}, at(bestX, bestY) * k};
    cache().insert(key, hole);
    return hole;
}

} // namespace ravelmoss::ZoomHole
