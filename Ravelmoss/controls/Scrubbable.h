#pragma once

#include "Ravelmoss/controls/ScrubDrag.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QEvent;
class QLineEdit;
class QObject;
class QMouseEvent;
class QWidget;

namespace ravelmoss {

class HoverOutline;

// A number control that can be typed into and also changed by pressing on
// the number and dragging up or down. ScrubbableField and ScrubbableComboBox
// share it; the drag itself is written once, here.
//
// The control keeps its value as a double. Typed text is read through
// `parse`, clamped to the limits and shown again through `format` when the
// user presses Return or leaves the field after a change; text that is not a
// number puts the previous value back. Main thread only.
//
// The control shows one thing: the value it was last given, which is what
// the project holds, whether it has the keyboard or not. The one exception
// is text the user has typed and not yet committed: it stays on screen until
// its commit reads it, and that commit comes before anything else the user
// turns to (a press anywhere else in the application, leaving the control,
// a command), so that what the user does next acts after it.
class Scrubbable {
public:
    virtual ~Scrubbable();

    double minValue = std::numeric_limits<double>::lowest();
    double maxValue = std::numeric_limits<double>::max();
    double step = 1;      // value change per point of vertical travel
    double precision = 1; // the quantum dragged values are rounded to; > 0

    // Once when a drag passes its threshold, before its first change.
    std::function<void()> onScrubBegan;
    // After each drag step that changed the value; doubleValue() holds it.
    std::function<void(double)> onScrub;
    // Once when the mouse is released after a drag.
    std::function<void()> onScrubEnded;
    // The control's action: a typed value committed, a preset picked from
    // the list; callers often send it from onScrub as well (sendAction).
    std::function<void()> onAction;

    // The number formatter: the text of a value and the value of a text.
    std::function<QString(double)> format = defaultFormat;
    std::function<std::optional<double>(const QString&)> parse = defaultParse;

    bool isHovered = false;

    double doubleValue() const { return value_; }
    // Sets the value and shows it, with the keyboard in the control or not;
    // typed text not yet committed stays on screen (its commit decides).
    // Calls nothing.
    void setDoubleValue(double value);
    // Whether the user has typed text into the control that is not yet
    // committed.
    bool hasTyping();
    void sendAction();

    // Being typed into: no scrubbing then, clicks go to the text.
    virtual bool isEditing() const = 0;
    // Made on first use, laid over the whole control.
    HoverOutline* hoverOutline();
    // Shows the outline exactly while hovered, enabled and not editing, and
    // sets the cursor that goes with it.
    void updateHoverOutline();

    ScrubLimits limits() const { return {minValue, maxValue, step, precision}; }

    // Commits what was typed into the number control that `widget` is, or
    // is part of, and not yet committed, as Return does; the keyboard stays
    // where it is. False when `widget` is in no number control.
    static bool commitTypingIn(QWidget* widget);

    // While onScrub runs, the step it reports: which drag it belongs to (each
    // press has its own number) and whether the control is home, reading
    // again as it did when the drag began and holding that very value. What
    // onScrub sets off reads it to tell one drag from the next, and to put
    // back what the drag changed once it comes home. None outside onScrub;
    // one at a time, as there is one pointer. Main thread only.
    struct ScrubReport {
        std::uint64_t drag = 0;
        bool home = false;
    };
    static std::optional<ScrubReport> scrubReport();
    // Whether the press of drag number `drag` (a ScrubReport's) still holds:
    // from the press until it ends, however it ends (see scrubPress).
    static bool isHeld(std::uint64_t drag);

    static QString defaultFormat(double value);
    static std::optional<double> defaultParse(const QString& text);

protected:
    // The widget the control is, the text part it edits, and the view over
    // which the up-down cursor shows while scrubbing is possible.
    virtual QWidget* control() = 0;
    virtual QLineEdit* textEditor() = 0;
    virtual void updateScrubCursor() = 0;
    // Makes the control the focus and selects its text.
    virtual void startEditing() = 0;

    // The drag, one mouse event at a time: Qt delivers the moves and the
    // release to the widget that took the press. The press may also end
    // with no release reaching that widget: the release landing elsewhere
    // (another window), the control hidden or disabled (its popover closed),
    // its window deactivated, the application left, the mouse grab taken.
    // It ends then all the same, as a release after a drag does, though a
    // press that never dragged starts no typing.
    void scrubPress(QMouseEvent* event);
    // False when no drag is under way (the event is the caller's).
    bool scrubMove(QMouseEvent* event);
    bool scrubRelease();
    bool isTracking() const { return drag_.has_value(); }

    // Reads the typed text, clamps it, shows it and sends the action; text
    // that is not a number shows the previous value again.
    void commitText();
    // Commits only what the user changed since the last commit.
    void commitTextIfModified();
    // Sets the value and shows it over whatever was typed: the control's own
    // doing (a commit, a preset picked, a drag step).
    void showValue(double value);
    // The control calls it whenever the user edits its text: from then
    // until the text is committed, a press anywhere else commits it first.
    void typingChanged();

    // True when `event` is an Undo or Redo key the text part has nothing to
    // answer with: once a value is committed the text's own history is
    // empty, and the key is the window's, whose undo takes back the commit
    // and whose notice shows the value restored; the keyboard stays in the
    // control, as with Undo chosen from the menu. Call it with every
    // shortcut override.
    bool passesUndoToWindow(QEvent* event);

private:
    class PressWatch;
    class TypingWatch;
    // Ends the press under way; `released` when its own release ended it.
    // With `later`, onScrubEnded is called once the event loop turns, while
    // `later` lives.
    bool endPress(bool released, QObject* later = nullptr);

    double value_ = 0;
    std::optional<ScrubDrag> drag_;
    // Watches the whole application for the end of a press while one holds.
    std::unique_ptr<PressWatch> pressWatch_;
    std::uint64_t dragNumber_ = 0;
    double pressY_ = 0;
    HoverOutline* hoverOutline_ = nullptr;
};

} // namespace ravelmoss
