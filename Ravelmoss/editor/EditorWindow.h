#pragma once

#include "Ravelmoss/document/CommandResponder.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace ravelmoss {

class DocumentController;
class EditorWindowController;
class ProjectDocument;
class UntitledAutosave;
struct PackageError;

// The window a project is edited in. It owns its document: closing the
// window closes the project.
class EditorWindow : public QMainWindow, public CommandResponder {
    Q_OBJECT

public:
    EditorWindow(std::unique_ptr<ProjectDocument> document, DocumentController& documents,
                 QWidget* parent = nullptr);
    ~EditorWindow() override;

    ProjectDocument& document() { return *document_; }
    EditorWindowController& controller() { return *controller_; }
    bool perform(const QString& action, QAction* sender) override;
    // The commands the window handles itself (saving, undo, closing…);
    // the rest go to its editor.
    static const QStringList& windowCommands();

    // Saves to the document's package, asking for one when it has none.
    // False when the user cancels or the save fails (the user is told why).
    bool save();

    // Enables, titles and checks the menu and toolbar commands for the
    // editor's present state.
    void validateCommands();

    // An untitled project keeps a copy of itself under the user's data
    // folder while it has unsaved edits; a recovered one continues the copy
    // it came from.
    void adoptAutosave(std::unique_ptr<UntitledAutosave> copy);
    const UntitledAutosave* untitledAutosave() const { return untitledCopy_.get(); }
    // Writes the pending autosave now (the timer's work). A failure is told
    // once (through the document controller's alert) until a save or copy
    // succeeds again, and the write is retried after the retry delay.
    void autosaveNow();
    void setAutosaveRetryDelay(std::chrono::milliseconds delay);

    // What closing the window asks when its edits are not saved: save them,
    // close without them, or stay.
    enum class CloseAnswer { save, discard, cancel };
    struct CloseQuestion {
        QString text;
        QString informativeText;
        QString saveButton;    // empty: the standard "Save"
        QString discardButton; // empty: the standard one
    };
    using ClosePrompt = std::function<CloseAnswer(QWidget* parent, const CloseQuestion& question)>;
    // A message box unless replaced (tests answer through their own).
    void setClosePrompt(ClosePrompt prompt);
    // What a save asks when the project is no longer where it was opened:
    // true to save it somewhere else. A message box unless replaced.
    using GonePackagePrompt = std::function<bool(QWidget* parent, const QString& text, const QString& informativeText)>;
    void setGonePackagePrompt(GonePackagePrompt prompt);

    // As the process ends, once the event loop has returned: every editor
    // still open goes (its player stops; its crash copy stays, so nothing
    // unsaved is lost), then what the process's queues still draw or decode
    // finishes, `patience` at most, before the static objects it reads are
    // destroyed. False when something was still running at the deadline.
    static bool endAllForExit(std::chrono::milliseconds patience);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateTitle();
    bool saveAs(bool keepAsCopy);
    // Rename and Move To: the package is saved at the chosen place and the
    // old one removed.
    bool moveTo();
    void discardUntitledCopy();
    // The package is gone: the user is told, and offered Save As. True when
    // the project was saved somewhere else.
    bool offerSaveElsewhere(const PackageError& error);
    void decideClose(QCloseEvent* event);
    // Whether the project may close: unchanged, saved, or left unsaved by
    // the user's answer; false after a Cancel or a save that didn't happen.
    bool mayClose();
    // Whether the popup is a menu of this window's menu bar (or a submenu
    // of one).
    bool opensFromMenuBar(const QWidget* popup) const;
    // Whether the window routes the widget's keys (see KeyRouting): its
    // own, and those of a popover opened from it.
    bool routesKeysOf(const QWidget* widget) const;

    std::unique_ptr<ProjectDocument> document_;
    DocumentController& documents_;
    QTimer* autosave_;
    QTimer* autosaveRetry_;
    bool autosaveWarned_ = false;
    // The user was told that the package is gone, since the last save:
    // autosave does not tell again.
    bool goneTold_ = false;
    // A question or a panel of saving or closing is open: its event loop
    // turns, and autosave waits rather than ask again on top of it.
    int asking_ = 0;
    std::unique_ptr<UntitledAutosave> untitledCopy_;
    QTimer* revalidate_;
    // Where the keyboard was when the menu of the menu bar that is open
    // opened from the mouse; none while the menu bar itself had it, and
    // once that menu and any walk along the bar from it have closed.
    QPointer<QWidget> keyboardBeforeMenu_;
    EditorWindowController* controller_;
    ClosePrompt closePrompt_;
    GonePackagePrompt gonePackagePrompt_;
};

} // namespace ravelmoss
