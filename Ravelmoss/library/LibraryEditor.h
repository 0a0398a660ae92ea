#pragma once

// What the library pane asks of the editor window it belongs to: the
// EditorWindowController, reached through EditorLibraryBridge (a stand-in in
// tests). The pane holds it weakly and does nothing once it is gone.

#include "Ravelmoss/editor/LibraryPreview.h"
#include "base/UUID.h"
#include "core/media/Waveform.h"
#include "core/model/EffectKind.h"
#include "core/model/TextEffectKind.h"
#include "core/model/TransitionKind.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravelmoss {

class ProjectDocument;
struct TitlePreset;

class LibraryEditor {
public:
    virtual ~LibraryEditor() = default;

    // The window's document when it is a project document, else null.
    virtual ProjectDocument* projectDocument() = 0;
    virtual bool isCameraOn() const = 0;
    virtual std::int64_t playhead() const = 0;
    virtual std::optional<LibraryPreview> libraryPreview() const = 0;
    virtual std::optional<LibraryPreview> cameraPreview() const = 0;
    virtual void setLibraryPreview(std::optional<LibraryPreview> preview) = 0;
    // Shows a media item's frame at a time in the viewer; none hides it.
    virtual void skimLibraryMedia(std::optional<UUID> id, double seconds) = 0;
    virtual std::optional<Waveform> waveform(const UUID& id) const = 0;

    virtual void importMedia() = 0;
    virtual void importFiles(std::vector<std::string> paths) = 0;
    virtual void addClips(std::vector<UUID> ids, std::size_t clipIndex) = 0;
    virtual void addOverlays(std::vector<UUID> ids, std::int64_t frame, std::optional<std::int64_t> row) = 0;
    virtual void removeMediaItems(std::vector<UUID> ids) = 0;

    // Each answers whether the selection held items the change applies to.
    virtual bool changeTitle(const TitlePreset& preset) = 0;
    virtual bool changeTextEffect(TextEffectKind kind) = 0;
    virtual bool changeTransitions(TransitionKind kind) = 0;
    virtual bool changeEffect(EffectKind kind) = 0;
    virtual void insertTitle(const TitlePreset& preset, std::int64_t frame, std::optional<std::int64_t> row,
                             std::optional<TextEffectKind> textEffect) = 0;
    // Over the frames of the clip under the playhead, inside half its
    // transitions, as the project the command acts on has them.
    virtual void addEffectUnderPlayhead(EffectKind kind) = 0;
    virtual void applyCameraEffect(std::optional<EffectKind> kind) = 0;
};

} // namespace ravelmoss
