#pragma once

#include "Ravelmoss/document/NewProjectModel.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QScrollArea;

namespace ravelmoss {

class ProjectFormatView;
class TemplateGridView;

// Where a new project's format is chosen: template categories, a searchable
// grid of templates and the format form. The completion runs exactly once:
// with the project after Create, with nothing after Cancel, Escape or close.
class NewProjectWindow : public QWidget {
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<Project>)>;
    explicit NewProjectWindow(Completion completion, QWidget* parent = nullptr);
    ~NewProjectWindow() override;

    void createProject();
    void dismiss();
    bool isFinished() const { return finished_; }

    ProjectFormatView* format() const { return format_; }
    TemplateGridView* grid() const { return grid_; }
    QListWidget* sidebar() const { return sidebar_; }
    QLineEdit* search() const { return search_; }
    QPushButton* createButton() const { return create_; }
    QLabel* headerTitle() const { return headerTitle_; }
    QPushButton* openButton() const { return open_; }

    // The application's menu bar, so that Open and Open Recent are there
    // before any project is; the window takes it.
    void setMenuBar(QMenuBar* bar);
    // What "Open…" does; the button shows once there is something to do.
    void setOpenHandler(std::function<void()> open);

protected:
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadTemplates();
    void refreshSelection();
    bool formatIsValid() const;
    void chooseTemplate(const ProjectPreset& preset);
    void showCategory(PresetCategory category);
    void finish(std::optional<Project> project);

    Completion completion_;
    bool finished_ = false;
    std::optional<LastUsedFormat> lastUsed_;
    std::optional<std::string> clickedTemplateID_;
    TemplateCategory category_;
    QListWidget* sidebar_;
    QLabel* headerTitle_;
    QLineEdit* search_;
    TemplateGridView* grid_;
    QScrollArea* scroll_;
    ProjectFormatView* format_;
    QPushButton* create_;
    QPushButton* open_;
    std::function<void()> openHandler_;
};

} // namespace ravelmoss
