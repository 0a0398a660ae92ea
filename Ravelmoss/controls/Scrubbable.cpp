#include "Ravelmoss/controls/Scrubbable.h"

#include "Ravelmoss/controls/HoverOutline.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace ravelmoss {

namespace {

// The drag step onScrub is reporting now, the number of the last press, and
// that of the press that holds now (0 for none).
std::optional<Scrubbable::ScrubReport> reported;
std::uint64_t lastDrag = 0;
std::uint64_t held = 0;

} // namespace

// Sees every event of the application while a press holds, for the ways it
// can end that never reach the control: Qt gives the control its release
// only when the release comes to its own window.
class Scrubbable::PressWatch : public QObject {
public:
    PressWatch(Scrubbable& owner, QWidget* control) : owner_(owner), control_(control) {}
    ~PressWatch() override { stop(); }

    void start()
    {
        if (!watching_)
            QCoreApplication::instance()->installEventFilter(this);
        watching_ = true;
    }
    void stop()
    {
        if (watching_)
            QCoreApplication::instance()->removeEventFilter(this);
        watching_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watching_ || !endsPress(watched, event))
            return false;
        // A window hidden or closed may be one being torn down with what
        // owns it (a panel's popover): the press ends at once, and what its
        // end sets off waits for the event loop, never reaching an owner
        // half gone; going with the control, it is dropped.
        const bool going = event->type() == QEvent::Hide || event->type() == QEvent::Close;
        owner_.endPress(false, going ? this : nullptr);
        return false;
    }

private:
    // Whether `event`, on its way to `watched`, tells that the press is over.
    bool endsPress(QObject* watched, QEvent* event) const
    {
        QWidget* control = control_;
        if (!control)
            return true;
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool ownOrInside = widget && (widget == control || control->isAncestorOf(widget));
        const bool ownOrAround = widget && (widget == control || widget->isAncestorOf(control));
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)
                return false;
            // The control's own release, on its way through its window, is the
            // control's to handle; one that lands anywhere else ends the press.
            if (auto* window = qobject_cast<QWindow*>(watched))
                return window != control->window()->windowHandle();
            return widget && !ownOrInside;
        }
        case QEvent::MouseMove:
            // The pointer moving with the button up, wherever it goes (a
            // control without mouse tracking never sees such a move).
            return !(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton);
        case QEvent::Hide:
        case QEvent::Close:
            return ownOrAround;
        case QEvent::EnabledChange:
            return ownOrAround && !control->isEnabled();
        case QEvent::WindowDeactivate:
            return widget == control->window();
        case QEvent::UngrabMouse:
            return ownOrInside || watched == control->window()->windowHandle();
        case QEvent::ApplicationDeactivate:
            return true;
        default:
            return false;
        }
    }

    Scrubbable& owner_;
    QPointer<QWidget> control_;
    bool watching_ = false;
};

// Commits what was typed into number controls when a press lands anywhere
// else in the application, before the press reaches what it was aimed at: a
// Reset beside the field, another field's drag, the timeline. The press is
// the user turning to something else, as leaving the control is, and what it
// sets off then acts after the typed value and has the last word. One for the
// application, living with it; it looks at events only while some control
// holds typing.
class Scrubbable::TypingWatch final : public QObject {
public:
    static void watch(QWidget* control)
    {
        static QPointer<TypingWatch> shared;
        if (!shared)
            shared = new TypingWatch(QCoreApplication::instance());
        shared->add(control);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target || lendsMouse(target))
            return false;
        const QPointer<QWidget> aimed(target);
        for (const QPointer<QWidget>& control : std::vector(typing_)) {
            auto* typed = control ? dynamic_cast<Scrubbable*>(control.data()) : nullptr;
            if (typed && aimed && !within(aimed, control))
                typed->commitTextIfModified();
        }
        std::erase_if(typing_, [](const QPointer<QWidget>& control) {
            auto* typed = control ? dynamic_cast<Scrubbable*>(control.data()) : nullptr;
            return !typed || !typed->hasTyping();
        });
        if (typing_.empty())
            stop();
        // A press whose target went with what the commit changed goes nowhere.
        return !aimed;
    }

private:
    explicit TypingWatch(QObject* application) : QObject(application) {}

    void add(QWidget* control)
    {
        if (std::find(typing_.begin(), typing_.end(), control) == typing_.end())
            typing_.emplace_back(control);
        if (!installed_)
            QCoreApplication::instance()->installEventFilter(this);
        installed_ = true;
    }
    void stop()
    {
        if (installed_)
            QCoreApplication::instance()->removeEventFilter(this);
        installed_ = false;
    }

    // A menu, the menu bar or a scroll bar only lends the mouse for a
    // while: a command chosen from a menu commits the typing itself, and one
    // left unchosen, or a look further down the panel, leaves it going.
    static bool lendsMouse(const QWidget* target)
    {
        return qobject_cast<const QMenu*>(target) || qobject_cast<const QMenuBar*>(target) ||
               qobject_cast<const QScrollBar*>(target);
    }
    // Whether `target` is the control or part of it, its pop-up list (a
    // window of its own) included.
    static bool within(const QWidget* target, const QWidget* control)
    {
        for (const QWidget* up = target; up; up = up->parentWidget())
            if (up == control)
                return true;
        return false;
    }

    std::vector<QPointer<QWidget>> typing_;
    bool installed_ = false;
};

Scrubbable::~Scrubbable()
{
    // Nothing of the control is left to end the press with.
    pressWatch_.reset();
    if (drag_ && held == dragNumber_)
        held = 0;
}

std::optional<Scrubbable::ScrubReport> Scrubbable::scrubReport()
{
    return reported;
}

bool Scrubbable::isHeld(std::uint64_t drag)
{
    return drag != 0 && drag == held;
}

QString Scrubbable::defaultFormat(double value)
{
    return QString::number(value, 'g', 15);
}

std::optional<double> Scrubbable::defaultParse(const QString& text)
{
    // Locale-independent first; a number too large for a double reads as
    // infinite, so that the limits clamp it instead of the entry being lost.
    const std::string plain = text.trimmed().toStdString();
    const char* begin = plain.data() + (plain.size() > 1 && plain[0] == '+' ? 1 : 0);
    const char* end = plain.data() + plain.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (begin != end && stop == end) {
        if (error == std::errc())
            return value;
        if (error == std::errc::result_out_of_range)
            return *begin == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    bool ok = false;
    value = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

void Scrubbable::setDoubleValue(double value)
{
    if (hasTyping()) {
        // The typed text waits for its commit, which reads it; text that
        // turns out not to be a number then shows this value.
        value_ = value;
        return;
    }
    showValue(value);
}

void Scrubbable::showValue(double value)
{
    value_ = value;
    QLineEdit* text = textEditor();
    const QString shown = format(value);
    // The same text again keeps the selection (a click selects it all, to be
    // typed over); a commit still empties the text's own history, so that
    // Undo and Redo then go to the window.
    if (text->text() == shown && !text->isModified() && !text->isUndoAvailable() && !text->isRedoAvailable())
        return;
    const bool allSelected = text->hasSelectedText() && text->selectedText() == text->text();
    text->setText(shown);
    if (allSelected)
        text->selectAll();
}

bool Scrubbable::hasTyping()
{
    return textEditor()->isModified();
}

void Scrubbable::typingChanged()
{
    TypingWatch::watch(control());
}

void Scrubbable::sendAction()
{
    if (onAction)
        onAction();
}

HoverOutline* Scrubbable::hoverOutline()
{
    if (!hoverOutline_) {
        hoverOutline_ = new HoverOutline(control());
        hoverOutline_->setGeometry(control()->rect());
    }
    return hoverOutline_;
}

void Scrubbable::updateHoverOutline()
{
    hoverOutline()->setVisible(isHovered && control()->isEnabled() && !isEditing());
    hoverOutline()->raise();
    updateScrubCursor();
}

void Scrubbable::scrubPress(QMouseEvent* event)
{
    drag_.emplace(value_);
    dragNumber_ = ++lastDrag;
    held = dragNumber_;
    pressY_ = event->scenePosition().y();
    if (!pressWatch_)
        pressWatch_ = std::make_unique<PressWatch>(*this, control());
    pressWatch_->start();
}

bool Scrubbable::scrubMove(QMouseEvent* event)
{
    if (!drag_)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere (a grab was taken from us): finish.
        endPress(false);
        return true;
    }
    // Window coordinates grow downwards: moving up is a positive distance.
    const double dy = pressY_ - event->scenePosition().y();
    const double start = drag_->startValue();
    const QString startText = format(start);
    const ScrubDrag::Step step = drag_->move(limits(), dy, event->modifiers() & Qt::ShiftModifier, value_,
                                             [&](double value) { return format(value) == startText; });
    if (step.began && onScrubBegan)
        onScrubBegan();
    if (step.value) {
        showValue(*step.value);
        if (onScrub) {
            reported = ScrubReport{dragNumber_, *step.value == start};
            onScrub(*step.value);
            reported.reset();
        }
    }
    return true;
}

bool Scrubbable::scrubRelease()
{
    return endPress(true);
}

bool Scrubbable::endPress(bool released, QObject* later)
{
    if (!drag_)
        return false;
    pressWatch_->stop();
    const bool dragged = drag_->isDragging();
    drag_.reset();
    if (held == dragNumber_)
        held = 0;
    if (dragged && later) {
        QMetaObject::invokeMethod(
            later,
            [this] {
                if (onScrubEnded)
                    onScrubEnded();
            },
            Qt::QueuedConnection);
    }
    else if (dragged) {
        if (onScrubEnded)
            onScrubEnded();
    }
    else if (released) {
        // A click on the number; a press that ended elsewhere types nothing.
        startEditing();
    }
    return true;
}

void Scrubbable::commitText()
{
    const std::optional<double> typed = parse(textEditor()->text());
    if (const std::optional<double> value = typed ? limits().typedValue(*typed) : std::nullopt) {
        showValue(*value);
        sendAction();
    }
    else {
        showValue(value_);
    }
}

void Scrubbable::commitTextIfModified()
{
    if (textEditor()->isModified())
        commitText();
}

bool Scrubbable::commitTypingIn(QWidget* widget)
{
    for (QWidget* up = widget; up; up = up->isWindow() ? nullptr : up->parentWidget()) {
        if (auto* control = dynamic_cast<Scrubbable*>(up)) {
            control->commitTextIfModified();
            return true;
        }
    }
    return false;
}

bool Scrubbable::passesUndoToWindow(QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QLineEdit* text = textEditor();
    const bool spentUndo = key->matches(QKeySequence::Undo) && !text->isUndoAvailable();
    const bool spentRedo = key->matches(QKeySequence::Redo) && !text->isRedoAvailable();
    if (!spentUndo && !spentRedo)
        return false;
    // Left unaccepted, the override lets the window's shortcut have the key.
    event->ignore();
    return true;
}

} // namespace ravelmoss
