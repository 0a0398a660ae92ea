#include "Ravelmoss/document/AppDelegate.h"

#include "Ravelmoss/controls/MenuText.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/AppStyle.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/document/CaptionLanguages.h"
#include "Ravelmoss/document/CommandResponder.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/MainMenu.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/TextFieldCommands.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "core/analysis/Transcription.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace ravelmoss {

namespace {

// The application's own commands that have keys, with the keys their menu
// items give them.
std::vector<std::pair<QString, QList<QKeySequence>>> applicationKeys()
{
    std::vector<std::pair<QString, QList<QKeySequence>>> keys;
    const std::function<void(const std::vector<MenuItemDefinition>&)> collect =
        [&](const std::vector<MenuItemDefinition>& items) {
            for (const MenuItemDefinition& item : items) {
                collect(item.items);
                if (isApplicationCommand(item.action) && !item.key.isEmpty())
                    keys.emplace_back(item.action, keySequences(item));
            }
        };
    for (const MenuDefinition& menu : mainMenuDefinition(displayName(), false))
        collect(menu.items);
    return keys;
}

} // namespace

AppDelegate::AppDelegate(DocumentController& documents, QObject* parent) : QObject(parent), documents_(documents)
{
    // Each window's menu bar answers its keys only while its own window has
    // the keyboard: a window without one (the note saying where a movie was
    // written, the About panel) is lent the application's keys (Quit, New
    // Project, Open, Hide) when it takes the keyboard, so that they work
    // from there too. Not application-wide keys: every editor's menu item
    // would then share its key with the others, and Qt runs none of several
    // actions that share a key.
    for (const auto& [action, keys] : applicationKeys()) {
        auto* lent = new QAction(this);
        lent->setShortcuts(keys);
        connect(lent, &QAction::triggered, this, [this, action, lent] { perform(action, lent); });
        lentKeys_.push_back(lent);
    }
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::lendKeys);
}

void AppDelegate::lendKeys(QWindow* focused)
{
    if (!focused)
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [focused](const QWidget* w) { return w->windowHandle() == focused; });
    if (found == windows.end())
        return;
    QWidget* window = *found;
    // A menu keeps its keys to itself; a modal window is answered first, as
    // the menu bars it holds off are (and the question Quit itself asks about
    // unsaved work is one). A window with a menu bar has the keys there.
    if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip ||
        window->windowModality() != Qt::NonModal || window->findChild<QMenuBar*>())
        return;
    // A popover answers the menus' keys of its window itself: a lent key
    // there as well would leave Qt with two actions on one key, and it
    // would run neither.
    const QList<QAction*> own = window->actions();
    for (QAction* lent : lentKeys_) {
        const bool taken = std::any_of(own.begin(), own.end(), [lent](const QAction* action) {
            return action != lent && action->shortcuts() == lent->shortcuts();
        });
        if (!taken && !own.contains(lent))
            window->addAction(lent);
    }
}

QPalette AppDelegate::darkPalette()
{
    QPalette dark;
    const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xea);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(0x7a, 0x7a, 0x7e));
    return dark;
}

void AppDelegate::prepareLaunch(QApplication& app)
{
    app.setStyle(makeAppStyle());
    app.setPalette(darkPalette());

    // The languages captions can be made in, for the Closed Captions submenu.
    QStringList supported;
    for (const std::string& locale : Transcription::supportedLocales())
        supported << QString::fromStdString(locale);
    CaptionLanguages::shared().load(QString::fromStdString(Transcription::defaultLocale()), supported);
}

QMenuBar* AppDelegate::makeMenuBar()
{
    QMenuBar* bar = buildMenuBar(mainMenuDefinition(displayName(), Transcription::isAvailable()), this);
    // The recent projects are listed above "Clear Menu" each time the menu opens.
    if (auto* recent = bar->findChild<QMenu*>(QStringLiteral("Open Recent"))) {
        connect(recent, &QMenu::aboutToShow, this, [this, recent] {
            const QList<QAction*> actions = recent->actions();
            for (QAction* action : actions) {
                if (action->objectName() == QLatin1String("openRecent")) {
                    recent->removeAction(action);
                    action->deleteLater();
                }
            }
            QAction* clear = recent->actions().value(0);
            for (const QString& path : documents_.recentDocuments()) {
                const QString shown = readablePath(path);
                auto* item = new QAction(literalMenuText(QFileInfo(shown).fileName()), recent);
                item->setObjectName(QStringLiteral("openRecent"));
                item->setToolTip(plainToolTip(shown));
                connect(item, &QAction::triggered, this, [this, path] {
                    QString error;
                    if (!documents_.openDocument(path, &error))
                        PlainMessageBox::warning(QApplication::activeWindow(), displayName(), error);
                });
                recent->insertAction(clear, item);
            }
        });
    }
    if (auto* windows = bar->findChild<QMenu*>(QStringLiteral("Window")))
        connect(windows, &QMenu::aboutToShow, this, [windows] { listWindows(windows); });
    if (auto* captions = bar->findChild<QMenu*>(QStringLiteral("Closed Captions")))
        connect(captions, &QMenu::aboutToShow, this, [captions] { CaptionLanguages::shared().rebuildMenu(captions); });
    return bar;
}

void AppDelegate::perform(const QString& action, QAction* sender)
{
    // The window whose menu bar sent it; a key equivalent reaches only the
    // active window's.
    QWidget* window = menuOwnerWindow(sender);
    if (!window)
        window = QApplication::activeWindow();
    // Cut, Copy and Paste are the text field's alone, and Delete and Select
    // All the field's while one has the keyboard: the window never sees
    // them, and typing into a title goes on.
    if (textFieldTakes(action, window)) {
        performTextFieldCommand(action, window);
        return;
    }
    if (auto* responder = dynamic_cast<CommandResponder*>(window)) {
        if (responder->perform(action, sender))
            return;
    }
    if (action == QLatin1String("newDocument:")) {
        documents_.newDocument();
    } else if (action == QLatin1String("openDocument:")) {
        documents_.chooseAndOpen(QApplication::activeWindow());
    } else if (action == QLatin1String("clearRecentDocuments:")) {
        documents_.clearRecentDocuments();
    } else if (action == QLatin1String("showAboutPanel:")) {
        presentAboutPanel();
    } else if (action == QLatin1String("checkForUpdates:")) {
        PlainMessageBox::information(QApplication::activeWindow(), QStringLiteral("Check for Updates"),
                                     QStringLiteral("Updates to %1 come from this computer's package manager.")
                                         .arg(displayName()));
    } else if (action == QLatin1String("terminate:")) {
        terminate();
    } else if (action == QLatin1String("hide:")) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow())
                w->showMinimized();
    } else if (action == QLatin1String("unhideAllApplications:") || action == QLatin1String("arrangeInFront:")) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isWindow() && w->isMinimized())
                w->showNormal();
            if (w->isVisible())
                w->raise();
        }
    }
}

void AppDelegate::terminate()
{
    // The projects with unsaved changes are asked about first, the one in
    // front before the others, each closing as it is saved or left unsaved:
    // a Cancel ends the quit there, with every other window as it was.
    std::vector<QPointer<EditorWindow>> unsaved;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* editor = qobject_cast<EditorWindow*>(w);
        if (editor && editor->isVisible() && editor->document().isModified())
            unsaved.emplace_back(editor);
    }
    std::stable_partition(unsaved.begin(), unsaved.end(),
                          [](const QPointer<EditorWindow>& e) { return e == QApplication::activeWindow(); });
    for (const QPointer<EditorWindow>& editor : unsaved)
        if (editor && editor->isVisible() && !editor->close())
            return;
    // Qt's own quit asks every window once more: it runs only once every
    // window has closed, never after one stayed.
    QApplication::closeAllWindows();
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::Desktop && !w->testAttribute(Qt::WA_DontShowOnScreen))
            return;
    QApplication::quit();
}

void AppDelegate::listWindows(QMenu* menu)
{
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        if (action->objectName() == QLatin1String("windowItem")) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    QWidget* active = QApplication::activeWindow();
    bool separated = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Projects' windows and the new-project window; not dialogs, menus or
        // tips, and nothing closed.
        if (!w->isVisible() || w->windowType() != Qt::Window || w->windowTitle().isEmpty())
            continue;
        if (!separated) {
            menu->addSeparator()->setObjectName(QStringLiteral("windowItem"));
            separated = true;
        }
        QString title = w->windowTitle();
        title.replace(QStringLiteral("[*]"), QString());
        auto* item = new QAction(literalMenuText(title), menu);
        item->setObjectName(QStringLiteral("windowItem"));
        item->setCheckable(true);
        item->setChecked(w == active);
        QPointer<QWidget> target(w);
        connect(item, &QAction::triggered, menu, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
        menu->addAction(item);
    }
}

QPoint AppDelegate::aboutPanelOrigin(const QRect& available, const QSize& panel)
{
    // Screen y grows downwards here, so "above the middle" subtracts.
    const double midX = available.x() + available.width() / 2.0;
    const double midY = available.y() + available.height() / 2.0;
    return {static_cast<int>(std::round(midX - 0.5 * panel.width())),
            static_cast<int>(std::round(midY - 0.5 * panel.height() - 50))};
}

void AppDelegate::presentAboutPanel()
{
    const bool wasVisible = aboutPanel_ && aboutPanel_->isVisible();
    if (!aboutPanel_) {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About ") + displayName(),
                                    QStringLiteral("<b>%1</b><p>Version %2</p><p>A video editor for short movies.</p>")
                                        .arg(displayName(), QCoreApplication::applicationVersion()),
                                    QMessageBox::Ok);
        // The one box whose text is markup: the application's own, with nothing from outside.
        box->setTextFormat(Qt::RichText);
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->setModal(false);
        aboutPanel_ = box;
    }
    aboutPanel_->show();
    aboutPanel_->raise();
    if (wasVisible)
        return; // only brought forward; it stays where the user put it
    QScreen* screen = QApplication::activeWindow() ? QApplication::activeWindow()->screen() : QApplication::primaryScreen();
    if (!screen)
        return;
    aboutPanel_->adjustSize();
    aboutPanel_->move(aboutPanelOrigin(screen->availableGeometry(), aboutPanel_->frameSize()));
}

} // namespace ravelmoss
