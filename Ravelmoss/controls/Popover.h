#pragma once

#include <QFrame>
#include <QPointer>

namespace ravelmoss {

// A small window opened over one of the application's windows: a popup,
// which a click outside or Escape closes, or a tool window that stays open
// while the user works elsewhere. Every such window of the application is a
// Popover, so that each answers keys as the window it was opened from does:
// that window's menu keys are its own too, that window routes its keys (a
// field here keeps its editing keys; a key with Ctrl, Alt or Super reaches
// the menus first), and a number typed here and not yet committed counts
// for a command, and is kept as the popover closes.
class Popover : public QFrame {
    Q_OBJECT

public:
    explicit Popover(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Popup);

    // The window it answers for; null before it was first shown.
    QWidget* owner() const { return owner_; }
    // The popover `widget` is in, or null.
    static Popover* of(const QWidget* widget);

    // Commits what was typed into the field that has the keyboard here,
    // which keeps it: a command is about to act.
    void commitTyping();

protected:
    // From now on it answers for the window of `opener` (for the window
    // that one answers for, when `opener` is in a popover itself). Shown
    // without, it answers for its parent's window.
    void answerFor(const QWidget* opener);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Takes on the actions of the owner that have keys.
    void shareKeys();
    // The fields commit what was typed as they lose the keyboard.
    void letGoOfTyping();

    QPointer<QWidget> owner_;
};

} // namespace ravelmoss
