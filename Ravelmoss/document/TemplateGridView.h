#pragma once

#include "Ravelmoss/document/NewProjectModel.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace ravelmoss {

// Where the template grid puts its headings and tiles for a width: tiles of
// 160 × 190 in columns 180 apart, 24 from the left; headings 24 high.
struct TemplateGridLayout {
    struct Row {
        std::optional<QRect> header;
        std::vector<QRect> tiles;
    };
    int columns = 1;
    std::vector<Row> rows;
    int contentHeight = 30;

    static TemplateGridLayout make(const std::vector<TemplateSection>& sections, int width);
};

// Draws a white box of a frame's aspect in `rect`, standing on the bottom
// of it or centred, with the frame's width and height marked when asked
// and there is room; gives the box. `painter` is y-down.
QRect drawAspectBox(class QPainter& painter, std::int64_t width, std::int64_t height, const QRect& rect,
                    bool standing, bool marks);

class TemplateTile;

// Templates as tiles under their headings, laid out by hand.
class TemplateGridView : public QWidget {
    Q_OBJECT

public:
    explicit TemplateGridView(QWidget* parent = nullptr);

    void setSections(std::vector<TemplateSection> sections);
    const std::vector<TemplateSection>& sections() const { return sections_; }
    // Makes the headings and tiles anew; the selection carries over.
    void rebuild();
    void relayout(int width);
    // The tile of this id is highlighted while its size is this one, either way round.
    void setSelection(const std::optional<std::string>& id, std::int64_t width, std::int64_t height);
    std::vector<TemplateTile*> tiles() const;

    std::function<void(const ProjectPreset&)> onSelect;
    std::function<void(const ProjectPreset&)> onActivate;
    std::function<void(PresetCategory)> onShowAll;

protected:
    // Arrow keys move the selection from tile to tile.
    void keyPressEvent(QKeyEvent* event) override;

private:
    int columns_ = 1;
    std::vector<TemplateSection> sections_;
    std::vector<std::pair<QWidget*, std::vector<TemplateTile*>>> rows_;
    std::optional<std::string> selectedId_;
    std::int64_t selectedWidth_ = 0, selectedHeight_ = 0;
};

class TemplateTile : public QWidget {
    Q_OBJECT

public:
    explicit TemplateTile(ProjectPreset preset, QWidget* parent = nullptr);
    const ProjectPreset& preset() const { return preset_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    std::function<void()> onClick;
    std::function<void()> onDoubleClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    ProjectPreset preset_;
    bool selected_ = false;
};

} // namespace ravelmoss
