#include "core/media/MediaCatalog.h"

#include "core/media/MediaImporter.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace ravelmoss {
namespace {

template <typename Key>
std::vector<Key> distinct(const std::vector<Key>& keys)
{
    std::vector<Key> unique;
    std::unordered_set<Key> seen;
    for (const Key& key : keys)
        if (seen.insert(key).second)
            unique.push_back(key);
    return unique;
}

// Notes whether a result was made with everything it needed; a provisional
// one is kept with the number of loaded files it saw.
template <typename Key>
void remember(std::unordered_map<Key, std::uint64_t>& provisional, const Key& key, bool lasting, std::uint64_t seen)
{
    if (lasting)
        provisional.erase(key);
    else
        provisional[key] = seen;
}

// A provisional result is made again once a file has loaded since.
template <typename Key>
bool outdated(const std::unordered_map<Key, std::uint64_t>& provisional, const Key& key, std::uint64_t loadCount)
{
    const auto found = provisional.find(key);
    return found != provisional.end() && found->second < loadCount;
}

bool isNumericRange(const TimeRange& range)
{
    return range.start.isNumeric() && range.duration.isNumeric() && range.duration >= Time::zero();
}

} // namespace

std::shared_ptr<MediaCatalog> MediaCatalog::make(MediaWorkers workers)
{
    return std::shared_ptr<MediaCatalog>(new MediaCatalog(std::move(workers)));
}

MediaCatalog::MediaCatalog(MediaWorkers workers) : workers_(std::move(workers)) {}

void MediaCatalog::requireMainThread() const
{
    if (!foundation::isMainThread())
        throw std::logic_error("MediaCatalog is used off the main thread");
}

void MediaCatalog::post()
{
    foundation::NotificationCenter::defaultCenter().post(std::string(didChange), this);
}

template <typename Work, typename Record>
void MediaCatalog::startJob(Work work, Record record)
{
    auto self = shared_from_this();
    workers_.run([self, work = std::move(work), record = std::move(record)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        foundation::runOnMainQueue([self, result, record]() mutable {
            // The result and the end of the job are recorded in one step,
            // before observers hear of it.
            record(*self, std::move(*result));
            self->post();
        });
    });
}

// ---- Loading ----

std::optional<std::string> MediaCatalog::fileURL(const MediaItem& item)
{
    // Bookmarks (another system's file references) can't be resolved here;
    // the path finds the file.
    std::error_code status;
    if (!item.path.empty() && std::filesystem::exists(item.path, status) &&
        !std::filesystem::is_directory(item.path, status))
        return item.path;
    return std::nullopt;
}

void MediaCatalog::load(const std::vector<MediaItem>& items)
{
    requireMainThread();
    for (const MediaItem& item : items) {
        if (loaded_.contains(item.id) || loading_.contains(item.id))
            continue;
        loading_.insert(item.id);
        const UUID id = item.id;
        auto self = shared_from_this();
        const auto file = fileURL(item);
        if (!file) {
            const std::string name = item.displayName;
            foundation::runOnMainQueue([self, id, name] {
                self->failed_.set(id, MediaImportError::missing(name));
                self->loading_.erase(id);
                self->post();
            });
            continue;
        }
        startJob([load = workers_.load, path = *file, id] { return load(path, id); },
                 [id](MediaCatalog& catalog, MediaWorkers::LoadResult result) {
                     if (result) {
                         catalog.loaded_.set(id, *result);
                         ++catalog.loadCount_;
                         catalog.failed_.erase(id);
                     } else {
                         catalog.failed_.set(id, result.error());
                     }
                     catalog.loading_.erase(id);
                 });
    }
}

bool MediaCatalog::isLoading(const UUID& id) const
{
    return loading_.contains(id);
}

bool MediaCatalog::hasAudio(const MediaItem& item) const
{
    if (!item.hasAudio)
        return false;
    const LoadedMediaRef* media = loaded_.find(item.id);
    return !media || !*media || (*media)->audioTrack.has_value();
}

void MediaCatalog::addMedia(std::vector<std::string> paths, std::function<void(AddedMedia)> completion)
{
    requireMainThread();
    addNext(std::make_shared<std::vector<std::string>>(std::move(paths)), 0, std::make_shared<AddedMedia>(),
            std::move(completion));
}

void MediaCatalog::addNext(std::shared_ptr<std::vector<std::string>> paths, std::size_t index,
                           std::shared_ptr<AddedMedia> added, std::function<void(AddedMedia)> completion)
{
    if (index >= paths->size()) {
        post();
        if (completion)
            completion(std::move(*added));
        return;
    }
    auto self = shared_from_this();
    const UUID id = UUID::random();
    workers_.run([self, paths, index, added, completion, id, load = workers_.load] {
        auto result = std::make_shared<MediaWorkers::LoadResult>(load((*paths)[index], id));
        foundation::runOnMainQueue([self, paths, index, added, completion, id, result] {
            if (*result) {
                self->loaded_.set(id, **result);
                ++self->loadCount_;
                added->items.push_back(MediaImporter::makeItem(***result));
            } else {
                added->errors.push_back(result->error());
            }
            self->addNext(paths, index + 1, added, completion);
        });
    });
}

// ---- Requests ----

void MediaCatalog::requestCopies(const std::vector<UUID>& ids, DerivedCopies MediaCatalog::*copies,
                                 bool (*suits)(const LoadedMedia&), const CopyMaker& make,
                                 const MediaWorkers::Folder& folder)
{
    DerivedCopies& table = this->*copies;
    for (const UUID& id : distinct(ids)) {
        if (table.made.contains(id) || table.making.contains(id) || table.failed.contains(id))
            continue;
        const LoadedMediaRef* media = loaded_.find(id);
        if (!media || !suits(**media))
            continue;
        table.making.insert(id);
        startJob([make, media = *media, folder] { return make(media, folder); },
                 [id, copies](MediaCatalog& catalog, MediaWorkers::LoadResult result) {
                     DerivedCopies& done = catalog.*copies;
                     if (result) {
                         done.made.set(id, *result);
                         catalog.rememberFile(*result);
                     } else
                         done.failed.set(id, result.error());
                     done.making.erase(id);
                 });
    }
}

void MediaCatalog::requestReversed(const std::vector<UUID>& ids)
{
    requireMainThread();
    requestCopies(
        ids, &MediaCatalog::reversed_, [](const LoadedMedia& media) { return media.kind == MediaKind::video; },
        workers_.reverse, reversedCacheDirectory);
}

void MediaCatalog::requestIsolated(const std::vector<UUID>& ids)
{
    requireMainThread();
    // Without the effect nothing is recorded, so that a later request can
    // succeed once it exists.
    if (!workers_.isolationAvailable || !workers_.isolationAvailable())
        return;
    requestCopies(
        ids, &MediaCatalog::isolated_, [](const LoadedMedia& media) { return media.audioTrack.has_value(); },
        workers_.isolate, isolatedCacheDirectory);
}

void MediaCatalog::requestWaveform(const std::vector<UUID>& ids)
{
    requireMainThread();
    for (const UUID& id : distinct(ids)) {
        if (waveforms_.contains(id) || analyzing_.contains(id))
            continue;
        const LoadedMediaRef* media = loaded_.find(id);
        if (!media || !(*media)->audioTrack)
            continue;
        analyzing_.insert(id);
        startJob([waveform = workers_.waveform, media = *media] { return waveform(media); },
                 [id](MediaCatalog& catalog, Result<Waveform, MediaError> result) {
                     // A failed read is an empty waveform: never tried twice.
                     catalog.waveforms_.set(id, result ? *result : Waveform{});
                     catalog.analyzing_.erase(id);
                 });
    }
}

void MediaCatalog::requestMatte(const std::unordered_map<UUID, TimeRange>& ranges)
{
    requireMainThread();
    for (const auto& [id, range] : ranges) {
        if (matting_.contains(id))
            continue;
        const LoadedMediaRef* media = loaded_.find(id);
        if (!media || (*media)->kind != MediaKind::video)
            continue;
        const auto held = heldByTrack(range, **media);
        if (!held)
            continue;
        const PersonMatte* existing = mattes_.find(id);
        if (existing && existing->sourceRange.contains(*held))
            continue;
        const TimeRange widened = PersonMatte::widenedRange(range, **media);
        if (!isNumericRange(widened) || !(widened.duration > Time::zero()))
            continue;
        if (matteFailed_.contains(id) && !existing)
            continue;
        if (auto failedRanges = matteFailedRanges_.find(id); failedRanges != matteFailedRanges_.end() &&
            std::any_of(failedRanges->second.begin(), failedRanges->second.end(),
                        [&](const TimeRange& failed) { return failed.contains(widened); }))
            continue;
        matting_.insert(id);
        startJob([matte = workers_.matte, media = *media, widened, folder = matteCacheDirectory] {
                     return matte(media, widened, folder);
                 },
                 [id, widened](MediaCatalog& catalog, Result<PersonMatte, MediaError> result) {
                     if (result) {
                         catalog.mattes_.set(id, *result);
                         catalog.rememberFile(result->media);
                         catalog.matteFailed_.erase(id);
                     } else {
                         catalog.matteFailed_.set(id, result.error());
                         catalog.matteFailedRanges_[id].push_back(widened);
                     }
                     catalog.matting_.erase(id);
                 });
    }
}

std::optional<TimeRange> MediaCatalog::heldByTrack(const TimeRange& range, const LoadedMedia& media)
{
    if (!isNumericRange(range))
        return std::nullopt;
    // Only the part of the request the video track holds can be matted:
    // a stored matte clamped to the track covers a request reaching past
    // it, which would otherwise start a job after every change.
    const TimeRange& track = media.videoTimeRange;
    const Time start = Time::max(range.start, track.start);
    const Time end = Time::min(range.end(), track.end());
    if (!(start < end))
        return std::nullopt;
    return TimeRange::fromStartEnd(start, end);
}

const MediaError* MediaCatalog::matteFailure(const UUID& id, const TimeRange& range) const
{
    requireMainThread();
    const MediaError* failure = matteFailed_.find(id);
    if (!failure)
        return nullptr;
    const PersonMatte* existing = mattes_.find(id);
    const LoadedMediaRef* media = loaded_.find(id);
    if (existing && media && *media)
        if (const auto held = heldByTrack(range, **media); held && existing->sourceRange.contains(*held))
            return nullptr;
    return failure;
}

void MediaCatalog::requestScript(const std::vector<TransitionScript::Request>& requests)
{
    requireMainThread();
    for (const auto& request : distinct(requests)) {
        // A NaN time never equals itself: such a key could never be found
        // again and would be written after every change.
        if (!std::isfinite(request.from.seconds) || !std::isfinite(request.to.seconds))
            continue;
        if (writing_.contains(request) || (scripts_.contains(request) && !outdated(provisionalScripts_, request, loadCount_)))
            continue;
        writing_.insert(request);
        startJob([script = workers_.script, request, loaded = loaded_, folder = scriptCacheDirectory] {
                     return script(request, loaded, folder);
                 },
                 [request, seen = loadCount_](MediaCatalog& catalog, Written<TransitionScript> result) {
                     catalog.scripts_.set(request, std::move(result.value));
                     remember(catalog.provisionalScripts_, request, result.lasting, seen);
                     catalog.writing_.erase(request);
                 });
    }
}

void MediaCatalog::requestHeard(const std::vector<HeardSound::Request>& requests, const std::string& locale)
{
    requireMainThread();
    for (const auto& request : requests) {
        if (!request.isFinite())
            continue;
        if (hearing_.contains(request) || (heard_.contains(request) && !outdated(provisionalHeard_, request, loadCount_)))
            continue;
        hearing_.insert(request);
        startJob([heard = workers_.heard, request, loaded = loaded_, locale, folder = scriptCacheDirectory] {
                     return heard(request, loaded, locale, folder);
                 },
                 [request, seen = loadCount_](MediaCatalog& catalog, Written<HeardSound> result) {
                     catalog.heard_.set(request, std::move(result.value));
                     remember(catalog.provisionalHeard_, request, result.lasting, seen);
                     catalog.hearing_.erase(request);
                 });
    }
}

void MediaCatalog::requestHandScan(const std::unordered_map<UUID, ClosedRange>& ranges)
{
    requireMainThread();
    for (const auto& [id, range] : ranges) {
        if (scanning_.contains(id))
            continue;
        const LoadedMediaRef* media = loaded_.find(id);
        if (!media)
            continue;
        // A range with NaN is never covered and would be scanned after every change.
        if (!range.isWellFormed())
            continue;
        if (const HandScan* existing = hands_.find(id); existing && existing->source.contains(range))
            continue;
        if (auto asked = scannedRequests_.find(id); asked != scannedRequests_.end() && asked->second.contains(range))
            continue;
        scanning_.insert(id);
        startJob([scan = workers_.handScan, media = *media, range, folder = handCacheDirectory] {
                     return scan(media, folder, range);
                 },
                 [id, range](MediaCatalog& catalog, HandScan result) {
                     catalog.hands_.set(id, std::move(result));
                     catalog.scannedRequests_.insert_or_assign(id, range);
                     catalog.scanning_.erase(id);
                 });
    }
}

// ---- Derived files lost while open ----

void MediaCatalog::rememberFile(const LoadedMediaRef& media)
{
    if (media)
        madeFiles_.insert_or_assign(media->url, FileIdentity::of(media->url));
}

std::optional<DerivedFile> MediaCatalog::derivedFile(const std::string& path) const
{
    return mediaSources().derivedFile(path);
}

bool MediaCatalog::forgetUnreadableFile(const std::string& path)
{
    requireMainThread();
    const auto found = derivedFile(path);
    if (!found)
        return false;
    const FileIdentity now = FileIdentity::of(path);
    const bool gone = now == FileIdentity{};
    if (const auto made = madeFiles_.find(path); !gone && made != madeFiles_.end() && made->second == now)
        return false;
    switch (found->kind) {
    case DerivedKind::reversed: reversed_.made.erase(found->mediaID); break;
    case DerivedKind::isolated: isolated_.made.erase(found->mediaID); break;
    case DerivedKind::matte: mattes_.erase(found->mediaID); break;
    }
    madeFiles_.erase(path);
    post();
    return true;
}

bool MediaCatalog::isBusy() const
{
    return !reversed_.making.empty() || !isolated_.making.empty() || !analyzing_.empty() || !matting_.empty() ||
           !writing_.empty() || !hearing_.empty() || !scanning_.empty();
}

MediaSources MediaCatalog::mediaSources() const
{
    requireMainThread();
    return MediaSources{loaded_, reversed_.made, isolated_.made, waveforms_, mattes_, scripts_, heard_, hands_};
}

void MediaCatalog::waitUntilIdle(std::function<void()> done)
{
    requireMainThread();
    checkIdle(std::move(done));
}

void MediaCatalog::checkIdle(std::function<void()> done)
{
    if (!isBusy()) {
        if (done)
            done();
        return;
    }
    auto self = shared_from_this();
    foundation::runOnMainQueueAfter(std::chrono::milliseconds(100),
                                    [self, done = std::move(done)]() mutable { self->checkIdle(std::move(done)); });
}

} // namespace ravelmoss
