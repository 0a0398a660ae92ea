#include "Ravelmoss/inspector/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace ravelmoss {

SegmentedControl::SegmentedControl(const QStringList& labels, Tracking tracking, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), tracking_(tracking)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_->setExclusive(tracking == Tracking::selectOne);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels[i], this);
        button->setCheckable(tracking == Tracking::selectOne);
        button->setFocusPolicy(Qt::TabFocus);
        button->setAttribute(Qt::WA_MacSmallSize);
        group_->addButton(button, i);
        layout->addWidget(button);
        buttons_.push_back(button);
    }
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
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
