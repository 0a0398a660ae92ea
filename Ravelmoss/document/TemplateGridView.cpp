/*
 * Lays out project presets as tiles in sections with optional headers, and reports clicks, double
 * clicks and arrow keys through callbacks. setSections only stores the data; rebuild then makes
 * the widgets and relayout places them. Keep that order, because relayout pairs the widgets of the
 * last rebuild with positions worked out from the current sections. A click or arrow key only
 * calls onSelect: the highlight moves when setSelection is called.
 */
#include "Ravelmoss/document/TemplateGridView.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {
// The steps are tile size plus gap: 160 + 20 across and 190 + 18 down. The margin counts twice in
// a width, which is the 48 subtracted below.
constexpr int tileWidth = 160, tileHeight = 190, columnStep = 180, lineStep = 208, margin = 24;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Strokes a line with an open arrowhead at each end. A vertical rule may run either way, since s
// turns its heads; a horizontal one needs a to the left of b.
void drawDimensionRule(QPainter& p, QPointF a, QPointF b)
{
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    if (a.x() == b.x()) { // vertical, heads 4 along and 2.5 to each side
        const double s = b.y() > a.y() ? 1 : -1;
        path.moveTo(a.x() - 2.5, a.y() + 4 * s); path.lineTo(a); path.lineTo(a.x() + 2.5, a.y() + 4 * s);
        path.moveTo(b.x() - 2.5, b.y() - 4 * s); path.lineTo(b); path.lineTo(b.x() + 2.5, b.y() - 4 * s);
    } else {
        path.moveTo(a.x() + 4, a.y() + 2.5); path.lineTo(a); path.lineTo(a.x() + 4, a.y() - 2.5);
        path.moveTo(b.x() - 4, b.y() + 2.5); path.lineTo(b); path.lineTo(b.x() - 4, b.y() - 2.5);
    }
    p.strokePath(path, QPen(p.pen().color(), 0.8));
}
} // namespace

TemplateGridLayout TemplateGridLayout::make(const std::vector<TemplateSection>& sections, int width)
{
    TemplateGridLayout layout;
    // The last column needs no gap after it, so 20 is added back before dividing: 568 is the
    // narrowest width for 3 columns, (568 - 48 + 20) / 180. Narrower views still get one column.
    layout.columns = std::max(1, (width - 48 + 20) / columnStep);
    int y = 20;
    for (std::size_t r = 0; r < sections.size(); ++r) {
        Row row;
        if (sections[r].title) {
            if (r != 0)
                y += 10;
            row.header = QRect(margin, y, width - 48, 24);
            y += 36;
        }
        const int count = static_cast<int>(sections[r].presets.size());
        for (int i = 0; i < count; ++i)
            row.tiles.emplace_back(margin + (i % layout.columns) * columnStep, y + (i / layout.columns) * lineStep,
                                   tileWidth, tileHeight);
        // Rounds up to whole lines: 7 presets in 3 columns take (7 + 2) / 3 = 3 lines, so y moves
        // by 3 * 208 + 6 = 630. An empty section adds just the 6.
        y += (count + layout.columns - 1) / layout.columns * lineStep + 6;
        layout.rows.push_back(std::move(row));
    }
    layout.contentHeight = sections.empty() ? 30 : y + 10;
    return layout;
}

// Fits a white box of the given proportions into rect and returns its pixel bounds, so that the
// caller can draw around it.
QRect drawAspectBox(QPainter& p, std::int64_t width, std::int64_t height, const QRect& rect, bool standing, bool marks)
{
    // Zero or negative sizes count as 1, which keeps the divisions below valid.
    const double w = std::max<double>(width, 1), h = std::max<double>(height, 1);
    // The tighter side decides: 1920 by 1080 in a 148 by 132 area scales by 148 / 1920, giving a
    // box of about 148 by 83.
    const double scale = std::min(rect.width() / w, rect.height() / h);
    const double bw = w * scale, bh = h * scale;
    const double x = rect.x() + (rect.width() - bw) / 2;
    // QRect::bottom() is the last pixel row inside, so the real lower edge is one further down.
    // Standing boxes share that edge whatever their height.
    const double y = standing ? rect.bottom() + 1 - bh : rect.y() + (rect.height() - bh) / 2;
    const QRect box(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                    static_cast<int>(std::ceil(x + bw) - std::floor(x)), static_cast<int>(std::ceil(y + bh) - std::floor(y)));
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 4, 4);
    p.fillPath(rounded, Qt::white);
    // Too small a box has no room for the numbers and rules, but it is still painted and returned.
    if (!marks || box.width() <= 40 || box.height() <= 40)
        return box;

    const QColor ink = QColor::fromRgbF(0.35f, 0.35f, 0.35f);
    p.setPen(ink);
    QFont font = p.font();
    font.setPointSizeF(8.5);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    const QFontMetricsF m(font);
    const double cap = m.capHeight();
    // Width along the top, height up the left side.
    const QString wText = QString::number(width), hText = QString::number(height);
    const double baseline = box.top() + 6 + cap;
    p.drawText(QPointF(box.center().x() + 0.5 - m.horizontalAdvance(wText) / 2, baseline), wText);
    drawDimensionRule(p, QPointF(box.left() + 3, baseline + 3.5), QPointF(box.right() + 1 - 3, baseline + 3.5));
    const double ruleX = box.left() + 6 + cap + 3.5;
    drawDimensionRule(p, QPointF(ruleX, box.top() + 3), QPointF(ruleX, box.bottom() + 1 - 3));
    p.save();
    // After the quarter turn the text runs upward from this point, so it starts half its length
    // below the middle to end up centred.
    p.translate(box.left() + 6 + cap - m.descent(), box.center().y() + 0.5 + m.horizontalAdvance(hText) / 2);
    p.rotate(-90);
    p.drawText(QPointF(0, 0), hText);
    p.restore();
    return box;
}

TemplateGridView::TemplateGridView(QWidget* parent) : QWidget(parent)
{
    // Without keyboard focus the arrow keys would not reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void TemplateGridView::keyPressEvent(QKeyEvent* event)
{
    const std::vector<TemplateTile*> all = tiles();
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    // Up and Down move by one line's worth of tiles in the flat list: with 3 columns, Down from
    // tile 1 gives tile 4. The count comes from the last relayout.
    case Qt::Key_Up: step = -columns_; break;
    case Qt::Key_Down: step = columns_; break;
    default: QWidget::keyPressEvent(event); return;
    }
    if (all.empty())
        return;
    int current = -1;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i]->isSelected())
            current = static_cast<int>(i);
    // With nothing selected, any arrow picks the first tile. Otherwise the move stops at the ends:
    // Up from tile 1 with 3 columns gives -2, held at 0.
    const int next = current < 0 ? 0 : std::clamp(current + step, 0, static_cast<int>(all.size()) - 1);
    if (onSelect)
        onSelect(all[static_cast<std::size_t>(next)]->preset());
}

void TemplateGridView::setSections(std::vector<TemplateSection> sections)
{
    sections_ = std::move(sections);
}

void TemplateGridView::rebuild()
{
    for (auto& [header, tiles] : rows_) {
        // The header is null for an untitled section, which delete accepts; its label and button
        // go with it as children.
        delete header;
        for (TemplateTile* t : tiles)
            delete t;
    }
    rows_.clear();
    for (const TemplateSection& section : sections_) {
        QWidget* header = nullptr;
        if (section.title) {
            header = new QWidget(this);
            auto* row = new QHBoxLayout(header);
            row->setContentsMargins(0, 0, 0, 0);
            auto* label = new QLabel(*section.title, header);
            QFont f = label->font();
            f.setPointSizeF(f.pointSizeF() * 1.25);
            f.setWeight(QFont::DemiBold);
            label->setFont(f);
            label->setForegroundRole(QPalette::PlaceholderText);
            row->addWidget(label);
            row->addStretch(1);
            if (section.category) {
                auto* showAll = new QPushButton(QStringLiteral("Show All"), header);
                showAll->setFlat(true);
                showAll->setObjectName(QStringLiteral("showAll"));
                // Copied for the handler, because section refers into sections_, which setSections
                // can replace while the button lives on.
                const PresetCategory category = *section.category;
                connect(showAll, &QPushButton::clicked, this, [this, category] {
                    if (onShowAll)
                        onShowAll(category);
                });
                row->addWidget(showAll);
            }
            header->show();
        }
        std::vector<TemplateTile*> tiles;
        for (const ProjectPreset& preset : section.presets) {
            auto* tile = new TemplateTile(preset, this);
            // The preset is captured by value, but onSelect is looked up at each click, so the
            // callback may be set or changed after rebuild.
            tile->onClick = [this, preset] { if (onSelect) onSelect(preset); };
            tile->onDoubleClick = [this, preset] { if (onActivate) onActivate(preset); };
            // A child added to a parent that is already visible stays hidden until shown.
            tile->show();
            tiles.push_back(tile);
        }
        rows_.emplace_back(header, std::move(tiles));
    }
    // The new tiles know nothing of the earlier selection, so the stored one is applied again.
    setSelection(selectedId_, selectedWidth_, selectedHeight_);
}

void TemplateGridView::relayout(int width)
{
    const TemplateGridLayout layout = TemplateGridLayout::make(sections_, width);
    columns_ = layout.columns;
    for (std::size_t r = 0; r < rows_.size() && r < layout.rows.size(); ++r) {
        if (rows_[r].first && layout.rows[r].header)
            rows_[r].first->setGeometry(*layout.rows[r].header);
        for (std::size_t i = 0; i < rows_[r].second.size(); ++i)
            rows_[r].second[i]->setGeometry(layout.rows[r].tiles[i]);
    }
    int height = layout.contentHeight;
    // Climbs to the nearest enclosing scroll area and makes the view at least as tall as its
    // viewport, so that a short grid still fills it.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            height = std::max(height, scroll->viewport()->height());
            break;
        }
    }
    setFixedSize(width, std::max(height, 0));
}

// Remembers the selection for the next rebuild and marks the matching tiles. The id alone is not
// enough, the size must match too; no id clears the highlight.
void TemplateGridView::setSelection(const std::optional<std::string>& id, std::int64_t width, std::int64_t height)
{
    selectedId_ = id;
    selectedWidth_ = width;
    selectedHeight_ = height;
    for (TemplateTile* tile : tiles())
        tile->setSelected(id && *id == tile->preset().id() && tile->preset().matches(width, height));
}

// Section by section, in preset order: keyPressEvent steps through this order.
std::vector<TemplateTile*> TemplateGridView::tiles() const
{
    std::vector<TemplateTile*> all;
    for (const auto& row : rows_)
        all.insert(all.end(), row.second.begin(), row.second.end());
    return all;
}

TemplateTile::TemplateTile(ProjectPreset preset, QWidget* parent) : QWidget(parent), preset_(std::move(preset))
{
    setFixedSize(tileWidth, tileHeight);
    setToolTip(qs(preset_.name));
}

void TemplateTile::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void TemplateTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    // In y-down terms: the box area runs from 6 to height − 52.
    const QRect area(6, 6, width() - 12, height() - 58);
    const QRect box = drawAspectBox(p, preset_.width, preset_.height, area, true, true);
    if (selected_) {
        QPainterPath ring;
        // The 3 wide pen is centred on a path 3 outside the box, so the ring covers 1.5 to 4.5
        // beyond it and fits in the 6 margin.
        ring.addRoundedRect(QRectF(box).adjusted(-3, -3, 3, 3), 6, 6);
        p.strokePath(ring, QPen(accent, 3));
    }
    QFont nameFont = font();
    nameFont.setWeight(QFont::DemiBold);
    // drawAspectBox may leave its own font and pen on the painter, so both are set again for the
    // name.
    p.setFont(nameFont);
    const QFontMetricsF m(nameFont);
    const QString name = qs(preset_.name);
    const double nameWidth = m.horizontalAdvance(name);
    // Sized to the measured text, so the pill drawn when selected hugs the name; its lower edge
    // leaves 24 for the size line.
    const QRectF nameRect(width() / 2.0 - nameWidth / 2, height() - 24 - m.height(), nameWidth, m.height());
    if (selected_) {
        QPainterPath pill;
        pill.addRoundedRect(nameRect.adjusted(-6, -1, 6, 1), 4, 4);
        p.fillPath(pill, accent);
    }
    p.setPen(selected_ ? Qt::white : palette().color(QPalette::WindowText));
    p.drawText(nameRect, Qt::AlignCenter, name);

    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    p.setFont(small);
    p.setPen(palette().color(QPalette::PlaceholderText));
    // The detail goes in last, since a later arg call would replace any place marker such as %1
    // inside its text.
    const QString line = QStringLiteral("%1 × %2 · %3").arg(preset_.width).arg(preset_.height).arg(qs(preset_.detail));
    p.drawText(QRectF(0, height() - 6 - QFontMetricsF(small).height(), width(), QFontMetricsF(small).height()),
               Qt::AlignHCenter | Qt::AlignBottom, line);
}

void TemplateTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onClick)
        onClick();
}

// Qt delivers an ordinary press before the double click, so onClick has already run for this tile
// when onDoubleClick does.
void TemplateTile::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onDoubleClick)
        onDoubleClick();
}

} // namespace ravelmoss
