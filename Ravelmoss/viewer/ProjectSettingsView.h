#pragma once

// The project settings popover's content: the new-project window's format
// form (preset, orientation, size, frame rate, HDR) and the background
// colour. Every committed change is an undoable edit of the project; the
// controls follow the project while the popover is open.

#include <QWidget>

#include <cstdint>
#include <functional>

namespace ravelmoss {

class ColorWell;
class ProjectDocument;
class ProjectFormatView;
struct Project;

class ProjectSettingsView : public QWidget {
public:
    struct Editor {
        // Null when the window holds no project document: nothing is committed.
        ProjectDocument* document = nullptr;
        // The project shown when there is no document.
        std::function<Project()> project;
        std::function<std::int64_t()> playhead;
        std::function<void(std::int64_t)> setPlayhead;
    };

    explicit ProjectSettingsView(Editor editor, QWidget* parent = nullptr);

    // Copies the project's format and background into the controls; the
    // format is left alone while a size is being typed.
    void update(const Project& project);
    void formatChanged();
    void backgroundChanged(const QColor& colour);

    ProjectFormatView* format() const { return format_; }
    ColorWell* background() const { return background_; }
    QColor backgroundColour() const { return colour_; }
    // A size is being typed.
    bool isEditingSize() const;

private:
    Project currentProject() const;
    // Shows the colour chooser, made on first use.
    void chooseBackground();

    Editor editor_;
    ProjectFormatView* format_;
    ColorWell* background_;
    QColor colour_;
};

} // namespace ravelmoss
