#pragma once

#include "Ravelmoss/controls/LevelMeter.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace ravelmoss {

class AudioLevels;

// The meter's two colours: green for the lower ten segments, red above.
namespace meterColors {
inline const QColor green = QColor::fromRgbF(0.55f, 0.88f, 0.16f);
inline const QColor red = QColor::fromRgbF(0.94f, 0.16f, 0.12f);
} // namespace meterColors

// A small two-channel level meter: two rows of fourteen segments with a
// peak-hold segment each, fed by an AudioLevels store.
//
// A ~60 Hz timer animates it, and runs only while audio is expected or
// something is still lit: a paused, dark meter costs nothing. It redraws only
// when a segment changes state. Main thread only.
class LevelMeterView : public QWidget {
    Q_OBJECT

public:
    explicit LevelMeterView(QWidget* parent = nullptr);
    ~LevelMeterView() override;

    // The peak store to read, shared with the audio tap that fills it.
    void setLevels(std::shared_ptr<AudioLevels> levels) { levels_ = std::move(levels); }
    const std::shared_ptr<AudioLevels>& levels() const { return levels_; }

    // Whether audio is flowing (preview playing, or the live camera on).
    // Turning it off never stops the animation at once: the meter falls to
    // dark first and stops by itself.
    void setIsPlaying(bool playing);
    bool isPlaying() const { return isPlaying_; }
    bool isAnimating() const;

    // Seconds of a monotonic clock, read once per tick; tests inject their own.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    // One animation step at the clock's time; the timer calls it.
    void tick();

    const LevelMeter& meter() const { return meter_; }
    QSize sizeHint() const override { return {130, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void stop();

    std::shared_ptr<AudioLevels> levels_;
    LevelMeter meter_;
    QTimer* timer_;
    std::function<double()> clock_;
    bool isPlaying_ = false;
};

} // namespace ravelmoss
