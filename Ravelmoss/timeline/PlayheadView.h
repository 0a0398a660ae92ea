#pragma once

#include <QColor>
#include <QWidget>

namespace ravelmoss {

// A vertical line over the timeline, 12 pt wide with the line in its middle,
// optionally with a triangular head at the top. Clicks pass through it.
class PlayheadView : public QWidget {
public:
    PlayheadView(const QColor& color, bool head, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    bool head() const { return head_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    bool head_;
};

} // namespace ravelmoss
