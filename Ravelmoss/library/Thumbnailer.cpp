/*
 * Supplies small pictures of videos and photos, at once from a cache or, for video frames, later
 * through a decoder. A frame request checks the medium's file, the cache, the requests under way
 * and recent failures before it borrows a decoder, and returns an empty image meanwhile. The
 * finished frame is copied on the decoder's queue, handed to the main queue and stored there, and
 * a notification tells views to ask again. Cache, counters and decoders live in one shared state
 * that takes no lock of its own, so requests belong on the main queue too.
 */
#include "Ravelmoss/library/Thumbnailer.h"

#include "Ravelmoss/library/SamplePictures.h"
#include "core/media/LoadedMedia.h"
#include "platform/av/ImageGenerator.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace ravelmoss {

const std::string Thumbnailer::didLoad = "Thumbnailer.didLoad";

// Held by a shared pointer so that delayed work can outlast the Thumbnailer or notice that it is
// gone. Decoder results and sweeps hold it weakly and do nothing once it has been destroyed.
struct Thumbnailer::State : std::enable_shared_from_this<Thumbnailer::State> {
    struct Generator {
        std::shared_ptr<av::ImageGenerator> generator;
        std::chrono::steady_clock::time_point lastUse;
        // Frames requested but not yet passed to storeLoaded. While this is above zero the decoder
        // is not evicted, swept or released, so each increase needs its matching storeLoaded call.
        int pending = 0;
        std::shared_ptr<const av::Asset> asset; // what it decodes
    };
    struct Failure {
        int attempts = 0;
        std::chrono::steady_clock::time_point retryAt;
    };

    explicit State(Options o) : options(std::move(o)), cache(options.costLimit) {}

    std::chrono::steady_clock::time_point now() const
    {
        return options.clock ? options.clock() : std::chrono::steady_clock::now();
    }

    Options options;
    foundation::BoundedCache<std::string, QImage> cache;
    // Keys of frames under way, so that a view that repaints often does not ask the decoder for
    // the same frame again.
    std::unordered_set<std::string> inFlight;
    std::unordered_map<UUID, Generator> generators;
    std::unordered_map<std::string, Failure> failures;
    // The file each medium's pictures were made from, and how many times
    // another file has stood in its place: pictures of the old one are
    // forgotten, and those on their way from it dropped.
    struct Source {
        std::string url;
        FileIdentity file;
        std::uint64_t version = 0;
    };
    std::unordered_map<UUID, Source> sources;
    bool notifyScheduled = false;
    bool sweepScheduled = false;
    // A request waited for a decoder: views are told to ask again when one frees.
    bool turnedAway = false;
    const void* object = nullptr;

    // The version of the medium's file `media` was read from; a new one
    // when another file was read for it since its pictures were made.
    std::uint64_t follow(const LoadedMedia& media)
    {
        // Leaves an existing entry alone, so the comparison below still sees the old file. A
        // medium met for the first time starts at version 0.
        auto [found, added] = sources.try_emplace(media.id, Source{media.url, media.file, 0});
        Source& source = found->second;
        if (added || (source.url == media.url && source.file == media.file))
            return source.version;
        source.url = media.url;
        source.file = media.file;
        // Frames already on their way carry the old number, which is how storeLoaded recognises
        // them. Their keys stay in flight until they arrive.
        ++source.version;
        // Both kinds of key begin with the id and a dash, so one prefix covers the frames at all
        // times and the still.
        const std::string prefix = media.id.string() + "-";
        const auto ofMedia = [&](const std::string& key) { return key.compare(0, prefix.size(), prefix) == 0; };
        cache.retainOnly([&](const std::string& key, const QImage&) { return !ofMedia(key); });
        std::erase_if(failures, [&](const auto& entry) { return ofMedia(entry.first); });
        // A decoder of the old file with frames on their way goes once they are in.
        if (auto generator = generators.find(media.id); generator != generators.end() && generator->second.pending == 0)
            generators.erase(generator);
        return source.version;
    }

    // Returns the medium's decoder, opening one if needed, or null when the caller has to wait. A
    // null also sets turnedAway, which makes the next storeLoaded announce that a decoder may be
    // free.
    std::shared_ptr<av::ImageGenerator> generatorFor(const LoadedMedia& media)
    {
        auto found = generators.find(media.id);
        if (found != generators.end() && found->second.generator && found->second.asset != media.asset) {
            // Still busy with frames of the file read before.
            if (found->second.pending > 0) {
                turnedAway = true;
                return nullptr;
            }
            generators.erase(found);
            found = generators.end();
        }
        if (found != generators.end()) {
            found->second.lastUse = now();
            return found->second.generator;
        }
        // Make room: close the least recently used generator that has no
        // frame on the way. When every one is busy the request waits: each
        // open decoder holds tens of megabytes of reference pictures, and an
        // import of a dozen movies would otherwise open them all at once.
        while (generators.size() >= std::max<std::size_t>(options.generatorLimit, 1)) {
            auto oldest = generators.end();
            for (auto it = generators.begin(); it != generators.end(); ++it)
                if (it->second.pending == 0 && (oldest == generators.end() || it->second.lastUse < oldest->second.lastUse))
                    oldest = it;
            if (oldest == generators.end()) {
                turnedAway = true;
                return nullptr;
            }
            generators.erase(oldest);
        }
        auto generator = std::make_shared<av::ImageGenerator>(media.asset);
        generator->appliesPreferredTrackTransform = true;
        generator->maximumSize = Size{320, 320};
        generator->requestedTimeToleranceBefore = Time(1, 8);
        generator->requestedTimeToleranceAfter = Time(1, 8);
        generators.emplace(media.id, Generator{generator, now(), 0, media.asset});
        scheduleSweep();
        return generator;
    }

    // Keeps at most one timer waiting. The timer holds the state weakly, so idle decoders do not
    // keep it alive.
    void scheduleSweep()
    {
        if (sweepScheduled)
            return;
        sweepScheduled = true;
        std::weak_ptr<State> weak = weak_from_this();
        foundation::runOnMainQueueAfter(options.idleRelease, [weak] {
            if (auto self = weak.lock())
                self->sweep();
        });
    }

    // Closes the generators idle for the whole release time.
    void sweep()
    {
        // Cleared first, or the call at the end could not set the next timer. Because checks come
        // only once per release time, a decoder may idle for up to nearly twice as long: with 10
        // s, one used at 1 s is kept at 10 s and closed at 20 s.
        sweepScheduled = false;
        const auto limit = now() - options.idleRelease;
        std::erase_if(generators, [&](const auto& entry) {
            return entry.second.pending == 0 && entry.second.lastUse <= limit;
        });
        if (!generators.empty())
            scheduleSweep();
    }

    // Ends a request, whether it succeeded or not. The bookkeeping comes first, because the key
    // and the decoder must be freed even when the picture is then dropped as outdated or missing.
    void storeLoaded(const std::string& key, const UUID& id, std::uint64_t version, QImage picture)
    {
        inFlight.erase(key);
        if (auto found = generators.find(id); found != generators.end()) {
            found->second.pending = std::max(found->second.pending - 1, 0);
            found->second.lastUse = now();
        }
        if (turnedAway) {
            turnedAway = false;
            scheduleNotify();
        }
        // Checked before the failure branch, so that a failed read of the old file does not delay
        // requests for the new one.
        if (auto source = sources.find(id); source != sources.end() && source->second.version != version) {
            scheduleNotify(); // views ask again, of the file that is there now
            return;
        }
        if (picture.isNull()) {
            Failure& failure = failures[key];
            ++failure.attempts;
            // Doubles the wait with each failure in a row, up to the longest delay: from a first
            // delay of 2 s the third failure waits 2 * 4 = 8 s. The shift stops at 20 to keep the
            // product in range. A failure posts no notification of its own, as a new request would
            // be refused until retryAt.
            auto delay = options.firstRetryDelay * (1LL << std::min(failure.attempts - 1, 20));
            delay = std::min<std::chrono::milliseconds>(delay, options.longestRetryDelay);
            failure.retryAt = now() + delay;
            return;
        }
        failures.erase(key);
        cache.insert(key, picture, std::size_t(picture.sizeInBytes()));
        scheduleNotify();
    }

    // Gathers the pictures that arrive within 50 ms into one notification, so a filling timeline
    // does not redraw for each frame.
    void scheduleNotify()
    {
        if (notifyScheduled)
            return;
        notifyScheduled = true;
        // The post holds the state, so a burst is always announced.
        std::shared_ptr<State> self = shared_from_this();
        foundation::runOnMainQueueAfter(std::chrono::milliseconds(50), [self] {
            // Reset before posting, so that anything an observer sets off during the post can
            // schedule a further notification.
            self->notifyScheduled = false;
            foundation::NotificationCenter::defaultCenter().post(didLoad, self->object);
        });
    }
};

Thumbnailer& Thumbnailer::shared()
{
    // Never deleted, so no destructor runs at exit. Decoders are closed earlier instead, by a
    // routine that Qt runs while the application object is being destroyed.
    static Thumbnailer* thumbnailer = [] {
        auto* made = new Thumbnailer(Options{}); // lives for the process
        // The idle decoders close when the application object goes.
        qAddPostRoutine([] { Thumbnailer::shared().releaseGenerators(); });
        return made;
    }();
    return *thumbnailer;
}

Thumbnailer::Thumbnailer(Options options) : state_(std::make_shared<State>(std::move(options)))
{
    state_->object = this;
}

Thumbnailer::~Thumbnailer() = default;

// Rounds down to quarter seconds, so nearby requests share a picture: 1.37 becomes 1.25. Negative,
// infinite and NaN times become 0, and the last comparison also turns -0.0 into plain 0, which
// keeps a minus sign out of the key.
double Thumbnailer::quantised(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    const double q = std::floor(seconds * 4) * 0.25;
    return q > 0 ? q : 0;
}

// Writes the shortest exact digits without regard to locale and adds ".0" to whole numbers: 2
// gives "2.0" and 1.25 stays as it is. A time that is already quantised gives the same key again.
std::string Thumbnailer::key(const UUID& id, double seconds)
{
    const double q = quantised(seconds);
    char digits[64];
    auto end = std::to_chars(digits, digits + sizeof digits, q).ptr;
    std::string text(digits, end);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return id.string() + "-" + text;
}

std::string Thumbnailer::stillKey(const UUID& id) { return id.string() + "-still"; }

// Stays 0.05 s short of the end, where there may be no frame to read: 3.0 in a clip of 3 s becomes
// 2.95. A clip shorter than 0.05 s gives 0.
double Thumbnailer::requestTime(double duration, double quantisedSeconds)
{
    return std::min(std::max(duration - 0.05, 0.0), quantisedSeconds);
}

// An empty result covers both "not yet" and "not available". Photos are answered directly, and
// other kinds than photo and video get nothing.
QImage Thumbnailer::thumbnail(const LoadedMedia& media, double seconds)
{
    if (media.kind == MediaKind::image)
        return stillThumbnail(media);
    if (media.kind != MediaKind::video)
        return {};
    State& s = *state_;
    // Has to come before the cache lookup, since it throws out pictures made from a file that has
    // been replaced.
    const std::uint64_t version = s.follow(media);
    const double q = quantised(seconds);
    const std::string k = key(media.id, q);
    if (auto picture = s.cache.value(k))
        return *picture;
    if (s.inFlight.contains(k) || !media.asset)
        return {};
    if (auto failure = s.failures.find(k); failure != s.failures.end() && s.now() < failure->second.retryAt)
        return {};
    std::shared_ptr<av::ImageGenerator> generator = s.generatorFor(media);
    if (!generator)
        return {};
    // Marked only once a decoder is certain, because nothing but storeLoaded removes these marks.
    // generatorFor has just made sure of the entry whose count is raised.
    s.inFlight.insert(k);
    ++s.generators[media.id].pending;
    std::weak_ptr<State> weak = state_;
    const UUID id = media.id;
    generator->generateImagesAsynchronously(
        {Time::fromSeconds(requestTime(media.duration, q), 600)},
        [weak, k, id, version](Time, Result<av::GeneratedImage, av::ImageGeneratorError> result) {
            // On the generator's queue: copy the pixels, then hand over.
            QImage picture;
            // On an error the picture stays null, and storeLoaded takes that as a failed attempt.
            if (result.ok()) {
                const image::PixelBuffer& buffer = result.value().image;
                picture = QImage(buffer.width(), buffer.height(), QImage::Format_ARGB32_Premultiplied);
                for (int y = 0; y < buffer.height(); ++y)
                    std::memcpy(picture.scanLine(y), buffer.row(0, y), std::size_t(buffer.width()) * 4);
            }
            foundation::runOnMainQueue([weak, k, id, version, picture] {
                if (auto state = weak.lock())
                    state->storeLoaded(k, id, version, picture);
            });
        });
    return {};
}

// Works within the call and needs neither a decoder nor a notification. It tries the cache, then a
// ready preview of at most 320 on each side, and only then draws the photo itself.
QImage Thumbnailer::stillThumbnail(const LoadedMedia& media)
{
    State& s = *state_;
    s.follow(media);
    const std::string k = stillKey(media.id);
    if (auto picture = s.cache.value(k))
        return *picture;
    if (const auto& preview = media.preview; preview && preview->width() <= 320 && preview->height() <= 320) {
        // Made when the photo was opened: no need to draw the whole photo.
        const QImage::Format format = preview->format() == image::PixelFormat::rgba8
            ? QImage::Format_RGBA8888_Premultiplied
            : QImage::Format_ARGB32_Premultiplied;
        QImage picture(preview->width(), preview->height(), format);
        for (int y = 0; y < preview->height(); ++y)
            std::memcpy(picture.scanLine(y), preview->row(0, y), std::size_t(preview->width()) * 4);
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        s.cache.insert(k, picture, std::size_t(picture.sizeInBytes()));
        return picture;
    }
    if (!media.image || media.image->isEmpty())
        return {};
    const Rect extent = media.image->extent().rect();
    // Fits the longer side into 320 and never enlarges: 4000 × 3000 gets a scale of 0.08 and
    // becomes 320 × 240, while 200 × 100 keeps its size.
    const double scale = std::min(320.0 / std::max(extent.width, extent.height), 1.0);
    // A photo is read no larger than its thumbnail.
    const int width = int(std::lround(extent.width * scale)), height = int(std::lround(extent.height * scale));
    // The extent need not start at zero, so it is moved to the origin first. Scaling first would
    // shrink the offset and leave the picture shifted.
    const image::Image scaled = media.image->readForSize(width, height).transformed(
        AffineTransform::translation(-extent.x, -extent.y).then(AffineTransform::scale(scale, scale)));
    auto picture = SamplePictures::renderPicture(scaled, width, height);
    if (!picture)
        return {};
    s.cache.insert(k, *picture, std::size_t(picture->sizeInBytes()));
    return *picture;
}

bool Thumbnailer::isLoading(const std::string& key) const { return state_->inFlight.contains(key); }
std::size_t Thumbnailer::openGenerators() const { return state_->generators.size(); }
std::size_t Thumbnailer::cachedCost() const { return state_->cache.totalCost(); }
std::size_t Thumbnailer::cachedCount() const { return state_->cache.count(); }

// Busy decoders stay, since storeLoaded still has to count down their frames; the sweep can close
// them later.
void Thumbnailer::releaseGenerators()
{
    std::erase_if(state_->generators, [](const auto& entry) { return entry.second.pending == 0; });
}

} // namespace ravelmoss
