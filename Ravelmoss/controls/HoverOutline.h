#pragma once

#include <QWidget>

namespace ravelmoss {

// The rounded outline a scrubbable control shows while the pointer is over
// it. It never takes the mouse.
class HoverOutline : public QWidget {
    Q_OBJECT

public:
    explicit HoverOutline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ravelmoss
