#include "platform/av/FrameSource.h"

#include "platform/av/PictureReduction.h"
#include "platform/av/internal/TrackDecoder.h"
#include "platform/foundation/MediaBudget.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/image/PooledMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace ravelmoss::av {

// The parts of FrameSource::State, named in a namespace of this file's own
// rather than the anonymous one: a class any unit may name can't hold
// members whose types only this unit can.
namespace frameSource {

struct DecoderKey {
    const Asset* asset;
    std::int32_t trackID;
    std::int64_t cursor;
    auto operator<=>(const DecoderKey&) const = default;
};

struct DecoderSlot {
    std::shared_ptr<const Asset> asset; // keeps the key's pointer meaningful
    std::mutex lock;
    std::unique_ptr<TrackDecoder> decoder;
    // Set under the source's lock; a priming request reads it again under
    // the slot's lock alone, to see a request that came while it waited.
    std::atomic<std::uint64_t> lastUse{0};
};

// What tells a file rewritten in place from the one its frames were decoded
// from. Unreadable: empty.
struct FileStamp {
    std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> seen;
    bool operator==(const FileStamp&) const = default;
};

// The decoded frames of one source track, and the file as it was when they
// began to be decoded.
struct TrackFrames {
    std::shared_ptr<const Asset> asset;
    std::shared_ptr<TrackFrameCache> cache;
    FileStamp stamp;
};

} // namespace frameSource

namespace {

using frameSource::DecoderKey;
using frameSource::DecoderSlot;
using frameSource::FileStamp;
using frameSource::TrackFrames;

// Decoders kept open at once; the least recently used idle one closes first.
constexpr std::size_t decoderLimit = 16;

// How far ahead of the composition time being played a clip's decoder is
// opened and primed: far more than opening and decoding up to its first
// frame takes, so that the join never waits for it.
const Time kPrepareAhead = Time(3, 2);

// Frames a reading source keeps of each track. Going forward once, it asks
// again only for the frame it has just had (a slowed clip, a source slower
// than the movie) or the one before (a previous-frame track); a player's
// cache of dozens of frames would sit beside the encoder's pictures for
// nothing, per clip that is shown or coming up.
constexpr std::size_t kReadingFramesKept = 4;

// The most a decoded picture of the track may take: its size padded as
// decoders pad it, at its bit depth and chroma layout, and a little more.
// Zero when the track says nothing of its size.
std::size_t pictureBytesAtMost(const AssetTrack& track)
{
    const auto padded = [](double side) { return (std::int64_t(std::ceil(std::abs(side))) + 63) / 64 * 64; };
    const std::int64_t width = padded(track.naturalSize.width), height = padded(track.naturalSize.height);
    if (width <= 0 || height <= 0)
        return 0;
    const std::int64_t luma = width * height;
    std::int64_t samples = luma * 3; // 4:4:4
    if (track.videoFormat.chromaSubsampling == 420)
        samples = luma * 3 / 2;
    else if (track.videoFormat.chromaSubsampling == 422)
        samples = luma * 2;
    const std::int64_t bytes = samples * (track.videoFormat.bitDepth > 8 ? 2 : 1);
    return std::size_t(bytes + bytes / 16 + (std::int64_t(256) << 10));
}

// Pictures wider than this, stretched, are a damaged header: the importer
// refuses such a track.
constexpr double kWidestStretch = 16384;

// A decoded picture of non-square pixels stretched to the width it is shown
// at (the track's natural width, as the importer records it), so that
// every placement, crop, overlay and matte sees the picture's true shape.
// Square pixels, and a picture that can't be stretched, pass as they are.
image::PixelBuffer shownShape(image::PixelBuffer picture, const AssetTrack& track)
{
    if (track.pixelAspect == 1)
        return picture;
    const double width = std::round(picture.width() * track.pixelAspect);
    if (!(width >= 1 && width <= kWidestStretch) || int(width) == picture.width())
        return picture;
    image::PixelBuffer stretched = stretchedPicture(picture, int(width), picture.height());
    return stretched ? stretched : picture;
}

FrameSourceError errorOf(DecodeError error)
{
    switch (error) {
    case DecodeError::unreadable: return FrameSourceError::unreadable;
    case DecodeError::noDecoder: return FrameSourceError::noDecoder;
    case DecodeError::noFrame: return FrameSourceError::noFrame;
    }
    return FrameSourceError::unreadable;
}

using Clock = std::chrono::steady_clock;

FileStamp stampOf(const std::string& path)
{
    std::error_code sizeError, timeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    const auto modified = std::filesystem::last_write_time(path, timeError);
    if (sizeError || timeError)
        return {};
    return {std::make_pair(size, modified)};
}

// What closeUnused takes out of a source, let go outside its locks: a
// decoder's frame threads take a while to end.
struct Unused {
    std::vector<std::shared_ptr<DecoderSlot>> decoders;
    std::vector<TrackFrames> caches;
};

} // namespace

struct FrameSource::State {
    Use use;
    // Requests running now, and when the last one began or ended: what
    // closeUnused reads, without the lock.
    std::atomic<int> requests{0};
    std::atomic<Clock::rep> lastRequest{Clock::now().time_since_epoch().count()};
    std::mutex lock;
    std::map<DecoderKey, std::shared_ptr<DecoderSlot>> decoders;
    std::map<std::pair<const Asset*, std::int32_t>, TrackFrames> caches;
    std::uint64_t clock = 0;
    std::int64_t retiredDecodes = 0;
    // Decoders already opened ahead, with the source time they were primed at.
    std::vector<std::pair<DecoderKey, Time>> prepared;
    // The source frames of the picture a player shows (setFramesShown).
    std::vector<SourceSample> shown;
    bool closing = false;
    // Where the tracks of one composition time decode beside the caller's,
    // made as they are first needed. Declared last: they end first.
    std::vector<std::unique_ptr<foundation::SerialQueue>> helpers;
    // Where decoders of clips coming up are opened and primed, made when
    // first needed; it ends before the helpers.
    std::unique_ptr<foundation::SerialQueue> preparing;

    // Threads come from the budget shared with rendering and encoding.
    int frameThreads(const AssetTrack& track) const
    {
        const foundation::MediaBudget& budget = foundation::MediaBudget::shared();
        switch (use) {
        case Use::playback: return budget.decodeThreads(false, pictureBytesAtMost(track));
        case Use::scrubbing: return budget.decodeThreads(true);
        case Use::reading: return budget.readingDecodeThreads(pictureBytesAtMost(track));
        }
        return 1;
    }

    // The queue of the i-th track beside the caller's. More tracks than the
    // machine has cores share queues: they would only take turns anyway.
    foundation::SerialQueue& helper(std::size_t i)
    {
        const std::size_t limit = std::size_t(std::max(1, foundation::MediaBudget::shared().cores));
        std::lock_guard guard(lock);
        i %= limit;
        while (helpers.size() <= i)
            helpers.push_back(std::make_unique<foundation::SerialQueue>("FrameSource.decode." +
                                                                        std::to_string(helpers.size())));
        return *helpers[i];
    }

    std::shared_ptr<TrackFrameCache> cacheFor(const std::shared_ptr<const Asset>& asset, std::int32_t trackID)
    {
        auto& entry = caches[{asset.get(), trackID}];
        if (!entry.cache) {
            entry.asset = asset;
            entry.stamp = stampOf(asset->path());
            std::size_t bytes = foundation::MediaBudget::shared().trackCacheBytes(use == Use::scrubbing);
            if (use == Use::reading) {
                if (const AssetTrack* track = asset->track(trackID))
                    if (const std::size_t picture = pictureBytesAtMost(*track); picture > 0)
                        bytes = std::min(bytes, kReadingFramesKept * picture);
            }
            entry.cache = std::make_shared<TrackFrameCache>(bytes);
        }
        return entry.cache;
    }

    // Drops the frames of a track that no decoder reads any more.
    void dropUnreadCache(const std::pair<const Asset*, std::int32_t>& track)
    {
        const bool stillRead = std::any_of(decoders.begin(), decoders.end(), [&](const auto& entry) {
            return entry.first.asset == track.first && entry.first.trackID == track.second;
        });
        if (!stillRead)
            caches.erase(track);
    }

    // Closes, on each video track of `composition`, the decoders of clips
    // the track neither shows at `time` nor shows next. Played forward (an
    // export above all) every clip passed would otherwise keep its decoder,
    // with its reference pictures and cached frames, to the end. A decoder
    // in use is left for a later call.
    void retirePassed(const MutableComposition& composition, const Time& time)
    {
        struct Shown {
            std::int64_t cursor;
            std::vector<std::pair<const Asset*, std::int32_t>> sources;
        };
        std::vector<Shown> tracks;
        for (const MutableCompositionTrack* track : composition.tracks(MediaType::video)) {
            Shown shown{track->trackID(), {}};
            if (auto now = track->sourceAt(time))
                shown.sources.emplace_back(now->asset.get(), now->trackID);
            const auto& segments = track->segments();
            auto next = std::upper_bound(segments.begin(), segments.end(), time,
                                         [](const Time& t, const CompositionTrackSegment& s) { return t < s.target.start; });
            while (next != segments.end() && next->isEmpty())
                ++next;
            if (next != segments.end())
                shown.sources.emplace_back(next->asset.get(), next->sourceTrackID);
            tracks.push_back(std::move(shown));
        }
        std::lock_guard guard(lock);
        for (auto it = decoders.begin(); it != decoders.end();) {
            const auto track = std::find_if(tracks.begin(), tracks.end(),
                                            [&](const Shown& s) { return s.cursor == it->first.cursor; });
            const std::pair<const Asset*, std::int32_t> source{it->first.asset, it->first.trackID};
            const bool passed = track != tracks.end() &&
                std::find(track->sources.begin(), track->sources.end(), source) == track->sources.end();
            if (!passed || it->second.use_count() != 1) {
                ++it;
                continue;
            }
            retiredDecodes += decodesOf(*it->second);
            it = decoders.erase(it);
            dropUnreadCache(source);
        }
    }

    // Takes out of the tables every decoder no request holds now, and the
    // frames of the tracks left without one.
    Unused takeUnused()
    {
        Unused taken;
        std::lock_guard guard(lock);
        prepared.clear();
        for (auto it = decoders.begin(); it != decoders.end();) {
            std::unique_lock slotGuard(it->second->lock, std::try_to_lock);
            if (!slotGuard.owns_lock()) {
                ++it;
                continue;
            }
            if (it->second->decoder)
                retiredDecodes += it->second->decoder->decodedFrameCount();
            slotGuard.unlock();
            taken.decoders.push_back(std::move(it->second));
            it = decoders.erase(it);
        }
        for (auto it = caches.begin(); it != caches.end();) {
            const auto track = it->first;
            const bool stillRead = std::any_of(decoders.begin(), decoders.end(), [&](const auto& entry) {
                return entry.first.asset == track.first && entry.first.trackID == track.second;
            });
            if (stillRead || keepsShown(it->second, track.second)) {
                ++it;
                continue;
            }
            taken.caches.push_back(std::move(it->second));
            it = caches.erase(it);
        }
        return taken;
    }

    // Trims a track's frames to those of the picture shown, unless the file
    // has changed since they were decoded; whether any is left. Under lock.
    bool keepsShown(TrackFrames& frames, std::int32_t trackID)
    {
        const auto ofTrack = [&](const SourceSample& sample) {
            return sample.asset == frames.asset && sample.trackID == trackID;
        };
        if (std::none_of(shown.begin(), shown.end(), ofTrack) || frames.stamp != stampOf(frames.asset->path()))
            return false;
        return frames.cache->retainOnly([&](std::int64_t, const DecodedFrame& frame) {
            return std::any_of(shown.begin(), shown.end(), [&](const SourceSample& sample) {
                return ofTrack(sample) && frame.presentation.contains(sample.time);
            });
        }) > 0;
    }

    // The frames a slot that no request holds has decoded. The request that
    // used it last wrote its decoder under the slot's lock alone, and a
    // count of its holders seen at one orders nothing: read under that lock.
    static std::int64_t decodesOf(DecoderSlot& slot)
    {
        std::lock_guard slotGuard(slot.lock);
        return slot.decoder ? slot.decoder->decodedFrameCount() : 0;
    }

    void retireIdleDecoders()
    {
        while (decoders.size() > decoderLimit) {
            auto oldest = decoders.end();
            for (auto it = decoders.begin(); it != decoders.end(); ++it) {
                if (it->second.use_count() == 1 && (oldest == decoders.end() || it->second->lastUse < oldest->second->lastUse))
                    oldest = it;
            }
            if (oldest == decoders.end())
                return;
            retiredDecodes += decodesOf(*oldest->second);
            const std::pair<const Asset*, std::int32_t> track{oldest->first.asset, oldest->first.trackID};
            decoders.erase(oldest);
            // Frames of a track no decoder reads any more are memory for nothing.
            dropUnreadCache(track);
        }
    }
};

namespace {

// Every frame source alive, for closeUnused.
struct Registry {
    std::mutex lock;
    std::vector<FrameSource*> sources;
};

Registry& registry()
{
    static auto* made = new Registry; // never destroyed: sources may end during exit
    return *made;
}

} // namespace

FrameSource::FrameSource(Use use) : state_(std::make_unique<State>())
{
    state_->use = use;
    std::lock_guard guard(registry().lock);
    registry().sources.push_back(this);
}

std::size_t FrameSource::closeUnused(std::chrono::milliseconds unused)
{
    const Clock::rep before = (Clock::now() - unused).time_since_epoch().count();
    std::vector<Unused> closing; // let go once the registry's lock is released
    std::size_t closed = 0;
    {
        std::lock_guard guard(registry().lock);
        for (FrameSource* source : registry().sources) {
            State& state = *source->state_;
            if (state.requests > 0 || state.lastRequest > before)
                continue;
            closing.push_back(state.takeUnused());
            closed += closing.back().decoders.size();
        }
    }
    return closed;
}

void FrameSource::setFramesShown(const MutableComposition& composition, const std::vector<std::int32_t>& trackIDs,
                                 const Time& compositionTime)
{
    std::vector<SourceSample> shown;
    for (const std::int32_t trackID : trackIDs)
        if (const MutableCompositionTrack* track = composition.track(trackID))
            if (auto sample = track->sourceAt(compositionTime))
                shown.push_back(std::move(*sample));
    std::lock_guard guard(state_->lock);
    state_->shown = std::move(shown);
}

FrameSource::~FrameSource()
{
    {
        std::lock_guard guard(registry().lock);
        std::erase(registry().sources, this);
    }
    // Clips coming up no longer need opening; the queue ends with whatever
    // it is doing now.
    std::unique_ptr<foundation::SerialQueue> preparing;
    {
        std::lock_guard guard(state_->lock);
        state_->closing = true;
        preparing = std::move(state_->preparing);
    }
    preparing.reset();
}

Result<VideoFrame, FrameSourceError> FrameSource::frame(const std::shared_ptr<const Asset>& asset, std::int32_t trackID,
                                                        const Time& sourceTime, std::int64_t cursor)
{
    auto decoded = decode(asset, trackID, sourceTime, cursor, std::nullopt);
    if (!decoded)
        return fail(decoded.error());
    image::PixelBuffer buffer = wrapFrame(decoded->frame);
    if (!buffer)
        return fail(FrameSourceError::unreadable);
    return VideoFrame{shownShape(std::move(buffer), *asset->track(trackID)), decoded->presentation};
}

Result<DecodedFrame, FrameSourceError> FrameSource::decode(const std::shared_ptr<const Asset>& asset,
                                                           std::int32_t trackID, const Time& sourceTime,
                                                           std::int64_t cursor, std::optional<std::uint64_t> primedAfter)
{
    if (!asset || !asset->track(trackID))
        return fail(FrameSourceError::noFrame);
    // Marks the source in use while the request runs, and used when it began
    // and ended, for closeUnused.
    struct Request {
        State& state;
        // Each is a change for the quiet watch, which would otherwise sleep
        // through requests that the caches answer, and miss the decoders
        // they keep open.
        explicit Request(State& s) : state(s)
        {
            ++state.requests;
            state.lastRequest = Clock::now().time_since_epoch().count();
            image::PooledMemory::noteChange();
        }
        ~Request()
        {
            state.lastRequest = Clock::now().time_since_epoch().count();
            image::PooledMemory::noteChange();
            --state.requests;
        }
    } request(*state_);
    std::shared_ptr<DecoderSlot> slot;
    std::shared_ptr<TrackFrameCache> cache;
    {
        std::lock_guard guard(state_->lock);
        if (primedAfter && state_->closing)
            return fail(FrameSourceError::noFrame);
        cache = state_->cacheFor(asset, trackID);
        auto& found = state_->decoders[{asset.get(), trackID, cursor}];
        if (!found) {
            found = std::make_shared<DecoderSlot>();
            found->asset = asset;
        }
        // Priming is no use of the decoder: a request that comes after it
        // was queued is what counts.
        if (primedAfter)
            found->lastUse = std::max(found->lastUse.load(), *primedAfter);
        else
            found->lastUse = ++state_->clock;
        slot = found;
        state_->retireIdleDecoders();
    }
    std::lock_guard guard(slot->lock);
    // A request came first: the decoder is already on its way through the
    // clip, and priming would only send it back.
    if (primedAfter && slot->lastUse > *primedAfter)
        return fail(FrameSourceError::noFrame);
    if (!slot->decoder) {
        auto made = TrackDecoder::make(asset, trackID, state_->frameThreads(*asset->track(trackID)), cache);
        if (!made)
            return fail(errorOf(made.error()));
        slot->decoder = std::move(made).value();
    }
    auto decoded = slot->decoder->frameAt(sourceTime);
    if (!decoded)
        return fail(errorOf(decoded.error()));
    return std::move(decoded).value();
}

FrameSource::Use FrameSource::use() const { return state_->use; }

Result<Ok, FrameSourceError> FrameSource::yieldsAPicture(const std::shared_ptr<const Asset>& asset, std::int32_t trackID)
{
    if (!asset || !asset->track(trackID))
        return fail(FrameSourceError::noFrame);
    auto yielded = TrackDecoder::yieldsAPicture(asset, trackID);
    if (!yielded)
        return fail(errorOf(yielded.error()));
    return Ok{};
}

std::unordered_map<std::int32_t, VideoFrame> FrameSource::frames(const MutableComposition& composition,
                                                                 const std::vector<std::int32_t>& trackIDs,
                                                                 const Time& compositionTime,
                                                                 std::vector<SourceFrameFailure>* failures)
{
    struct Job {
        std::int32_t trackID;
        SourceSample sample;
    };
    std::vector<Job> jobs;
    for (std::int32_t trackID : trackIDs) {
        if (std::any_of(jobs.begin(), jobs.end(), [&](const Job& job) { return job.trackID == trackID; }))
            continue;
        const MutableCompositionTrack* track = composition.track(trackID);
        if (!track || track->mediaType() != MediaType::video)
            continue;
        if (auto sample = track->sourceAt(compositionTime))
            jobs.push_back({trackID, std::move(*sample)});
    }
    if (state_->use != Use::scrubbing) {
        state_->retirePassed(composition, compositionTime);
        prepareAhead(composition, compositionTime);
    }
    // The tracks of a transition decode side by side, each on its own
    // cursor; the last one on the calling thread.
    std::vector<std::future<Result<VideoFrame, FrameSourceError>>> running;
    for (std::size_t i = 0; i + 1 < jobs.size(); ++i) {
        auto decoding = std::make_shared<std::promise<Result<VideoFrame, FrameSourceError>>>();
        running.push_back(decoding->get_future());
        // The job is copied: a caller that throws leaves before the helper
        // is done with it.
        state_->helper(i).async([this, job = jobs[i], decoding] {
            try {
                decoding->set_value(frame(job.sample.asset, job.sample.trackID, job.sample.time, job.trackID));
            } catch (...) {
                decoding->set_exception(std::current_exception());
            }
        });
    }
    std::unordered_map<std::int32_t, VideoFrame> found;
    auto take = [&](const Job& job, Result<VideoFrame, FrameSourceError> decoded) {
        if (decoded)
            found.emplace(job.trackID, std::move(decoded).value());
        else if (failures)
            failures->push_back({job.trackID, decoded.error(), job.sample.asset ? job.sample.asset->path() : std::string()});
    };
    if (!jobs.empty()) {
        const Job& last = jobs.back();
        take(last, frame(last.sample.asset, last.sample.trackID, last.sample.time, last.trackID));
    }
    for (std::size_t i = 0; i < running.size(); ++i)
        take(jobs[i], running[i].get());
    return found;
}

std::int64_t FrameSource::decodedFrameCount() const
{
    std::lock_guard guard(state_->lock);
    std::int64_t total = state_->retiredDecodes;
    for (const auto& [key, slot] : state_->decoders) {
        std::lock_guard slotGuard(slot->lock);
        if (slot->decoder)
            total += slot->decoder->decodedFrameCount();
    }
    return total;
}

std::size_t FrameSource::openDecoders() const
{
    std::lock_guard guard(state_->lock);
    return state_->decoders.size();
}

void FrameSource::prepareAhead(const MutableComposition& composition, const Time& compositionTime)
{
    const Time horizon = compositionTime + kPrepareAhead;
    for (const MutableCompositionTrack* track : composition.tracks(MediaType::video)) {
        const auto& segments = track->segments();
        auto next = std::upper_bound(segments.begin(), segments.end(), compositionTime,
                                     [](const Time& time, const CompositionTrackSegment& s) { return time < s.target.start; });
        while (next != segments.end() && next->isEmpty())
            ++next;
        if (next == segments.end() || next->target.start > horizon)
            continue;
        // A decoder that shows the same file on this track now goes on into
        // the next segment itself; priming it would pull it away.
        const auto now = track->sourceAt(compositionTime);
        if (now && now->asset == next->asset && now->trackID == next->sourceTrackID)
            continue;
        const auto first = track->sourceAt(next->target.start);
        if (!first)
            continue;
        const DecoderKey key{first->asset.get(), first->trackID, track->trackID()};
        {
            std::lock_guard guard(state_->lock);
            const bool done = std::any_of(state_->prepared.begin(), state_->prepared.end(),
                                          [&](const auto& entry) { return entry.first == key && entry.second == first->time; });
            if (done)
                continue;
            state_->prepared.emplace_back(key, first->time);
            if (!state_->preparing)
                state_->preparing = std::make_unique<foundation::SerialQueue>("FrameSource.prepare");
            // Opens the decoder and decodes up to the clip's first frame,
            // which the track's cache keeps; the decoder then stands just
            // after it.
            state_->preparing->async(
                [this, sample = *first, cursor = std::int64_t(track->trackID()), queuedAt = state_->clock] {
                    (void)decode(sample.asset, sample.trackID, sample.time, cursor, queuedAt);
                });
        }
    }
}

void FrameSource::removeAll()
{
    std::lock_guard guard(state_->lock);
    state_->prepared.clear();
    state_->shown.clear();
    for (const auto& [key, slot] : state_->decoders) {
        std::lock_guard slotGuard(slot->lock);
        if (slot->decoder)
            state_->retiredDecodes += slot->decoder->decodedFrameCount();
    }
    state_->decoders.clear();
    state_->caches.clear();
}

void FrameSource::keepSourcesOf(const MutableComposition& composition)
{
    using Track = std::pair<const Asset*, std::int32_t>;
    std::vector<Track> shown;
    for (const MutableCompositionTrack* track : composition.tracks(MediaType::video))
        for (const CompositionTrackSegment& segment : track->segments())
            if (!segment.isEmpty())
                shown.emplace_back(segment.asset.get(), segment.sourceTrackID);
    // Taken out under the lock, let go outside it: a decoder's frame threads
    // take a while to end.
    Unused dropped;
    std::lock_guard guard(state_->lock);
    std::vector<Track> changed;
    for (const auto& [track, frames] : state_->caches)
        if (frames.stamp != stampOf(frames.asset->path()))
            changed.push_back(track);
    const auto has = [](const std::vector<Track>& tracks, const Track& track) {
        return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
    };
    for (auto it = state_->decoders.begin(); it != state_->decoders.end();) {
        const Track track{it->first.asset, it->first.trackID};
        // A decoder of a changed file goes even while busy: the one request
        // holding it finishes with it, and no later one finds it.
        const bool stale = has(changed, track);
        if (!stale && (has(shown, track) || it->second.use_count() != 1)) {
            ++it;
            continue;
        }
        if (it->second.use_count() == 1)
            state_->retiredDecodes += State::decodesOf(*it->second);
        dropped.decoders.push_back(std::move(it->second));
        it = state_->decoders.erase(it);
    }
    // Primings of sources not shown now would keep the key of a file no
    // longer held, which a new one could come to share.
    std::erase_if(state_->prepared, [&](const auto& entry) {
        const Track track{entry.first.asset, entry.first.trackID};
        return has(changed, track) || !has(shown, track);
    });
    for (auto it = state_->caches.begin(); it != state_->caches.end();) {
        const bool read = std::any_of(state_->decoders.begin(), state_->decoders.end(), [&](const auto& entry) {
            return entry.first.asset == it->first.first && entry.first.trackID == it->first.second;
        });
        if (!has(changed, it->first) && (read || has(shown, it->first))) {
            ++it;
            continue;
        }
        dropped.caches.push_back(std::move(it->second));
        it = state_->caches.erase(it);
    }
}

} // namespace ravelmoss::av
