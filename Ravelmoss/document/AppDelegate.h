#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QAction;
class QApplication;
class QMenu;
class QMenuBar;
class QPalette;
class QWidget;
class QWindow;

namespace ravelmoss {

class DocumentController;

// The application-wide side of start-up and of the menu: it prepares the
// application before the first window, routes each menu command to the
// active window or handles it itself, and shows the About panel.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(DocumentController& documents, QObject* parent = nullptr);

    // Before any window: the dark appearance everywhere.
    static void prepareLaunch(QApplication& app);

    // The colours of that dark appearance.
    static QPalette darkPalette();

    // The menu bar every window of the application shows.
    QMenuBar* makeMenuBar();

    // Where the About panel goes: centred across the screen's usable area and
    // 50 pixels above its middle.
    static QPoint aboutPanelOrigin(const QRect& available, const QSize& panel);

    // The open windows at the end of the Window menu, the active one checked;
    // choosing one brings it to the front. Rebuilt each time the menu opens.
    static void listWindows(QMenu* menu);

public slots:
    // A menu command: the window whose menu sent it (the active one) first,
    // then the application; Cut, Copy and Paste go to that window's text
    // field.
    void perform(const QString& action, QAction* sender);

private:
    // Quit: asks about every unsaved project and closes every window, then
    // quits; a Cancel ends it with nothing more asked or closed.
    void terminate();
    void presentAboutPanel();
    void lendKeys(QWindow* focused);

    DocumentController& documents_;
    QPointer<QWidget> aboutPanel_;
    // The application's keys for the windows that have no menu bar of their
    // own.
    std::vector<QAction*> lentKeys_;
};

} // namespace ravelmoss
