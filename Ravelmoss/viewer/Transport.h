#pragma once

// The editor's playhead and playback, as the panes that show the movie reach
// them: the viewer's control bar and the full-screen preview send the user's
// transport actions here and read the time back, so every place shows the
// same playhead. One implementation, the editor's; tests script their own.
// Main thread.

#include <cstdint>

namespace ravelmoss {

struct Project;

class Transport {
public:
    virtual ~Transport() = default;

    // The movie the transport runs over: its length and frame rate.
    virtual Project project() const = 0;
    virtual std::int64_t playhead() const = 0;
    // The frame on show while paused: the skimmed frame, else the
    // selection's, else the playhead.
    virtual std::int64_t shownFrame() const = 0;
    // Clamped to the movie; pauses.
    virtual void setPlayhead(std::int64_t frame) = 0;
    virtual void togglePlayback() = 0;
    virtual bool loops() const = 0;
    virtual void toggleLoopPlayback() = 0;
    virtual void goToBeginning() = 0;
    virtual void goToEnd() = 0;
};

} // namespace ravelmoss
