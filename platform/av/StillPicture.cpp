#include "platform/av/StillPicture.h"

#include "platform/foundation/BoundedCache.h"
#include "platform/foundation/MediaBudget.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace ravelmoss::av {
namespace {

// A still's pictures are kept under its reader's serial number and the
// halvings of the read: 0 for the whole picture, which an export draws
// from, more for one reduced in light, which a preview does.
struct Key {
    std::uint64_t still = 0;
    int halvings = 0;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::hash<std::uint64_t>()(k.still * 4 + std::uint64_t(k.halvings)); }
};

using Cache = foundation::BoundedCache<Key, image::PixelBuffer, KeyHash>;

Cache& pictures()
{
    static Cache cache(foundation::MediaBudget::shared().stillPictureBytes());
    return cache;
}

std::size_t bytesOf(const image::PixelBuffer& b) { return std::size_t(b.stride(0)) * std::size_t(b.height()); }

int sideAfter(int side, int halvings) { return (side + (1 << halvings) - 1) >> halvings; }

class Still final : public image::PictureSupplier {
public:
    Still(std::string path, const StillImageHeader& header) : path_(std::move(path)), header_(header) {}

    ~Still() override
    {
        for (int h = 0; h <= kStillImageHalvingsAtMost; ++h)
            pictures().erase(Key{serial_, h});
    }

    int width() const override { return header_.width; }
    int height() const override { return header_.height; }
    std::string path() const override { return path_; }

    image::PixelBuffer picture(int atLeastWidth, int atLeastHeight) const override
    {
        // The most halvings that keep the read at least as large as asked.
        int halvings = 0;
        while (halvings < kStillImageHalvingsAtMost && sideAfter(header_.width, halvings + 1) >= atLeastWidth
               && sideAfter(header_.height, halvings + 1) >= atLeastHeight)
            ++halvings;
        // A read kept from before that is large enough serves, the least
        // reduced one first found.
        auto kept = [&]() -> image::PixelBuffer {
            for (int h = halvings; h >= 0; --h)
                if (auto found = pictures().value(Key{serial_, h})) return *found;
            return {};
        };
        if (image::PixelBuffer found = kept()) return found;
        // Frames drawn side by side (an export draws a few at once) ask
        // for a photo together: one reads it, the others find it.
        const std::lock_guard guard(reading_);
        if (image::PixelBuffer found = kept()) return found;
        auto read = readStillImageInLight(path_, halvings);
        if (!read) return {};
        image::PixelBuffer got = std::move(read).value();
        if (got.width() != sideAfter(header_.width, halvings) || got.height() != sideAfter(header_.height, halvings))
            return {}; // another picture is in the file now
        pictures().insert(Key{serial_, halvings}, got, bytesOf(got));
        return got;
    }

private:
    static std::uint64_t nextSerial()
    {
        static std::atomic<std::uint64_t> serial{0};
        return ++serial;
    }

    const std::string path_;
    const StillImageHeader header_;
    const std::uint64_t serial_ = nextSerial();
    mutable std::mutex reading_;
};

} // namespace

std::shared_ptr<const image::PictureSupplier> stillPicture(const std::string& path, const StillImageHeader& header)
{
    return std::make_shared<const Still>(path, header);
}

std::size_t stillPictureCacheBytes() { return pictures().totalCost(); }
std::size_t stillPictureCacheCapacity() { return pictures().capacity(); }

} // namespace ravelmoss::av
