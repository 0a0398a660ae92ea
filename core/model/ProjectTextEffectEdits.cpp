// Edits of one text effect inside the title that holds it. The effect is
// found by its own id across all titles; frames arrive as timeline frames
// and are kept relative to the title's start.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"

#include <algorithm>

namespace ravelmoss {

namespace {

// Positions in `texts` and in that title's effect list, good only until either list gains, loses
// or reorders items.
struct Found {
    std::size_t title;
    std::size_t effect;
};

// Titles without an effect list are skipped, and the first match wins.
std::optional<Found> findTextEffect(const Project& project, const UUID& id)
{
    for (std::size_t t = 0; t < project.texts.size(); ++t) {
        const auto& effects = project.texts[t].effects;
        if (!effects)
            continue;
        for (std::size_t e = 0; e < effects->size(); ++e)
            if ((*effects)[e].id == id)
                return Found{t, e};
    }
    return std::nullopt;
}

// Runs `change` on the title and the effect, in place.
template <typename Change>
void editTextEffect(Project& project, const UUID& id, Change&& change)
{
    const std::optional<Found> found = findTextEffect(project, id);
    if (!found)
        return;
    // The list is opened for editing only after the effect is found, so an unknown id changes
    // nothing. `change` gets references into the lists and must not add or remove items there.
    TextOverlay& title = project.texts.editAt(found->title);
    change(title, (*title.effects)[found->effect]);
}

} // namespace

std::optional<std::pair<TextOverlay, TextEffect>> Project::textEffect(const UUID& id) const
{
    const std::optional<Found> found = findTextEffect(*this, id);
    if (!found)
        return std::nullopt;
    const TextOverlay& title = texts[found->title];
    return std::pair{title, (*title.effects)[found->effect]};
}

void Project::updateTextEffect(const UUID& id, const std::function<void(TextEffect&, const TextOverlay&)>& change)
{
    editTextEffect(*this, id, [&](TextOverlay& title, TextEffect& effect) {
        // The callback edits the effect in place but reads the title from a copy, so the title
        // values it sees, including the old effect, stay fixed while it works.
        const TextOverlay before = title;
        change(effect, before);
    });
}

void Project::moveTextEffect(const UUID& id, std::int64_t frame)
{
    editTextEffect(*this, id, [&](const TextOverlay& title, TextEffect& effect) {
        // The latest start that keeps the effect inside its title; one longer
        // than the title starts with it.
        const std::int64_t latest = subtractFrames(title.duration, effect.duration);
        // For a title at 100 lasting 50 and an effect of 20, frame 140 becomes 40 and is held to
        // 30. An effect of 60 makes `latest` -10, and the outer max turns that into 0.
        effect.start = std::max<std::int64_t>(std::min(subtractFrames(frame, title.start), latest), 0);
    });
}

// The end stays put while the start moves, from the title's start up to one frame before the end.
// In a title at 100 with an effect over 10–30, frame 95 gives start 0 and length 30; frame 140
// gives start 29 and length 1.
void Project::trimTextEffectStart(const UUID& id, std::int64_t frame)
{
    editTextEffect(*this, id, [&](const TextOverlay& title, TextEffect& effect) {
        const std::int64_t end = addFrames(effect.start, effect.duration);
        const std::int64_t start
            = std::max<std::int64_t>(std::min(subtractFrames(frame, title.start), subtractFrames(end, 1)), 0);
        effect.duration = subtractFrames(end, start);
        effect.start = start;
    });
}

void Project::trimTextEffectEnd(const UUID& id, std::int64_t frame)
{
    editTextEffect(*this, id, [&](const TextOverlay& title, TextEffect& effect) {
        // The start stays fixed and the end stops at the title's end. The one-frame minimum is
        // applied last, so it wins even if the effect starts at or beyond that end. With start 10
        // in a title at 100 lasting 50, frame 170 gives length 40 and frame 105 gives 1.
        const std::int64_t end = std::max(addFrames(effect.start, 1),
                                          std::min(subtractFrames(frame, title.start), title.duration));
        effect.duration = subtractFrames(end, effect.start);
    });
}

void Project::changeTextEffectKind(const UUID& id, TextEffectKind kind)
{
    const std::optional<Found> found = findTextEffect(*this, id);
    if (!found)
        return;
    texts.editAt(found->title).changeTextEffectKind(id, kind, frameRate);
}

void Project::removeTextEffect(const UUID& id)
{
    const std::optional<Found> found = findTextEffect(*this, id);
    if (!found)
        return;
    TextOverlay& title = texts.editAt(found->title);
    std::vector<TextEffect>& effects = *title.effects;
    effects.erase(std::remove_if(effects.begin(), effects.end(), [&](const TextEffect& effect) { return effect.id == id; }),
                  effects.end());
    // Removing the last effect drops the list itself, so the title goes back to having none
    // instead of holding an empty one.
    if (effects.empty())
        title.effects.reset();
}

std::optional<UUID> Project::duplicateTextEffect(const UUID& id)
{
    const std::optional<Found> found = findTextEffect(*this, id);
    if (!found)
        return std::nullopt;
    TextOverlay& title = texts.editAt(found->title);
    TextEffect copy = (*title.effects)[found->effect];
    // The copy keeps the original's timing and settings but needs an id of its own, because edits
    // find an effect by id alone and would otherwise reach only the first of the two.
    copy.id = UUID::random();
    const UUID copied = copy.id;
    title.effects->push_back(std::move(copy));
    return copied;
}

} // namespace ravelmoss
