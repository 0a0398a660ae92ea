#include "Ravelmoss/inspector/SegmentedControl.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace ravelmoss {

namespace {

// A segment is as wide as what it shows and its margins. The style gives a
// push button with text a least width of its own (80 points in Fusion), at
// which the three small glyphs of a title's alignment would take 240 points
// of its row.
class Segment final : public QPushButton {
public:
    Segment(const QString& label, QWidget* parent) : QPushButton(label, parent) {}

    QSize sizeHint() const override
    {
        const QSize styled = QPushButton::sizeHint();
        QStyleOptionButton option;
        initStyleOption(&option);
        int content = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text());
        if (!icon().isNull())
            content += iconSize().width() + (text().isEmpty() ? 0 : 4);
        // The style's margins, and a little air on either side.
        const int margins = 2
            * (style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this)
               + style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this) + 4);
        return {std::min(styled.width(), content + margins), styled.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, Tracking tracking, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), tracking_(tracking)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_->setExclusive(tracking == Tracking::selectOne);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new Segment(labels[i], this);
        button->setCheckable(tracking == Tracking::selectOne);
        button->setFocusPolicy(Qt::TabFocus);
        button->setAttribute(Qt::WA_MacSmallSize);
        group_->addButton(button, i);
        layout->addWidget(button);
        buttons_.push_back(button);
    }
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
    connect(group_, &QButtonGroup::idToggled, this, [this] { showSelection(); });
}

void SegmentedControl::showSelection()
{
    // A checked push button is drawn barely darker than the others, which a
    // dark palette hides altogether: the segment in effect takes the accent
    // colour so that the choice shows before anything is clicked.
    const QPalette normal = palette();
    QPalette selected = normal;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        selected.setColor(group, QPalette::Button, normal.color(group, QPalette::Highlight));
        selected.setColor(group, QPalette::ButtonText, normal.color(group, QPalette::HighlightedText));
    }
    selected.setColor(QPalette::Disabled, QPalette::Button,
                      normal.color(QPalette::Disabled, QPalette::Highlight).darker(150));
    for (QPushButton* button : buttons_)
        button->setPalette(button->isChecked() ? selected : normal);
}

void SegmentedControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        showSelection();
}

int SegmentedControl::selectedSegment() const
{
    return tracking_ == Tracking::selectOne ? group_->checkedId() : -1;
}

void SegmentedControl::setSelectedSegment(int index)
{
    if (tracking_ != Tracking::selectOne)
        return;
    if (index >= 0 && index < segmentCount()) {
        buttons_[std::size_t(index)]->setChecked(true);
        return;
    }
    group_->setExclusive(false);
    for (QPushButton* button : buttons_)
        button->setChecked(false);
    group_->setExclusive(true);
}

void SegmentedControl::setSegmentEnabled(int index, bool enabled)
{
    buttons_.at(std::size_t(index))->setEnabled(enabled);
}

bool SegmentedControl::isSegmentEnabled(int index) const
{
    return buttons_.at(std::size_t(index))->isEnabled();
}

void SegmentedControl::setSegmentToolTip(int index, const QString& tip)
{
    buttons_.at(std::size_t(index))->setToolTip(tip);
}

} // namespace ravelmoss
