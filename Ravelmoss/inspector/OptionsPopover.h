#pragma once

#include <QFrame>
#include <QPointer>

namespace ravelmoss {

// A small window of further options shown next to the button that opened it.
// A transient one is a popup: a click outside it or Escape closes it. A
// semi-transient one stays open while the user works in another window (the
// colour picker, say) and closes on Escape. Closing it first takes the focus
// from the field being typed in, so that the typed number is committed.
// While it has the keyboard, the menus' keys of the window it was opened
// from are its own too, and that window routes its keys.
class OptionsPopover : public QFrame {
    Q_OBJECT

public:
    enum class Behaviour { transient, semitransient };

    OptionsPopover(QWidget* content, Behaviour behaviour, QWidget* parent = nullptr);

    Behaviour behaviour() const { return behaviour_; }
    QWidget* content() const { return content_; }
    // The window it was last shown from; null before that.
    QWidget* owner() const { return owner_; }
    // Above the anchor when there is room on its screen, else below it.
    void showRelativeTo(QWidget* anchor);
    // Resizes to the content's fitting size when that changed.
    void fitToContent();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void commitTyping();
    // Takes on the actions of `owner` that have keys.
    void shareKeys(QWidget* owner);

    QWidget* content_;
    Behaviour behaviour_;
    QPointer<QWidget> owner_;
};

} // namespace ravelmoss
