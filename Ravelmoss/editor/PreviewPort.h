#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ravelmoss {

struct LeftOut;
struct MediaSources;
struct Project;

// What the editor asks of the preview engine, and what the engine tells the
// editor. The application hands the editor its engine through this; tests
// hand it one that counts. Main thread only.
class PreviewPort {
public:
    virtual ~PreviewPort() = default;

    // Rebuilds the preview for the pair unless it shows it already;
    // `leftOut` says what `project` leaves out for the canvas to draw.
    virtual void update(const Project& project, const MediaSources& sources, const LeftOut& leftOut) = 0;
    virtual bool isPlaying() const = 0;
    // Pauses at the frame shown; nothing while paused.
    virtual void pause() = 0;
    // Pauses, or plays from the frame last sought (from 0 at the end).
    virtual void togglePlay() = 0;
    // Shows `frame` exactly; seeks asked while one runs follow it.
    virtual void seek(std::int64_t frame) = 0;
    virtual bool loops() const = 0;
    // Looping plays on past the end from frame 0; otherwise the end pauses.
    virtual void setLoops(bool loops) = 0;

    // Set by the editor: the frame shown while playing, and the play state.
    std::function<void(std::int64_t frame)> onTimeChange;
    std::function<void(bool playing)> onPlayingChange;
    // Set by the editor: a file the preview couldn't read (removed, cut
    // short or overwritten while the project is open).
    std::function<void(const std::string& path)> onUnreadableSource;
};

// A preview that shows nothing: the editor's own when no engine is given.
class NullPreview final : public PreviewPort {
public:
    void update(const Project&, const MediaSources&, const LeftOut&) override {}
    bool isPlaying() const override { return false; }
    void pause() override {}
    void togglePlay() override {}
    void seek(std::int64_t) override {}
    bool loops() const override { return loops_; }
    void setLoops(bool loops) override { loops_ = loops; }

private:
    bool loops_ = false;
};

} // namespace ravelmoss
