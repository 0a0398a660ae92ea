/*
 * Turns a project into timeline geometry, and points back into the items lying there. The
 * constructor places the clips and stacks the layer rows, whose heights depend on how many lanes
 * of text effects their titles need; the rectangle methods read those results. hit tries the
 * rectangles in order of precedence and yields a kind with an id or index, which selection turns
 * into a selectable item, while selections gathers what a rectangle overlaps. Layouts of the same
 * titles share their lanes through a small cache behind a mutex. Ruler ticks, the grid and snap
 * frames come from the same project and scale.
 */
#include "Ravelmoss/timeline/TimelineLayout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

namespace ravelmoss {

namespace timelineLayout {
namespace {

// The left and top edges belong to the box, the right and bottom ones don't, so a point on the
// edge between two abutting boxes matches just one of them.
bool containsPoint(const Rect& r, Point p)
{
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

// Boxes that merely share an edge don't count, but a rectangle of zero width strictly inside
// another does.
bool intersects(const Rect& a, const Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// The box widened to the exact frame edges of [start, end).
Rect widened(const Rect& r, double left, double right)
{
    // Bars are drawn a point short of their frame edges, and widening closes that gap for the
    // pointer. The min and max keep a short bar's minimum width when it is larger than its exact
    // span.
    double minX = std::min(left, r.minX());
    double maxX = std::max(right, r.maxX());
    return {minX, r.y, maxX - minX, r.height};
}

// Which part of a matched box the x lies on: 0 start, 1 body, 2 end.
int handleOf(const Rect& box, double px)
{
    // A handle takes at most a third of the box, so a body always remains: a box 12 wide has
    // handles of 4, one 30 wide has handles of 7. An x outside the box counts as the nearer
    // handle.
    double h = std::min(box.width / 3, 7.0);
    if (px <= box.minX() + h)
        return 0;
    if (px >= box.maxX() - h)
        return 2;
    return 1;
}

using Kind = TimelineLayout::Hit::Kind;

Kind handleKind(int handle, Kind start, Kind body, Kind end)
{
    return handle == 0 ? start : handle == 2 ? end : body;
}

double distance(Point a, Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace
} // namespace timelineLayout

// The lanes of the titles' text effects (first fit), title by title in the
// order of the titles list.
struct TimelineLayout::EffectLanes {
    // count is the highest lane in use plus one, and 0 for a title without effects; rows gives
    // each effect's lane by its id.
    struct Title {
        std::int64_t count = 0;
        std::map<UUID, std::int64_t> rows;
    };
    // Holding the list keeps its storage alive, which the address test in read and the storage
    // test in of both depend on.
    CowList<TextOverlay> texts;
    std::vector<Title> titles;
    std::unordered_map<UUID, std::size_t> firstWithID;

    explicit EffectLanes(const CowList<TextOverlay>& list) : texts(list)
    {
        titles.reserve(texts.size());
        for (const TextOverlay& title : texts) {
            // emplace keeps an entry that is already there, so of two titles with the same id the
            // first answers lookups by id.
            firstWithID.emplace(title.id, titles.size());
            titles.push_back(lanesOf(title));
        }
    }

    static Title lanesOf(const TextOverlay& title)
    {
        Title lanes;
        lanes.rows = title.effectRows();
        for (const auto& [id, row] : lanes.rows)
            lanes.count = std::max(lanes.count, row + 1);
        return lanes;
    }

    // The lanes of `title`: found by where it lies when it is one of these
    // titles (as when drawing them), else by its id; a title of none of them
    // is arranged on the spot.
    template <typename Read>
    auto read(const TextOverlay& title, Read&& read) const
    {
        // std::less orders unrelated pointers reliably, which the built-in comparison doesn't
        // promise. The subtraction is valid only once the title is known to lie inside the array.
        // A changed copy of a title lies elsewhere and gets the lanes of the stored title with its
        // id.
        const std::vector<TextOverlay>& items = texts.items();
        const std::less<const TextOverlay*> before;
        if (!items.empty() && !before(&title, items.data()) && before(&title, items.data() + items.size()))
            return read(titles[std::size_t(&title - items.data())]);
        if (const auto found = firstWithID.find(title.id); found != firstWithID.end())
            return read(titles[found->second]);
        return read(lanesOf(title));
    }

    // A layout is built for every paint, press and drag step, nearly always
    // of titles an earlier one had: the lanes of the last few title lists are
    // kept. Each holds its list, so that list's storage can't be changed in
    // place (an edit copies it first): the same storage means the same
    // titles. Any thread.
    static std::shared_ptr<const EffectLanes> of(const CowList<TextOverlay>& texts)
    {
        static std::mutex lock;
        static std::deque<std::shared_ptr<const EffectLanes>> recent;
        // An empty list takes no slot in the cache.
        if (texts.isEmpty())
            return std::make_shared<const EffectLanes>(texts);
        {
            std::lock_guard guard(lock);
            for (const auto& lanes : recent)
                if (lanes->texts.sharesStorageWith(texts))
                    return lanes;
        }
        // The lanes are worked out without the lock, so two threads may each add an entry for the
        // same list; either one is correct. Callers share ownership, so an entry pushed out of the
        // cache lives on in the layouts using it.
        auto lanes = std::make_shared<const EffectLanes>(texts);
        std::lock_guard guard(lock);
        recent.push_front(lanes);
        if (recent.size() > 4)
            recent.pop_back();
        return lanes;
    }
};

// The lanes are built from the member, because the parameter has already been moved from. The
// member project must therefore be declared before effectLanes_.
TimelineLayout::TimelineLayout(Project shown, double pointsPerSecond)
    : project(std::move(shown)), pps(pointsPerSecond), effectLanes_(EffectLanes::of(project.texts))
{
    placements = project.clipPlacements();
    // There is at least one layer row even in an empty project, and one audio row more than the
    // project counts, which audioRow can return as a row to fill.
    layerRowCount = std::max<std::int64_t>(project.layerRowCount(), 1);
    audioRowCount = project.audioRowCount() + 1;
    rowLanes.assign(std::size_t(layerRowCount), 0);
    // The lanes' titles run parallel to the project's texts, so one index serves both. A row is as
    // tall as its most crowded title needs.
    for (std::size_t i = 0; i < project.texts.size(); ++i) {
        const std::int64_t row = project.texts[i].row;
        if (row >= 0 && row < layerRowCount)
            rowLanes[std::size_t(row)] = std::max(rowLanes[std::size_t(row)], effectLanes_->titles[i].count);
    }
    // Row 0 lies lowest, just above the clips; each row is a lane for its
    // bars and one more per lane of text effects above them.
    rowBottoms_.assign(std::size_t(layerRowCount) + 1, rulerHeight);
    // Works down from the top row, each bottom building on the one above. With one effect lane on
    // row 0 and none on row 1, row 1 ends one lane below the ruler and row 0 three lanes below it.
    // The extra last entry is the ruler's own bottom.
    for (std::int64_t r = layerRowCount - 1; r >= 0; --r)
        rowBottoms_[std::size_t(r)] = rowBottoms_[std::size_t(r) + 1] + double(rowLanes[std::size_t(r)]) * laneHeight + laneHeight;
    layerRowsHeight_ = rowBottoms_.front() - rulerHeight;
}

// Rounds to the nearest frame: at 100 points per second and 25 fps a frame is 4 points wide, so 9
// points past the margin is 2.25 and gives frame 2. Left of the margin the result is negative, and
// nothing here clamps it to the project.
std::int64_t TimelineLayout::frameAt(double px) const
{
    return std::int64_t(std::round((px - leftMargin) / pps * double(fps())));
}

// One point is taken off each side, except at frame 0, so neighbours show a gap of two points. A
// span that comes out narrower than minWidth grows to the right.
TimelineLayout::Span TimelineLayout::xSpan(std::int64_t start, std::int64_t end, double minWidth) const
{
    double left = x(start) + (start == 0 ? 0 : 1);
    double right = x(end) - (end == 0 ? 0 : 1);
    return {left, std::max(minWidth, right - left)};
}

// Each transition takes half its length, in whole frames, from the clip's side: a clip from 100 to
// 200 with 10 frames in and 5 out shows as 105 to 198.
std::pair<std::int64_t, std::int64_t> TimelineLayout::visibleSpan(const ClipPlacement& p)
{
    return {p.start + p.transitionIn / 2, p.end - p.transitionOut / 2};
}

Rect TimelineLayout::clipRect(const ClipPlacement& placement) const
{
    auto [vs, ve] = visibleSpan(placement);
    Span span = xSpan(vs, ve, 2);
    return {span.x, clipRowY(), span.width, clipRowHeight};
}

// The last clip has no transition on the timeline even if its model carries one, since no clip
// follows it.
bool TimelineLayout::hasTransition(const ClipPlacement& placement) const
{
    return placement.index + 1 < placements.size() && placement.index < project.clips.size()
        && project.clips[placement.index].transitionOut.has_value();
}

// A short transition is widened evenly about its middle: one 10 points wide becomes 28 and reaches
// 9 past each end.
Rect TimelineLayout::transitionRect(const ClipPlacement& placement) const
{
    double a = x(placement.end - placement.transitionOut);
    double b = x(placement.end);
    double width = std::max(28.0, b - a);
    return {(a + b) / 2 - width / 2, transitionRowY(), width, transitionRowHeight};
}

Rect TimelineLayout::layerItemRect(const LayerItem& item) const
{
    // A row above the top one (a drop preview's) sits on the ruler.
    const double bottom = rowBottoms_[std::size_t(std::clamp<std::int64_t>(item.row, 0, layerRowCount))];
    Span span = xSpan(item.start, item.end, 4);
    return {span.x, bottom - laneHeight + 1, span.width, 22};
}

LayerItem TimelineLayout::titleItem(const TextOverlay& title)
{
    return {LayerID::text(title.id), title.start, title.start + title.duration, title.row};
}

Rect TimelineLayout::textEffectRect(const TextOverlay& title, const TextEffect& effect) const
{
    // Effect times count from the title's start.
    std::int64_t s = title.start + effect.start;
    const std::int64_t lane = effectLanes_->read(title, [&](const EffectLanes::Title& lanes) {
        const auto found = lanes.rows.find(effect.id);
        // Lane 0 sits directly above the title's bar, hence the added one. An effect missing from
        // the stored lanes goes there as well.
        return (found == lanes.rows.end() ? 0 : found->second) + 1;
    });
    Rect titleRect = layerItemRect(titleItem(title));
    Span span = xSpan(s, s + effect.duration, 4);
    return {span.x, titleRect.y - laneHeight * double(lane), span.width, 22};
}

Rect TimelineLayout::audioClipRect(const AudioClip& clip) const
{
    Span span = xSpan(clip.start, clip.start + clip.duration, 4);
    return {span.x, audioRowsY() + audioRowHeight * double(clip.row) + 1, span.width, 34};
}

std::pair<Point, Point> TimelineLayout::audioVolumeLine(const AudioClip& clip) const
{
    Rect r = audioClipRect(clip);
    // Both fade points stay 6.5 inside the bar's ends, so a fade of zero length still has a point
    // that can be grabbed.
    double y = r.minY() + 6.5;
    Point fadeIn{std::max(r.minX() + 6.5, x(clip.start + clip.fadeIn)), y};
    Point fadeOut{std::min(x(clip.start + clip.duration - clip.fadeOut), r.maxX() - 6.5), y};
    return {fadeIn, fadeOut};
}

std::int64_t TimelineLayout::layerRow(double y) const
{
    if (y < rulerHeight)
        return layerRowCount;
    // The highest row whose band reaches below y; bottoms fall as rows rise.
    const auto rows = rowBottoms_.begin() + layerRowCount;
    // With a ruler height of 20 and bottoms at 100 and 60, y 50 is above both bottoms and gives
    // row 1, y 70 gives row 0, and y 150 finds none and falls to row 0 through the max.
    const auto reaching = std::partition_point(rowBottoms_.begin(), rows, [&](double bottom) { return bottom > y; });
    return std::max<std::int64_t>(reaching - rowBottoms_.begin() - 1, 0);
}

std::int64_t TimelineLayout::audioRow(double y) const
{
    auto row = std::int64_t(std::floor((y - audioRowsY()) / audioRowHeight));
    return std::clamp<std::int64_t>(row, 0, audioRowCount - 1);
}

// The first match wins, so the order of the loops decides what a press grabs where boxes overlap.
TimelineLayout::Hit TimelineLayout::hit(Point p) const
{
    using namespace timelineLayout;
    // Above the ruler lies only what is scrolled out of view.
    if (p.y < rulerTop + rulerHitHeight)
        return Hit::of(Kind::ruler);

    for (const ClipPlacement& placement : placements) {
        if (!hasTransition(placement))
            continue;
        Rect box = transitionRect(placement);
        // The box is enlarged for the test only. handleOf gets the original, so the extra margin
        // at the sides belongs to the start and end handles.
        if (containsPoint(box.insetBy(-4, -2), p)) {
            auto index = std::int64_t(placement.index);
            return Hit::atIndex(handleKind(handleOf(box, p.x), Kind::transitionStart, Kind::transition,
                                           Kind::transitionEnd),
                                index);
        }
    }

    for (const TextOverlay& title : project.texts) {
        if (!title.effects)
            continue;
        for (const TextEffect& effect : *title.effects) {
            std::int64_t s = title.start + effect.start;
            Rect box = widened(textEffectRect(title, effect), x(s), x(s + effect.duration));
            if (containsPoint(box, p))
                return Hit::atID(handleKind(handleOf(box, p.x), Kind::textEffectStart, Kind::textEffectBody,
                                            Kind::textEffectEnd),
                                 effect.id);
        }
    }

    std::vector<LayerItem> items = project.layerItems();
    // Goes backwards, so where bars overlap the later item is found first.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        Rect box = widened(layerItemRect(*it), x(it->start), x(it->end));
        if (containsPoint(box, p))
            return Hit::atLayer(handleKind(handleOf(box, p.x), Kind::layerStart, Kind::layerBody, Kind::layerEnd),
                                it->id);
    }

    const auto& audio = project.audioClips.items();
    for (auto it = audio.rbegin(); it != audio.rend(); ++it) {
        Rect box = widened(audioClipRect(*it), x(it->start), x(it->start + it->duration));
        if (!containsPoint(box.insetBy(0, -2), p))
            continue;
        // The fade points are tried before the trim handles because they overlap: with no fade in,
        // the point lies 6.5 from the left end, within a start handle up to 7 wide.
        auto [fadeIn, fadeOut] = audioVolumeLine(*it);
        if (distance(p, fadeIn) <= 7.5)
            return Hit::atID(Kind::audioFadeIn, it->id);
        if (distance(p, fadeOut) <= 7.5)
            return Hit::atID(Kind::audioFadeOut, it->id);
        return Hit::atID(handleKind(handleOf(box, p.x), Kind::audioStart, Kind::audioBody, Kind::audioEnd), it->id);
    }

    for (const ClipPlacement& placement : placements) {
        auto [vs, ve] = visibleSpan(placement);
        Rect box = widened(clipRect(placement), x(vs), x(ve));
        if (containsPoint(box, p))
            return Hit::atIndex(handleKind(handleOf(box, p.x), Kind::clipStart, Kind::clipBody, Kind::clipEnd),
                                std::int64_t(placement.index));
    }
    return Hit::of(Kind::empty);
}

std::optional<Selection> TimelineLayout::selection(const Hit& hit) const
{
    using namespace timelineLayout;
    // An index outside the clips yields no selection, so a hit that no longer fits the project
    // does no harm here.
    auto clipID = [&](std::int64_t index) -> std::optional<UUID> {
        if (index < 0 || std::size_t(index) >= project.clips.size())
            return std::nullopt;
        return project.clips[std::size_t(index)].id;
    };
    switch (hit.kind) {
    case Kind::transition:
    case Kind::transitionStart:
    case Kind::transitionEnd:
        // A transition is identified by the clip it leaves from; its handles select the same thing
        // as its body.
        if (auto id = clipID(hit.index))
            return Selection::transition(*id);
        return std::nullopt;
    case Kind::layerBody:
    case Kind::layerStart:
    case Kind::layerEnd:
        switch (hit.layer.kind) {
        case LayerID::Kind::text: return Selection::text(hit.layer.uuid);
        case LayerID::Kind::effect: return Selection::effect(hit.layer.uuid);
        case LayerID::Kind::overlay: return Selection::overlay(hit.layer.uuid);
        }
        return std::nullopt;
    case Kind::textEffectBody:
    case Kind::textEffectStart:
    case Kind::textEffectEnd:
        return Selection::textEffect(hit.id);
    case Kind::clipBody:
    case Kind::clipStart:
    case Kind::clipEnd:
        if (auto id = clipID(hit.index))
            return Selection::clip(*id);
        return std::nullopt;
    case Kind::audioBody:
    case Kind::audioStart:
    case Kind::audioEnd:
    case Kind::audioFadeIn:
    case Kind::audioFadeOut:
        return Selection::audio(hit.id);
    case Kind::ruler:
    case Kind::empty:
        return std::nullopt;
    }
    return std::nullopt;
}

// Compares with the bars as drawn, not the widened boxes hit uses, so a rectangle lying wholly in
// the gap between two bars selects neither.
SelectionSet TimelineLayout::selections(const Rect& rect) const
{
    using namespace timelineLayout;
    SelectionSet found;
    for (const ClipPlacement& placement : placements) {
        if (timelineLayout::intersects(clipRect(placement), rect))
            found.insert(Selection::clip(placement.clipID));
        if (hasTransition(placement) && timelineLayout::intersects(transitionRect(placement), rect))
            found.insert(Selection::transition(placement.clipID));
    }
    for (const LayerItem& item : project.layerItems()) {
        if (!timelineLayout::intersects(layerItemRect(item), rect))
            continue;
        // Borrows selection's mapping from layer kinds by passing it a hit on the item's body.
        Hit asHit = Hit::atLayer(Kind::layerBody, item.id);
        if (auto s = selection(asHit))
            found.insert(*s);
    }
    for (const TextOverlay& title : project.texts) {
        if (!title.effects)
            continue;
        for (const TextEffect& effect : *title.effects) {
            if (timelineLayout::intersects(textEffectRect(title, effect), rect))
                found.insert(Selection::textEffect(effect.id));
        }
    }
    for (const AudioClip& clip : project.audioClips) {
        if (timelineLayout::intersects(audioClipRect(clip), rect))
            found.insert(Selection::audio(clip.id));
    }
    return found;
}

TimelineLayout::RulerTicks TimelineLayout::rulerTicks() const
{
    const std::int64_t rate = fps();
    std::vector<std::int64_t> candidates;
    // The rate comes from the project file: however large, the steps below
    // a second are looked for among small ones only, and no step overflows.
    constexpr std::int64_t largestStepBelowASecond = 1000;
    for (std::int64_t d = 1; d < rate && d <= largestStepBelowASecond; ++d) {
        if (rate % d == 0)
            candidates.push_back(d);
    }
    // Candidates stay in ascending order, which the searches below rely on. Dividing first tests
    // for overflow without causing it, and the one-second step always passes, so the list is never
    // empty.
    for (std::int64_t seconds : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600}) {
        if (rate > std::numeric_limits<std::int64_t>::max() / seconds)
            break;
        candidates.push_back(seconds * rate);
    }

    const double perFrame = pps / double(rate);
    // The smallest step at least 80 points wide becomes the major one, or the largest candidate
    // when none is that wide. At 30 fps and 300 points per second a frame is 10 points, so major
    // is 10 frames, minor 1 and mid 5.
    std::int64_t major = candidates.back();
    for (std::int64_t c : candidates) {
        if (perFrame * double(c) >= 80) {
            major = c;
            break;
        }
    }
    // Only steps that divide the major one evenly qualify, so smaller ticks fall on every major
    // tick.
    std::vector<std::int64_t> divisors;
    for (std::int64_t c : candidates) {
        if (c < major && major % c == 0)
            divisors.push_back(c);
    }
    // Without a divisor at least 7 points wide, minor equals major and mid stays empty.
    std::int64_t minor = major;
    for (std::int64_t c : divisors) {
        if (perFrame * double(c) >= 7) {
            minor = c;
            break;
        }
    }
    std::optional<std::int64_t> mid;
    for (std::int64_t c : divisors) {
        // The last assignment wins, leaving the largest divisor between minor and major.
        if (c > minor)
            mid = c;
    }
    return {major, mid, minor};
}

std::int64_t TimelineLayout::gridFrame(std::int64_t frame) const
{
    RulerTicks ticks = rulerTicks();
    // With a step of 5, frame 12 goes to 10 and frame 13 to 15.
    std::int64_t step = ticks.mid.value_or(ticks.major);
    return std::int64_t(std::round(double(frame) / double(step))) * step;
}

std::vector<std::int64_t> TimelineLayout::snapFrames(const std::optional<LayerID>& excludingLayer,
                                                     const std::optional<UUID>& excludingAudio,
                                                     const std::optional<UUID>& excludingTextEffect) const
{
    // The list is neither sorted nor freed of duplicates; abutting items contribute the same frame
    // twice.
    std::vector<std::int64_t> frames{0, project.totalFrames()};
    for (const ClipPlacement& placement : placements) {
        auto [vs, ve] = visibleSpan(placement);
        frames.push_back(vs);
        frames.push_back(ve);
    }
    for (const LayerItem& item : project.layerItems()) {
        if (excludingLayer && item.id == *excludingLayer)
            continue;
        frames.push_back(item.start);
        frames.push_back(item.end);
    }
    for (const TextOverlay& title : project.texts) {
        // Leaving out a title leaves out its effects too: their frames are relative to its start
        // and would move along with it.
        if (!title.effects || (excludingLayer && *excludingLayer == LayerID::text(title.id)))
            continue;
        for (const TextEffect& effect : *title.effects) {
            if (excludingTextEffect && effect.id == *excludingTextEffect)
                continue;
            frames.push_back(title.start + effect.start);
            frames.push_back(title.start + effect.start + effect.duration);
        }
    }
    for (const AudioClip& clip : project.audioClips) {
        if (excludingAudio && clip.id == *excludingAudio)
            continue;
        frames.push_back(clip.start);
        frames.push_back(clip.start + clip.duration);
    }
    return frames;
}

} // namespace ravelmoss
