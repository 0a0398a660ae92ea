#pragma once

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/inspector/InspectorEditor.h"
#include "core/model/Project.h"


#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace ravelmoss::testing {

// The editor as the inspector sees it, with everything it is asked recorded.
class FakeEditor : public InspectorEditor {
public:
    std::unique_ptr<ProjectDocument> doc;
    std::vector<InspectedItem> selected;
    ClipTool clip = ClipTool::crop;
    OverlayTool overlay = OverlayTool::overlay;
    bool editsEnd = false;
    bool cameraOn = false;
    std::optional<Effect> camera;
    int viewerRefreshes = 0;
    int inspectorRefreshes = 0;
    std::vector<bool> overlayMoveEnds;
    std::vector<bool> textEffectMoveEnds;
    std::vector<std::int64_t> detached, reattached;
    std::vector<std::optional<UUID>> liveTitles;
    std::vector<UUID> lingered;

    ProjectDocument* document() override { return doc.get(); }
    std::vector<InspectedItem> selection() const override { return selected; }
    ClipTool clipTool() const override { return clip; }
    void setClipTool(ClipTool tool) override { clip = tool; }
    OverlayTool overlayTool() const override { return overlay; }
    void setOverlayTool(OverlayTool tool) override { overlay = tool; }
    bool cropEditsEnd() const override { return editsEnd; }
    void setCropEditsEnd(bool end) override { editsEnd = end; }
    void showOverlayMoveEnd(bool end) override
    {
        editsEnd = end;
        overlayMoveEnds.push_back(end);
    }
    void showTextEffectMoveEnd(bool end) override
    {
        editsEnd = end;
        textEffectMoveEnds.push_back(end);
    }
    void detachAudio(std::int64_t index) override { detached.push_back(index); }
    void reattachAudio(std::int64_t index) override { reattached.push_back(index); }
    bool isCameraOn() const override { return cameraOn; }
    bool hasLiveCamera() const override { return cameraOn; }
    std::optional<Effect> cameraEffect() const override { return camera; }
    void setCameraEffect(const Effect& effect) override { camera = effect; }
    void refreshViewer() override { ++viewerRefreshes; }
    // The editor refreshes its inspector; the fixture points this at it.
    std::function<void()> onRefreshInspector;
    void refreshInspector() override
    {
        ++inspectorRefreshes;
        if (onRefreshInspector)
            onRefreshInspector();
    }
    void setLiveTextID(const std::optional<UUID>& id) override { liveTitles.push_back(id); }
    void letGoOfTitle(const UUID& id) override { lingered.push_back(id); }
};

// A small project with one item of every kind the inspector shows:
// two video clips with a wipe between them, a still clip, an audio clip,
// an effect layer, an overlay and a title with a text effect. 30 fps, 1920 × 1080.
struct SampleProject {
    UUID video = UUID::random(), still = UUID::random(), music = UUID::random();
    UUID clipA = UUID::random(), clipB = UUID::random(), stillClip = UUID::random();
    UUID audio = UUID::random(), layer = UUID::random(), overlay = UUID::random();
    UUID title = UUID::random(), textEffect = UUID::random();
    Project project{1920, 1080, 30};

    SampleProject();
};

} // namespace ravelmoss::testing
