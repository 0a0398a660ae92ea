#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace ravelmoss {

// An invisible strip that moves a splitter's divider when dragged: laid over
// the empty stretch of the timeline's header, so that the divider between
// the top area and the timeline can be taken from there too.
class DividerGrip : public QWidget {
public:
    explicit DividerGrip(QWidget* parent);

    // Called on press (none) and on every move with the vertical distance
    // from the press, in points.
    std::function<void(std::optional<int> dragged)> onDrag;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<int> pressY_;
};

} // namespace ravelmoss
