#include "Onsets.h"

#include <cmath>
#include <cstdint>

namespace ravelmoss::mediafuzz {

namespace {

constexpr double kBeepSeconds = 0.06;
constexpr double kLevel = 0.1;   // a beep's onset: the first sample above this
constexpr double kActive = 0.03; // a window louder than this is sound
constexpr int kQuietWindows = 50; // of 1 ms before an onset
constexpr int kSustainWindows = 15;
constexpr int kLoudWithin = 10;

} // namespace

std::vector<double> beepOnsets(double seconds)
{
    std::vector<double> onsets;
    for (int k = 0;; ++k) {
        const double at = 0.25 + 0.5 * k + 0.04 * ((k * 3) % 5);
        if (at + kBeepSeconds > seconds)
            break;
        onsets.push_back(at);
    }
    return onsets;
}

double beepSample(double t)
{
    // Beeps are at least 0.38 s apart: the latest one at or before t is the
    // only one that can sound.
    const int k = int(std::floor((t - 0.25) / 0.5));
    for (int j : {k, k - 1}) {
        if (j < 0)
            continue;
        const double at = 0.25 + 0.5 * j + 0.04 * ((j * 3) % 5);
        if (t >= at && t < at + kBeepSeconds)
            return 0.5 * std::sin(2 * M_PI * 1000.0 * (t - at));
    }
    return 0;
}

std::vector<double> findOnsets(const std::vector<float>& mono, int rate, double start)
{
    const int window = std::max(1, rate / 1000);
    const std::size_t windows = mono.size() / std::size_t(window);
    std::vector<float> rms(windows);
    for (std::size_t w = 0; w < windows; ++w) {
        double sum = 0;
        for (int i = 0; i < window; ++i) {
            const double v = mono[w * std::size_t(window) + std::size_t(i)];
            sum += v * v;
        }
        rms[w] = float(std::sqrt(sum / window));
    }
    std::vector<double> onsets;
    std::int64_t lastActive = -kQuietWindows - 1;
    for (std::size_t w = 0; w < windows; ++w) {
        if (rms[w] <= kActive)
            continue;
        if (std::int64_t(w) - lastActive > kQuietWindows) {
            int loud = 0;
            for (std::size_t j = w; j < std::min(windows, w + kSustainWindows); ++j)
                loud += rms[j] > kLevel;
            if (loud < kLoudWithin)
                continue; // a click: the quiet goes on
            const std::size_t from = w * std::size_t(window);
            const std::size_t to = std::min(mono.size(), from + std::size_t(kSustainWindows * window));
            for (std::size_t i = from; i < to; ++i)
                if (std::abs(mono[i]) > kLevel) {
                    onsets.push_back(start + double(i) / rate);
                    break;
                }
        }
        lastActive = std::int64_t(w);
    }
    return onsets;
}

} // namespace ravelmoss::mediafuzz
