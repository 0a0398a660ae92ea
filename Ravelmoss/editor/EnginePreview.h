#pragma once

#include "Ravelmoss/editor/PreviewPort.h"

#include <memory>

namespace ravelmoss {

class PreviewEngine;

// The editor's preview through the application's preview engine: the
// player the viewer shows.
class EnginePreview final : public PreviewPort {
public:
    explicit EnginePreview(std::unique_ptr<PreviewEngine> engine);
    ~EnginePreview() override;

    PreviewEngine& engine() { return *engine_; }

    void update(const Project& project, const MediaSources& sources) override;
    bool isPlaying() const override;
    void pause() override;
    void togglePlay() override;
    void seek(std::int64_t frame) override;
    bool loops() const override;
    void setLoops(bool loops) override;

private:
    std::unique_ptr<PreviewEngine> engine_;
};

} // namespace ravelmoss
