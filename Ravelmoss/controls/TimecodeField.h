#pragma once

#include "Ravelmoss/controls/TimecodeEditor.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;

namespace ravelmoss {

// The viewer's current time, which can also be typed into: click a group of
// digits, type, step it with the arrow keys, paste a timecode, and press
// Return to go there. Tab and Shift-Tab move between the groups and never
// leave the field; Escape drops what was typed.
class TimecodeField : public QWidget {
    Q_OBJECT

public:
    explicit TimecodeField(QWidget* parent = nullptr);

    // Set by the viewer before the current frame; alone it redisplays nothing.
    void setFps(std::int64_t fps) { editor_.setFps(fps); }
    std::int64_t fps() const { return editor_.fps(); }
    // The frame shown, editing or not; once the user has typed into the
    // field, what is typed stays on screen until it is committed or dropped.
    void setCurrentFrame(std::int64_t frame);
    std::int64_t currentFrame() const { return editor_.currentFrame(); }

    // Receives the frame of a Return or of a successful paste, unclamped.
    std::function<void(std::int64_t)> onCommit;

    QString displayString() const;
    const TimecodeEditor& editor() const { return editor_; }
    QLabel* label() const { return label_; }
    // Each segment's box in the field's coordinates, as the selection draws it.
    std::vector<QRectF> segmentRects() const;

    // The Edit menu's Copy and Paste while the field has the focus.
    void copy();
    void pasteTimecode();
    void commit();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // True when the key is the field's to handle while editing.
    bool handlesKey(const QKeyEvent* event) const;
    void refresh();
    void stopEditing();

    TimecodeEditor editor_;
    QLabel* label_;
};

} // namespace ravelmoss
