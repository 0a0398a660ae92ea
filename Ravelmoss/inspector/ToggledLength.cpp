/*
 * Ties a checkbox to a length field and the companion widgets that are enabled with it. The state
 * comes in through setState(), which does not call onToggle; a user's click goes through
 * toggled(), which fills in a usable length, enables the controls and then calls onToggle.
 */
#include "Ravelmoss/inspector/ToggledLength.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/inspector/InspectorControls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace ravelmoss {

ToggledLength::Cell::Cell(QCheckBox* box, const QString& title) : box_(box)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The visible name is a separate label, so the box's own text is cleared and the accessible
    // name carries the title instead.
    box->setText(QString());
    box->setAttribute(Qt::WA_MacSmallSize);
    box->setAccessibleName(title);
    gap = new QWidget;
    gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    name = makeLabel(title);
    name->installEventFilter(this);
    layout->addWidget(box);
    layout->addWidget(gap, 1);
    layout->addWidget(name);
}

bool ToggledLength::Cell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == name && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && box_->isEnabled()) {
        // click() emits clicked just as a real click does, so toggled() runs; setChecked() would
        // skip it.
        box_->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

ToggledLength::ToggledLength(const QString& title, ScrubbableComboBox* field, double defaultValue, QObject* parent)
    : QObject(parent), defaultValue(defaultValue), box_(new QCheckBox), title_(title), field_(field)
{
    box_->setAccessibleName(title);
    // Connected to clicked, which setChecked() does not emit, so a refresh through setState() is
    // not taken for a user's change.
    connect(box_, &QCheckBox::clicked, this, &ToggledLength::toggled);
}

ToggledLength::Cell* ToggledLength::cell()
{
    if (!cell_)
        cell_ = new Cell(box_, title_);
    return cell_;
}

bool ToggledLength::isOn() const
{
    return box_->isChecked();
}

void ToggledLength::enableControls(bool on)
{
    field_->setEnabled(on);
    for (QWidget* companion : companions)
        companion->setEnabled(on);
}

void ToggledLength::setState(std::optional<bool> on, double length)
{
    const bool state = on.value_or(length > 0);
    box_->setChecked(state);
    enableControls(state);
    // With on true, length 0 and allowsZero false, 0 is not shown: the field keeps its last
    // positive length or gets the default.
    if (length > 0 || (allowsZero && state)) {
        field_->setDoubleValue(length);
        return;
    }
    if (!(field_->doubleValue() > 0))
        field_->setDoubleValue(defaultValue);
}

void ToggledLength::toggled()
{
    const bool on = box_->isChecked();
    if (on && !(field_->doubleValue() > 0) && !allowsZero)
        field_->setDoubleValue(defaultValue);
    enableControls(on);
    if (onToggle)
        onToggle();
}

} // namespace ravelmoss
