/*
 * Runs timeline widgets against a real ProjectDocument while media work and editor commands are
 * faked. fakeWorkers supplies the functions given to the media catalog, which answer from
 * process-wide tables. FakeEditor owns the document and answers the timeline's queries mostly from
 * public fields that a test sets or reads directly. Calls such as select and setPlayhead update
 * those fields, while commands such as addClips only append a line to calls and leave the document
 * alone. A test that needs loaded media or waveforms calls loadMedia after building the editor.
 */
#pragma once

// A stand-in editor window for the timeline's widget tests: a real project
// document whose catalog "loads" media without reading files (each file is
// what its record says) and gives every sound a flat waveform, and a log of
// the commands the timeline sends.

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/timeline/TimelineEditor.h"
#include "Ravelmoss/timeline/tests/TimelineFixtures.h"
#include "core/media/MediaCatalog.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace ravelmoss::testing {

// The peak level of each medium's flat waveform, by medium number.
inline std::map<UUID, float>& waveformLevels()
{
    // One map for the whole process, shared by every source that includes this header. A level set
    // in one test stays until it is erased, and a medium without an entry gets 1.0.
    static std::map<UUID, float> levels;
    return levels;
}

// File names the stand-in loader refuses as damaged, as the real one
// refuses a movie cut short.
inline std::set<std::string>& refusedFiles()
{
    // Holds bare file names without folders, since the loader compares only the last part of the
    // path. A name left in here is refused in later tests too.
    static std::set<std::string> names;
    return names;
}

// What each stand-in file is, by path: as its record says.
inline std::map<std::string, MediaItem>& fakeFiles()
{
    // Filled by FakeEditor::loadMedia and read by the load worker, with the full path as key, so
    // the same file name in two temporary folders makes two entries.
    static std::map<std::string, MediaItem> files;
    return files;
}

// The workers look into the tables when they are called, not when they are built, so a test can
// still change levels or refused names after creating its editor.
inline MediaWorkers fakeWorkers()
{
    MediaWorkers workers;
    workers.load = [](const std::string& path, const UUID& id) -> MediaWorkers::LoadResult {
        if (refusedFiles().contains(std::filesystem::path(path).filename().string()))
            return fail(MediaError(av::AssetFailure{av::AssetError::unreadable, path}));
        // A path without a record still loads, with its id, url and an audio track and the
        // defaults for the rest. A known one takes its kind, length, size and HDR flag from the
        // record, an unset flag counting as false, and loses the track if the record has no audio.
        auto media = std::make_shared<LoadedMedia>();
        media->id = id;
        media->url = path;
        media->audioTrack = av::AssetTrack{};
        if (auto file = fakeFiles().find(path); file != fakeFiles().end()) {
            const MediaItem& item = file->second;
            media->kind = item.kind;
            media->duration = item.duration;
            media->displaySize = {double(item.pixelWidth), double(item.pixelHeight)};
            media->isHDR = item.isHDR.value_or(false);
            if (!item.hasAudio)
                media->audioTrack.reset();
        }
        return LoadedMediaRef(media);
    };
    workers.waveform = [](const LoadedMediaRef& source) -> Result<Waveform, MediaError> {
        Waveform waveform;
        auto level = waveformLevels().find(source->id);
        const float peak = level == waveformLevels().end() ? 1.0f : level->second;
        // Always 6000 equal values, whatever the medium's duration, with rms the same as peak. A
        // drawn height therefore depends on the level alone and not on the position in the sound.
        waveform.peaks.assign(100 * 60, peak);
        waveform.rms.assign(100 * 60, peak);
        return waveform;
    };
    workers.isolationAvailable = [] { return false; };
    // Runs the job on the calling thread before returning, so tests need not wait for a background
    // thread.
    workers.run = [](std::function<void()> job) { job(); };
    return workers;
}

class FakeEditor : public TimelineEditor {
public:
    explicit FakeEditor(const Project& project)
        : document(std::make_unique<ProjectDocument>(ProjectDocument::Clock{}, MediaCatalog::make(fakeWorkers())))
    {
        // The starting project is not an undo step: the mouse tests count 0 steps until something
        // is edited.
        document->setInitialProject(project);
    }

    // Loads every medium of the project and makes its waveform. The catalog
    // only opens files that exist: each medium gets an empty one.
    void loadMedia()
    {
        Project project = document->project();
        // Works on a copy of the project, which goes back into the document below. Paths come from
        // display names, so two media with the same name would share one file, and the later
        // record would win.
        for (MediaItem& item : project.media.edit()) {
            item.path = folder.filePath(QString::fromStdString(item.displayName)).toStdString();
            QFile file(QString::fromStdString(item.path));
            file.open(QIODevice::WriteOnly);
            fakeFiles()[item.path] = item;
        }
        // The document has to hold the new paths before the catalog is asked to load them.
        document->setInitialProject(project);
        std::vector<MediaItem> items(project.media.begin(), project.media.end());
        document->catalog().load(items);
        // Handles whatever the load posted to the event loop before waveforms are requested, as
        // those are made from the loaded media.
        QApplication::processEvents();
        std::vector<UUID> ids;
        for (const MediaItem& item : items)
            ids.push_back(item.id);
        document->catalog().requestWaveform(ids);
        QApplication::processEvents();
    }

    // With hasDocument off the timeline sees no document, while the object stays alive and a test
    // can still reach it through the field.
    ProjectDocument* projectDocument() override { return hasDocument ? document.get() : nullptr; }
    const SelectionSet& selection() const override { return selected; }
    void select(const SelectionSet& selection) override { selected = selection; }
    std::int64_t playhead() const override { return playheadFrame; }
    void setPlayhead(std::int64_t frame) override
    {
        // The last valid frame is one less than the length: with 330 frames, 442 becomes 329. An
        // empty project would give -1, and clamp needs its upper bound not below the lower one, so
        // the bound stops at 0.
        const std::int64_t last = std::max<std::int64_t>(document->project().totalFrames() - 1, 0);
        playheadFrame = std::clamp<std::int64_t>(frame, 0, last);
    }
    void setSkimFrame(std::optional<std::int64_t> frame) override { skimFrame = frame; }
    bool isPlaying() const override { return playing; }
    void pausePreview() override { ++pauses; }
    const std::unordered_set<UUID>& transcribing() const override { return transcribingMedia; }
    std::set<std::int64_t> writingTransitionBoundaries() const override { return writing; }
    // Every clip and time gets the same picture, a null image unless the test sets one.
    QImage thumbnail(const UUID&, const LoadedMedia&, double) override { return thumbnailImage; }
    void setDraggedDuration(std::optional<std::int64_t> frames) override { draggedDuration = frames; }
    void showClipFrame(const Clip& clip, std::int64_t sourceFrame) override { still = {clip.id, sourceFrame}; }
    void hideStill() override { still.reset(); }

    void addClips(const std::vector<UUID>& ids, std::int64_t index) override
    {
        log("addClips", std::to_string(ids.size()) + " at " + std::to_string(index));
    }
    void importAndAddClips(const std::vector<std::string>& paths, std::int64_t index) override
    {
        log("importAndAddClips", std::to_string(paths.size()) + " at " + std::to_string(index));
    }
    // Nothing is read from the paths; only their number matters. Two paths give audio items
    // numbered 200 and 201, and done runs before this returns.
    void importFiles(const std::vector<std::string>& paths, std::function<void(std::vector<MediaItem>)> done) override
    {
        log("importFiles", std::to_string(paths.size()));
        std::vector<MediaItem> items;
        for (std::size_t i = 0; i < paths.size(); ++i)
            items.push_back(audioItem(200 + int(i), 5));
        done(items);
    }
    void addTransition(TransitionKind kind, std::int64_t index) override
    {
        log("addTransition", std::string(kind.rawValue()) + " after " + std::to_string(index));
    }
    // Calls make with the start and 30 and logs the duration of the title it returns, so the
    // caller's factory really runs. A missing row is logged as "-", and the text effect is not
    // logged at all.
    void insertTitle(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make, std::int64_t start,
                     std::optional<std::int64_t> row, std::optional<TextEffectKind>) override
    {
        log("insertTitle", std::to_string(make(start, 30).duration) + " at " + std::to_string(start) + " row "
                               + (row ? std::to_string(*row) : "-"));
    }
    void addTextEffect(TextEffectKind kind, const std::vector<UUID>& titles, std::int64_t frame) override
    {
        log("addTextEffect", std::string(kind.rawValue()) + " x" + std::to_string(titles.size()) + " at "
                                 + std::to_string(frame));
    }
    // Start and duration are joined by a plus: start 60 and duration 30 with no row end in "60+30
    // row -".
    void addEffect(EffectKind kind, std::int64_t start, std::int64_t duration, std::optional<std::int64_t> row) override
    {
        log("addEffect", std::string(kind.rawValue()) + " " + std::to_string(start) + "+" + std::to_string(duration)
                             + " row " + (row ? std::to_string(*row) : "-"));
    }
    // The role is left out of the log, so calls that differ only in role look the same.
    void addAudio(const std::vector<UUID>& ids, std::int64_t frame, std::optional<std::int64_t> row, AudioRole) override
    {
        log("addAudio", std::to_string(ids.size()) + " at " + std::to_string(frame) + " row "
                            + (row ? std::to_string(*row) : "-"));
    }
    void addOverlays(const std::vector<UUID>& ids, std::int64_t start, std::optional<std::int64_t> row) override
    {
        log("addOverlays", std::to_string(ids.size()) + " at " + std::to_string(start) + " row "
                               + (row ? std::to_string(*row) : "-"));
    }
    // Logs the bare name; which item was meant does not show in calls.
    void splitItem(const Selection&) override { log("splitItem", ""); }
    void addFreezeFrame() override { log("addFreezeFrame", ""); }
    void trimFreezeFrames(std::int64_t index) override { log("trimFreezeFrames", std::to_string(index)); }
    void detachAudio(std::int64_t index) override { log("detachAudio", std::to_string(index)); }
    void reattachAudio(std::int64_t index) override { log("reattachAudio", std::to_string(index)); }
    void toggleReverse(bool reversed, std::int64_t index) override
    {
        log("toggleReverse", std::string(reversed ? "on " : "off ") + std::to_string(index));
    }
    void toggleMute(bool muted, std::int64_t index) override
    {
        log("toggleMute", std::string(muted ? "on " : "off ") + std::to_string(index));
    }
    // One flag answers for every selection.
    bool canAddCaptions(const Selection&) const override { return captions; }
    void addCaptionsForItem(const Selection&) override { log("addCaptionsForItem", ""); }
    void duplicateSelection() override { log("duplicateSelection", ""); }
    void deleteSelection() override { log("deleteSelection", ""); }

    // Keeps the calls in order as "command detail", such as "detachAudio 1". An empty detail adds
    // no trailing space, so tests can compare whole strings.
    void log(const std::string& command, const std::string& detail)
    {
        calls.push_back(detail.empty() ? command : command + " " + detail);
    }

    // Deletes its files when destroyed. As the first member it goes last, after the document and
    // the catalog that opened them.
    QTemporaryDir folder;
    std::unique_ptr<ProjectDocument> document;
    bool hasDocument = true;
    SelectionSet selected;
    std::int64_t playheadFrame = 0;
    std::optional<std::int64_t> skimFrame;
    bool playing = false;
    int pauses = 0;
    std::unordered_set<UUID> transcribingMedia;
    std::set<std::int64_t> writing;
    QImage thumbnailImage;
    std::optional<std::int64_t> draggedDuration;
    // Clip id and source frame of the still on show; empty again after hideStill.
    std::optional<std::pair<UUID, std::int64_t>> still;
    bool captions = false;
    std::vector<std::string> calls;
};

} // namespace ravelmoss::testing
