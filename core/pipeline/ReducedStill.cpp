#include "core/pipeline/ReducedStill.h"

#include "base/Interruption.h"
#include "core/render/KeyedCache.h"
#include "platform/gpu/Device.h"
#include "platform/image/ImageContext.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/PooledMemory.h"
#include "platform/image/ProcessorReduction.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <memory>
#include <mutex>
#include <vector>

namespace ravelmoss::ReducedStill {

namespace {

using image::Image;

struct Key {
    // Holding the still's recipe keeps its address from being reused by
    // another picture while the copy is kept.
    std::shared_ptr<const image::detail::Node> still;
    long width = 0;
    long height = 0;
    bool edgesRepeat = false;
    // A preview's copy of a photo is made from a reduced read, an export's
    // from the whole picture: they may differ by a code and are not shared.
    image::SuppliedRead read = image::SuppliedRead::whole;
    bool operator==(const Key&) const = default;
};

using Copies = KeyedCache<Key, Image>;

std::size_t workingBytes(const Image& copy) { return std::size_t(copy.extent().width() * copy.extent().height() * 8); }

// The copies are textures of the device they were drawn on: when it is
// released, a still that something still holds (a photo open in another
// window, a library preview) must be drawn again on the next device.
void forgetWithTheDevice(Copies& cache)
{
    gpu::Device::onRelease([&cache] {
        std::vector<std::shared_ptr<Image>> released; // let go outside the cache's lock
        cache.withEntries([&](auto& entries) {
            for (auto& entry : entries) released.push_back(std::move(entry.second));
            entries.clear();
        });
    });
}

Copies& copies(image::SuppliedRead read)
{
    // A few stills at a time (a clip and an overlay or two), and no more
    // than about 256 MB of working-format pixels.
    static Copies whole(8, std::size_t(256) << 20, workingBytes);
    // A preview's copies are the size shown, a few megabytes each: enough
    // of them for a slideshow played again to find every photo drawn.
    static Copies shown(24, std::size_t(48) << 20, workingBytes);
    static const bool forgetting = (forgetWithTheDevice(whole), forgetWithTheDevice(shown), true);
    (void)forgetting;
    return read == image::SuppliedRead::whole ? whole : shown;
}

// Pixels of the still that one band of a reduction reads, about.
constexpr double kBandSourcePixels = double(1 << 21);

// The copies being drawn now, each by one caller; guarded by `lock`.
struct Drawing {
    std::mutex lock;
    std::condition_variable done;
    std::vector<Key> keys;
};

Drawing& drawing()
{
    static Drawing made;
    return made;
}

// Marks a copy as being drawn for as long as it lives.
class DrawingOne {
public:
    explicit DrawingOne(Key key) : key_(std::move(key)) {}
    ~DrawingOne()
    {
        Drawing& d = drawing();
        {
            const std::lock_guard guard(d.lock);
            std::erase(d.keys, key_);
        }
        d.done.notify_all();
    }
    DrawingOne(const DrawingOne&) = delete;
    DrawingOne& operator=(const DrawingOne&) = delete;

private:
    Key key_;
};

// The still drawn at width × height; the still when that fails.
Image drawnAt(const Image& still, long width, long height, bool edgesRepeat, image::SuppliedRead read)
{
    const auto& e = still.extent();
    const Key key{still.shared(), width, height, edgesRepeat, read};
    Copies& cache = copies(read);
    const auto kept = [&] {
        return cache.withEntries([&](const auto& entries) -> std::shared_ptr<Image> {
            for (const auto& entry : entries)
                if (entry.first == key) return entry.second;
            return nullptr;
        });
    };
    if (std::shared_ptr<Image> found = kept()) return *found;
    // Frames drawn side by side (an export draws a few at once, the preview
    // reads the next photo ahead while it draws this one) may miss a
    // still's copy together: each would draw it, holding its own upload and
    // work, and all copies but one would go to waste. One draws it; the
    // others wait for it and then find it. A copy of another still is drawn
    // beside it: a frame the user skimmed to does not wait for a photo read
    // ahead.
    std::optional<DrawingOne> mine;
    {
        Drawing& d = drawing();
        std::unique_lock guard(d.lock);
        d.done.wait(guard, [&] { return std::find(d.keys.begin(), d.keys.end(), key) == d.keys.end(); });
        if (std::shared_ptr<Image> found = kept()) return *found;
        d.keys.push_back(key);
        mine.emplace(key);
    }

    // A photo in memory is reduced on the processor, on every core, and only
    // the copy goes up to the device: drawn by the software renderer, the
    // upload, decode and filtering of a twelve-megapixel photo took seconds.
    if (const image::PixelBuffer reducedHere =
            image::reducedOnProcessor(still, int(width), int(height), edgesRepeat, read)) {
        const Image uploaded = image::uploadedToDevice(reducedHere);
        if (!uploaded.isEmpty()) {
            auto copy = std::make_shared<Image>(uploaded);
            return *cache.value(key, [&] { return copy; });
        }
    }
    // A frame no longer wanted draws no photo: falling back to the drawn
    // reduction would read it whole.
    if (interruptionAsked()) return Image();

    // Drawn outside the cache's lock: rendering waits for the device thread.
    const double sy = double(height) / e.height();
    const double sx = double(width) / e.width();
    Image source = still;
    if (e.minX() != 0 || e.minY() != 0)
        source = source.transformed(AffineTransform::translation(-e.minX(), -e.minY()));
    // The reduction reads each pixel many times; the image context decodes
    // the still once for it. A still that will cover the canvas repeats its
    // edges so the copy's outermost pixels keep their full weight; one that
    // leaves bars keeps its soft edges.
    if (edgesRepeat) source = source.clampedToExtent();
    const Image reduced = image::lanczosScaleTransform(source, sy, sx / sy);
    const Rect bounds{0, 0, double(width), double(height)};
    const image::ImageContext context;
    // That decoded still is a working-format copy of all of it read at once:
    // 200 MB for a twelve-megapixel photo where the device keeps floats. So
    // a large still is reduced a band of rows at a time, each decoding only
    // the rows it reads. Each band is drawn straight into its rows of one
    // copy in memory, which goes up whole: put together on the device, the
    // bands would pass through ever taller intermediates, all kept by the
    // texture pool until the end (that photo's reduction held 290 MB of
    // textures at its height, just as an export also holds the clip before
    // it; now about 110 MB and the copy in memory).
    const long bands = std::max(1L, long(std::ceil(e.width() * e.height() / double(kBandSourcePixels))));
    Image whole = Image::empty();
    if (bands > 1) {
        const image::PixelBuffer rows = image::PixelBuffer::allocate(int(width), int(height), image::PixelFormat::rgbaFloat);
        if (!rows) return still;
        const auto owner = std::make_shared<image::PixelBuffer>(rows);
        const long step = (height + bands - 1) / bands;
        for (long y = 0; y < height; y += step) {
            const long count = std::min(step, height - y);
            // The image's rows count up from the bottom, the buffer's down from the top.
            image::PixelBuffer band = image::PixelBuffer::wrap(
                int(width), int(count), image::PixelFormat::rgbaFloat,
                {image::Plane{rows.row(0, int(height - y - count)), rows.stride(0)}, image::Plane{}, image::Plane{}},
                owner);
            if (!context.render(reduced, Rect{0, double(y), double(width), double(count)}, band,
                                image::OutputColorSpace::workingValues)
                     .ok())
                return still;
        }
        // The bands' upload and intermediates are of no use to the copy's own
        // draw, which needs as much again.
        image::PooledMemory::releaseIdle();
        whole = Image::fromPixelBuffer(rows, image::ColorHandling::unmanaged);
    } else {
        whole = reduced;
    }
    auto drawn = context.renderToTexture(whole, bounds, image::OutputColorSpace::workingValues);
    if (!drawn.ok()) return still;
    auto copy = std::make_shared<Image>(Image::fromTexture(drawn.value().texture, drawn.value().ticket));
    const Image made = *cache.value(key, [&] { return copy; });
    // The still's upload and the reduction's intermediates have sizes no
    // frame asks for again, yet the texture pool would keep them (a
    // twelve-megapixel photo leaves some 200 MB): once the copy is drawn
    // they go back to the system.
    if (bands > 1) {
        whole = Image::empty();
        try {
            drawn.value().ticket.wait();
        } catch (...) {
            return made; // the device stopped: nothing more will be drawn
        }
        image::PooledMemory::releaseIdle();
    }
    return made;
}

bool usable(const Image& still)
{
    const auto& e = still.extent();
    return !still.isEmpty() && !e.isInfinite() && e.width() >= 1 && e.height() >= 1 && still.shared();
}

// The still reduced to `scale` of its size, drawn at whole pixels and then
// stretched by the fraction of a pixel that rounding took, so that its
// extent is exactly the still's times `scale` and whatever is placed from it
// lands where the still itself would.
std::optional<Image> reduced(const Image& still, double scale, bool edgesRepeat, image::SuppliedRead read)
{
    const auto& e = still.extent();
    const double w = e.width() * scale, h = e.height() * scale;
    const long pw = std::max(1L, std::lround(w)), ph = std::max(1L, std::lround(h));
    const Image copy = drawnAt(still, pw, ph, edgesRepeat, read);
    if (copy.shared() == still.shared()) return std::nullopt;
    if (pw == w && ph == h) return copy;
    Image fitted = edgesRepeat ? copy.clampedToExtent() : copy;
    fitted = fitted.transformed(AffineTransform::scale(w / double(pw), h / double(ph)));
    return fitted.cropped({0, 0, w, h});
}

} // namespace

Image exact(const Image& still, double scale, bool edgesRepeat, image::SuppliedRead read)
{
    // Within a thousandth of its size a still is placed unresampled.
    if (!(scale < 0.999) || !(scale > 0) || !usable(still)) return still;
    return reduced(still, scale, edgesRepeat, read).value_or(still);
}

std::pair<Image, double> atLeast(const Image& still, double scale, image::SuppliedRead read)
{
    if (!(scale > 0) || !usable(still)) return {still, 1.0};
    double level = 1;
    while (level / 2 >= scale && level > 1.0 / 64) level /= 2;
    if (level == 1) return {still, 1.0};
    if (auto copy = reduced(still, level, true, read)) return {*copy, level};
    return {still, 1.0};
}

void forgetUnused()
{
    std::vector<std::shared_ptr<Image>> released; // let go outside the caches' locks
    for (const auto read : {image::SuppliedRead::whole, image::SuppliedRead::atTwiceTheSize})
        copies(read).withEntries([&](auto& entries) {
            std::erase_if(entries, [&](const auto& entry) {
                if (entry.first.still.use_count() > 1) return false;
                released.push_back(entry.second);
                return true;
            });
        });
}

void forgetPreviews()
{
    std::vector<std::shared_ptr<Image>> released; // let go outside the cache's lock
    copies(image::SuppliedRead::atTwiceTheSize).withEntries([&](auto& entries) {
        for (auto& entry : entries) released.push_back(std::move(entry.second));
        entries.clear();
    });
}

} // namespace ravelmoss::ReducedStill
