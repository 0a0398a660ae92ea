/*
 * Puts a TimecodeEditor on screen as a label with a painted selection, and turns keys, clicks,
 * focus changes and the clipboard into calls on that editor. The editor holds the digits and the
 * selection; the label is a copy of its text that refresh() brings up to date, and paintEvent()
 * reads the selection back. Gaining the focus begins editing and losing it ends editing, except
 * when the keyboard is merely lent. A frame leaves through onCommit, from Return or from a paste,
 * and in both cases editing has ended before the callback runs.
 */
#include "Ravelmoss/controls/TimecodeField.h"

#include "core/model/Timecode.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <mutex>

namespace ravelmoss {

namespace {

bool isDigitKey(const QKeyEvent* event)
{
    // Shift and the keypad flag are not in this mask, so digits typed on the keypad count, while
    // Ctrl+1 or Alt+1 stays free for a shortcut.
    constexpr Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9 && !(event->modifiers() & commands);
}

bool isSeparator(const QKeyEvent* event)
{
    const QString text = event->text();
    return text == ":" || text == "." || text == ";" || text == ",";
}

// Screen readers hear a text field named "Current time" whose value is the
// text on screen.
class TimecodeAccessible : public QAccessibleWidget {
public:
    explicit TimecodeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<const TimecodeField*>(widget())->displayString();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* timecodeAccessible(const QString&, QObject* object)
{
    // Qt asks the factory about other objects too; null for those lets it go on to another
    // factory. The cast here is also what makes the static_cast in TimecodeAccessible::text()
    // valid.
    if (auto* field = qobject_cast<TimecodeField*>(object))
        return new TimecodeAccessible(field);
    return nullptr;
}

} // namespace

TimecodeField::TimecodeField(QWidget* parent) : QWidget(parent), label_(new QLabel(QStringLiteral("00:00:00"), this))
{
    static std::once_flag accessibility;
    std::call_once(accessibility, [] { QAccessible::installFactory(timecodeAccessible); });
    setAccessibleName(tr("Current time"));

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QApplication::font().pointSizeF());
    label_->setFont(font);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);

    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    refresh();
}

QString TimecodeField::displayString() const
{
    return QString::fromStdString(editor_.displayString());
}

void TimecodeField::refresh()
{
    label_->setText(displayString());
    // The label repaints itself when its text changes, but the selection is painted by the field
    // and needs its own update.
    update();
}

void TimecodeField::setCurrentFrame(std::int64_t frame)
{
    editor_.setCurrentFrame(frame);
    if (!editor_.hasTyping())
        refresh();
}

std::vector<QRectF> TimecodeField::segmentRects() const
{
    const QString text = displayString();
    const QFontMetricsF metrics(label_->font());
    const double originX = label_->geometry().x() + label_->contentsRect().x();
    std::vector<QRectF> rects;
    for (int i = 0; i < int(editor_.segments().size()); ++i) {
        // Measures the text up to each end of the segment. With 8-pixel digits, characters 3 to 5
        // of 00:00:00 give x0 = 24 and x1 = 40, so the box starts at originX + 23 and is 18 wide,
        // a pixel of margin on either side. This relies on the label's left alignment.
        const auto [start, end] = editor_.segmentCharacters(i);
        const double x0 = metrics.horizontalAdvance(text.left(start));
        const double x1 = metrics.horizontalAdvance(text.left(end));
        rects.emplace_back(originX + x0 - 1, 0, x1 - x0 + 2, height());
    }
    return rects;
}

void TimecodeField::stopEditing()
{
    // Giving up the focus ends editing; the explicit call covers a field
    // whose window is not active and so never had the focus to give up.
    clearFocus();
    if (editor_.isEditing()) {
        editor_.endEditing();
        refresh();
    }
}

void TimecodeField::commit()
{
    if (!editor_.isEditing())
        return;
    // Must be read before stopEditing(), which drops the typed digits.
    const std::int64_t frame = editor_.committedFrame();
    stopEditing();
    if (onCommit)
        onCommit(frame);
}

void TimecodeField::copy()
{
    QApplication::clipboard()->setText(displayString());
}

void TimecodeField::pasteTimecode()
{
    const QString text = QApplication::clipboard()->text();
    const std::optional<std::int64_t> frame =
        text.isEmpty() ? std::nullopt : Timecode::parse(text.toStdString(), editor_.fps());
    // An empty clipboard and text that does not parse end up here alike: a beep, and the typing
    // stays as it was.
    if (!frame) {
        QApplication::beep();
        return;
    }
    stopEditing();
    if (onCommit)
        onCommit(*frame);
}

// event() asks this for the shortcut override and for the key press, so a key given a branch in
// keyPressEvent() needs an entry here too, or a menu shortcut can take it first. The switch does
// not look at modifiers: Ctrl+Left is claimed like Left.
bool TimecodeField::handlesKey(const QKeyEvent* event) const
{
    if (!editor_.isEditing())
        return false;
    if (isDigitKey(event) || isSeparator(event) || event->matches(QKeySequence::Copy) ||
        event->matches(QKeySequence::Paste))
        return true;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool TimecodeField::event(QEvent* event)
{
    // While editing, the field's keys are its own: no menu shortcut takes
    // them, and Tab moves between segments instead of leaving the field.
    if (event->type() == QEvent::ShortcutOverride && handlesKey(static_cast<QKeyEvent*>(event))) {
        // An accepted override makes Qt deliver the key as an ordinary key press instead of
        // running a shortcut.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && handlesKey(static_cast<QKeyEvent*>(event))) {
        // Called directly because QWidget::event() would use Tab and Backtab to move the focus
        // before keyPressEvent() saw them.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void TimecodeField::keyPressEvent(QKeyEvent* event)
{
    if (!editor_.isEditing())
        return QWidget::keyPressEvent(event);
    if (isDigitKey(event)) {
        editor_.typeDigit(event->key() - Qt::Key_0);
    }
    else if (isSeparator(event)) {
        editor_.selectNext();
    }
    else if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    else if (event->matches(QKeySequence::Paste)) {
        pasteTimecode();
        return;
    }
    else {
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Tab:
            editor_.selectNext();
            break;
        case Qt::Key_Left:
        case Qt::Key_Backtab:
            editor_.selectPrevious();
            break;
        case Qt::Key_Up:
            editor_.step(+1);
            break;
        case Qt::Key_Down:
            editor_.step(-1);
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            editor_.clearSegment();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            commit();
            return;
        case Qt::Key_Escape:
            stopEditing();
            return;
        default:
            return QWidget::keyPressEvent(event);
        }
    }
    // Reached by the branches that change the digits or the selection; Return, Escape and a
    // successful paste redraw through stopEditing() and return earlier.
    refresh();
}

void TimecodeField::mousePressEvent(QMouseEvent* event)
{
    std::vector<double> centres;
    for (const QRectF& r : segmentRects())
        centres.push_back(r.center().x());
    // Taken before the focus moves, from the digits the user clicked on, since beginEditing()
    // shows the current frame afresh. With centres at 8, 32 and 56, a click at x = 22 gives
    // segment 1; at 20, halfway, it gives segment 0.
    const int index = TimecodeEditor::nearestSegment(centres, event->position().x());
    if (!editor_.isEditing()) {
        setFocus(Qt::MouseFocusReason);
        if (!editor_.isEditing())
            return;
    }
    // Has to follow setFocus(): focusInEvent() runs beginEditing(), which selects the seconds and
    // would override the click.
    editor_.select(index);
    update();
}

namespace {

// The keyboard lent for a while, to come back with the typing as it was: to
// another window, a menu, or the menu bar (reached from a menu with an
// arrow key, or left with Escape).
bool isLent(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
}

} // namespace

void TimecodeField::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Coming back from another window, a menu or the menu bar keeps what
    // was being typed.
    if (!editor_.isEditing() || !isLent(event->reason())) {
        // Reached also with a lent reason when no editing was under way, as when a window becomes
        // active with this field as its focus.
        editor_.beginEditing();
        label_->setText(displayString());
    }
    update();
}

void TimecodeField::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Another window, a menu or the menu bar taking the keyboard for a while
    // is not the end of editing: the selection just dims.
    if (isLent(event->reason())) {
        update();
        return;
    }
    editor_.endEditing();
    refresh();
}

void TimecodeField::paintEvent(QPaintEvent*)
{
    const std::optional<int> selected = editor_.selected();
    if (!selected)
        return;
    const std::vector<QRectF> rects = segmentRects();
    if (*selected >= int(rects.size()))
        return;
    const bool active = window() && window()->isActiveWindow();
    const QColor color = palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The label is a child and so paints after the field, which puts this box beneath the digits.
    painter.drawRoundedRect(rects[*selected], 3, 3);
}

} // namespace ravelmoss
