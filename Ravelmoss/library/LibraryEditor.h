#pragma once

// What the library pane asks of the editor window it belongs to. The editor
// window implements it; the pane holds it weakly (a std::weak_ptr) and does
// nothing once it is gone.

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
#include <variant>
#include <vector>

namespace ravelmoss {

class ProjectDocument;
struct TitlePreset;

// A library item shown in the viewer while the pointer rests on its tile:
// a title style by its position, or a kind at a progress from 0 to 1.
struct LibraryPreview {
    struct Title {
        int index = 0;
        bool operator==(const Title&) const = default;
    };
    struct TextEffect {
        TextEffectKind kind = TextEffectKind::move;
        double progress = 0;
        bool operator==(const TextEffect&) const = default;
    };
    struct Effect {
        EffectKind kind = EffectKind::exposure;
        double progress = 0;
        bool operator==(const Effect&) const = default;
    };
    struct Transition {
        TransitionKind kind = TransitionKind::crossDissolve;
        double progress = 0;
        bool operator==(const Transition&) const = default;
    };
    std::variant<Title, TextEffect, Effect, Transition> value;
    bool operator==(const LibraryPreview&) const = default;
};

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
    // The frames of the clip under the playhead, inside half its transitions.
    virtual std::pair<std::int64_t, std::int64_t> clipSpanUnderPlayhead() const = 0;
    virtual void addEffect(EffectKind kind, std::int64_t start, std::int64_t length,
                           std::optional<std::int64_t> row) = 0;
    virtual void applyCameraEffect(std::optional<EffectKind> kind) = 0;
};

} // namespace ravelmoss
