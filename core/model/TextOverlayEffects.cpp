// The arrangement of a title's text effects: their order in time, timeline
// rows, entrance timing, units of the text, spoken words, the behind-subject
// mask, adding and changing effects, and the chain of moves.

#include "core/model/TextOverlay.h"

#include "core/model/FrameMath.h"
#include "core/model/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>

namespace ravelmoss {
namespace {

using K = TextEffectKind;

// Frames of the behind-subject ramps: 8 frames in and out.
constexpr double behindSubjectRampStep = 0.125;
// How far a new move carries the title from where it is.
constexpr double defaultMoveDistance = 0.2;

// At least one frame, however short the kind or low the frame rate. Half a second at 30 fps gives
// 15.
std::int64_t defaultLength(TextEffectKind kind, std::int64_t fps)
{
    return std::max<std::int64_t>(roundedFrames(kind.defaultSeconds() * static_cast<double>(fps)), 1);
}

// Lets readers loop without testing for an absent list. The reference points into the title or to
// a shared empty vector, so it must not outlive a change to the title's effects.
const std::vector<TextEffect>& effectsOf(const TextOverlay& title)
{
    static const std::vector<TextEffect> none;
    return title.effects ? *title.effects : none;
}

} // namespace

// The sort must be stable because order changes results: moveOffset applies moves one after
// another, and two with equal starts would otherwise swap unpredictably. Adding or clipping
// effects can leave these pointers dangling.
std::vector<const TextEffect*> TextOverlay::effectOrder() const
{
    std::vector<const TextEffect*> order;
    for (const TextEffect& effect : effectsOf(*this))
        order.push_back(&effect);
    std::stable_sort(order.begin(), order.end(),
                     [](const TextEffect* a, const TextEffect* b) { return a->start < b->start; });
    return order;
}

std::vector<TextEffect> TextOverlay::effectsByStart() const
{
    std::vector<TextEffect> sorted;
    for (const TextEffect* effect : effectOrder())
        sorted.push_back(*effect);
    return sorted;
}

// Effects covering 0 to 10, 5 to 15 and 10 to 20 get rows 0, 1 and 0: the third starts just as the
// first ends and takes over its row.
std::map<UUID, std::int64_t> TextOverlay::effectRows() const
{
    // First fit: each effect takes the lowest row whose last effect has
    // ended by its start. Effects come by start, so a row that is free for
    // one stays free for every later one: rows wait in two heaps, the busy
    // ones by their end and the free ones by their number, and thousands of
    // overlapping effects cost n log n instead of a look at every row.
    using Busy = std::pair<std::int64_t, std::int64_t>; // end, row
    std::priority_queue<Busy, std::vector<Busy>, std::greater<>> busy;
    std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> free;
    std::int64_t count = 0;
    std::map<UUID, std::int64_t> rows;
    for (const TextEffect* effectPointer : effectOrder()) {
        const TextEffect& effect = *effectPointer;
        // Ends are exclusive, so an effect ending exactly at this start frees its row. All rows
        // that are due must be released before one is picked, or the lowest might be missed.
        for (; !busy.empty() && busy.top().first <= effect.start; busy.pop())
            free.push(busy.top().second);
        // The count is the number of the next new row and is used when no row is free; otherwise
        // the lowest free row replaces it.
        std::int64_t row = count;
        if (free.empty())
            ++count;
        else
            row = free.top(), free.pop();
        busy.emplace(effect.end(), row);
        // If an id occurs twice, the map keeps the row of the first.
        rows.emplace(effect.id, row);
    }
    return rows;
}

// Rows are numbered from 0 without gaps, so the highest plus one is the count; without effects it
// is 0.
std::int64_t TextOverlay::effectRowCount() const
{
    std::int64_t count = 0;
    for (const auto& [id, row] : effectRows())
        count = std::max(count, row + 1);
    return count;
}

// An absent result tells appearance() that no effect brings the title in, so the plain fade-in
// applies.
std::optional<std::int64_t> TextOverlay::firstEntranceStart() const
{
    std::optional<std::int64_t> first;
    for (const TextEffect& effect : effectsOf(*this)) {
        if (effect.isEntrance() && (!first || effect.start < *first))
            first = effect.start;
    }
    return first;
}

// The first entrance by start decides alone, and later ones are not looked at. The result counts
// from the title's start, as does `fadeIn`, which stands in when there is no entrance effect.
std::int64_t TextOverlay::fullyInFrame() const
{
    for (const TextEffect* effectPointer : effectOrder()) {
        const TextEffect& effect = *effectPointer;
        if (!effect.isEntrance())
            continue;
        if (effect.kind != K::flyFromCamera)
            return effect.end();
        const std::int64_t landed = addFrames(effect.start, effect.entrance);
        const TitleUnit unit = effect.unit();
        if (unit == TitleUnit::title)
            return landed;
        const std::int64_t n = unitCount(unit);
        // The last of n units sets off n - 1 delays after the first: with 5 units and a delay of 3
        // frames, the title is complete 12 frames after the first has landed.
        return addFrames(landed, clampedFrameCount(std::trunc(effect.unitDelay(n) * static_cast<double>(n - 1))));
    }
    return fadeIn;
}

// Lines and words are counted as runs between separators, so a double space or a blank line adds
// nothing. The text is walked by grapheme, which makes a letter with its combining marks one
// piece.
std::int64_t TextOverlay::unitCount(TitleUnit unit) const
{
    if (unit == TitleUnit::title)
        return 1;
    std::int64_t pieces = 0;
    bool inPiece = false;
    forEachGrapheme(string, [&](std::string_view cluster) {
        bool separator = false;
        switch (unit) {
        case TitleUnit::line:
            separator = endsWithLineBreak(cluster);
            break;
        case TitleUnit::word:
            separator = isWhitespace(cluster);
            break;
        case TitleUnit::letter:
            // Every visible character is a piece of its own.
            pieces += isWhitespace(cluster) ? 0 : 1;
            // Leaves the callback for this cluster and goes on with the next; letters need no run
            // tracking.
            return;
        case TitleUnit::title:
            break;
        }
        if (separator) {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++pieces;
        }
    });
    // Empty or blank text still counts as one unit, which keeps the n - 1 in fullyInFrame from
    // going negative.
    return std::max<std::int64_t>(pieces, 1);
}

// The spoken times are used if there is exactly one per word. Once an edit changes the number of
// words they no longer match, and the words are spread evenly over the effect instead.
std::vector<double> TextOverlay::wordFrames(const TextEffect& effect, std::int64_t n) const
{
    std::vector<double> frames;
    if (n <= 0)
        return frames;
    if (wordTimes && static_cast<std::int64_t>(wordTimes->size()) == n) {
        for (std::int64_t time : *wordTimes)
            frames.push_back(static_cast<double>(time));
        return frames;
    }
    const double duration = static_cast<double>(effect.duration);
    // An effect at 10 lasting 30 with three words gives 10, 20 and 30. The last word comes a full
    // share before the end, so it has time to be seen.
    for (std::int64_t k = 0; k < n; ++k)
        frames.push_back(duration * static_cast<double>(k) / static_cast<double>(n) + static_cast<double>(effect.start));
    return frames;
}

// The frame counts from the title's start. Overlapping effects do not add up: the strongest one
// sets the level.
double TextOverlay::behindSubjectLevel(std::int64_t frame) const
{
    double level = 0;
    const double f = static_cast<double>(frame);
    for (const TextEffect& effect : effectsOf(*this)) {
        if (effect.kind != K::behindSubject || frame < effect.start || frame >= effect.end())
            continue;
        // For an effect starting at 20, frame 20 gives 0.125 and frame 27 reaches 1. The added 1
        // makes the mask show from the very first frame.
        double a = 1;
        if (effect.start >= 1)
            a = (f - static_cast<double>(effect.start) + 1) * behindSubjectRampStep;
        double effectLevel = std::min(a, 1.0);
        // An effect that starts or ends with the title has no ramp there.
        if (effect.end() < duration) {
            // The end is exclusive, so the last frame still has a level of 0.125. In an effect too
            // short for both ramps, the lower one wins and full strength may not be reached.
            const double b = (static_cast<double>(effect.end()) - f) * behindSubjectRampStep;
            effectLevel = std::min({a, b, 1.0});
        }
        level = std::max(level, effectLevel);
    }
    return level;
}

std::vector<TextEffect> TextOverlay::partEffects() const
{
    std::vector<TextEffect> parts;
    for (const TextEffect* effect : effectOrder()) {
        if (effect->animatesParts())
            parts.push_back(*effect);
    }
    return parts;
}

// A kind whose "out" is on by default is placed to finish with the title: 15 frames in a title of
// 100 start at 85. If the title is shorter than the effect, the start is 0.
std::int64_t TextOverlay::defaultEffectStart(TextEffectKind kind, std::int64_t fps) const
{
    const ParameterRow* out = kind.parameterRow("out");
    if (out && out->defaultValue > 0)
        return std::max<std::int64_t>(subtractFrames(duration, defaultLength(kind, fps)), 0);
    return 0;
}

// The start is pulled back to the last frame at most and the length cut to what remains: in a
// title of 100 frames, a 15-frame effect dropped at 95 lasts 5. Overlap with other effects is
// allowed, since effectRows puts them on separate rows.
UUID TextOverlay::addEffect(TextEffectKind kind, std::int64_t start, std::int64_t fps)
{
    const std::int64_t s = std::max<std::int64_t>(std::min(start, subtractFrames(duration, 1)), 0);
    const std::int64_t length = std::min(defaultLength(kind, fps), subtractFrames(duration, s));
    TextEffect effect = TextEffect::make(UUID::random(), kind, s, length, 0);
    // Start and length must be final here, because the defaults read both. The effect is not in
    // the list yet, so a new move is placed by the existing moves alone.
    effect.applyKindDefaults(*this, fps);
    if (!effects)
        effects.emplace();
    effects->push_back(effect);
    return effect.id;
}

// Expects `start` and `duration` to be set. The entrance is capped at the duration, so a default
// of 20 frames in a 12-frame effect becomes 12.
void TextEffect::applyKindDefaults(const TextOverlay& title, std::int64_t fps)
{
    switch (kind) {
    case K::flyFromCamera:
    case K::wave: {
        const std::int64_t frames =
            std::max<std::int64_t>(roundedFrames(kind.defaultEntranceSeconds() * static_cast<double>(fps)), 1);
        entrance = std::min(frames, duration);
        break;
    }
    case K::zoomThrough:
        color = RGBAColor::black();
        break;
    case K::move: {
        // The new move begins where earlier moves have brought the title by its start, not at the
        // stored centre. The horizontal place is kept; a height of 0.5 leads to 0.3, and one of
        // 0.2 to 0.4.
        const auto [dx, dy] = title.moveOffset(start);
        const double x = title.centerX + dx;
        const double y = title.centerY + dy;
        // Up from where the title stands, or down when it is near the top.
        move = TitleMove{x, y > 0.25 ? y - defaultMoveDistance : y + defaultMoveDistance, Easing::easeInOut};
        break;
    }
    default:
        break;
    }
}

// Builds a fresh effect with the old id, start and duration, so settings of the former kind do not
// carry over. An unknown id changes nothing, and neither does picking the current kind, which
// keeps its settings.
void TextOverlay::changeTextEffectKind(const UUID& effectID, TextEffectKind kind, std::int64_t fps)
{
    if (!effects)
        return;
    auto found = std::find_if(effects->begin(), effects->end(),
                              [&](const TextEffect& effect) { return effect.id == effectID; });
    if (found == effects->end() || found->kind == kind)
        return;
    TextEffect changed = TextEffect::make(found->id, kind, found->start, found->duration, 0);
    // An exit stays an exit.
    if (found->isExit() && kind.parameterRow("out"))
        changed.parameters["out"] = 1;
    changed.applyKindDefaults(*this, fps);
    *found = std::move(changed);
}

// Each move pulls the point by its progress from wherever the earlier ones left it. From a centre
// of 0.5, a move to 0.7 at half progress gives 0.6, returned as an offset of 0.1. Progress 0
// leaves the point alone and 1 puts it on the target, whatever came before.
std::pair<double, double> TextOverlay::moveOffset(std::int64_t frame) const
{
    double x = centerX;
    double y = centerY;
    for (const TextEffect* effect : effectOrder()) {
        if (!effect->move)
            continue;
        const double w = effect->moveProgress(frame);
        x += (effect->move->endX - x) * w;
        y += (effect->move->endY - y) * w;
    }
    return {x - centerX, y - centerY};
}

// Finds the effect whose end point holds the asked-for place. An absent result stands for the
// title's own centre: no effect was given, it is the first move, or its id is not among the moves.
std::optional<TextEffect> TextOverlay::moveEffectForPoint(const std::optional<TextEffect>& effect, bool end) const
{
    if (!effect)
        return std::nullopt;
    // Hands back the caller's own copy, which may differ from the stored effect.
    if (end)
        return effect;
    // The start of a move is where the previous move ended.
    std::optional<TextEffect> previous;
    for (const TextEffect* candidate : effectOrder()) {
        if (!candidate->move)
            continue;
        if (candidate->id == effect->id)
            return previous;
        previous = *candidate;
    }
    return std::nullopt;
}

// Reads the place that setMovePoint writes for the same arguments, so the two must resolve it
// alike.
std::pair<double, double> TextOverlay::movePoint(const std::optional<TextEffect>& effect, bool end) const
{
    std::optional<TextEffect> found = moveEffectForPoint(effect, end);
    if (found && found->move)
        return {found->move->endX, found->move->endY};
    return {centerX, centerY};
}

// Neighbouring moves share a point: setting the start of the second move changes the end of the
// first. Setting the start of the first move shifts the title's centre.
void TextOverlay::setMovePoint(double x, double y, const std::optional<TextEffect>& effect, bool end)
{
    std::optional<TextEffect> found = moveEffectForPoint(effect, end);
    // The effect found is a copy, so the stored one has to be looked up by id before it can be
    // changed.
    if (found && effects) {
        auto stored = std::find_if(effects->begin(), effects->end(),
                                   [&](const TextEffect& candidate) { return candidate.id == found->id; });
        if (stored != effects->end()) {
            if (stored->move) {
                stored->move->endX = x;
                stored->move->endY = y;
            }
            // A stored effect without a move is left as it is, and the centre is not touched
            // either.
            return;
        }
    }
    centerX = x;
    centerY = y;
}

} // namespace ravelmoss
