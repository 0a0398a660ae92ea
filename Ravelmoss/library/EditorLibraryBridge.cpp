/*
 * Hands the library's requests to the editor window controller, converting arguments where the two
 * sides differ. Every forwarding method tests the guarded pointer afresh, so the bridge can
 * outlive the controller; queries then answer null, false, 0 or no value, and commands return
 * without effect. No other state is held, and the controller's answers are passed back unchanged.
 */
#include "Ravelmoss/library/EditorLibraryBridge.h"
#include "Ravelmoss/editor/EditorCamera.h"

#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "core/media/Waveform.h"
#include "core/model/MediaItem.h"
#include "core/model/TitlePreset.h"

#include <QStringList>

namespace ravelmoss {

EditorLibraryBridge::EditorLibraryBridge(EditorWindowController* editor) : editor_(editor) {}

ProjectDocument* EditorLibraryBridge::projectDocument() { return editor_ ? editor_->document() : nullptr; }
// The pointer test has to come first: it short-circuits, and camera() can only be reached through
// a live controller.
bool EditorLibraryBridge::isCameraOn() const { return editor_ && editor_->camera().isOn(); }
std::int64_t EditorLibraryBridge::playhead() const { return editor_ ? editor_->playhead() : 0; }

std::optional<LibraryPreview> EditorLibraryBridge::libraryPreview() const
{
    return editor_ ? editor_->libraryPreview() : std::nullopt;
}

std::optional<LibraryPreview> EditorLibraryBridge::cameraPreview() const
{
    return editor_ ? editor_->camera().hovered() : std::nullopt;
}

void EditorLibraryBridge::setLibraryPreview(std::optional<LibraryPreview> preview)
{
    if (editor_)
        editor_->setLibraryPreview(std::move(preview));
}

void EditorLibraryBridge::skimLibraryMedia(std::optional<UUID> id, double seconds)
{
    if (editor_)
        editor_->skimLibraryMedia(id, seconds);
}

std::optional<Waveform> EditorLibraryBridge::waveform(const UUID& id) const
{
    return editor_ ? editor_->waveform(id) : std::nullopt;
}

void EditorLibraryBridge::importMedia()
{
    if (editor_)
        editor_->importMedia();
}

void EditorLibraryBridge::importFiles(std::vector<std::string> paths)
{
    if (!editor_)
        return;
    QStringList list;
    // The controller takes Qt strings, so each path goes through pathString. Order and duplicates
    // are kept, and an empty list is still passed on.
    for (const std::string& path : paths)
        list.append(pathString(path));
    editor_->importFiles(list);
}

void EditorLibraryBridge::addClips(std::vector<UUID> ids, std::size_t clipIndex)
{
    // The library counts clips with an unsigned index while the controller is given a signed
    // 64-bit one, hence the cast.
    if (editor_)
        editor_->addClips(ids, std::int64_t(clipIndex));
}

void EditorLibraryBridge::addOverlays(std::vector<UUID> ids, std::int64_t frame, std::optional<std::int64_t> row)
{
    if (editor_)
        editor_->addOverlays(ids, frame, row);
}

void EditorLibraryBridge::removeMediaItems(std::vector<UUID> ids)
{
    if (editor_)
        editor_->removeMediaItems(ids);
}

bool EditorLibraryBridge::changeTitle(const TitlePreset& preset)
{
    // Only the preset's make member is handed over, not the preset. False comes back both when the
    // controller is gone and when it answers false itself.
    return editor_ && editor_->changeTitle(preset.make);
}

bool EditorLibraryBridge::changeTextEffect(TextEffectKind kind) { return editor_ && editor_->changeTextEffect(kind); }
bool EditorLibraryBridge::changeTransitions(TransitionKind kind) { return editor_ && editor_->changeTransitions(kind); }
bool EditorLibraryBridge::changeEffect(EffectKind kind) { return editor_ && editor_->changeEffect(kind); }

void EditorLibraryBridge::insertTitle(const TitlePreset& preset, std::int64_t frame, std::optional<std::int64_t> row,
                                      std::optional<TextEffectKind> textEffect)
{
    if (editor_)
        editor_->insertTitle(preset.make, frame, row, textEffect);
}

void EditorLibraryBridge::addEffectUnderPlayhead(EffectKind kind)
{
    if (editor_)
        editor_->addEffectUnderPlayhead(kind);
}

void EditorLibraryBridge::applyCameraEffect(std::optional<EffectKind> kind)
{
    // Goes to the camera, not to the controller's own effect calls. An empty kind is passed
    // through as it is, not dropped here.
    if (editor_)
        editor_->camera().applyEffect(kind);
}

} // namespace ravelmoss
