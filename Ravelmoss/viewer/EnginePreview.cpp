/*
 * Passes the editor's calls on to an owned preview engine and the engine's reports back to
 * whatever callbacks the editor has set. An unset callback means the report is dropped.
 */
#include "Ravelmoss/viewer/EnginePreview.h"

#include "platform/av/Player.h"

namespace ravelmoss {

EnginePreview::EnginePreview(PreviewEngine::Options options) : engine_(std::make_unique<PreviewEngine>(options))
{
    // The port's callbacks are set by the editor after construction: read
    // them at each report.
    engine_->onTimeChange = [this](std::int64_t frame) {
        if (onTimeChange)
            onTimeChange(frame);
    };
    engine_->onPlayingChange = [this](bool playing) {
        if (onPlayingChange)
            onPlayingChange(playing);
    };
    engine_->onUnreadableSource = [this](const std::string& path) {
        if (onUnreadableSource)
            onUnreadableSource(path);
    };
}

// The engine's callbacks capture `this`, and `engine_` is destroyed only after this body. Cleared
// first, they cannot bring a report made during the engine's teardown into a port that is going
// away.
EnginePreview::~EnginePreview()
{
    engine_->onTimeChange = nullptr;
    engine_->onPlayingChange = nullptr;
    engine_->onUnreadableSource = nullptr;
}

void EnginePreview::update(const Project& project, const MediaSources& sources, const LeftOut& leftOut)
{
    engine_->update(project, sources, leftOut);
}

bool EnginePreview::isPlaying() const
{
    return engine_->isPlaying();
}

void EnginePreview::pause()
{
    engine_->pause();
}

void EnginePreview::togglePlay()
{
    engine_->togglePlay();
}

void EnginePreview::seek(std::int64_t frame)
{
    engine_->seekToFrame(frame);
}

bool EnginePreview::loops() const
{
    return engine_->loops;
}

void EnginePreview::setLoops(bool loops)
{
    // Both settings change together, as the engine's flag and the player's action at the end must
    // agree.
    engine_->loops = loops;
    engine_->player().setActionAtItemEnd(loops ? av::Player::ActionAtItemEnd::none : av::Player::ActionAtItemEnd::pause);
}

} // namespace ravelmoss
