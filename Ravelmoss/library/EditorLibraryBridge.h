/*
 * Declares the adapter that lets library code reach the editor through the LibraryEditor interface
 * alone. Calls arrive on that interface, are checked against a weak pointer and go on to the
 * controller, which this class neither owns nor keeps alive.
 */
#pragma once

#include "Ravelmoss/library/LibraryEditor.h"

#include <QPointer>

namespace ravelmoss {

class EditorWindowController;

// The library's view of the editor window controller: every call goes to
// the controller while it exists and does nothing (answering "nothing
// changed") once it is gone.
class EditorLibraryBridge : public LibraryEditor {
public:
    // Null is accepted and behaves like a controller that is already gone.
    explicit EditorLibraryBridge(EditorWindowController* editor);

    // May be null from the start or become so later, so test it on each use rather than storing
    // it.
    EditorWindowController* editor() const { return editor_.data(); }

    ProjectDocument* projectDocument() override;
    bool isCameraOn() const override;
    std::int64_t playhead() const override;
    std::optional<LibraryPreview> libraryPreview() const override;
    std::optional<LibraryPreview> cameraPreview() const override;
    void setLibraryPreview(std::optional<LibraryPreview> preview) override;
    void skimLibraryMedia(std::optional<UUID> id, double seconds) override;
    std::optional<Waveform> waveform(const UUID& id) const override;
    void importMedia() override;
    void importFiles(std::vector<std::string> paths) override;
    void addClips(std::vector<UUID> ids, std::size_t clipIndex) override;
    void addOverlays(std::vector<UUID> ids, std::int64_t frame, std::optional<std::int64_t> row) override;
    void removeMediaItems(std::vector<UUID> ids) override;
    bool changeTitle(const TitlePreset& preset) override;
    bool changeTextEffect(TextEffectKind kind) override;
    bool changeTransitions(TransitionKind kind) override;
    bool changeEffect(EffectKind kind) override;
    void insertTitle(const TitlePreset& preset, std::int64_t frame, std::optional<std::int64_t> row,
                     std::optional<TextEffectKind> textEffect) override;
    void addEffectUnderPlayhead(EffectKind kind) override;
    void applyCameraEffect(std::optional<EffectKind> kind) override;

private:
    // QPointer clears itself when the QObject it points to is destroyed; a raw pointer would
    // dangle and still pass the null tests.
    QPointer<EditorWindowController> editor_;
};

} // namespace ravelmoss
