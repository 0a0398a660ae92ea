#include "Ravelmoss/editor/ShownProject.h"

#include "Ravelmoss/editor/EditorCommands.h"
#include "core/model/Effect.h"
#include "core/model/EffectLayer.h"
#include "core/model/Project.h"
#include "core/model/TextOverlay.h"
#include "core/model/TitlePreset.h"

#include <algorithm>

namespace ravelmoss {

namespace {

// Fixed identities for what a hover adds, so that the same hover composes
// the same project and the preview isn't rebuilt for nothing.
constexpr UUID previewTitleID{{0x52, 0x4d, 0x50, 0x56, 0x00, 0x01, 0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr UUID previewTextEffectID{{0x52, 0x4d, 0x50, 0x56, 0x00, 0x02, 0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 2}};
constexpr UUID previewLayerID{{0x52, 0x4d, 0x50, 0x56, 0x00, 0x03, 0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 3}};
constexpr UUID previewEffectID{{0x52, 0x4d, 0x50, 0x56, 0x00, 0x04, 0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 4}};
constexpr UUID keptLengthID{{0x52, 0x4d, 0x50, 0x56, 0x00, 0x05, 0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 5}};

// Puts frame `offset` of the title on the playhead, never running past the
// movie's end (or ten seconds past the playhead beyond it).
void place(TextOverlay& title, std::int64_t offset, std::int64_t playhead, std::int64_t total, std::int64_t fps)
{
    title.start = playhead - offset;
    const std::int64_t tail = playhead < total ? std::min(title.duration - offset, total - playhead) : 10 * fps;
    title.duration = offset + tail;
}

void previewTitle(Project& shown, std::int64_t index, const ShownState& state)
{
    const auto& presets = TitlePreset::all();
    if (index < 0 || index >= static_cast<std::int64_t>(presets.size()))
        return;
    const std::int64_t total = shown.totalFrames();
    TextOverlay title = presets[static_cast<std::size_t>(index)].make(state.playhead, shown.frameRate);
    title.id = previewTitleID;
    title.fadeIn = 0;
    title.fadeOut = 0;
    place(title, title.duration / 2, state.playhead, total, shown.frameRate);
    shown.addTitle(std::move(title));
}

void previewTextEffect(Project& shown, TextEffectKind kind, double progress, const ShownState& state)
{
    const std::int64_t total = shown.totalFrames();
    const auto titles = EditorCommands(shown, state.selection, state.playhead).selectedTitleIDs();
    std::optional<TextOverlay> fromProject;
    if (titles.size() == 1)
        if (const auto index = shown.textIndex(titles.front())) {
            fromProject = shown.texts[*index];
            shown.texts.remove(*index);
        }
    TextOverlay title = fromProject ? *fromProject : TitlePreset::all().front().make(state.playhead, shown.frameRate);
    if (!fromProject)
        title.id = previewTitleID;

    UUID effectID;
    const auto single = singleSelection(state.selection);
    if (single && single->kind == Selection::Kind::textEffect) {
        title.changeTextEffectKind(single->id, kind, shown.frameRate);
        effectID = single->id;
    } else {
        const UUID added = title.addEffect(kind, 0, shown.frameRate);
        for (TextEffect& effect : *title.effects)
            if (effect.id == added)
                effect.id = previewTextEffectID;
        effectID = previewTextEffectID;
    }
    std::int64_t offset = static_cast<std::int64_t>(progress * double(std::max<std::int64_t>(title.duration - 1, 0)));
    if (title.effects)
        for (const TextEffect& effect : *title.effects)
            if (effect.id == effectID) {
                offset = effect.start +
                         static_cast<std::int64_t>(progress * double(std::max<std::int64_t>(effect.duration - 1, 0)));
                break;
            }
    place(title, offset, state.playhead, total, shown.frameRate);
    if (fromProject)
        shown.texts.append(std::move(title));
    else
        shown.addTitle(std::move(title));
}

} // namespace

FrameSpan clipSpanAt(const Project& project, std::int64_t playhead)
{
    for (const ClipPlacement& placement : project.clipPlacements()) {
        const std::int64_t lower = placement.start + placement.transitionIn / 2;
        const std::int64_t upper = placement.end - placement.transitionOut / 2;
        if (lower <= playhead && playhead < upper)
            return {lower, upper};
    }
    return {playhead, playhead + 3 * project.frameRate};
}

namespace {

// Takes the titles out of what the preview shows. Titles that end the
// movie leave its length behind: a blank, transparent stand-in holds the
// frames they reached past everything else, so that the preview shows the
// same frame under the canvas's copy (black where a title stood over
// nothing, not the last clip's picture) and comes back to it when the
// titles do. It changes with the titles' timing only, never with their text.
void leaveOut(Project& shown, const std::vector<UUID>& ids)
{
    if (ids.empty())
        return;
    const std::int64_t total = shown.totalFrames();
    std::int64_t row = 0;
    for (const UUID& id : ids)
        if (const auto index = shown.textIndex(id)) {
            row = std::max(row, shown.texts[*index].row);
            shown.texts.remove(*index);
        }
    if (const std::int64_t left = shown.totalFrames(); left < total) {
        TextOverlay holder = TextOverlay::make(keptLengthID, left, total - left, std::string());
        holder.opacity = 0;
        holder.shadow = false;
        holder.row = row;
        shown.texts.append(std::move(holder));
    }
}

} // namespace

LeftOut leftOut(const Project& project, const ShownState& state)
{
    LeftOut out;
    if (!state.canvasOver)
        return out;
    for (const auto& id : {state.liveTextID, state.posedTextID})
        if (id && project.textIndex(*id) && !out.hasTitle(*id))
            out.titles.push_back(*id);
    if (state.liveOverlayID && project.overlayIndex(*state.liveOverlayID))
        out.overlays.push_back(*state.liveOverlayID);
    return out;
}

Project shownProject(const Project& project, const ShownState& state)
{
    Project shown = project;
    const LeftOut out = leftOut(project, state);
    leaveOut(shown, out.titles);
    for (const UUID& id : out.overlays)
        shown.overlays.editAt(*shown.overlayIndex(id)).opacity = 0;
    if (!state.libraryPreview)
        return shown;
    const auto& value = state.libraryPreview->value;
    if (const auto* title = std::get_if<LibraryPreview::Title>(&value)) {
        previewTitle(shown, title->index, state);
    } else if (const auto* textEffect = std::get_if<LibraryPreview::TextEffect>(&value)) {
        previewTextEffect(shown, textEffect->kind, textEffect->progress, state);
    } else if (const auto* effect = std::get_if<LibraryPreview::Effect>(&value)) {
        const FrameSpan span = clipSpanAt(project, state.playhead);
        Effect hovered = Effect::withStrength(effect->kind, effect->progress);
        hovered.id = previewEffectID;
        shown.addEffect(EffectLayer::make(previewLayerID, span.start, span.end - span.start, std::move(hovered)));
    }
    return shown;
}

} // namespace ravelmoss
