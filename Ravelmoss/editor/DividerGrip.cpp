/*
 * Turns a left-button drag into vertical distances: the press stores its global y, each move
 * reports the difference through onDrag, and a release clears it.
 */
#include "Ravelmoss/editor/DividerGrip.h"

#include <QMouseEvent>

namespace ravelmoss {

DividerGrip::DividerGrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dividerGrip"));
    setCursor(Qt::SplitVCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void DividerGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Global rather than local, so the distance stays right when the grip itself moves: pressed at
    // 300, a move to 280 gives -20.
    pressY_ = qRound(event->globalPosition().y());
    if (onDrag)
        onDrag(std::nullopt);
    event->accept();
}

void DividerGrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressY_)
        return QWidget::mouseMoveEvent(event);
    if (onDrag)
        onDrag(qRound(event->globalPosition().y()) - *pressY_);
    event->accept();
}

void DividerGrip::mouseReleaseEvent(QMouseEvent* event)
{
    pressY_.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace ravelmoss
