#include "Ravelmoss/controls/ScrubbableComboBox.h"

#include "Ravelmoss/controls/HoverOutline.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>

namespace ravelmoss {

ScrubArea::ScrubArea(ScrubbableComboBox* owner) : QWidget(owner), owner_(owner)
{
    setCursor(Qt::SizeVerCursor);
}

void ScrubArea::mousePressEvent(QMouseEvent* event)
{
    if (owner_ && event->button() == Qt::LeftButton)
        owner_->scrubPress(event);
}

void ScrubArea::mouseMoveEvent(QMouseEvent* event)
{
    if (owner_)
        owner_->scrubMove(event);
}

void ScrubArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (owner_ && event->button() == Qt::LeftButton)
        owner_->scrubRelease();
}

void ScrubArea::enterEvent(QEnterEvent*)
{
    if (!owner_)
        return;
    owner_->isHovered = true;
    owner_->updateHoverOutline();
}

void ScrubArea::leaveEvent(QEvent*)
{
    if (!owner_)
        return;
    owner_->isHovered = false;
    owner_->updateHoverOutline();
}

ScrubbableComboBox::ScrubbableComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // Typed text is a number, not the start of an item to complete or add.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    // A press on the text may become a drag; a click without one starts
    // typing (startEditing).
    setFocusPolicy(Qt::TabFocus);
    scrubArea_ = new ScrubArea(this);
    connect(this, &QComboBox::activated, this, &ScrubbableComboBox::presetPicked);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { typingChanged(); });
    // Qt's box takes its text for a pick of the item it names when the text
    // part's editing ends (the box left, a menu opened over it) or Return
    // reaches it: a value shown that reads as a preset would be sent as one,
    // a step the user never took. A pick from the list is the only pick.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
}

void ScrubbableComboBox::setPresets(const std::vector<double>& presets)
{
    if (presets == presets_)
        return;
    presets_ = presets;
    const QString shown = lineEdit()->text();
    const bool typed = lineEdit()->isModified();
    const QSignalBlocker quiet(this);
    clear();
    for (double preset : presets_)
        addItem(format(preset), preset);
    // Filling the list must not change what the box shows, typing included.
    setCurrentIndex(-1);
    lineEdit()->setText(shown);
    lineEdit()->setModified(typed);
    setMaxVisibleItems(std::max<int>(1, int(presets_.size())));
}

std::optional<double> ScrubbableComboBox::selectedPreset() const
{
    const int index = currentIndex();
    if (index < 0 || index >= int(presets_.size()))
        return std::nullopt;
    if (std::abs(doubleValue() - presets_[index]) < 0.000000001)
        return presets_[index];
    return std::nullopt;
}

void ScrubbableComboBox::presetPicked(int index)
{
    if (index < 0 || index >= int(presets_.size()))
        return;
    showValue(presets_[index]);
    // Sent later, as the list's choice settles, never from inside it.
    QTimer::singleShot(0, this, [this] {
        if (currentIndex() >= 0)
            sendAction();
    });
}

QRect ScrubbableComboBox::textRect() const
{
    return lineEdit() ? lineEdit()->geometry() : rect();
}

void ScrubbableComboBox::updateScrubCursor()
{
    scrubArea_->setVisible(!isEditing());
    scrubArea_->raise();
}

void ScrubbableComboBox::startEditing()
{
    setFocus(Qt::MouseFocusReason);
    lineEdit()->selectAll();
}

bool ScrubbableComboBox::event(QEvent* event)
{
    if (passesUndoToWindow(event))
        return true;
    return QComboBox::event(event);
}

void ScrubbableComboBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commitText();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void ScrubbableComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    updateHoverOutline();
}

void ScrubbableComboBox::focusOutEvent(QFocusEvent* event)
{
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        commitTextIfModified();
    QComboBox::focusOutEvent(event);
    updateHoverOutline();
}

void ScrubbableComboBox::layoutOverlays()
{
    scrubArea_->setGeometry(textRect());
    hoverOutline()->setGeometry(rect());
}

void ScrubbableComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    layoutOverlays();
}

void ScrubbableComboBox::showEvent(QShowEvent* event)
{
    QComboBox::showEvent(event);
    layoutOverlays();
    updateHoverOutline();
}

void ScrubbableComboBox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        updateHoverOutline();
}

void ScrubbableComboBox::wheelEvent(QWheelEvent* event)
{
    // Scrolling a panel past the box must not change its value.
    event->ignore();
}

} // namespace ravelmoss
