#pragma once

// The per-project store of everything opened or derived from a project's
// media files: loaded media and load failures, reversed copies, isolated
// voice, person mattes, transition scripts, heard sounds, hand scans and
// waveforms, with the jobs in flight and the failures.
//
// Confined to the main thread: every operation runs there, jobs do their
// work on the utility pool and record their results back on the main thread
// in one step, then post "MediaCatalog.didChange" with the catalog as the
// object.
//
// The catalog alone says whether an item's file can be read now and what it
// is. It looks at the files again when the system's watch of their folders
// sees one go, come back or change, when a reader reports one unreadable,
// and when asked (the window comes to the front). A file gone is recorded
// missing, as a load finds it; one back is loaded again; one that is another
// file now (replaced, written over) is read afresh, what was derived from
// the old one forgotten, and the item's record is to follow it
// (takeChangedRecords). One only touched (a syncing or backup tool set its
// time, its bytes are as they were read) is the same file, and stays as it
// is (FileIdentity::isSameFile). Requests are cheap and idempotent: a request for what is done,
// running or known to fail starts nothing, so the editor may ask for
// everything the project needs after every change. Jobs hold the catalog
// (it is owned by std::shared_ptr) and are never cancelled.

#include "base/Time.h"
#include "base/UUID.h"
#include "core/media/ClosedRange.h"
#include "core/media/CowMap.h"
#include "core/media/DerivedMediaCache.h"
#include "core/media/HandScan.h"
#include "core/media/HeardSound.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaError.h"
#include "core/media/MediaFacts.h"
#include "core/media/MediaSources.h"
#include "core/media/MediaWorkers.h"
#include "core/media/PersonMatte.h"
#include "core/media/Waveform.h"
#include "core/model/MediaItem.h"
#include "core/model/TransitionScript.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ravelmoss {

namespace foundation {
class FileWatch;
}

class MediaCatalog : public std::enable_shared_from_this<MediaCatalog> {
public:
    // The notification every finished job posts, with the catalog as object.
    static constexpr std::string_view didChange = "MediaCatalog.didChange";

    // Every table and set empty, every cache-folder override empty.
    static std::shared_ptr<MediaCatalog> make(MediaWorkers workers = MediaWorkers::standard());

    MediaCatalog(const MediaCatalog&) = delete;
    MediaCatalog& operator=(const MediaCatalog&) = delete;
    ~MediaCatalog();

    // ---- Loading (main thread) ----

    // Starts a load job for each item that is neither loaded nor loading
    // (failed items are tried again). Posts nothing itself. Its files are
    // watched from now on, and its record is what the file is weighed
    // against: an item loaded already whose file says otherwise than the
    // record given is noted for takeChangedRecords.
    void load(const std::vector<MediaItem>& items);
    bool isLoading(const UUID& id) const;

    struct AddedMedia {
        std::vector<MediaItem> items;   // one per file that opened, in order
        std::vector<MediaError> errors; // one per file that failed, in order
    };
    // Opens new files one after the other, records each that opened in
    // `loaded` under a new identifier, posts once at the end and calls
    // `completion` on the main thread with the items to add to the project.
    void addMedia(std::vector<std::string> paths, std::function<void(AddedMedia)> completion);

    // Whether an item's sound can be heard: its record says the file has
    // sound and, once the file has loaded, it still gave a sound track. A
    // project saved while a movie's unreadable sound still came in with it
    // keeps saying so in its record, which stays as saved, so that a file
    // read whole again later gets its sound back; until the item has
    // loaded (or when it failed) the record is all there is to go by.
    bool hasAudio(const MediaItem& item) const;

    // The file of an item when it exists; none where a load would report it
    // missing. Needs no catalog.
    static std::optional<std::string> fileURL(const MediaItem& item);

    // ---- Files changed on disk (main thread) ----

    // What looking at a file again found.
    enum class FileCheck {
        unchanged, // as it was read, or as it was missing
        gone,      // recorded missing now
        changed,   // back, or another file now: being read again
        unknown,   // no item's file
    };

    // Looks at every item's file again.
    void lookAgain();
    // A reader couldn't open or read `path`. A derived file is forgotten
    // when lost (forgetUnreadableFile); an item's file is looked at again
    // at once, what it found is posted, and returned.
    FileCheck readerFailed(const std::string& path);

    // The items whose files, read afresh, say otherwise than their records,
    // as the records should now read; each once, the latest for an item. The
    // catalog takes it that the project's records follow them.
    std::vector<MediaFacts> takeChangedRecords();

    // Every item's file is under a watch of the system (false where its
    // limit on watches was reached, or no event loop runs).
    bool watchesEveryFile() const;

    // ---- Derived media (main thread) ----

    void requestReversed(const std::vector<UUID>& ids);
    void requestIsolated(const std::vector<UUID>& ids);
    void requestWaveform(const std::vector<UUID>& ids);
    void requestMatte(const std::unordered_map<UUID, TimeRange>& ranges);
    void requestScript(const std::vector<TransitionScript::Request>& requests);
    void requestHeard(const std::vector<HeardSound::Request>& requests, const std::string& locale);
    void requestHandScan(const std::unordered_map<UUID, ClosedRange>& ranges);

    bool isReversing(const UUID& id) const { return reversed_.making.contains(id); }
    bool isIsolating(const UUID& id) const { return isolated_.making.contains(id); }
    bool isMatting(const UUID& id) const { return matting_.contains(id); }
    bool isWriting(const TransitionScript::Request& request) const { return writing_.contains(request); }
    bool isHearing(const HeardSound::Request& request) const { return hearing_.contains(request); }
    // A derived-media job of any kind is running (loads don't count).
    bool isBusy() const;
    bool hasMattingJobs() const { return !matting_.empty(); }

    // Copies of the eight result tables, taken now; later changes don't
    // touch them.
    MediaSources mediaSources() const;

    // Calls `done` on the main thread once no derived-media job runs:
    // at once when none does, else at the first check (every 100 ms) that
    // finds the catalog idle. Load jobs are waited for only when asked.
    void waitUntilIdle(std::function<void()> done, bool loadsToo = false);
    bool isLoadingAny() const { return !loading_.empty(); }

    // ---- Tables (main thread) ----

    const CowMap<UUID, LoadedMediaRef>& loaded() const { return loaded_; }
    const CowMap<UUID, MediaError>& failed() const { return failed_; }
    const CowMap<UUID, LoadedMediaRef>& reversed() const { return reversed_.made; }
    const CowMap<UUID, MediaError>& reverseFailed() const { return reversed_.failed; }
    const CowMap<UUID, LoadedMediaRef>& isolated() const { return isolated_.made; }
    const CowMap<UUID, MediaError>& isolationFailed() const { return isolated_.failed; }
    const CowMap<UUID, PersonMatte>& mattes() const { return mattes_; }
    const CowMap<UUID, MediaError>& matteFailed() const { return matteFailed_; }
    // Why `range` of a media's video has no matte to be laid from: its
    // recorded matte failure, unless a stored matte covers the part of the
    // range its video track holds (as a request would find it). None when
    // nothing failed or a matte covers it.
    const MediaError* matteFailure(const UUID& id, const TimeRange& range) const;
    const CowMap<TransitionScript::Request, TransitionScript>& scripts() const { return scripts_; }
    const CowMap<HeardSound::Request, HeardSound>& heard() const { return heard_; }
    const CowMap<UUID, HandScan>& hands() const { return hands_; }
    const CowMap<UUID, Waveform>& waveforms() const { return waveforms_; }

    // ---- Derived files lost while the project is open (main thread) ----

    // The reversed copy, isolated voice or person matte held now whose file
    // is `path`; none for any other file.
    std::optional<DerivedFile> derivedFile(const std::string& path) const;

    // A reader couldn't open or read `path`. When that is the file of a
    // derived medium held now, and the file is gone or isn't the one that
    // was made (a cache cleaner removed it, something cut it short or wrote
    // over it), the catalog forgets it and posts: the next request makes it
    // again, as opening the project again would, and until then the project
    // plays as it did before it was first made. Anything else changes
    // nothing: another file, one forgotten already (readers report a file
    // as often as they fail on it), or one still as it was made, which
    // would only be found again. Returns whether it was forgotten.
    bool forgetUnreadableFile(const std::string& path);

    // Folders handed to the makers; empty: each maker's own cache folder.
    std::optional<std::filesystem::path> reversedCacheDirectory;
    std::optional<std::filesystem::path> isolatedCacheDirectory;
    std::optional<std::filesystem::path> matteCacheDirectory;
    std::optional<std::filesystem::path> scriptCacheDirectory;
    std::optional<std::filesystem::path> handCacheDirectory;

private:
    explicit MediaCatalog(MediaWorkers workers);

    void requireMainThread() const;
    void post();
    // Runs `work` off the main thread, then `record` with its result on the
    // main thread, holding the catalog throughout. A result made from the
    // file of an item in `sources` that has since become another file is
    // forgotten once recorded: it is of the old file.
    template <typename Work, typename Record>
    void startJob(Work work, Record record, std::vector<UUID> sources = {});
    void addNext(std::shared_ptr<std::vector<std::string>> paths, std::size_t index,
                 std::shared_ptr<AddedMedia> added, std::function<void(AddedMedia)> completion);

    // A whole-file copy made from loaded media (reversed, voice isolated):
    // made at most once per media; a failure is kept and never tried again.
    struct DerivedCopies {
        CowMap<UUID, LoadedMediaRef> made;
        CowMap<UUID, MediaError> failed;
        std::unordered_set<UUID> making;
    };
    using CopyMaker = std::function<MediaWorkers::LoadResult(const LoadedMediaRef&, const MediaWorkers::Folder&)>;
    // Starts `make` for each media that `suits` and has no copy, job or
    // failure in `copies` yet.
    void requestCopies(const std::vector<UUID>& ids, DerivedCopies MediaCatalog::*copies,
                       bool (*suits)(const LoadedMedia&), const CopyMaker& make, const MediaWorkers::Folder& folder);
    void checkIdle(std::function<void()> done, bool loadsToo);
    // The part of `range` the media's video track holds; none when nothing
    // of it does or the range isn't a number.
    static std::optional<TimeRange> heldByTrack(const TimeRange& range, const LoadedMedia& media);

    MediaWorkers workers_;

    CowMap<UUID, LoadedMediaRef> loaded_;
    CowMap<UUID, MediaError> failed_;
    std::unordered_set<UUID> loading_;

    DerivedCopies reversed_;
    DerivedCopies isolated_;

    CowMap<UUID, PersonMatte> mattes_;
    CowMap<UUID, MediaError> matteFailed_;
    std::unordered_set<UUID> matting_;
    // The widened ranges whose mattes failed, by media: never tried again,
    // so a matte that keeps failing can't keep the catalog busy for ever.
    std::unordered_map<UUID, std::vector<TimeRange>> matteFailedRanges_;

    // Counts the files that finished loading. A script or heard sound made
    // while something was missing is kept with the count it saw, and is made
    // again when asked for after more files have loaded: retrying sooner
    // could only give the same answer, and never retrying would keep a
    // transient failure for the whole session.
    std::uint64_t loadCount_ = 0;

    CowMap<TransitionScript::Request, TransitionScript> scripts_;
    std::unordered_set<TransitionScript::Request> writing_;
    std::unordered_map<TransitionScript::Request, std::uint64_t> provisionalScripts_;

    CowMap<HeardSound::Request, HeardSound> heard_;
    std::unordered_set<HeardSound::Request> hearing_;
    std::unordered_map<HeardSound::Request, std::uint64_t> provisionalHeard_;

    CowMap<UUID, HandScan> hands_;
    std::unordered_set<UUID> scanning_;
    // The range each stored scan was asked for: a scan answers for it even
    // when the scan it stored reports another range.
    std::unordered_map<UUID, ClosedRange> scannedRequests_;

    CowMap<UUID, Waveform> waveforms_;
    std::unordered_set<UUID> analyzing_;

    // The file of each derived medium as it was when it was recorded, by
    // path: what a reader's failure is weighed against.
    std::unordered_map<std::string, FileIdentity> madeFiles_;
    void rememberFile(const LoadedMediaRef& media);

    // ---- Items' files ----

    struct Source {
        // The item's record as the project holds it (followed by what
        // takeChangedRecords hands out): its path and display name, and
        // what a file read is weighed against.
        MediaItem record;
        // The file as it was when last read; kept while it is missing, so
        // that a file back is known to be the same one or another.
        FileIdentity read;
        // Bumped whenever the file is found to be another one: results of
        // jobs on the old file are dropped.
        std::uint64_t generation = 0;
    };
    std::unordered_map<UUID, Source> sources_;
    std::unordered_map<std::string, std::vector<UUID>> itemsByPath_;
    std::vector<MediaFacts> changedRecords_;
    std::unique_ptr<foundation::FileWatch> watch_;

    // Keeps the item's record and watches its file.
    Source& rememberSource(const MediaItem& record);
    // Starts the load job of a known item (in `loading` already).
    void startLoad(const UUID& id);
    // Notes the record's change when the file read says otherwise.
    void weighRecord(const UUID& id, const LoadedMedia& media);
    // Looks at an item's file again and records what is now so, posting
    // nothing: a load it starts posts as it ends.
    FileCheck check(const UUID& id);
    void filesChanged(const std::vector<std::string>& paths);
    // Forgets what was made from an item's file (copies, mattes, waveforms,
    // scans, scripts and sounds heard, and their failures): it is another file.
    void forgetDerivedOf(const UUID& id);
    // The same, for a result of the old file recorded after it was forgotten.
    void dropDerivedOf(const UUID& id);
    std::vector<std::uint64_t> generationsOf(const std::vector<UUID>& ids) const;
};

} // namespace ravelmoss
