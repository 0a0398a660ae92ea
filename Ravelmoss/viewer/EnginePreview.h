#pragma once

// The preview engine as the editor window sees it: its port to the preview,
// carrying its requests to the engine and the engine's reports back. The
// panes that show the picture (viewer, full screen, voiceover) reach the
// engine itself through `engine()`.

#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/viewer/PreviewEngine.h"

#include <memory>

namespace ravelmoss {

class EnginePreview : public PreviewPort {
public:
    explicit EnginePreview(PreviewEngine::Options options = {});
    ~EnginePreview() override;

    void update(const Project& project, const MediaSources& sources, const LeftOut& leftOut) override;
    bool isPlaying() const override;
    void pause() override;
    void togglePlay() override;
    void seek(std::int64_t frame) override;
    bool loops() const override;
    // Also sets the player's action at the item's end: none while looping
    // (playback runs on from frame 0), pause otherwise.
    void setLoops(bool loops) override;

    PreviewEngine& engine() { return *engine_; }

private:
    std::unique_ptr<PreviewEngine> engine_;
};

} // namespace ravelmoss
