#include "core/transitions/scripted/PropCache.h"

#include "core/render/SharedImageContext.h"
#include "platform/image/ImageContext.h"

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

namespace ravelmoss::TransitionRenderer {

namespace propCacheLocal {
namespace {

// The shortest text that reads back as the number, with a fractional part
// where it has none of its own (1920 → "1920.0").
std::string propNumber(double v)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, v);
    std::string out(text, written.ptr);
    if (std::isfinite(v) && out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

// Rendered once into a bitmap of the rectangle's whole pixels, so that later
// frames read plain pixels and no filter graph; the drawing itself when the
// render fails.
image::Image baked(const image::Image& drawing, const Rect& rect)
{
    if (rect.isEmpty() || !rect.isFinite() || drawing.isEmpty())
        return drawing;
    const Rect whole = rect.integral();
    auto buffer = sharedImageContext().render(drawing, whole, image::PixelFormat::rgbaHalf,
                                              image::OutputColorSpace::workingValues);
    if (!buffer.ok())
        return drawing;
    return image::Image::fromPixelBuffer(*buffer, image::ColorHandling::unmanaged)
        .transformed(AffineTransform::translation(whole.minX(), whole.minY()))
        .cropped(rect);
}

struct PropCache {
    std::mutex lock;
    std::map<std::string, image::Image> props;
};

PropCache& propCache()
{
    static PropCache cache;
    return cache;
}

} // namespace
} // namespace propCacheLocal

std::string propKey(std::string_view name, const Rect& rect)
{
    using namespace propCacheLocal;
    return std::string(name) + " " + propNumber(rect.width) + "x" + propNumber(rect.height) + "@" +
           propNumber(rect.minX()) + "," + propNumber(rect.minY());
}

image::Image cachedPropImage(std::string_view name, const Rect& rect, const std::function<image::Image()>& draw)
{
    using namespace propCacheLocal;
    const std::string key = propKey(name, rect);
    PropCache& cache = propCache();
    {
        std::lock_guard hold(cache.lock);
        if (auto found = cache.props.find(key); found != cache.props.end())
            return found->second;
    }
    const image::Image prop = baked(draw(), rect);
    std::lock_guard hold(cache.lock);
    if (cache.props.size() >= propCacheLimit)
        cache.props.clear();
    cache.props[key] = prop;
    return prop;
}

} // namespace ravelmoss::TransitionRenderer
