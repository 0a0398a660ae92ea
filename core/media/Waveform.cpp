/*
 * Reduces a sound track to a peak and an RMS value per bin, and answers queries about stretches of
 * it. analyze pulls mono samples from the decoder about a second at a time and folds them into
 * bins, so the samples are never held whole. peak and level turn times into bin indices through
 * bins and take the largest value there. Both arrays grow together and share their indices.
 */
#include "core/media/Waveform.h"

#include "core/media/LoadedMedia.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/AudioMixRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ravelmoss {
namespace {

// Half-open, with lo ≤ hi ≤ count, so it can index the arrays unchecked.
struct BinRange {
    std::size_t lo = 0;
    std::size_t hi = 0;
};

// The nudges keep a time on a bin boundary from reaching the next bin.
BinRange bins(double from, double to, std::size_t count)
{
    if (!std::isfinite(from) || !std::isfinite(to))
        return {};
    const double n = double(count);
    // 0.29 × 100 comes out just under 29 and 0.07 × 100 just over 7; the nudges give bins 29 and
    // 7. A stretch that runs backwards ends up empty.
    const double lo = std::clamp(std::floor(from * Waveform::binsPerSecond + 0.000001), 0.0, n);
    const double hi = std::max(std::min(std::ceil(to * Waveform::binsPerSecond - 0.000001), n), lo);
    return {static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

float largest(const std::vector<float>& values, BinRange range)
{
    float result = 0;
    for (std::size_t i = range.lo; i < range.hi; ++i)
        result = std::max(result, values[i]);
    return result;
}

} // namespace

float Waveform::peak(double from, double to) const
{
    return largest(peaks, bins(from, to, peaks.size()));
}

// The loudest bin's RMS, not the RMS of the whole stretch.
float Waveform::level(double from, double to) const
{
    return largest(rms, bins(from, to, peaks.size()));
}

double Waveform::displayHeight(double amplitude, double floor)
{
    // Also catches NaN, and zero, whose logarithm is infinite.
    if (!(amplitude > 0))
        return 0;
    // With a floor of 60, an amplitude of 0.1 is -20 dB and gives 0.67; 0.001 gives 0.
    const double h = 20 * std::log10(amplitude) / floor + 1;
    if (!(h > 0))
        return 0;
    return std::min(h, 1.0);
}

Result<Waveform, std::string> Waveform::analyze(const LoadedMedia& media, const std::atomic<bool>* cancelled)
{
    if (!media.asset || !media.audioTrack)
        return Waveform{};
    auto decoder = av::AudioDecoder::open(media.asset->path(), media.audioTrack->trackID - 1, 1);
    if (!decoder)
        return fail(std::string(av::describe(decoder.error())));
    constexpr int perBin = analysisRate / binsPerSecond; // 480
    Waveform waveform;
    int n = 0;
    float p = 0, s = 0;
    const auto add = [&](float x) {
        p = std::max(p, std::fabs(x));
        s += x * x;
        if (++n == perBin) {
            // Decoded samples can exceed full scale, so values are capped at 1.
            waveform.peaks.push_back(std::min(p, 1.0f));
            waveform.rms.push_back(std::min(std::sqrt(s / perBin), 1.0f));
            n = 0;
            p = s = 0;
        }
    };
    std::vector<float> samples;
    bool first = true;
    for (;;) {
        if (cancelled && cancelled->load())
            return fail(std::string("cancelled"));
        samples.clear();
        auto got = (*decoder)->read(samples, analysisRate);
        if (!got)
            return fail(std::string(av::describe(got.error())));
        if (*got == 0)
            break;
        // The bins count from where the item's sound starts. Sound whose
        // first samples lie later (a first sample that its table times a
        // second long, the encoder's priming within it) is silent up to
        // them, as every seek there reads it.
        if (first) {
            first = false;
            const std::int64_t from = av::audioFrame(media.audioTimeRange.start);
            // position is taken after the read, so subtracting the samples got gives where the
            // first one lies. A first read of 48,000 ending at 96,000, from a start of 0, adds 100
            // silent bins.
            const std::int64_t lead = (*decoder)->position() - *got - from;
            for (std::int64_t i = std::min(lead, av::audioFrame(media.audioTimeRange.duration)); i > 0; --i)
                add(0.0f);
        }
        for (float x : samples)
            add(x);
    }
    // The last, partial bin is divided by its own count; dividing by 480 would make a short tail
    // look too quiet.
    if (n >= 1) {
        waveform.peaks.push_back(std::min(p, 1.0f));
        waveform.rms.push_back(std::min(std::sqrt(s / float(n)), 1.0f));
    }
    for (const av::LostSound& span : (*decoder)->lostSound())
        waveform.lost.push_back({double(span.start) / analysisRate, double(span.length) / analysisRate});
    return waveform;
}

} // namespace ravelmoss
