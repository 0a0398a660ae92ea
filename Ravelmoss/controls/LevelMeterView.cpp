/*
 * Drives a LevelMeter from a timer and paints its rows. Each tick takes the peaks from the shared
 * store, advances the meter and asks for a repaint if a segment changed. Playing starts the timer
 * only while the widget is visible; hiding stops it but keeps isPlaying_, so showing it again
 * resumes.
 */
#include "Ravelmoss/controls/LevelMeterView.h"

#include "Ravelmoss/controls/AudioLevels.h"

#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace ravelmoss {

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The block of segments: 14 × 6 points with 2-point gaps, two rows of 4
// points with a 4-point gap.
constexpr int blockWidth = 110;
constexpr int blockHeight = 12;
constexpr int segmentWidth = 6;
constexpr int segmentPitch = 8;
constexpr int rowHeight = 4;
constexpr int rowPitch = 8;

} // namespace

LevelMeterView::LevelMeterView(QWidget* parent)
    : QWidget(parent), timer_(new QTimer(this)), clock_(steadySeconds)
{
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, &LevelMeterView::tick);
}

LevelMeterView::~LevelMeterView() = default;

bool LevelMeterView::isAnimating() const
{
    return timer_->isActive();
}

void LevelMeterView::setIsPlaying(bool playing)
{
    isPlaying_ = playing;
    // When playing ends the timer is left running, so that tick() can let the level fall and stop
    // once dark.
    if (!playing || timer_->isActive() || !isVisible())
        return;
    // Peaks gathered while the timer stood still are old and would flash on the first tick.
    if (levels_)
        levels_->clear();
    // Otherwise the whole pause would count as one tick's fall.
    meter_.forgetLastTick();
    timer_->start();
}

void LevelMeterView::tick()
{
    const AudioLevels::Peaks peaks = levels_ ? levels_->take() : AudioLevels::Peaks{};
    if (meter_.advance(clock_(), peaks.left, peaks.right))
        update();
    if (!isPlaying_ && meter_.isDark())
        stop();
}

void LevelMeterView::stop()
{
    timer_->stop();
}

void LevelMeterView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (isPlaying_)
        setIsPlaying(true);
}

void LevelMeterView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stop();
}

void LevelMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Floored, since plain integer division rounds towards zero: a width of 105 gives -3, not -2.
    // At the size hint of 130 × 26 the block starts at (10, 7).
    const int x0 = static_cast<int>(std::floor((width() - blockWidth) / 2.0));
    const int y0 = static_cast<int>(std::floor((height() - blockHeight) / 2.0));
    for (int r = 0; r < 2; ++r) {
        const MeterRow& row = meter_.drawn()[r];
        const int y = y0 + rowPitch * r;
        for (int i = 0; i < LevelMeter::segmentCount; ++i) {
            // The held segment can stand apart above the lit ones.
            const bool on = i < row.lit || i == row.held;
            const bool red = i >= LevelMeter::firstRedSegment;
            QColor color = red ? meterColors::red : meterColors::green;
            color.setAlphaF(on ? 1.0f : red ? 0.18f : 0.12f);
            painter.fillRect(QRect(x0 + segmentPitch * i, y, segmentWidth, rowHeight), color);
        }
    }
}

} // namespace ravelmoss
