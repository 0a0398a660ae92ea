#include "Ravelmoss/editor/EditorWindow.h"

#include "Ravelmoss/controls/MenuText.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/controls/Popover.h"
#include "Ravelmoss/controls/PopupPlacement.h"
#include "Ravelmoss/document/CommandReach.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/TextFieldCommands.h"
#include "Ravelmoss/document/UntitledAutosave.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/KeyRouting.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/library/Thumbnailer.h"
#include "Ravelmoss/viewer/EnginePreview.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "core/media/MediaCatalog.h"
#include "core/pipeline/DrawingWarmup.h"
#include "core/pipeline/LayeredFrame.h"
#include "core/pipeline/ReducedStill.h"
#include "platform/av/PooledMemory.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/WorkPool.h"
#include "platform/gpu/Device.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>

namespace ravelmoss {

namespace {
// Edits are written to a saved project's package, or to an untitled
// project's copy, this long after the last one.
constexpr int autosaveDelayMs = 2000;
// A failed autosave is tried again this long after, edits or not.
constexpr std::chrono::milliseconds autosaveRetryDelay{30000};
const QString packageSuffix = QStringLiteral(".ravelmoss");

// The package changed on disk since it was read or saved: save over it,
// revert to it or cancel.
ProjectDocument::ChangedPackageAnswer askAboutChangedPackage(QWidget* parent, const QString& path)
{
    using Answer = ProjectDocument::ChangedPackageAnswer;
    PlainMessageBox box(QMessageBox::Warning, displayName(),
                        QStringLiteral("The project \u201C%1\u201D was changed by another application.")
                            .arg(readablePath(QFileInfo(path).completeBaseName())),
                        QMessageBox::NoButton, parent);
    box.setInformativeText(QStringLiteral("Do you want to save your version over it, or revert to the version on disk?"));
    QPushButton* anyway = box.addButton(QStringLiteral("Save Anyway"), QMessageBox::AcceptRole);
    QPushButton* revert = box.addButton(QStringLiteral("Revert"), QMessageBox::DestructiveRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    if (box.clickedButton() == anyway)
        return Answer::saveAnyway;
    if (box.clickedButton() == revert)
        return Answer::revert;
    return Answer::cancel;
}

// The project is no longer where it was opened: save it somewhere else, or not now.
bool askToSaveElsewhere(QWidget* parent, const QString& text, const QString& informativeText)
{
    PlainMessageBox box(QMessageBox::Warning, displayName(), text, QMessageBox::NoButton, parent);
    box.setInformativeText(informativeText);
    QPushButton* elsewhere = box.addButton(QStringLiteral("Save As\u2026"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(elsewhere);
    box.exec();
    return box.clickedButton() == elsewhere;
}

// Counts a question or a panel open while it is.
struct Asking {
    explicit Asking(int& open) : open_(open) { ++open_; }
    ~Asking() { --open_; }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;

private:
    int& open_;
};

EditorWindow::CloseAnswer askBeforeClosing(QWidget* parent, const EditorWindow::CloseQuestion& question)
{
    PlainMessageBox box(QMessageBox::Warning, displayName(), question.text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setInformativeText(question.informativeText);
    if (!question.saveButton.isEmpty())
        box.button(QMessageBox::Save)->setText(question.saveButton);
    if (!question.discardButton.isEmpty())
        box.button(QMessageBox::Discard)->setText(question.discardButton);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save: return EditorWindow::CloseAnswer::save;
    case QMessageBox::Discard: return EditorWindow::CloseAnswer::discard;
    default: return EditorWindow::CloseAnswer::cancel;
    }
}
} // namespace

EditorWindow::EditorWindow(std::unique_ptr<ProjectDocument> document, DocumentController& documents,
                           QWidget* parent)
    : QMainWindow(parent), document_(std::move(document)), documents_(documents), autosave_(new QTimer(this)),
      autosaveRetry_(new QTimer(this)),
      revalidate_(new QTimer(this)), controller_(new EditorWindowController(document_.get(), this,
                                             std::make_unique<EnginePreview>(PreviewEngine::Options{.preparesDrawing = true}), this)),
      closePrompt_(askBeforeClosing), gonePackagePrompt_(askToSaveElsewhere)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(960, 640);
    resize(firstWindowSize({1440, 900}, minimumSize(), screen() ? screen()->availableGeometry() : QRect()));
    // Every editor window opens where the last one was left.
    restoreGeometry(QSettings().value(QStringLiteral("EditorWindow")).toByteArray());
    if (QMenuBar* bar = documents_.makeMenuBar())
        setMenuBar(bar);

    autosave_->setSingleShot(true);
    autosave_->setInterval(autosaveDelayMs);
    connect(autosave_, &QTimer::timeout, this, &EditorWindow::autosaveNow);
    autosaveRetry_->setSingleShot(true);
    autosaveRetry_->setInterval(autosaveRetryDelay);
    connect(autosaveRetry_, &QTimer::timeout, this, &EditorWindow::autosaveNow);
    connect(document_.get(), &ProjectDocument::projectDidChange, this, [this] {
        updateTitle();
        autosave_->start();
    });
    // Renamed or moved while open, the project is named, listed and saved
    // where it now is.
    connect(document_.get(), &ProjectDocument::packageMoved, this, [this](const QString& from) {
        updateTitle();
        documents_.forgetRecentDocument(from);
        documents_.noteRecentDocument(document_->filePath());
    });
    connect(document_.get(), &ProjectDocument::historyDidChange, this, [this] {
        updateTitle();
        revalidate_->start();
    });
    // The commands read the project shown: a key pressed during a drag on
    // the timeline runs what applies to what the user sees.
    connect(document_.get(), &ProjectDocument::shownProjectDidChange, this, [this] { revalidate_->start(); });
    updateTitle();
    if (!document_->hasChangedPackagePrompt())
        document_->setChangedPackagePrompt([this](const QString& path) { return askAboutChangedPackage(this, path); });
    controller_->setUp();

    // Menus are checked when they open, and all commands whenever the editor
    // changes, so that a key equivalent never runs a command that can't apply.
    revalidate_->setSingleShot(true);
    revalidate_->setInterval(0);
    connect(revalidate_, &QTimer::timeout, this, &EditorWindow::validateCommands);
    for (auto signal : {&EditorWindowController::projectRefreshed, &EditorWindowController::catalogRefreshed,
                        &EditorWindowController::selectionChanged, &EditorWindowController::playheadChanged,
                        &EditorWindowController::panesChanged, &EditorWindowController::commandsChanged})
        connect(controller_, signal, revalidate_, qOverload<>(&QTimer::start));
    connect(controller_, &EditorWindowController::cameraChanged, revalidate_, qOverload<>(&QTimer::start));
    connect(qApp, &QApplication::focusChanged, revalidate_, qOverload<>(&QTimer::start));
    if (menuBar()) {
        for (QMenu* menu : menuBar()->findChildren<QMenu*>())
            connect(menu, &QMenu::aboutToShow, this, &EditorWindow::validateCommands);
        // A menu opened with the mouse and closed with Escape leaves the menu
        // bar holding the keyboard, where letters typed next go nowhere: the
        // keyboard goes back to where it was (the title or field being typed
        // into), as it does when the menu is closed by a click elsewhere. The
        // menu bar reached from the keyboard keeps it until Escape.
        for (QAction* item : menuBar()->actions()) {
            QMenu* menu = item->menu();
            if (!menu)
                continue;
            // Each menu decides afresh where the keyboard goes back to: what
            // had it as the menu opened. Moving to the next menu with an
            // arrow key gives the menu bar the keyboard, so on a walk along
            // the bar what had it before the first menu counts. The window's
            // own focus is read, which it keeps while a popup or another
            // window is active.
            connect(menu, &QMenu::aboutToShow, this, [this] {
                if (focusWidget() != menuBar())
                    keyboardBeforeMenu_ = focusWidget();
            });
            connect(menu, &QMenu::aboutToHide, this, [this] {
                QTimer::singleShot(0, this, [this] {
                    // The walk goes on in the next menu of the bar.
                    if (opensFromMenuBar(QApplication::activePopupWidget()))
                        return;
                    // Whatever closed the menu, nothing of it is left for the
                    // next one. A popover a command opened has the keyboard,
                    // and gives it back to the window itself.
                    const QPointer<QWidget> before = std::exchange(keyboardBeforeMenu_, nullptr);
                    if (QApplication::activePopupWidget())
                        return;
                    if (before && focusWidget() == menuBar() && before->window() == this && before->isVisible())
                        before->setFocus(Qt::MenuBarFocusReason);
                });
            });
        }
    }
    validateCommands();
    // Each key goes where KeyRouting's table sends it, the editor's plain
    // keys before the focused view, the menus' keys before a field's
    // editing alternates (see eventFilter).
    qApp->installEventFilter(this);
}

namespace {

// How long after the last project closed, with its analyses ended, the
// graphics device goes: work the closed project had in flight (a preview
// frame, an export being stopped) finishes first, and a project opened at
// once keeps it.
constexpr std::chrono::milliseconds releaseGraphicsAfter{1000};

// With no project open nothing draws: the graphics device, with what it
// compiled and keeps (for a software renderer, most of what an editor that
// has drawn holds), goes back to the system. The next project's first
// drawn frame brings it up again. Library icons drawn in this process, and
// the closed preview's last frame made ready for play, wait for their
// device: the release comes once they are done.
void releaseGraphicsIfNoProjectIsOpen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    if (std::any_of(windows.begin(), windows.end(), [](QWidget* w) { return qobject_cast<EditorWindow*>(w); }))
        return;
    if (!RenderedIcons::shared().isIdle() || !DrawingWarmup::allIdle()) {
        foundation::runOnMainQueueAfter(releaseGraphicsAfter, releaseGraphicsIfNoProjectIsOpen);
        return;
    }
    // What the device's threads and contexts freed is in the heap's free
    // pages until handed back.
    if (gpu::Device::releaseShared())
        foundation::ProcessMemory::trim();
}

} // namespace

EditorWindow::~EditorWindow()
{
    QSettings().setValue(QStringLiteral("EditorWindow"), saveGeometry());
    qApp->removeEventFilter(this);
    // The editor stops its work while the document it edits still exists,
    // and the panes go before the preview whose player they show.
    controller_->tearDown();
    delete takeCentralWidget();
    delete controller_;
    // Called at once when the catalog is idle, or later from its check.
    document_->catalog().waitUntilIdle([] {
        foundation::runOnMainQueueAfter(releaseGraphicsAfter, releaseGraphicsIfNoProjectIsOpen);
    });
    // What the project's decoders and renders left in the shared pools goes
    // back to the system once its document and media have gone too: the
    // thumbnail decoders of its media, the reduced copies of its photos.
    foundation::runOnMainQueueAfter(std::chrono::milliseconds(0), [] {
        Thumbnailer::shared().releaseGenerators();
        ReducedStill::forgetUnused();
        LayeredFrame::forgetKeptTitles();
        av::PooledMemory::releaseIdle();
    });
}

bool EditorWindow::endAllForExit(std::chrono::milliseconds patience)
{
    // Quitting may leave an editor open (one that refused to close while the
    // rest did); its player would go on drawing through the exit.
    QList<QPointer<EditorWindow>> editors;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* editor = qobject_cast<EditorWindow*>(window))
            editors.append(editor);
    for (const QPointer<EditorWindow>& editor : editors)
        delete editor.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Library icons not yet drawn are not drawn now; the one being drawn ends.
    RenderedIcons::shared().stop();
    // Media jobs first: a running one may still hand work to a queue.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    foundation::WorkPool::utility().finishForExit(patience);
    const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now()),
                               std::chrono::milliseconds(0));
    return foundation::SerialQueue::finishAllForExit(left);
}

void EditorWindow::autosaveNow()
{
    if (!document_->isModified())
        return;
    // A question is open (whose event loop runs this timer): the edits are
    // written once it is answered, and it is not asked again on top of it.
    if (asking_ > 0) {
        autosave_->start();
        return;
    }
    std::optional<PackageError> error;
    QString warning;
    if (!document_->filePath().isEmpty()) {
        const Asking asking(asking_);
        error = document_->save(document_->filePath(), ProjectDocument::Saving::automatically);
        // Cancelled in the question about the changed package: nothing to add.
        if (error && error->kind == PackageError::Kind::changedElsewhere)
            return;
        // Said once, with Save As offered; the edits wait in the window.
        if (error && error->kind == PackageError::Kind::notWhereOpened) {
            if (!goneTold_)
                offerSaveElsewhere(*error);
            return;
        }
        if (!error)
            updateTitle();
        else
            warning = QString::fromStdString(error->message());
    } else {
        if (!untitledCopy_)
            untitledCopy_ = std::make_unique<UntitledAutosave>();
        error = untitledCopy_->write(document_->writtenProject());
        if (error)
            warning = QStringLiteral("A copy of this untitled project couldn't be kept in case %1 quits "
                                     "unexpectedly. (%2)")
                          .arg(displayName(), QString::fromStdString(error->detail));
    }
    if (!error) {
        autosaveWarned_ = false;
        goneTold_ = false;
        return;
    }
    // The edits stay in the window. The write is tried again after the next
    // edit, or after a while without one, since the cause (a full disk, a
    // drive gone) may pass; the user hears of it once until a write succeeds.
    autosaveRetry_->start();
    if (autosaveWarned_)
        return;
    autosaveWarned_ = true;
    documents_.showError(this, warning);
}

void EditorWindow::setAutosaveRetryDelay(std::chrono::milliseconds delay)
{
    autosaveRetry_->setInterval(delay);
}

void EditorWindow::adoptAutosave(std::unique_ptr<UntitledAutosave> copy)
{
    untitledCopy_ = std::move(copy);
}

void EditorWindow::discardUntitledCopy()
{
    if (untitledCopy_) {
        untitledCopy_->discard();
        untitledCopy_.reset();
    }
}

bool EditorWindow::opensFromMenuBar(const QWidget* popup) const
{
    // A menu's parent is the bar, or the menu it opens from.
    for (const QWidget* widget = qobject_cast<const QMenu*>(popup); widget; widget = widget->parentWidget())
        if (widget == menuBar())
            return true;
    return false;
}

bool EditorWindow::routesKeysOf(const QWidget* widget) const
{
    const QWidget* window = widget->window();
    if (window == this)
        return true;
    const auto* popover = qobject_cast<const Popover*>(window);
    return popover && popover->owner() == this;
}

bool EditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !routesKeysOf(widget))
        return false;
    // An open menu passes the arrow keys to the menu bar to move along it,
    // and the menu bar reached from the keyboard takes them: neither moves
    // the playhead or a title. An open list keeps its keys too.
    QWidget* popup = QApplication::activePopupWidget();
    if ((popup && popup != widget->window()) || qobject_cast<QMenuBar*>(widget))
        return false;
    // While a title is typed into, the keys are the title's and never the
    // editor's commands: BackSpace would delete the title. The menu bar may
    // hold them for a while (a key it leaves comes here through the window);
    // should they be anywhere else in the window but in a field, they go
    // back to the title, the key with them.
    if (QWidget* typing = controller_->titleTypingField(); typing && widget->window() == this) {
        QWidget* focus = focusWidget();
        if (qobject_cast<QMenuBar*>(focus))
            return false;
        if (focus != typing && keyFocus(focus) != KeyFocus::text) {
            typing->setFocus(Qt::OtherFocusReason);
            QApplication::sendEvent(typing, event);
            return true;
        }
    }
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != widget->window())
        focus = widget;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (keyRoute(keyFocus(focus), keyKind(*key))) {
    case KeyRoute::asUsual:
        return false;
    case KeyRoute::shortcuts:
        // No widget on the way up from the focus is asked: a line field
        // inside a number box would claim it from there. Unclaimed, the key
        // goes to the shortcuts, and comes back as a key press to the
        // focused widget when none has it.
        if (type == QEvent::ShortcutOverride) {
            event->ignore();
            return true;
        }
        return false;
    case KeyRoute::focused:
        // Claimed, so that no shortcut on the same key (Space for Play,
        // Delete, Home, End, Q for Add as Overlay) runs instead; it comes
        // back as a key press to the focused widget.
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        return false;
    case KeyRoute::window:
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // Once, as the press reaches the focus: what the handler leaves
        // goes on up from there.
        if (watched != focus)
            return false;
        return controller_->handleKey(key->key(), key->modifiers() & Qt::ShiftModifier);
    }
    return false;
}

void EditorWindow::keyPressEvent(QKeyEvent* event)
{
    // The key of a command whose item is off runs nothing and comes here,
    // taken by no one: where the command says why it can't apply, it says so.
    const QKeySequence pressed(event->keyCombination());
    for (QAction* action : findChildren<QAction*>()) {
        if (action->isEnabled() || !action->shortcuts().contains(pressed))
            continue;
        if (const auto words = controller_->refusal(action->objectName())) {
            controller_->tellRefusal(*words);
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void EditorWindow::validateCommands()
{
    // Undo and Redo name the step they would take back or make again, and
    // are off when there is none.
    // A drag the timeline holds counts as the newest step.
    const ProjectDocument& history = *document_;
    const auto named = [](const QString& verb, const QString& step) {
        return step.isEmpty() ? verb : verb + QLatin1Char(' ') + literalMenuText(step);
    };
    QList<QAction*> actions = findChildren<QAction*>();
    for (QAction* action : actions) {
        const QString name = action->objectName();
        if (name == QLatin1String("undo:")) {
            action->setText(named(QStringLiteral("Undo"), history.undoText()));
            action->setEnabled(history.canUndo());
        } else if (name == QLatin1String("redo:")) {
            action->setText(named(QStringLiteral("Redo"), history.redoText()));
            action->setEnabled(history.canRedo());
        } else if (name == QLatin1String("revertDocumentToSaved:")) {
            // Only a project saved somewhere has a saved version to go back to.
            action->setEnabled(!document_->filePath().isEmpty());
        } else if (isTextFieldCommand(name)) {
            // Cut, Copy and Paste follow the text field, as their menu opens.
        } else if (textFieldTakes(name, this)) {
            // Delete and Select All act on the text field with the keyboard.
            action->setEnabled(canPerformTextFieldCommand(name, this));
        } else if (name.endsWith(QLatin1Char(':'))) {
            action->setEnabled(controller_->validate(name, action));
        }
    }
}

void EditorWindow::updateTitle()
{
    const QString path = document_->filePath();
    const QString name = path.isEmpty() ? QStringLiteral("Untitled") : readablePath(QFileInfo(path).completeBaseName());
    setWindowTitle(name + QStringLiteral("[*] — ") + displayName());
    setWindowModified(document_->isModified());
}

namespace {

// The commands the window handles itself, with what each changes. Undo and
// Redo take back and make again the document's steps, the typing's own
// among them, while the typing goes on: the open editor shows the text as
// the step left it. Closing asks first about unsaved work: the window ends
// the typing only once it does close (see decideClose).
struct WindowCommand {
    const char* name;
    CommandReach reach;
};
constexpr WindowCommand windowCommandTable[] = {
    {"saveDocument:", CommandReach::opens},         {"duplicateDocument:", CommandReach::opens},
    {"moveDocument:", CommandReach::opens},         {"renameDocument:", CommandReach::opens},
    {"revertDocumentToSaved:", CommandReach::edits}, {"undo:", CommandReach::steps},
    {"redo:", CommandReach::steps},                 {"performClose:", CommandReach::windows},
    {"performMiniaturize:", CommandReach::windows}, {"performZoom:", CommandReach::windows}};

} // namespace

const QStringList& EditorWindow::windowCommands()
{
    static const QStringList commands = [] {
        QStringList names;
        for (const WindowCommand& command : windowCommandTable)
            names << QString::fromUtf8(command.name);
        return names;
    }();
    return commands;
}

bool EditorWindow::perform(const QString& action, QAction* sender)
{
    const auto command = std::find_if(std::begin(windowCommandTable), std::end(windowCommandTable),
                                      [&](const WindowCommand& c) { return action == QLatin1String(c.name); });
    if (command == std::end(windowCommandTable))
        return controller_->perform(action, sender);
    controller_->prepareForCommand(command->reach);
    if (action == QLatin1String("saveDocument:"))
        save();
    else if (action == QLatin1String("duplicateDocument:"))
        saveAs(true);
    else if (action == QLatin1String("moveDocument:") || action == QLatin1String("renameDocument:"))
        moveTo();
    else if (action == QLatin1String("revertDocumentToSaved:")) {
        if (auto error = document_->revert())
            documents_.showError(this, QString::fromStdString(error->message()));
    } else if (action == QLatin1String("undo:"))
        document_->undo();
    else if (action == QLatin1String("redo:"))
        document_->redo();
    else if (action == QLatin1String("performClose:"))
        close();
    else if (action == QLatin1String("performMiniaturize:"))
        showMinimized();
    else if (action == QLatin1String("performZoom:"))
        isMaximized() ? showNormal() : showMaximized();
    return true;
}

bool EditorWindow::save()
{
    if (document_->filePath().isEmpty())
        return saveAs(false);
    std::optional<PackageError> error;
    {
        const Asking asking(asking_);
        error = document_->save(document_->filePath());
    }
    if (error) {
        if (error->kind == PackageError::Kind::notWhereOpened)
            return offerSaveElsewhere(*error);
        // Cancelled in the question about the changed package: nothing to add.
        if (error->kind != PackageError::Kind::changedElsewhere) {
            documents_.showError(this, QString::fromStdString(error->message()));
            // Told now: autosave goes on trying without repeating it.
            autosaveWarned_ = true;
            autosaveRetry_->start();
        }
        return false;
    }
    autosaveWarned_ = false;
    goneTold_ = false;
    updateTitle();
    return true;
}

bool EditorWindow::offerSaveElsewhere(const PackageError& error)
{
    goneTold_ = true;
    bool elsewhere = false;
    {
        const Asking asking(asking_);
        elsewhere = gonePackagePrompt_(
            this, QString::fromStdString(error.message()),
            QStringLiteral("It may have been deleted, or moved to the Trash or to another drive. You can save it "
                           "somewhere else."));
    }
    return elsewhere && saveAs(false);
}

void EditorWindow::setGonePackagePrompt(GonePackagePrompt prompt)
{
    gonePackagePrompt_ = prompt ? std::move(prompt) : GonePackagePrompt(askToSaveElsewhere);
}

bool EditorWindow::saveAs(bool keepAsCopy)
{
    // The panel starts beside the project where it now is.
    document_->locate();
    const QString current = document_->filePath();
    const QString name = current.isEmpty() ? QStringLiteral("Untitled") + packageSuffix : QFileInfo(current).fileName();
    QString path;
    {
        const Asking asking(asking_);
        path = FileChooser::shared().chooseSaveLocation(this, keepAsCopy ? QStringLiteral("Duplicate")
                                                                         : QStringLiteral("Save"),
                                                        QDir(FilePanels::saveFolder(current)).filePath(name), QString());
    }
    if (path.isEmpty())
        return false;
    if (!path.endsWith(packageSuffix))
        path += packageSuffix;
    FilePanels::rememberSaveFolder(QFileInfo(path).absolutePath());
    if (keepAsCopy) {
        auto error = writeProjectPackage(pathBytes(path), document_->writtenProject());
        if (!error) {
            QString openError;
            if (documents_.openDocument(path, &openError))
                return true;
            documents_.showError(this, openError);
            return false;
        }
        documents_.showError(this, QString::fromStdString(error->message()));
        return false;
    }
    if (auto error = document_->save(path)) {
        documents_.showError(this, QString::fromStdString(error->message()));
        return false;
    }
    documents_.noteRecentDocument(document_->filePath());
    discardUntitledCopy();
    autosaveWarned_ = false;
    goneTold_ = false;
    updateTitle();
    return true;
}

bool EditorWindow::moveTo()
{
    // The project is written at its new place first; only then does the old
    // package go, so that a failed move leaves it where it was. The old one
    // is where it lies now, should it have been moved meanwhile.
    document_->locate();
    const QString old = document_->filePath();
    if (!saveAs(false))
        return false;
    if (!old.isEmpty() && QFileInfo(old).absoluteFilePath() != QFileInfo(document_->filePath()).absoluteFilePath()) {
        removeProjectPackage(pathBytes(old));
        documents_.forgetRecentDocument(old);
    }
    return true;
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    decideClose(event);
    // Saved, or closed without saving: either way the copy kept against a
    // crash has done its work.
    if (event->isAccepted())
        discardUntitledCopy();
}

void EditorWindow::decideClose(QCloseEvent* event)
{
    // What an input method is still composing in a title, and a number
    // typed into a field, count before anything is written, since the
    // window may go with them.
    controller_->commitTitleComposition();
    controller_->commitTypedNumbers();
    if (!mayClose()) {
        event->ignore();
        return;
    }
    // Typing into a title ends as the window closes, and not before: a
    // Cancel, or a save that fails or whose panel is cancelled, leaves it
    // going. Whatever was written meanwhile holds a title typed blank with
    // the text it gets back here (ProjectDocument::writtenProject), so the
    // package already holds what ending the typing leaves.
    controller_->finishTitleTyping();
    autosave_->stop();
    autosaveRetry_->stop();
    event->accept();
}

bool EditorWindow::mayClose()
{
    if (!document_->isModified())
        return true;
    // A saved project keeps its edits, as autosave would have written them.
    // Should that write fail (the package was moved, the disk went away), the
    // user chooses: another place, closing without the edits, or staying.
    const Asking asking(asking_);
    if (!document_->filePath().isEmpty()) {
        autosave_->stop();
        const auto error = document_->save(document_->filePath());
        if (!error) {
            updateTitle();
            return true;
        }
        // Cancel in the question about the changed package keeps the window:
        // that question had Save Anyway and Revert, and is not followed by
        // another about the same package.
        if (error->kind == PackageError::Kind::changedElsewhere)
            return false;
        const CloseAnswer answer = closePrompt_(
            this, {QString::fromStdString(error->message()),
                   QStringLiteral("You can save the project somewhere else, or close it without its latest changes."),
                   QStringLiteral("Save As…"), QStringLiteral("Close Without Saving")});
        return answer == CloseAnswer::discard || (answer == CloseAnswer::save && saveAs(false));
    }
    const CloseAnswer answer =
        closePrompt_(this, {QStringLiteral("Do you want to save the changes to this project?"), {}, {}, {}});
    return answer == CloseAnswer::discard || (answer == CloseAnswer::save && save());
}

void EditorWindow::setClosePrompt(ClosePrompt prompt)
{
    closePrompt_ = prompt ? std::move(prompt) : ClosePrompt(askBeforeClosing);
}

} // namespace ravelmoss
