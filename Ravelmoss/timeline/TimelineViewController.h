#pragma once

#include "Ravelmoss/timeline/TimelineEditor.h"
#include "base/Geometry.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QScrollArea;
class QSlider;
class QToolButton;

namespace ravelmoss {

class ColorView;
class TimelineView;

// The timeline pane: a header with four tool buttons and the zoom slider,
// above the scrolling timeline. Keeps the zoom (points per second, 4…600;
// the slider is logarithmic: value s gives 4 × 150^s) and the one automatic
// zoom to fit. Main thread only.
class TimelineViewController : public QWidget {
public:
    static constexpr double minimumZoom = 4;
    static constexpr double maximumZoom = 600;

    // `sendAction` runs a tool button's editor command ("addTitle:",
    // "splitClip:", "addFreezeFrame:", "recordVoiceover:").
    TimelineViewController(TimelineEditor* editor, std::function<void(const QString&)> sendAction,
                           QWidget* parent = nullptr);

    TimelineView* timelineView() const { return timelineView_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    QSlider* zoomSlider() const { return zoomSlider_; }
    QToolButton* zoomOutButton() const { return zoomOutButton_; }
    QToolButton* zoomInButton() const { return zoomInButton_; }
    QToolButton* voiceoverButton() const { return voiceoverButton_; }
    bool hasZoomedToFit() const { return hasZoomedToFit_; }
    // The slider's position 0…1.
    double sliderValue() const;

    void refresh();
    void zoomToFit();
    void setZoom(double pointsPerSecond, std::optional<double> anchorX = std::nullopt);
    void applyMagnify(double factor, double x);
    void revealRange(std::int64_t start, std::int64_t end);
    void hideSkimmer();
    // Shows `words` in a tooltip at the playhead on the ruler (at the edge
    // of the timeline's visible part while the playhead is out of it),
    // until the next key or click.
    void showAtPlayhead(const QString& words);
    // The free stretch of the header between the tools and the zoom controls,
    // in this pane's coordinates.
    std::optional<Rect> headerGapRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setSliderValue(double value);
    double contentWidth() const;

    TimelineEditor::Weak editor_;
    std::function<void(const QString&)> sendAction_;
    TimelineView* timelineView_;
    QScrollArea* scrollArea_;
    QSlider* zoomSlider_;
    QToolButton* zoomOutButton_ = nullptr;
    QToolButton* zoomInButton_ = nullptr;
    ColorView* header_;
    QWidget* tools_;
    QWidget* zoomControls_;
    QToolButton* voiceoverButton_ = nullptr;
    bool hasZoomedToFit_ = false;
    bool settingSlider_ = false;
};

} // namespace ravelmoss
