// The timeline's drawing pass, back to front: background, ruler, layer band,
// clips, transitions, titles and effects, overlays, audio, drop preview,
// snap guide, rubber band and the lifted clip of a move.

#include "Ravelmoss/timeline/TimelineView.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/timeline/LabelFont.h"
#include "Ravelmoss/timeline/TimelineEditor.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaError.h"
#include "core/model/Timecode.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/VolumeEnvelope.h"

#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ravelmoss {

namespace {

QRectF toQ(const Rect& r)
{
    return QRectF(r.x, r.y, r.width, r.height);
}

QColor grey(double white, double alpha = 1)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

QColor rgb(double r, double g, double b, double alpha = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(alpha));
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

const QColor& accent()
{
    return palette::highlight;
}

const QColor clipBodyColor = rgb(0.22, 0.32, 0.5);
const QColor ghostClipOutline = rgb(0.35, 0.5, 0.85);
const QColor titleColor = rgb(0.55, 0.3, 0.75);
// Laid over a bar that is already filled, whose contents show faintly through it. missingBody is
// the same red made opaque, for audio bars, which take it as their fill.
const QColor missingWash = rgb(0.5, 0.15, 0.15, 0.85);
const QColor missingBody = rgb(0.5, 0.15, 0.15);

// Edges that merely touch do not count: a rect ending at x = 100 misses one that starts there. A
// rect of zero width lying strictly inside the other does count.
bool intersects(const Rect& a, const Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Type sizes of the small labels (caption), the bars (subheadline) and the
// empty-timeline hint (body), in points.
QFont labelFont(QFont::Weight weight = QFont::Medium, double pixels = 10)
{
    QFont font;
    font.setPixelSize(int(pixels));
    font.setWeight(weight);
    return font;
}

QPainterPath roundedPath(const Rect& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(toQ(r), radius, radius);
    return path;
}

// A pen whose dash lengths are given in points: Qt counts them in pen widths.
QPen dashedPen(const QColor& color, double width, double on, double off)
{
    QPen pen(color, width);
    // Qt's default square cap would lengthen each dash by a pen width and eat into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    // A pen 2 wide with 5 on and 3 off becomes the pattern 2.5, 1.5.
    pen.setDashPattern({on / width, off / width});
    pen.setDashOffset(0);
    return pen;
}

// Flat caps end lines exactly at their end points, and mitred joins keep the corners of rectangles
// sharp, where Qt's defaults would overshoot and bevel.
QPen solidPen(const QColor& color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// A dark pill holding one line of text, cut with an ellipsis when too long.
void drawPill(QPainter& painter, const Rect& pill, const QString& text, const QFont& font)
{
    painter.fillPath(roundedPath(pill, 3), grey(0, 0.55));
    // Callers size a pill as its text plus 8 by 2, which this inset takes off again: text of 50 ×
    // 12 sits in a pill of 58 × 14. A pill cut down to the room available gets the ellipsis. The
    // lower bound of zero keeps tiny pills from giving a negative size.
    Rect inner{pill.x + 4, pill.y + 1, std::max(0.0, pill.width - 8), std::max(0.0, pill.height - 2)};
    QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(toQ(inner), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, inner.width));
}

QSizeF textSize(const QString& text, const QFont& font)
{
    QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// The look of the title, effect, overlay or audio bar whose id is ghostID(): a faint fill in its
// own colour and a dashed outline, with no label. Clips draw a ghost of their own in draw().
void drawGhost(QPainter& painter, const QPainterPath& path, const QColor& color)
{
    painter.fillPath(path, withAlpha(color, 0.35));
    painter.strokePath(path, dashedPen(accent(), 2, 5, 3));
}

// The length is passed along because a string_view need not end in a null.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// Formats to two decimals and then trims: 15 frames at 30 fps go from 0.50 to 0.5s, and 300 frames
// from 10.00 to 10s. The trimming of zeros stops at the decimal point, so the zero of the 10
// survives. A frame rate below 1 counts as 1.
QString TimelineView::transitionDurationText(std::int64_t frames, std::int64_t fps)
{
    QString text = QString::asprintf("%.2f", double(frames) / double(std::max<std::int64_t>(fps, 1)));
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text + "s";
}

// Speeds from 1 up read as a factor and slower ones as a percentage: 2 gives 2×, 1.5 gives 1.5×
// and 0.5 gives 50 %. The ending to cut off is built from the locale's decimal point, so it also
// matches where that is a comma.
QString TimelineView::speedBadgeText(double speed)
{
    QLocale locale;
    if (speed >= 1) {
        QString number = locale.toString(speed, 'f', 1);
        const QString zero = locale.decimalPoint() + QStringLiteral("0");
        if (number.endsWith(zero))
            number.chop(zero.size());
        return number + QStringLiteral("\u00D7");
    }
    return locale.toString(std::lround(speed * 100)) + QStringLiteral(" %");
}

bool TimelineView::isSelected(const Selection& item) const
{
    return editor_ && editor_->selection().contains(item);
}

bool TimelineView::isLoaded(const UUID& mediaID) const
{
    if (!editor_)
        return false;
    ProjectDocument* document = editor_->projectDocument();
    return document && document->catalog().loaded().contains(mediaID);
}

// Puts the state of the media before its name. Loaded media shows the bare name, and a recorded
// failure other than a missing file reads as unreadable. Everything else reads as missing,
// including media that is not loaded and has no failure recorded.
QString TimelineView::clipMediaLabel(const std::optional<MediaItem>& media, const UUID& mediaID) const
{
    const QString name = media ? shownName(media->displayName) : QStringLiteral("Missing media");
    if (isLoaded(mediaID))
        return name;
    ProjectDocument* document = editor_ ? editor_->projectDocument() : nullptr;
    const MediaError* failure = document ? document->catalog().failed().find(mediaID) : nullptr;
    if (failure && !isMissingFile(*failure))
        return QStringLiteral("Unreadable: ") + name;
    return QStringLiteral("Missing: ") + name;
}

// One layout is taken at the start and handed to the parts, so that bars, connectors and ruler
// agree within a pass. Clips, titles, effects, transitions and audio are skipped by the dirty
// rect, while overlays and thumbnails go by the visible part of the view. Later calls paint over
// earlier ones, so their order is the stacking order.
void TimelineView::draw(QPainter& painter, const Rect& dirty)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const TimelineLayout layout = shownLayout();
    const Rect bounds{0, 0, double(width()), double(height())};
    // Scrolled down, the ruler lies over the rows that pass beneath it.
    const bool rulerOverRows = layout.rulerTop > 0;

    painter.fillRect(toQ(bounds.intersection(dirty)), grey(0.19));
    if (!rulerOverRows)
        drawRuler(painter, dirty, layout);
    painter.fillRect(QRectF(0, 34, bounds.width, layout.layerRowsHeight() + 4), grey(0.16));
    if (layout.project.clips.isEmpty())
        drawEmptyState(painter, layout);

    const UUID& ghost = ghostID();
    for (const ClipPlacement& placement : layout.placements) {
        const Rect rect = layout.clipRect(placement);
        // A clip listed in slideOffsets_ is drawn shifted sideways by moving the painter, while
        // the layout keeps its place. The test below has to add the same offset, or a sliding clip
        // would be skipped where it actually appears.
        auto slide = slideOffsets_.find(placement.clipID);
        const double offset = slide == slideOffsets_.end() ? 0 : slide->second;
        // The outline reaches 1.5 pt outside the bar.
        if (!intersects(rect.offsetBy(offset, 0).insetBy(-2, -2), dirty))
            continue;
        painter.save();
        painter.translate(offset, 0);
        if (placement.clipID == ghost) {
            // The 2 point outline is centred on its path, so an inset of 1 keeps it within the
            // bar.
            QPainterPath path = roundedPath(rect.insetBy(1, 1), 5);
            painter.fillPath(path, withAlpha(clipBodyColor, 0.25));
            painter.strokePath(path, solidPen(ghostClipOutline, 2));
        } else {
            drawClip(painter, rect, placement, layout);
        }
        painter.restore();
    }

    drawTransitions(painter, dirty, layout);

    // Bars outside the dirty strip are skipped: they would be clipped away.
    const Rect reach = dirty.insetBy(-4, -4);
    for (const TextOverlay& title : layout.project.texts) {
        const Rect rect = layout.layerItemRect(TimelineLayout::titleItem(title));
        if (rect.maxX() >= reach.minX() && rect.minX() <= reach.maxX())
            drawTitle(painter, title, rect);
        if (!title.effects)
            continue;
        // Effects are bars of their own and are tested one by one, even when their title lies
        // outside the strip.
        for (const TextEffect& effect : *title.effects) {
            const Rect effectRect = layout.textEffectRect(title, effect);
            if (effectRect.maxX() >= reach.minX() && effectRect.minX() <= reach.maxX())
                drawTextEffect(painter, effect, effectRect);
        }
    }
    for (const EffectLayer& layer : layout.project.effects) {
        const Rect rect = layout.layerItemRect({LayerID::effect(layer.id), layer.start, layer.start + layer.duration, layer.row});
        if (rect.maxX() >= reach.minX() && rect.minX() <= reach.maxX())
            drawEffectLayer(painter, layer, rect);
    }
    drawOverlays(painter, layout);
    drawAudioLanes(painter, dirty, layout);
    drawTransitionDropPreview(painter, layout);
    // Scrolled down, the ruler is painted after the rows so that it covers them. The snap guide,
    // the rubber band and the lifted clip still come on top of it.
    if (rulerOverRows)
        drawRuler(painter, dirty, layout);

    if (snapGuide_)
        painter.fillRect(QRectF(layout.x(*snapGuide_) - 0.5, 0, 1, bounds.height), accent());

    if (mode_.kind == DragMode::Kind::marquee) {
        // The drag may run in any direction, so the corner is the smaller of each pair: from (100,
        // 80) to (40, 120) gives x 40, y 80, width 60 and height 40.
        const Rect band{std::min(mode_.start.x, mode_.current.x), std::min(mode_.start.y, mode_.current.y),
                        std::abs(mode_.current.x - mode_.start.x), std::abs(mode_.current.y - mode_.start.y)};
        // Up to 3 points of movement either way shows no band, so a slightly unsteady click draws
        // nothing.
        if (band.width > 3 || band.height > 3) {
            painter.fillRect(toQ(band), withAlpha(accent(), 0.12));
            painter.setPen(solidPen(accent(), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(toQ(band.insetBy(0.5, 0.5)));
        }
    }
    // The mouse position less the grab offset is the bar's left edge, so the clip stays under the
    // pointer at the spot where it was taken.
    if (mode_.kind == DragMode::Kind::moveClip)
        drawLiftedClip(painter, mode_.mouseX - mode_.grabOffset, mode_.index);
}

// Fills the band, darkens the stretches before frame 0 and after the project's end, then draws the
// ticks that can show in the dirty strip. Ticks come in three ranks, and only the major ones carry
// labels.
void TimelineView::drawRuler(QPainter& painter, const Rect& shownDirty, const TimelineLayout& layout)
{
    const double boundsWidth = width();
    if (!intersects(Rect{0, layout.rulerTop, boundsWidth, 28}, shownDirty))
        return;
    // Drawn as at the top of the view, moved down to where the ruler lies.
    painter.save();
    painter.translate(0, layout.rulerTop);
    // The dirty rect moves the opposite way to the painter, so everything below works in
    // coordinates where the ruler starts at y = 0.
    const Rect dirty = shownDirty.offsetBy(0, -layout.rulerTop);
    const Rect band{0, 0, boundsWidth, 28};
    const Rect area = band.intersection(dirty);
    // At 90° in this y-down view the gradient runs downwards: the lighter
    // grey at the top edge, as if lit from above.
    QLinearGradient gradient(0, 0, 0, 28);
    // The gradient spans the full 28 points whatever part is filled, so a partial repaint matches
    // the pixels around it.
    gradient.setColorAt(0, grey(0.27));
    gradient.setColorAt(1, grey(0.22));
    painter.fillRect(toQ(area), gradient);

    const std::int64_t fps = layout.fps();
    const std::int64_t total = layout.project.totalFrames();
    const double endX = layout.x(total);
    painter.fillRect(QRectF(0, 0, layout.x(0), 28), grey(0, 0.22));
    painter.fillRect(QRectF(endX, 0, std::max(0.0, boundsWidth - endX), 28), grey(0, 0.22));
    painter.fillRect(QRectF(0, 0, boundsWidth, 1), grey(1, 0.06));
    painter.fillRect(QRectF(0, 27, boundsWidth, 1), grey(0.12));

    const TimelineLayout::RulerTicks ticks = layout.rulerTicks();
    const double pps = pointsPerSecond_;
    // Starts 80 points left of the strip, because a label begins at its tick and may reach in from
    // there. The 16 is the inset of frame 0 from the view's left edge.
    std::int64_t first = std::int64_t(std::round((dirty.minX() - 80 - 16) / pps * double(fps)));
    // Rounds down to a multiple of the minor step, so ticks fall on the same frames whichever
    // strip is repainted. At 40 points per second and 30 fps, a strip from x = 500 gives frame
    // 303, and a step of 15 makes that 300.
    first = std::max<std::int64_t>(first / ticks.minor * ticks.minor, 0);
    const std::int64_t last = std::int64_t(std::round((dirty.maxX() - 16) / pps * double(fps))) + ticks.minor;
    const QFont font = labelFont(QFont::Normal);
    painter.setFont(font);
    const double ascent = QFontMetricsF(font).ascent();
    for (std::int64_t f = first; f <= last; f += ticks.minor) {
        // Whole coordinates keep the one-point ticks crisp, which antialiasing would otherwise
        // smear over two columns.
        const double x = std::floor(layout.x(f));
        // Ticks and labels beyond the last frame are drawn at half strength.
        const double dim = f <= total ? 1.0 : 0.5;
        // A major tick may also be a multiple of the mid step, so the highest rank is tested
        // first.
        if (f % ticks.major == 0) {
            painter.fillRect(QRectF(x, 2, 1, 25), grey(1, 0.32 * dim));
            QString label;
            // With labels less than a second apart, minutes and seconds alone would repeat from
            // one tick to the next, so the timecode is shown instead.
            if (ticks.major < fps) {
                label = QString::fromStdString(Timecode::string(f, fps));
            } else {
                const std::int64_t s = f / fps;
                // Hours appear once they are needed: 65 s reads 1:05 and 3725 s reads 1:02:05.
                label = s < 3600 ? QString::asprintf("%lld:%02lld", (long long)(s / 60), (long long)(s % 60))
                                 : QString::asprintf("%lld:%02lld:%02lld", (long long)(s / 3600),
                                                     (long long)(s / 60 % 60), (long long)(s % 60));
            }
            painter.setPen(grey(1, 0.72 * dim));
            // This overload of drawText takes the baseline, so the font's ascent is added to the
            // top edge. The other labels placed by a point do the same.
            painter.drawText(QPointF(x + 4, 2 + ascent), label);
        } else if (ticks.mid && f % *ticks.mid == 0) {
            painter.fillRect(QRectF(x, 19, 1, 8), grey(1, 0.3 * dim));
        } else {
            painter.fillRect(QRectF(x, 23, 1, 4), grey(1, 0.18 * dim));
        }
    }
    // Drawn before the painter is restored, because the badge's position is also counted from the
    // top of the ruler.
    if (mode_.kind == DragMode::Kind::scrub)
        drawScrubBadge(painter, layout);
    painter.restore();
}

void TimelineView::drawScrubBadge(QPainter& painter, const TimelineLayout& layout)
{
    if (!editor_)
        return;
    const std::int64_t p = editor_->playhead();
    const QString text = QString::fromStdString(Timecode::string(p, layout.fps()));
    const QFont font = labelFont(QFont::DemiBold);
    const QSizeF size = textSize(text, font);
    const double x = layout.x(p);
    Rect badge{x + 9, 4, size.width() + 12, 19};
    // The badge sits 9 to the right of the playhead and flips to its left near the visible edge.
    // With the playhead at 900, a badge 70 wide would end at 979; if the view ends at 960, it
    // moves to 821.
    if (badge.maxX() > visibleRect().maxX() - 4)
        badge.x = x - 9 - badge.width;
    painter.fillPath(roundedPath(badge, 9.5), palette::playhead);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(badge.minX() + 6, badge.midY() - size.height() / 2 + QFontMetricsF(font).ascent()), text);
}

void TimelineView::drawEmptyState(QPainter& painter, const TimelineLayout& layout)
{
    // At least 400 wide, so in a narrower view the box runs on past the edge.
    const Rect box{16, layout.clipRowY(), std::max(width() - 32.0, 400.0), 72};
    painter.setBrush(Qt::NoBrush);
    painter.setPen(dashedPen(grey(0.4), 1, 6, 4));
    painter.drawRoundedRect(toQ(box), 6, 6);
    const QFont font = labelFont(QFont::Normal, 13);
    const QString text =
        QStringLiteral("Drag videos and images here from the media browser to start creating your movie.");
    painter.setFont(font);
    painter.setPen(grey(1, 0.55));
    const QFontMetricsF metrics(font);
    painter.drawText(QPointF(box.minX() + 20, box.midY() - metrics.height() / 2 + metrics.ascent()), text);
}

// Fills the rect with tiles counted from its left end, so they travel with the bar when it
// scrolls. Each tile shows the picture at its middle frame, and secondsAt turns that timeline
// frame into a time in the media, which clips and overlays work out differently. tileWidth must be
// above zero or the loop would not advance; both callers set a minimum.
void TimelineView::drawThumbnails(QPainter& painter, const Rect& rect, const UUID& mediaID, double tileWidth,
                                  const std::function<double(std::int64_t)>& secondsAt,
                                  const TimelineLayout& layout)
{
    if (!editor_)
        return;
    ProjectDocument* document = editor_->projectDocument();
    if (!document)
        return;
    const LoadedMediaRef* loaded = document->catalog().loaded().find(mediaID);
    if (!loaded || !*loaded)
        return;
    const Rect visible = visibleRect();
    for (double x = rect.minX(); x < rect.maxX(); x += tileWidth) {
        if (x + tileWidth < visible.minX() || x > visible.maxX())
            continue;
        // The frame under the middle of the tile: for a tile 80 wide at x = 16, with 40 points per
        // second and 30 fps, it is 40 / 40 × 30 = 30.
        const std::int64_t frame = std::int64_t(std::round((x + tileWidth / 2 - 16) / layout.pps * double(layout.fps())));
        QImage image = editor_->thumbnail(mediaID, **loaded, secondsAt(frame));
        // Without a picture the bar's own colour stays visible. The size test also keeps the
        // divisions below away from zero.
        if (image.isNull() || image.width() < 1 || image.height() < 1)
            continue;
        const Rect tile{x, rect.minY(), tileWidth, rect.height};
        // The larger ratio makes the picture cover the whole tile, and the clip rect cuts off the
        // excess. A 100 × 100 picture in a tile of 80 × 72 is drawn at 80 × 80, losing 4 at the
        // top and at the bottom.
        const double scale = std::max(tile.width / image.width(), tile.height / image.height());
        const double w = image.width() * scale;
        const double h = image.height() * scale;
        painter.save();
        painter.setClipRect(toQ(tile), Qt::IntersectClip);
        painter.drawImage(QRectF(tile.midX() - w / 2, tile.midY() - h / 2, w, h), image);
        painter.restore();
    }
}

// Serves both the row of clips and the lifted clip of a move, so it relies on the layout it is
// given; placement and rect must come from that same layout. Picture, freeze hatch, sound strip,
// missing wash and pills are laid down in that order inside the rounded bar, and the outline
// follows once the clipping is lifted.
void TimelineView::drawClip(QPainter& painter, const Rect& rect, const ClipPlacement& placement,
                            const TimelineLayout& layout)
{
    const Project& project = layout.project;
    if (placement.index >= project.clips.size())
        return;
    const Clip& clip = project.clips[placement.index];
    const std::optional<MediaItem> media = project.mediaItem(clip.mediaID);
    const bool loaded = isLoaded(clip.mediaID);
    const std::int64_t fps = layout.fps();
    const QPainterPath body = roundedPath(rect, 5);

    painter.save();
    painter.setClipPath(body, Qt::IntersectClip);
    painter.fillRect(toQ(rect), clipBodyColor);

    if (media && loaded) {
        const double aspect = media->pixelHeight < 1 ? 16.0 / 9.0 : double(media->pixelWidth) / double(media->pixelHeight);
        // A bar 72 high with 16:9 media gets tiles 128 wide. The limits of 30 and 160 stop very
        // tall or very wide media from giving slivers or a single huge tile.
        const double tile = std::min(std::max(aspect * rect.height, 30.0), 160.0);
        drawThumbnails(painter, rect, clip.mediaID, tile,
                       [&](std::int64_t frame) {
                           // sourceFrame is given the frame counted from the clip's start, not
                           // from the start of the timeline.
                           return double(project.sourceFrame(clip, frame - placement.start)) / double(fps);
                       },
                       layout);
    }

    const ClipSegments segments = project.segments(clip);
    if (media && media->kind == MediaKind::video) {
        // A clip that is a freeze frame as a whole is hatched from end to end. In other clips, the
        // held frames before and after the moving part each get a hatch of their own.
        if (clip.isFreezeFrame()) {
            drawFreezeHatch(painter, rect);
        } else if (segments.freezeHead > 0) {
            const double a = layout.x(placement.start);
            drawFreezeHatch(painter, Rect{a, rect.minY(), layout.x(placement.start + segments.freezeHead) - a, rect.height}
                                         .intersection(rect));
        }
        if (segments.freezeTail > 0) {
            const double a = layout.x(placement.end - segments.freezeTail);
            drawFreezeHatch(painter, Rect{a, rect.minY(), layout.x(placement.end) - a, rect.height}.intersection(rect));
        }
    }

    // The sound strip under the moving part.
    const Waveform* waveform = nullptr;
    // Sound that is detached, held still or reversed gets no strip. The moving part must also have
    // at least one frame, because its length is a divisor below and b - 1 must not fall before a.
    if (editor_ && media && media->hasAudio && !clip.isAudioDetached() && !clip.isFreezeFrame() && !clip.isReversed()
        && segments.normal > 0) {
        if (ProjectDocument* document = editor_->projectDocument())
            waveform = document->catalog().waveforms().find(clip.mediaID);
    }
    if (waveform) {
        const std::int64_t a = placement.start + segments.freezeHead;
        const std::int64_t b = a + segments.normal;
        const Rect strip = Rect{layout.x(a), rect.maxY() - 16, layout.x(b) - layout.x(a), 16}.intersection(rect);
        painter.fillRect(toQ(strip), palette::audio);
        painter.fillRect(QRectF(strip.minX(), strip.minY(), strip.width, 1), palette::waveform);
        // A muted clip keeps its strip but has no bars in it.
        const double gain = clip.muted ? 0 : clip.volume;
        const Rect visible = strip.intersection(visibleRect());
        if (!waveform->peaks.empty() && !visible.isEmpty()) {
            QPainterPath bars;
            // Source frames per timeline frame: 120 source frames played in 60 give a rate of 2.
            const double rate = double(segments.normalSourceDuration) / double(segments.normal);
            // One bar per whole point of the visible stretch. Starting from a floored x keeps the
            // columns in the same places from one repaint to the next.
            for (double px = std::floor(std::max(visible.minX(), layout.x(a)));
                 px < std::min(layout.x(b), visible.maxX()); px += 1) {
                const double t = (px - 16) / layout.pps * double(fps);
                // Flooring px can land just before the moving part, so the frame is held within a
                // to b - 1.
                const std::int64_t k = std::clamp<std::int64_t>(std::int64_t(t), a, b - 1);
                // Whole frames advance at the clip's rate and the remainder within a frame is
                // added as it is. With a = 30, t = 40.5, rate 2 and a source start of 100, s is
                // 0.5 + 20 + 100 = 120.5.
                const double s = (t - double(k)) + rate * double(k - a) + double(segments.normalSourceStart);
                const double time0 = s / double(fps);
                // The timeline frames that one point covers, 0.75 at 40 points per second and 30
                // fps. The small minimum keeps the time range asked of peak() from being empty.
                const double span = std::max((px + 1 - 16) / layout.pps * double(fps) - t, 0.0001);
                const double v = gain * waveform->peak(time0, time0 + span / double(fps));
                // Heights follow a decibel scale 48 dB deep: a level of 1 fills the strip, 0.5
                // (about -6 dB) reaches 0.87 of it, and anything at or below -48 dB gives nothing.
                // Zero is caught first, as it has no logarithm.
                const double level = v <= 0 ? 0 : std::clamp(20 * std::log10(v) / 48 + 1, 0.0, 1.0);
                const double half = level * strip.height * 0.5;
                if (half > 0.25)
                    bars.addRect(px, strip.midY() - half, 1, 2 * half);
            }
            painter.fillPath(bars, palette::waveform);
        }
    }

    // Laid over the body and the sound strip but under the pills, so the name stays readable.
    if (!loaded)
        painter.fillRect(toQ(rect), missingWash);

    const QString name = clipMediaLabel(media, clip.mediaID);
    const QFont nameFont = labelFontFor(name, labelFont());
    const QSizeF nameSize = textSize(name, nameFont);
    const double room = rect.width - 8;
    if (room > 20)
        drawPill(painter, {rect.minX() + 4, rect.minY() + 4, std::min(nameSize.width() + 8, room), nameSize.height() + 2},
                 name, nameFont);

    const QFont font = labelFont();

    const QString duration = QString::fromStdString(Timecode::secondsLabel(clip.duration, fps));
    const QSizeF durationSize = textSize(duration, font);
    // Shown when at least 60 points would be left over: a text 40 wide needs a bar wider than 108.
    const bool durationShown = rect.width > durationSize.width() + 8 + 60;
    if (durationShown)
        drawPill(painter,
                 {rect.maxX() - 4 - (durationSize.width() + 8), rect.maxY() - 4 - (durationSize.height() + 2),
                  std::min(durationSize.width() + 8, 100.0), durationSize.height() + 2},
                 duration, font);

    QStringList badges;
    if (media && media->kind == MediaKind::video && !clip.isFreezeFrame()) {
        if (clip.speed) {
            // The badge shows the speed after it is held to the clip limits, which may differ from
            // the stored value. A result of exactly 1 gets no badge.
            const double c = std::clamp(*clip.speed, Clip::minimumSpeed, Clip::maximumSpeed);
            if (c != 1)
                badges << speedBadgeText(c);
        }
        if (clip.isReversed()) {
            ProjectDocument* document = editor_ ? editor_->projectDocument() : nullptr;
            badges << (document && document->catalog().isReversing(clip.mediaID) ? QStringLiteral("Reversing\u2026")
                                                                                  : QStringLiteral("Reversed"));
        }
    }
    if (editor_ && editor_->transcribing().contains(clip.mediaID))
        badges << QStringLiteral("Transcribing\u2026");
    if (!badges.isEmpty()) {
        const QString text = badges.join(QStringLiteral(" \u00B7 "));
        const QSizeF size = textSize(text, font);
        // The badges share the bottom edge with the duration pill, so its width and a gap of 4 are
        // set aside whenever it is shown.
        const double reserved = durationShown ? durationSize.width() + 8 + 4 : 0;
        const double badgeRoom = rect.width - 8 - reserved;
        if (badgeRoom > 20)
            drawPill(painter, {rect.minX() + 4, rect.maxY() - 4 - (size.height() + 2), std::min(size.width() + 8, badgeRoom),
                               size.height() + 2},
                     text, font);
    }
    painter.restore();

    // Stroked after the restore, because the rounded clip would cut away the outer half of the
    // line.
    if (isSelected(Selection::clip(clip.id)))
        painter.strokePath(body, solidPen(accent(), 3));
    else
        painter.strokePath(body, solidPen(grey(0, 0.5), 1));
}

void TimelineView::drawFreezeHatch(QPainter& painter, const Rect& r)
{
    // Written as a negation so that a width that is not a number is turned away as well.
    if (!(r.width > 0))
        return;
    painter.save();
    painter.setClipRect(toQ(r), Qt::IntersectClip);
    painter.fillRect(toQ(r), rgb(0.35, 0.75, 1.0, 0.25));
    QPainterPath stripes;
    // Only the stripes in view: a clip from a damaged file may be wider than
    // any screen. They keep their places along the clip as it scrolls.
    const Rect shown = r.intersection(visibleRect());
    // Stripes lean right by the height of the bar, so the first one starts that far to the left in
    // order to fill the corner.
    double first = r.minX() - r.height;
    if (shown.minX() - r.height > first)
        first += std::floor((shown.minX() - r.height - first) / 10) * 10;
    for (double x = first; !shown.isEmpty() && x < std::min(r.maxX(), shown.maxX()); x += 10) {
        stripes.moveTo(x, r.maxY());
        stripes.lineTo(x + r.height, r.minY());
    }
    // The same stripes are stroked twice, dark at 4.5 and then light at 3, which leaves a dark rim
    // of 0.75 on either side.
    painter.strokePath(stripes, solidPen(grey(0, 0.18), 4.5));
    painter.strokePath(stripes, solidPen(grey(1, 0.55), 3));
    if (r.width > 60) {
        QFont font = labelFont(QFont::Bold);
        const QSizeF size = textSize(QStringLiteral("FREEZE"), font);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(r.midX() - size.width() / 2, r.midY() - size.height() / 2 + QFontMetricsF(font).ascent()),
                         QStringLiteral("FREEZE"));
    }
    painter.restore();
}

// Paints the clip being moved with its left edge at x and 12 points above its row. The index
// counts in baseProject(), so the layout is built from that project and not taken from the one on
// show.
void TimelineView::drawLiftedClip(QPainter& painter, double x, std::int64_t index)
{
    TimelineLayout layout(baseProject(), pointsPerSecond_);
    if (index < 0 || std::size_t(index) >= layout.placements.size())
        return;
    const ClipPlacement& placement = layout.placements[std::size_t(index)];
    const Rect rect = layout.clipRect(placement);
    painter.save();
    painter.translate(x - rect.minX(), -12);
    // A soft shadow below the lifted bar.
    for (int i = 3; i >= 1; --i)
        painter.fillPath(roundedPath(rect.offsetBy(0, 4).insetBy(-2.0 * i, -2.0 * i), 5 + 2.0 * i), grey(0, 0.12));
    // rect is still the clip's place in the row; the painter's shift carries it to the pointer.
    drawClip(painter, rect, placement, layout);
    painter.restore();
    // The shift is gone after the restore, so the same offset is added to the rect itself.
    painter.strokePath(roundedPath(rect.offsetBy(x - rect.minX(), -12), 5), solidPen(accent(), 3));
}

// Each transition is drawn as a tinted zone over the frames it covers plus a capsule with its name
// and length. hasTransition must hold only for a clip that has both a transitionOut and a clip
// after it, since the two are read here without further tests.
void TimelineView::drawTransitions(QPainter& painter, const Rect& dirty, const TimelineLayout& layout)
{
    const std::set<std::int64_t> writing = editor_ ? editor_->writingTransitionBoundaries() : std::set<std::int64_t>{};
    const std::int64_t fps = layout.fps();
    for (const ClipPlacement& placement : layout.placements) {
        if (!layout.hasTransition(placement))
            continue;
        const Clip& clip = layout.project.clips[placement.index];
        const double zoneMinX = layout.x(placement.end - placement.transitionOut);
        const double zoneMaxX = layout.x(placement.end);
        const Rect capsule = layout.transitionRect(placement);
        const UUID& next = layout.project.clips[placement.index + 1].id;
        // A transition moves with the clip that follows it, so it takes that clip's slide offset.
        auto slide = slideOffsets_.find(next);
        // Transitions outside the strip being drawn would be clipped away.
        const double offset = slide == slideOffsets_.end() ? 0 : slide->second;
        // Capsule and zone can differ in width, so the outer edges of the two are compared, with 2
        // points more for the outline.
        if (std::max(capsule.maxX(), zoneMaxX) + offset + 2 < dirty.minX()
            || std::min(capsule.minX(), zoneMinX) + offset - 2 > dirty.maxX())
            continue;
        const bool selected = isSelected(Selection::transition(clip.id));
        painter.save();
        painter.translate(slide == slideOffsets_.end() ? 0 : slide->second, 0);
        drawTransitionZone(painter, zoneMinX, zoneMaxX, capsule, layout, selected);
        QString name = qs(clip.transitionOut->kind.displayName());
        // writingTransitionBoundaries names a boundary by the index of the clip before it.
        if (writing.contains(std::int64_t(placement.index)))
            name += QStringLiteral(" \u00B7 Writing\u2026");
        const QPainterPath path = roundedPath(capsule.insetBy(0.5, 0.5), 4);
        painter.fillPath(path, palette::transition);
        if (selected)
            painter.strokePath(path, solidPen(accent(), 2.5));
        drawTransitionLabel(painter, capsule, name, transitionDurationText(placement.transitionOut, fps));
        painter.restore();
    }
}

// Drops parts as the capsule narrows: first the name, then the duration, then the glyph; the two
// grip marks need a width of 36. A capsule 80 wide has 60 inside its insets, and the glyph and its
// gap leave 42 for text. The drop preview uses it as well.
void TimelineView::drawTransitionLabel(QPainter& painter, const Rect& capsule, const QString& name,
                                       const QString& duration)
{
    if (capsule.width >= 36) {
        painter.fillPath(roundedPath({capsule.minX() + 4, capsule.midY() - 5, 1.5, 10}, 0.75), grey(1, 0.55));
        painter.fillPath(roundedPath({capsule.maxX() - 5.5, capsule.midY() - 5, 1.5, 10}, 0.75), grey(1, 0.55));
    }
    const Rect inner = capsule.insetBy(10, 0);
    // Also catches capsules narrower than 20, whose inset width is below zero.
    if (inner.width < 12)
        return;
    const Rect glyph{inner.minX(), capsule.midY() - 4, 12, 8};
    painter.fillPath(transitionGlyphPath(glyph), Qt::white);
    const double room = inner.maxX() - glyph.maxX() - 6;
    const QFont font = labelFont();
    const QString full = name.isEmpty() ? duration : name + QStringLiteral("  ") + duration;
    const QString text = textSize(full, font).width() <= room ? full : duration;
    const QSizeF size = textSize(text, font);
    if (size.width() > room)
        return;
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(glyph.maxX() + 6, capsule.midY() - size.height() / 2 + QFontMetricsF(font).ascent()), text);
}

void TimelineView::drawTransitionZone(QPainter& painter, double zoneMinX, double zoneMaxX, const Rect& capsule,
                                      const TimelineLayout& layout, bool selected)
{
    // A zone less than a point wide gets neither tint nor edge lines.
    if (zoneMaxX - zoneMinX < 1)
        return;
    const QColor base = selected ? accent() : palette::transition;
    const double top = layout.clipRowY();
    painter.fillRect(QRectF(zoneMinX, top, zoneMaxX - zoneMinX, 72), withAlpha(base, selected ? 0.28 : 0.35));
    // The edge lines stop at the top of the capsule, so they do not show through where the capsule
    // is translucent, as in the drop preview.
    painter.fillRect(QRectF(zoneMinX, top, 1, capsule.minY() - top), base);
    painter.fillRect(QRectF(zoneMaxX - 1, top, 1, capsule.minY() - top), base);
}

QString TimelineView::titleLabelText(const TextOverlay& title)
{
    // The label is a single line, so line breaks in the title become spaces.
    return QStringLiteral("T  ") + QString::fromStdString(title.string).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void TimelineView::drawTitle(QPainter& painter, const TextOverlay& title, const Rect& rect)
{
    const QPainterPath path = roundedPath(rect, 4);
    if (title.id == ghostID()) {
        drawGhost(painter, path, titleColor);
    } else {
        painter.fillPath(path, titleColor);
        if (isSelected(Selection::text(title.id)))
            painter.strokePath(path, solidPen(accent(), 2.5));
        const Rect inner{rect.minX() + 6, rect.minY() + 4, rect.width - 12, rect.height - 8};
        if (inner.width > 0) {
            const QString text = titleLabelText(title);
            const QFont font = labelFontFor(text, labelFont(QFont::Medium, 11));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(toQ(inner), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QFontMetricsF(font).elidedText(text, Qt::ElideRight, inner.width));
        }
    }
    // Marks the title that a dragged text effect would land on. It stands outside the branch
    // above, so it also applies to a title drawn as a ghost.
    if (dropIndicator_ && dropIndicator_->kind == DropIndicator::Kind::textEffect && dropIndicator_->title == title.id)
        painter.strokePath(path, solidPen(accent(), 2));
}

void TimelineView::drawTextEffect(QPainter& painter, const TextEffect& effect, const Rect& rect)
{
    const QPainterPath path = roundedPath(rect, 4);
    // A ghost ends here, so it gets no selection outline and no label.
    if (effect.id == ghostID()) {
        drawGhost(painter, path, palette::textEffect);
        return;
    }
    painter.fillPath(path, palette::textEffect);
    if (isSelected(Selection::textEffect(effect.id)))
        painter.strokePath(path, solidPen(accent(), 2.5));
    drawKindLabel(painter, qs(effect.kind.displayName()), rect);
}

void TimelineView::drawEffectLayer(QPainter& painter, const EffectLayer& layer, const Rect& rect)
{
    const QPainterPath path = roundedPath(rect, 4);
    if (layer.id == ghostID()) {
        drawGhost(painter, path, palette::effect);
        return;
    }
    painter.fillPath(path, palette::effect);
    if (isSelected(Selection::effect(layer.id)))
        painter.strokePath(path, solidPen(accent(), 2.5));
    drawKindLabel(painter, qs(layer.effect.kind.displayName()), rect);
}

void TimelineView::drawKindLabel(QPainter& painter, const QString& name, const Rect& rect)
{
    painter.save();
    // On a short bar the rings and the name are cut off 4 points before its ends.
    painter.setClipRect(toQ(rect.insetBy(4, 0)), Qt::IntersectClip);
    // The effect mark: three overlapping rings, 11 pt.
    double x = rect.minX() + 6;
    const double size = 11;
    const double cy = rect.midY();
    painter.setPen(solidPen(Qt::white, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(x + 2.5, cy - 5.5, 6, 6));
    painter.drawEllipse(QRectF(x, cy - 1, 6, 6));
    painter.drawEllipse(QRectF(x + 5, cy - 1, 6, 6));
    // The rings together are 11 wide, and the name starts 5 after them.
    x += size + 5;
    const QFont font = labelFont(QFont::Medium, 11);
    const double w = std::max(rect.maxX() - x - 6, 0.0);
    if (w > 0) {
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(x, rect.minY() + 4, w, rect.height - 8), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText(name, Qt::ElideRight, w));
    }
    painter.restore();
}

// Draws the bars above the clips, each with a line and a dot down to the clip it is connected to.
// Whether a bar is in view is judged sideways only, against the visible part of the timeline.
void TimelineView::drawOverlays(QPainter& painter, const TimelineLayout& layout)
{
    std::unordered_map<UUID, const ClipPlacement*> placements;
    for (const ClipPlacement& placement : layout.placements)
        placements[placement.clipID] = &placement;
    const Project& project = layout.project;
    const std::int64_t fps = layout.fps();
    const Rect visible = visibleRect().insetBy(-4, -4);
    for (const OverlayClip& overlay : project.overlays) {
        const Rect rect = layout.layerItemRect({LayerID::overlay(overlay.id), overlay.start, overlay.start + overlay.duration, overlay.row});
        const bool inView = rect.maxX() >= visible.minX() && rect.minX() <= visible.maxX();
        if (overlay.id == ghostID()) {
            drawGhost(painter, roundedPath(rect, 4), palette::overlay);
            continue;
        }
        // The connector needs its clip to have a placement in this layout. It comes before the
        // view test and takes the clip's slide offset, so it can show while the bar itself is out
        // of view.
        if (overlay.connection && placements.contains(overlay.connection->clipID)) {
            auto slide = slideOffsets_.find(overlay.connection->clipID);
            const double offset = slide == slideOffsets_.end() ? 0 : slide->second;
            const double top = layout.clipRowY();
            painter.fillRect(QRectF(rect.minX() + offset, rect.maxY(), 1, top - rect.maxY()), grey(1, 0.35));
            painter.setPen(Qt::NoPen);
            painter.setBrush(grey(1, 0.35));
            painter.drawEllipse(QRectF(rect.minX() + offset - 2, top - 2, 4, 4));
        }
        if (!inView)
            continue;
        const QPainterPath path = roundedPath(rect, 4);
        painter.save();
        painter.setClipPath(path, Qt::IntersectClip);
        painter.fillRect(toQ(rect), palette::overlay);
        const std::optional<MediaItem> media = project.mediaItem(overlay.mediaID);
        if (media && isLoaded(overlay.mediaID)) {
            const double aspect = media->pixelHeight < 1 ? 16.0 / 9.0 : double(media->pixelWidth) / double(media->pixelHeight);
            drawThumbnails(painter, rect, overlay.mediaID, std::min(std::max(rect.height * aspect, 20.0), 80.0),
                           [&](std::int64_t frame) {
                               // Counts from the overlay's start and adds its offset into the
                               // media: frame 120 of an overlay that starts at 90 with a source
                               // start of 15 is 45, or 1.5 s at 30 fps. Times before zero are held
                               // at zero.
                               return double(std::max<std::int64_t>(frame - overlay.start + overlay.sourceStart, 0)) / double(fps);
                           },
                           layout);
            // Tints the pictures with the overlay colour.
            painter.fillRect(toQ(rect), withAlpha(palette::overlay, 0.35));
        } else {
            painter.fillRect(toQ(rect), missingWash);
        }
        const QString text = media ? shownName(media->displayName) : QStringLiteral("Missing media");
        const double room = rect.width - 8;
        if (room > 20) {
            const QFont font = labelFontFor(text, labelFont());
            const QSizeF size = textSize(text, font);
            drawPill(painter, {rect.minX() + 4, rect.midY() - (size.height() + 2) / 2, std::min(size.width() + 8, room), size.height() + 2},
                     text, font);
        }
        painter.restore();
        if (isSelected(Selection::overlay(overlay.id)))
            painter.strokePath(path, solidPen(accent(), 2.5));
    }
}

void TimelineView::drawAudioLanes(QPainter& painter, const Rect& dirty, const TimelineLayout& layout)
{
    const Project& project = layout.project;
    // Rows are 36 high and the band reaches 2 beyond them above and below: one row gives 40.
    painter.fillRect(QRectF(0, layout.audioRowsY() - 2, width(), double(layout.audioRowCount) * 36 + 4), grey(0.16));
    if (project.audioClips.isEmpty()) {
        // The hint waits until the project has clips, and it gives way while a drop is being
        // shown.
        if (!project.clips.isEmpty() && !dropIndicator_) {
            const QFont font = labelFont(QFont::Normal, 11);
            const QFontMetricsF metrics(font);
            painter.setFont(font);
            painter.setPen(grey(1, 0.3));
            // Placed from the visible left edge, so the hint stays in sight when the timeline is
            // scrolled sideways.
            painter.drawText(QPointF(std::max(visibleRect().minX(), 0.0) + 24,
                                     layout.audioRowsY() + (36 - metrics.height()) / 2 + metrics.ascent()),
                             QStringLiteral("Drag music or other audio here."));
        }
        return;
    }
    ProjectDocument* document = editor_ ? editor_->projectDocument() : nullptr;
    const CowMap<UUID, Waveform> noWaveforms;
    // Worked out once a pass, and only when some clip is drawn.
    std::optional<std::vector<FrameRange>> spans;
    std::unordered_map<UUID, const ClipPlacement*> placements;
    for (const ClipPlacement& placement : layout.placements)
        placements[placement.clipID] = &placement;

    for (const AudioClip& clip : project.audioClips) {
        const Rect rect = layout.audioClipRect(clip);
        // The connector rises from the bar to the clip row, so the tested rect is stretched by
        // that distance. Otherwise a repaint of the strip in between would leave a gap in the
        // line.
        const double reach = rect.minY() - layout.clipRowY();
        if (!intersects(rect.insetBy(-2, -reach), dirty))
            continue;
        if (clip.id == ghostID()) {
            drawGhost(painter, roundedPath(rect.insetBy(1, 1), 4), palette::audio);
            continue;
        }
        if (clip.connection && placements.contains(clip.connection->clipID)) {
            auto slide = slideOffsets_.find(clip.connection->clipID);
            const double offset = slide == slideOffsets_.end() ? 0 : slide->second;
            // The clip row is 72 high, so this is its lower edge, where the connector and its dot
            // begin.
            const double bottom = layout.clipRowY() + 72;
            painter.fillRect(QRectF(rect.minX() + offset, bottom, 1, rect.minY() - bottom), grey(1, 0.35));
            painter.setPen(Qt::NoPen);
            painter.setBrush(grey(1, 0.35));
            painter.drawEllipse(QRectF(rect.minX() + offset - 2, bottom - 2, 4, 4));
        }
        if (!spans)
            spans = CompositionBuilder::soundSpans(document ? document->catalog().waveforms() : noWaveforms, project);
        drawAudioClip(painter, clip, rect, layout, *spans);
    }
}

// Fills the bar, then draws its waveform scaled by the volume at each point, the volume line
// itself, the label and the outline with the two fade handles. Bars and line read the same
// envelope, so a change in volume, fades or ducking shows in both.
void TimelineView::drawAudioClip(QPainter& painter, const AudioClip& clip, const Rect& rect,
                                 const TimelineLayout& layout, const std::vector<FrameRange>& spans)
{
    const Project& project = layout.project;
    const std::int64_t fps = layout.fps();
    const std::optional<MediaItem> media = project.mediaItem(clip.mediaID);
    const bool loaded = isLoaded(clip.mediaID);
    const QPainterPath path = roundedPath(rect, 4);
    painter.save();
    painter.setClipPath(path, Qt::IntersectClip);
    painter.fillRect(toQ(rect), loaded ? palette::audio : missingBody);

    const std::int64_t end = clip.start + clip.duration;
    VolumeEnvelope envelope(clip.start, end, clip.muted ? 0 : clip.volume);
    envelope.fadeIn(clip.start, clip.fadeIn);
    envelope.fadeOut(end, clip.fadeOut);
    // Ducks under the given sound spans. The two lengths are a quarter and a half second in
    // frames, 8 and 15 at 30 fps.
    envelope.duck(spans, std::llround(double(fps) * 0.25), std::llround(double(fps) * 0.5), clip.duckLevel());

    const Rect wave{rect.minX(), rect.minY() + 4, rect.width, rect.height - 6};
    ProjectDocument* document = editor_ ? editor_->projectDocument() : nullptr;
    const Waveform* waveform = document ? document->catalog().waveforms().find(clip.mediaID) : nullptr;
    const Rect visible = wave.intersection(visibleRect());
    if (waveform && !waveform->peaks.empty() && !visible.isEmpty()) {
        // No stored speed means 1; a stored one is held between 0.1 and 20.
        const double rate = clip.speed ? std::clamp(*clip.speed, 0.1, 20.0) : 1.0;
        QPainterPath bars;
        const double x1 = std::min(visible.maxX(), layout.x(end));
        for (double x = std::floor(std::max(visible.minX(), layout.x(clip.start))); x < x1; x += 1) {
            const double f = (x - 16) / layout.pps * double(fps);
            const std::int64_t frame = std::clamp<std::int64_t>(std::int64_t(f), clip.start, end - 1);
            const double f2 = (x + 1 - 16) / layout.pps * double(fps);
            const double g = envelope.gain(frame);
            // Worked out as for a clip's strip, with whole frames at the clip's rate and the
            // remainder unscaled. With a source start of 60 and a rate of 1.5, a point 10.25
            // frames in gives 60 + 15 + 0.25 = 75.25 source frames.
            const double t0 = (double(clip.sourceStart) + rate * double(frame - clip.start) + (f - double(frame))) / double(fps);
            const double dt = std::max(f2 - f, 0.0001) / double(fps);
            const double p = waveform->peak(t0, t0 + dt);
            double level = 0;
            if (g * p > 0) {
                // The same 48 dB scale as in drawClip, after the gain is applied: a product of 0.1
                // is -20 dB and gives 0.58.
                level = 1 + 20 * std::log10(g * p) / 48;
                level = level < 0 ? 0 : std::min(level, 1.0);
            }
            const double half = level * wave.height * 0.5;
            if (half > 0.25)
                bars.addRect(x, wave.midY() - half, 1, 2 * half);
        }
        painter.fillPath(bars, palette::waveform);
    }

    const double top = wave.minY() + 2;
    const double bottom = wave.maxY();
    QPainterPath line;
    bool first = true;
    for (const VolumeEnvelope::Point& point : envelope.points()) {
        // Gain runs linearly from the bottom at 0 to the top at 1, unlike the bars, which use
        // decibels. Gains above 1 stay at the top so that the line does not leave the bar.
        const QPointF p(layout.x(point.frame), top + (bottom - top) * (1 - std::min(point.gain, 1.0)));
        if (first)
            line.moveTo(p);
        else
            line.lineTo(p);
        first = false;
    }
    painter.strokePath(line, solidPen(grey(1, 0.8), 1.5));

    QString text = clipMediaLabel(media, clip.mediaID);
    // The label grows from the media's name: the voice role goes in front, and isolation and
    // transcription are added behind.
    if (clip.role == AudioRole::voice)
        text = QStringLiteral("Voice \u00B7 ") + text;
    if (clip.isolation)
        text += document && document->catalog().isIsolating(clip.mediaID) ? QStringLiteral(" \u00B7 Isolating\u2026")
                                                                           : QStringLiteral(" \u00B7 Isolated");
    if (editor_ && editor_->transcribing().contains(clip.mediaID))
        text += QStringLiteral(" \u00B7 Transcribing\u2026");
    const double room = rect.width - 30;
    if (room > 20) {
        const QFont font = labelFontFor(text, labelFont());
        const QSizeF size = textSize(text, font);
        drawPill(painter, {rect.minX() + 15, rect.maxY() - 4 - (size.height() + 2), std::min(size.width() + 8, room), size.height() + 2},
                 text, font);
    }
    painter.restore();

    if (isSelected(Selection::audio(clip.id)))
        painter.strokePath(path, solidPen(accent(), 2.5));
    else
        painter.strokePath(path, solidPen(grey(0, 0.5), 1));
    // The handles are drawn without the bar's clipping, so they may reach past its edge. Bars of
    // 26 or less have no room for the two, each 9 across.
    if (rect.width > 26) {
        auto [fadeIn, fadeOut] = layout.audioVolumeLine(clip);
        painter.setPen(solidPen(grey(0, 0.5), 1));
        painter.setBrush(Qt::white);
        for (const Point& p : {fadeIn, fadeOut})
            painter.drawEllipse(QPointF(p.x, p.y), 4.5, 4.5);
    }
}

// The length a transition dropped after this clip would get: that of the transition already there,
// or else half a second, both capped by maxTransitionLength. Half of an odd rate is rounded down,
// so 25 fps gives 12 frames. An index outside the project gives 0.
std::int64_t TimelineView::droppedTransitionLength(std::int64_t index) const
{
    const Project project = baseProject();
    if (index < 0 || std::size_t(index) >= project.clips.size())
        return 0;
    const Clip& clip = project.clips[std::size_t(index)];
    const std::int64_t wanted = clip.transitionOut ? clip.transitionOut->duration : project.frameRate / 2;
    return std::min(project.maxTransitionLength(index), wanted);
}

// Shows where a dragged transition would go, centred on the cut or on the overlap already there.
// Places come from the layout on show, and the length from droppedTransitionLength.
void TimelineView::drawTransitionDropPreview(QPainter& painter, const TimelineLayout& layout)
{
    if (!dropIndicator_ || dropIndicator_->kind != DropIndicator::Kind::transition)
        return;
    const std::int64_t index = dropIndicator_->index;
    if (index < 0 || std::size_t(index) >= layout.placements.size())
        return;
    const ClipPlacement& p = layout.placements[std::size_t(index)];
    const std::int64_t length = droppedTransitionLength(index);
    // The last clip has no following clip to blend into, so nothing is shown after it.
    if (p.index + 1 >= layout.placements.size())
        return;
    // Without a transition here a equals b, and the middle is the cut itself.
    const double a = layout.x(p.end - p.transitionOut);
    const double b = layout.x(p.end);
    const double middle = (a + b) / 2;
    const double half = layout.pps * double(length) / double(layout.fps()) / 2;
    const double zoneMinX = middle - half;
    const double zoneMaxX = middle + half;
    // At least 28 wide, so a short transition can still be seen. With the cut at x = 316, 40
    // points per second and 15 frames at 30 fps, the zone runs from 306 to 326 and the chip from
    // 302 to 330.
    const double chipWidth = std::max(zoneMaxX - zoneMinX, 28.0);
    const Rect chip{(zoneMinX + zoneMaxX) / 2 - chipWidth / 2, layout.transitionRowY(), chipWidth, 22};
    drawTransitionZone(painter, zoneMinX, zoneMaxX, chip, layout, true);
    // With no kind given the name stays empty, and the label shows the duration alone.
    const QString name = dropIndicator_->transitionKind ? qs(dropIndicator_->transitionKind->displayName()) : QString();
    const QPainterPath path = roundedPath(chip.insetBy(0.5, 0.5), 4);
    painter.fillPath(path, withAlpha(accent(), 0.25));
    painter.strokePath(path, dashedPen(accent(), 1.5, 4, 3));
    drawTransitionLabel(painter, chip, name, transitionDurationText(length, layout.fps()));
}

} // namespace ravelmoss
