/*
 * Keeps the tables of loaded media and of what is derived from it: reversed and isolated copies,
 * waveforms, mattes, transition scripts, heard sounds and hand scans. A request marks its key as
 * under way and hands the work to the workers; the result is recorded on the main queue, where the
 * mark is cleared and a notification posted. Copies, waveforms, mattes and hand scans need media
 * that has loaded, while scripts and heard sounds are made from whatever has loaded so far. Each
 * item's file is compared with the identity noted before it was read, and a different file in its
 * place drops the loaded media with its derived results and starts a new load.
 */
#include "core/media/MediaCatalog.h"

#include "core/media/MediaImporter.h"
#include "platform/foundation/FileWatch.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <sys/stat.h>

namespace ravelmoss {
namespace {

// Keeps the first of equal keys and the order they came in: [a, b, a] gives [a, b].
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
    // A lasting result has no entry here, which is how outdated() knows never to ask for it again.
    if (lasting)
        provisional.erase(key);
    else
        provisional[key] = seen;
}

// A provisional result is made again once a file has loaded since.
template <typename Key>
bool outdated(const std::unordered_map<Key, std::uint64_t>& provisional, const Key& key, std::uint64_t loadCount)
{
    // A result made when 3 files had loaded is outdated at a count of 4, but not while the count
    // is still 3, since making it again would see nothing new.
    const auto found = provisional.find(key);
    return found != provisional.end() && found->second < loadCount;
}

// A duration of zero passes, so a caller that needs some length has to test for it as well.
bool isNumericRange(const TimeRange& range)
{
    return range.start.isNumeric() && range.duration.isNumeric() && range.duration >= Time::zero();
}

// The file at an item's path as a load would find it; none (all 0) where a
// load would record it missing. Sampled as it is read, so that a later
// look can tell it touched from written over.
FileIdentity sourceFile(const std::string& path, bool sampled = false)
{
    // A folder counts as no file, the same answer fileURL gives, so that check and a load agree on
    // what is missing.
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        return {};
    return sampled ? FileIdentity::sampled(path) : FileIdentity::of(path);
}

// A default-made identity stands for "no file", both for a path with nothing at it and for a
// source that was never read.
bool isThere(const FileIdentity& file)
{
    return file != FileIdentity{};
}

// Each item once, in order of first use. The list serves both as the sources of a job and to find
// the sounds to drop when an item's file changes.
std::vector<UUID> mediaOf(const HeardSound::Request& request)
{
    std::vector<UUID> ids;
    for (const auto& part : request.parts)
        if (std::find(ids.begin(), ids.end(), part.mediaID) == ids.end())
            ids.push_back(part.mediaID);
    return ids;
}

// What a load job hands back: the file as it was just before it was read,
// and what reading it gave.
struct Read {
    FileIdentity file;
    MediaWorkers::LoadResult result;
};

} // namespace

// The catalog has to be owned by a shared_ptr from the start: jobs take shared_from_this() and the
// file watch takes a weak pointer.
std::shared_ptr<MediaCatalog> MediaCatalog::make(MediaWorkers workers)
{
    return std::shared_ptr<MediaCatalog>(new MediaCatalog(std::move(workers)));
}

MediaCatalog::MediaCatalog(MediaWorkers workers) : workers_(std::move(workers)) {}

// Runs only once no job is under way, since every job's closure holds a shared_ptr to the catalog.
MediaCatalog::~MediaCatalog() = default;

// The tables are used without a lock, so being on one thread is what keeps them whole. It throws
// rather than asserts, so the rule holds in builds without assertions too.
void MediaCatalog::requireMainThread() const
{
    if (!foundation::isMainThread())
        throw std::logic_error("MediaCatalog is used off the main thread");
}

void MediaCatalog::post()
{
    foundation::NotificationCenter::defaultCenter().post(std::string(didChange), this);
}

// Runs `work` on a worker and `record` on the main queue with its result. `sources` names the
// items whose files the result depends on. The caller sets its under-way mark before calling, and
// `record` must clear it, or the key could never be asked for again.
template <typename Work, typename Record>
void MediaCatalog::startJob(Work work, Record record, std::vector<UUID> sources)
{
    auto self = shared_from_this();
    // Taken before the work starts, to be compared when it ends: if an item was at generation 2
    // here and is at 3 then, its file was replaced meanwhile and the result belongs to the old
    // one.
    auto generations = generationsOf(sources);
    workers_.run([self, work = std::move(work), record = std::move(record), sources = std::move(sources),
                  generations = std::move(generations)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        foundation::runOnMainQueue([self, result, record, sources, generations]() mutable {
            // The result and the end of the job are recorded in one step,
            // before observers hear of it.
            record(*self, std::move(*result));
            // Done after `record`, so that the mark is cleared and the stale result is already in
            // its table to be dropped. Observers then hear of the change and can ask again.
            if (self->generationsOf(sources) != generations)
                for (const UUID& id : sources)
                    self->dropDerivedOf(id);
            self->post();
        });
    });
}

// An unknown item counts as 0 instead of being left out, so two lists for the same ids always
// match place by place.
std::vector<std::uint64_t> MediaCatalog::generationsOf(const std::vector<UUID>& ids) const
{
    std::vector<std::uint64_t> generations;
    generations.reserve(ids.size());
    for (const UUID& id : ids) {
        const auto found = sources_.find(id);
        generations.push_back(found == sources_.end() ? 0 : found->second.generation);
    }
    return generations;
}

// ---- Loading ----

std::optional<std::string> MediaCatalog::fileURL(const MediaItem& item)
{
    // Bookmarks (another system's file references) can't be resolved here;
    // the path finds the file.
    std::error_code status;
    // With the error code given, a path that can't be looked at counts as not there instead of
    // throwing.
    if (!item.path.empty() && std::filesystem::exists(item.path, status) &&
        !std::filesystem::is_directory(item.path, status))
        return item.path;
    return std::nullopt;
}

// Items that are loading or loaded aren't read again, but one whose load failed is tried again on
// each call.
void MediaCatalog::load(const std::vector<MediaItem>& items)
{
    requireMainThread();
    for (const MediaItem& item : items) {
        // Remembered before the tests below, so that a new path given while the item is loading is
        // the one looked at when that load ends.
        rememberSource(item);
        if (loading_.contains(item.id))
            continue;
        if (const LoadedMediaRef* media = loaded_.find(item.id)) {
            // The project may hold another record of the file than the one
            // it was read for (a revert, an older copy of the project).
            if (*media)
                weighRecord(item.id, **media);
            continue;
        }
        loading_.insert(item.id);
        startLoad(item.id);
    }
}

// The item must already be in sources_, or at() throws, and marked in loading_, as its callers do
// first.
void MediaCatalog::startLoad(const UUID& id)
{
    auto self = shared_from_this();
    const MediaItem& record = sources_.at(id).record;
    const auto file = fileURL(record);
    if (!file) {
        // The record is a reference into sources_, so the closure takes its own copy of the name.
        const std::string name = record.displayName;
        foundation::runOnMainQueue([self, id, name] {
            self->failed_.set(id, MediaImportError::missing(name));
            // The mark is cleared before the check, which answers `unchanged` at once for an item
            // still loading. The failure is set first too, as the check needs it to know that the
            // file was missing.
            self->loading_.erase(id);
            // The file may have come while the job was under way.
            self->check(id);
            self->post();
        });
        return;
    }
    workers_.run([self, load = workers_.load, path = *file, id] {
        // The file is looked at before it is read: should it change while
        // it is read, what was read can't be taken for what is there.
        auto read = std::make_shared<Read>(Read{sourceFile(path, true), load(path, id)});
        foundation::runOnMainQueue([self, read, id] {
            MediaCatalog& catalog = *self;
            if (read->result) {
                catalog.loaded_.set(id, *read->result);
                // Raising the count is what makes provisional scripts and heard sounds outdated,
                // so that the next request makes them again with this file.
                ++catalog.loadCount_;
                catalog.failed_.erase(id);
                // A load may succeed without giving media. The empty entry still counts as loaded,
                // but there are no facts to weigh.
                if (*read->result)
                    catalog.weighRecord(id, **read->result);
            } else {
                catalog.failed_.set(id, read->result.error());
            }
            // Noted after a failure as well: it lets the check tell whether a file that couldn't
            // be read has changed since and is worth another try.
            catalog.sources_[id].read = read->file;
            catalog.loading_.erase(id);
            // A change that came while it was read is found now.
            catalog.check(id);
            catalog.post();
        });
    });
}

bool MediaCatalog::isLoading(const UUID& id) const
{
    return loading_.contains(id);
}

// The item's own word is taken until its file has loaded; from then on the file must have an audio
// track too.
bool MediaCatalog::hasAudio(const MediaItem& item) const
{
    if (!item.hasAudio)
        return false;
    const LoadedMediaRef* media = loaded_.find(item.id);
    return !media || !*media || (*media)->audioTrack.has_value();
}

// Reads the files one after another, so the items and the errors each keep the order of the paths.
// An empty list still posts and calls the completion.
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
        // The batch posts once here, not after each file.
        post();
        if (completion)
            completion(std::move(*added));
        return;
    }
    auto self = shared_from_this();
    const UUID id = UUID::random();
    workers_.run([self, paths, index, added, completion, id, load = workers_.load] {
        const std::string& path = (*paths)[index];
        auto read = std::make_shared<Read>(Read{sourceFile(path, true), load(path, id)});
        foundation::runOnMainQueue([self, paths, index, added, completion, id, read] {
            // A failure goes to the caller and not into failed_, since no item exists yet under
            // this new id.
            if (read->result && *read->result) {
                self->loaded_.set(id, *read->result);
                ++self->loadCount_;
                added->items.push_back(MediaImporter::makeItem(**read->result));
                // The identity has to be in place before the check, which finds nothing to compare
                // without it.
                self->rememberSource(added->items.back()).read = read->file;
                self->check(id);
            } else if (!read->result) {
                added->errors.push_back(read->result.error());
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
    // The table is named by a member pointer so that the recording step, which is handed the
    // catalog later, reaches the same one.
    DerivedCopies& table = this->*copies;
    for (const UUID& id : distinct(ids)) {
        // A copy that failed isn't tried again until dropDerivedOf clears the failure, which
        // happens when the item's file is found to be another.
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
                         // Notes the new file's identity, by which forgetUnreadableFile later
                         // decides whether it is still the one made here.
                         catalog.rememberFile(*result);
                     } else
                         done.failed.set(id, result.error());
                     done.making.erase(id);
                 },
                 {id});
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
        // Nothing is recorded for an item that hasn't loaded, so the same request can succeed
        // later.
        if (!media || !(*media)->audioTrack)
            continue;
        analyzing_.insert(id);
        startJob([waveform = workers_.waveform, media = *media] { return waveform(media); },
                 [id](MediaCatalog& catalog, Result<Waveform, MediaError> result) {
                     // A failed read is an empty waveform: never tried twice.
                     catalog.waveforms_.set(id, result ? *result : Waveform{});
                     catalog.analyzing_.erase(id);
                 },
                 {id});
    }
}

// Holds one matte and runs one job for each item. A range asked for while a job runs is passed
// over and has to be asked for again after the job's notification; a newly made matte replaces the
// one before it.
void MediaCatalog::requestMatte(const std::unordered_map<UUID, TimeRange>& ranges)
{
    requireMainThread();
    for (const auto& [id, range] : ranges) {
        if (matting_.contains(id))
            continue;
        const LoadedMediaRef* media = loaded_.find(id);
        if (!media || (*media)->kind != MediaKind::video)
            continue;
        // Coverage is judged by the part the track holds, while the job and the record of failures
        // use the widened range.
        const auto held = heldByTrack(range, **media);
        if (!held)
            continue;
        const PersonMatte* existing = mattes_.find(id);
        if (existing && existing->sourceRange.contains(*held))
            continue;
        const TimeRange widened = PersonMatte::widenedRange(range, **media);
        if (!isNumericRange(widened) || !(widened.duration > Time::zero()))
            continue;
        // If the first matte failed, no range of the item is tried again. Where a matte exists, a
        // failure bars only what lies inside a failed range, so other parts can still be asked
        // for.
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
                         // Clears the failure that matteFailure reports, while the ranges that
                         // failed stay on record and aren't tried again.
                         catalog.matteFailed_.erase(id);
                     } else {
                         catalog.matteFailed_.set(id, result.error());
                         catalog.matteFailedRanges_[id].push_back(widened);
                     }
                     catalog.matting_.erase(id);
                 },
                 {id});
    }
}

// For a track from 0 to 10 seconds, a request for 8 to 15 gives 8 to 10, and one for 12 to 15
// gives none. A request that only touches the end of the track gives none either.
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

// A failed attempt at a wider range isn't reported for a range that the existing matte covers. The
// pointer leads into matteFailed_, so it isn't to be kept past a change of that table.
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

// Made from the files loaded at the time, even when neither of the two items has loaded. A result
// that isn't lasting is made again when asked for after another load.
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
        // The table of loaded media and the count are captured at the same moment. If the count is
        // 5 here and a file loads during the job, the result is recorded as having seen 5 and is
        // outdated at once at 6.
        startJob([script = workers_.script, request, loaded = loaded_, folder = scriptCacheDirectory] {
                     return script(request, loaded, folder);
                 },
                 [request, seen = loadCount_](MediaCatalog& catalog, Written<TransitionScript> result) {
                     catalog.scripts_.set(request, std::move(result.value));
                     remember(catalog.provisionalScripts_, request, result.lasting, seen);
                     catalog.writing_.erase(request);
                 },
                 {request.from.mediaID, request.to.mediaID});
    }
}

void MediaCatalog::requestHeard(const std::vector<HeardSound::Request>& requests, const std::string& locale)
{
    requireMainThread();
    // Repeats in the list need no sorting out here: the first one sets its mark in hearing_ before
    // the next is looked at.
    for (const auto& request : requests) {
        if (!request.isFinite())
            continue;
        if (hearing_.contains(request) || (heard_.contains(request) && !outdated(provisionalHeard_, request, loadCount_)))
            continue;
        hearing_.insert(request);
        // As with scripts, the job works from the loaded files of this moment, and the count
        // captured with them decides when a provisional result is due again.
        startJob([heard = workers_.heard, request, loaded = loaded_, locale, folder = scriptCacheDirectory] {
                     return heard(request, loaded, locale, folder);
                 },
                 [request, seen = loadCount_](MediaCatalog& catalog, Written<HeardSound> result) {
                     catalog.heard_.set(request, std::move(result.value));
                     remember(catalog.provisionalHeard_, request, result.lasting, seen);
                     catalog.hearing_.erase(request);
                 },
                 mediaOf(request));
    }
}

// One scan runs at a time for each item, and its result replaces the item's earlier scan.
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
        // The range asked for is kept beside the scan because a scan may cover less than was
        // asked. If 0 to 20 was asked and the scan holds 0 to 12, the test above would start the
        // same job after every change.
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
                 },
                 {id});
    }
}

// ---- Items' files ----

MediaCatalog::Source& MediaCatalog::rememberSource(const MediaItem& record)
{
    // An item with an unchanged path only has its record renewed. With a new path it also moves in
    // itemsByPath_ and in the watch, while what was noted of the file last read stays, for the
    // next check to compare.
    auto [found, added] = sources_.try_emplace(record.id);
    Source& source = found->second;
    if (!added && source.record.path == record.path) {
        source.record = record;
        return source;
    }
    if (!added) {
        // Several items may share a path, so watching it ends only when the last of them has left.
        auto& ids = itemsByPath_[source.record.path];
        ids.erase(std::remove(ids.begin(), ids.end(), record.id), ids.end());
        if (ids.empty()) {
            itemsByPath_.erase(source.record.path);
            if (watch_)
                watch_->remove(source.record.path);
        }
    }
    // Replaced only now, since the steps above need the old path to find the old entry.
    source.record = record;
    if (record.path.empty())
        return source;
    itemsByPath_[record.path].push_back(record.id);
    if (!watch_) {
        // The catalog owns the watch, so a shared pointer in its callback would keep both alive
        // for good.
        std::weak_ptr<MediaCatalog> weak = weak_from_this();
        watch_ = std::make_unique<foundation::FileWatch>(
            [weak](const std::vector<std::string>& paths) {
                if (auto self = weak.lock())
                    self->filesChanged(paths);
            },
            workers_.watch);
    }
    watch_->add(record.path);
    return source;
}

// Compares the facts of the loaded file with those in the item's record. Where they differ, the
// record kept here is corrected and the facts are set aside for takeChangedRecords.
void MediaCatalog::weighRecord(const UUID& id, const LoadedMedia& media)
{
    Source& source = sources_[id];
    const MediaFacts now = MediaFacts::of(media, source.record);
    if (now.agreesWith(MediaFacts::of(source.record)))
        return;
    // With the record corrected, the same difference isn't noted again unless a caller brings back
    // a record with the old facts.
    now.applyTo(source.record);
    // At most one entry is kept for each item, and the latest facts win.
    const auto noted = std::find_if(changedRecords_.begin(), changedRecords_.end(),
                                    [&](const MediaFacts& facts) { return facts.id == id; });
    if (noted != changedRecords_.end())
        *noted = now;
    else
        changedRecords_.push_back(now);
}

// Empties the list as it hands it over, so each change is given out once.
std::vector<MediaFacts> MediaCatalog::takeChangedRecords()
{
    requireMainThread();
    return std::exchange(changedRecords_, {});
}

// Looks at the item's file again and acts on what it finds. `gone` means it is now recorded as
// missing, and the caller has to post; `changed` means a new load has been started, which posts
// when it ends.
MediaCatalog::FileCheck MediaCatalog::check(const UUID& id)
{
    const auto found = sources_.find(id);
    if (found == sources_.end())
        return FileCheck::unknown;
    Source& source = found->second;
    // The job looks again as it ends.
    if (loading_.contains(id))
        return FileCheck::unchanged;
    const FileIdentity now = sourceFile(source.record.path);
    // False when nothing was read before. When the file is gone, the tests for that come first and
    // this value isn't used.
    const bool another = isThere(source.read) && !source.read.isSameFile(now, source.record.path);
    // Touched, and as it was read: later looks weigh it by its new time.
    if (isThere(source.read) && isThere(now) && !another)
        source.read.modificationTime = now.modificationTime;
    if (loaded_.contains(id)) {
        // Read without a file to look at (a stand-in loader): nothing to weigh.
        if (!isThere(source.read))
            return FileCheck::unchanged;
        if (!isThere(now)) {
            // Its results stay: the same file may come back.
            loaded_.erase(id);
            // Recorded as missing, so that a later check loads the file again once it is back.
            failed_.set(id, MediaImportError::missing(source.record.displayName));
            return FileCheck::gone;
        }
        if (!another)
            return FileCheck::unchanged;
        // Never half the old and half the new: what was read of the old
        // file goes before the new one is read.
        loaded_.erase(id);
        forgetDerivedOf(id);
        loading_.insert(id);
        startLoad(id);
        return FileCheck::changed;
    }
    const MediaError* failure = failed_.find(id);
    if (!failure)
        return FileCheck::unchanged; // never asked to load
    // A missing file is loaded as soon as there is one at the path, whether or not it is the same
    // as before.
    const bool wasMissing = isMissingFile(*failure);
    if (!isThere(now)) {
        if (wasMissing)
            return FileCheck::unchanged;
        failed_.set(id, MediaImportError::missing(source.record.displayName));
        return FileCheck::gone;
    }
    // A file that couldn't be read gives the same answer until it changes.
    if (!wasMissing && !another)
        return FileCheck::unchanged;
    // A file that came back as it was keeps its derived results; only those of a different file
    // are dropped.
    if (another)
        forgetDerivedOf(id);
    loading_.insert(id);
    startLoad(id);
    return FileCheck::changed;
}

// Used when the file itself is another. The higher generation makes jobs that are still working
// from the old file drop their results as they end.
void MediaCatalog::forgetDerivedOf(const UUID& id)
{
    ++sources_[id].generation;
    dropDerivedOf(id);
}

// Leaves the generation alone: startJob calls this for a stale result, and raising the number
// there would also discard jobs begun on the new file. The under-way marks stay as well, since
// each job clears its own.
void MediaCatalog::dropDerivedOf(const UUID& id)
{
    for (DerivedCopies* copies : {&reversed_, &isolated_}) {
        copies->made.erase(id);
        copies->failed.erase(id);
    }
    mattes_.erase(id);
    matteFailed_.erase(id);
    // Cleared with the rest, as a range that failed in the old file may succeed in the new one.
    matteFailedRanges_.erase(id);
    hands_.erase(id);
    scannedRequests_.erase(id);
    waveforms_.erase(id);
    // Scripts are keyed by request and not by item, so they have to be searched for either side.
    // The keys are gathered first so that the table isn't changed while it is walked.
    std::vector<TransitionScript::Request> scripts;
    for (const auto& [request, script] : scripts_)
        if (request.from.mediaID == id || request.to.mediaID == id)
            scripts.push_back(request);
    for (const auto& request : scripts) {
        scripts_.erase(request);
        provisionalScripts_.erase(request);
    }
    // A heard sound goes when any of its parts uses the item.
    std::vector<HeardSound::Request> heard;
    for (const auto& [request, sound] : heard_) {
        const auto ids = mediaOf(request);
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            heard.push_back(request);
    }
    for (const auto& request : heard) {
        heard_.erase(request);
        provisionalHeard_.erase(request);
    }
}

void MediaCatalog::filesChanged(const std::vector<std::string>& paths)
{
    // Only a file that is gone needs a post here; a changed one is announced when its new load
    // ends.
    bool changed = false;
    for (const std::string& path : paths)
        if (const auto ids = itemsByPath_.find(path); ids != itemsByPath_.end())
            for (const UUID& id : std::vector<UUID>(ids->second))
                changed |= check(id) == FileCheck::gone;
    if (changed)
        post();
}

// Checks every known item, whether or not the watch has reported its file.
void MediaCatalog::lookAgain()
{
    requireMainThread();
    bool changed = false;
    std::vector<UUID> ids;
    ids.reserve(sources_.size());
    for (const auto& [id, source] : sources_)
        ids.push_back(id);
    for (const UUID& id : ids)
        changed |= check(id) == FileCheck::gone;
    if (changed)
        post();
}

// Called with the path of a file that a reader failed on. A path that belongs to no item is tried
// as a derived file, and the answer is then `unknown` whether or not one was forgotten.
MediaCatalog::FileCheck MediaCatalog::readerFailed(const std::string& path)
{
    requireMainThread();
    const auto ids = itemsByPath_.find(path);
    if (ids == itemsByPath_.end()) {
        forgetUnreadableFile(path);
        return FileCheck::unknown;
    }
    // When several items share the path, the last answer other than `unchanged` is returned.
    FileCheck found = FileCheck::unchanged;
    for (const UUID& id : std::vector<UUID>(ids->second))
        if (const FileCheck checked = check(id); checked != FileCheck::unchanged)
            found = checked;
    if (found == FileCheck::gone)
        post();
    return found;
}

// Without a watch no path has been remembered yet, so there is nothing left unwatched.
bool MediaCatalog::watchesEveryFile() const
{
    return !watch_ || watch_->isComplete();
}

// ---- Derived files lost while open ----

void MediaCatalog::rememberFile(const LoadedMediaRef& media)
{
    // A file made again at the same path takes the place of the identity noted before.
    if (media)
        madeFiles_.insert_or_assign(media->url, FileIdentity::sampled(media->url));
}

std::optional<DerivedFile> MediaCatalog::derivedFile(const std::string& path) const
{
    return mediaSources().derivedFile(path);
}

// Returns true when the file was dropped from its table, so that the next request makes a new one.
bool MediaCatalog::forgetUnreadableFile(const std::string& path)
{
    requireMainThread();
    const auto found = derivedFile(path);
    if (!found)
        return false;
    const FileIdentity now = FileIdentity::of(path);
    const bool gone = now == FileIdentity{};
    // A file that is still the one made stays in use, since its loss can't be why the reader
    // failed. One that is gone, replaced or was never noted is forgotten.
    if (const auto made = madeFiles_.find(path);
        !gone && made != madeFiles_.end() && made->second.isSameFile(now, path))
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

// Loads aren't counted here; checkIdle adds them when it is asked to.
bool MediaCatalog::isBusy() const
{
    return !reversed_.making.empty() || !isolated_.making.empty() || !analyzing_.empty() || !matting_.empty() ||
           !writing_.empty() || !hearing_.empty() || !scanning_.empty();
}

// Gives the finished results alone, without failures or work under way. The order of the tables
// has to match that of MediaSources.
MediaSources MediaCatalog::mediaSources() const
{
    requireMainThread();
    return MediaSources{loaded_, reversed_.made, isolated_.made, waveforms_, mattes_, scripts_, heard_, hands_};
}

// If nothing is under way, `done` is called before this returns.
void MediaCatalog::waitUntilIdle(std::function<void()> done, bool loadsToo)
{
    requireMainThread();
    checkIdle(std::move(done), loadsToo);
}

void MediaCatalog::checkIdle(std::function<void()> done, bool loadsToo)
{
    if (!isBusy() && !(loadsToo && isLoadingAny())) {
        if (done)
            done();
        return;
    }
    auto self = shared_from_this();
    // Asks again every 100 milliseconds, so work begun while waiting prolongs the wait. The
    // closure keeps the catalog alive until then.
    foundation::runOnMainQueueAfter(std::chrono::milliseconds(100),
                                    [self, done = std::move(done), loadsToo]() mutable {
                                        self->checkIdle(std::move(done), loadsToo);
                                    });
}

} // namespace ravelmoss
