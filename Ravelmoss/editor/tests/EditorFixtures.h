#pragma once

#include "Ravelmoss/editor/PreviewPort.h"
#include "core/media/MediaSources.h"
#include "core/model/Project.h"
#include "core/model/TitlePreset.h"

#include <string>
#include <vector>

namespace ravelmoss::testing {

// The id is random, so two calls with the same name give items with equal paths but different ids.
inline MediaItem mediaItem(MediaKind kind, double seconds, bool hasAudio, const std::string& name)
{
    MediaItem item;
    item.id = UUID::random();
    item.kind = kind;
    item.displayName = name;
    item.path = "/nowhere/" + name;
    item.pixelWidth = kind == MediaKind::audio ? 0 : 64;
    item.pixelHeight = kind == MediaKind::audio ? 0 : 36;
    item.duration = seconds;
    item.hasAudio = hasAudio;
    return item;
}

// Two 2-second clips (60 frames each at 30 fps) of two videos with sound,
// plus a music file and a still image in the media that nothing uses yet.
struct TwoClipProject {
    Project project{640, 360, 30};
    MediaItem first = mediaItem(MediaKind::video, 2, true, "first.mov");
    MediaItem second = mediaItem(MediaKind::video, 2, true, "second.mov");
    MediaItem music = mediaItem(MediaKind::audio, 4, true, "music.m4a");
    MediaItem still = mediaItem(MediaKind::image, 0, false, "still.png");

    TwoClipProject()
    {
        project.media.append(first);
        project.media.append(second);
        project.media.append(music);
        project.media.append(still);
        project.insertClip(first, 0);
        project.insertClip(second, 1);
    }
    // The index is unchecked, and the reference lasts only until the clip list changes.
    const Clip& clip(std::size_t i) const { return project.clips[i]; }
};

// A preview that records what the editor asks of it.
class RecordingPreview final : public PreviewPort {
public:
    struct Log {
        int updates = 0;
        std::vector<std::int64_t> seeks;
        int pauses = 0;
        int toggles = 0;
        bool playing = false;
        bool loops = false;
        // Empty until the first update, then a copy, so later edits to the caller's project don't
        // alter it.
        std::optional<Project> lastProject;
    };

    explicit RecordingPreview(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    void update(const Project& project, const MediaSources&, const LeftOut&) override
    {
        ++log_->updates;
        log_->lastProject = project;
    }
    bool isPlaying() const override { return log_->playing; }
    void pause() override
    {
        ++log_->pauses;
        log_->playing = false;
    }
    void togglePlay() override
    {
        ++log_->toggles;
        // Stopping this way leaves the pause count alone: two toggles from rest give toggles 2,
        // pauses 0.
        log_->playing = !log_->playing;
    }
    void seek(std::int64_t frame) override { log_->seeks.push_back(frame); }
    bool loops() const override { return log_->loops; }
    void setLoops(bool loops) override { log_->loops = loops; }

private:
    std::shared_ptr<Log> log_;
};

} // namespace ravelmoss::testing
