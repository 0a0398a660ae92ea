/*
 * Measures the power of sound in bands of frequency, one window at a time, and scales it to levels
 * from 0 to 1. scan decodes a span of media, fills in silence where the track has none, passes
 * each window to spectrum and, once the loudest value is known, turns the stored decibels into
 * levels. For sound that is still arriving, nextPeak keeps a running reference to pass to level
 * instead. The plan and its buffers in State are reused by every spectrum call on an object, so
 * such calls must not overlap.
 */
#include "core/analysis/Voiceprinter.h"

#include "platform/speech/SpeechAudio.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <numbers>

namespace ravelmoss {
namespace {

// Planning is not thread-safe in FFTW; executing a plan is.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

constexpr double binWidth = double(Voiceprinter::sampleRate) / Voiceprinter::windowLength; // 15.625 Hz

// Lower edge of band k in hertz: edge(0) is 90, edge(24) is 7200, and each is about 1.2 times the
// one before.
double edge(int k)
{
    return 90.0 * std::pow(80.0, k / 24.0);
}

} // namespace

// The plan is made for these two buffers, so they must stay in place for as long as it is
// executed.
struct Voiceprinter::State {
    fftwf_plan plan = nullptr;
    float* input = nullptr;
    fftwf_complex* output = nullptr;
    std::array<float, windowLength> window{};

    ~State()
    {
        // Destroying a plan touches the planner's shared state too, so it needs the same lock as
        // making one.
        std::lock_guard guard(plannerLock());
        if (plan)
            fftwf_destroy_plan(plan);
        fftwf_free(input);
        fftwf_free(output);
    }
};

int Voiceprinter::lowBin(int band)
{
    return static_cast<int>(edge(band) / binWidth);
}

int Voiceprinter::highBin(int band)
{
    // At least one bin, so that spectrum never divides by zero. Band 0 spans 90 to about 108 Hz,
    // or 5.76 to 6.91 in bins, and gets bin 5 alone.
    return std::max(lowBin(band) + 1, static_cast<int>(edge(band + 1) / binWidth));
}

Voiceprinter::Voiceprinter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because the unique_ptr can only delete a State whose full type is known.
Voiceprinter::~Voiceprinter() = default;

std::unique_ptr<Voiceprinter> Voiceprinter::make()
{
    auto state = std::make_unique<State>();
    state->input = static_cast<float*>(fftwf_malloc(sizeof(float) * windowLength));
    state->output = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (windowLength / 2 + 1)));
    if (!state->input || !state->output)
        return nullptr;
    {
        std::lock_guard guard(plannerLock());
        state->plan = fftwf_plan_dft_r2c_1d(windowLength, state->input, state->output, FFTW_ESTIMATE);
    }
    if (!state->plan)
        return nullptr;
    // A periodic Hann window, 0 at n = 0 and 1 at n = 512: fading the ends keeps a tone from
    // leaking into distant bands.
    for (int n = 0; n < windowLength; ++n)
        state->window[static_cast<std::size_t>(n)] =
            static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / windowLength)));
    return std::unique_ptr<Voiceprinter>(new Voiceprinter(std::move(state)));
}

std::array<float, Voiceprinter::bands> Voiceprinter::spectrum(std::span<const float> samples)
{
    if (samples.size() != windowLength)
        throw std::logic_error("Voiceprinter::spectrum needs exactly one window of samples");
    State& s = *state_;
    for (int n = 0; n < windowLength; ++n)
        s.input[n] = samples[static_cast<std::size_t>(n)] * s.window[static_cast<std::size_t>(n)];
    // A real input's transform: bins 0…512 are those of the complex one.
    fftwf_execute(s.plan);
    std::array<float, bands> result{};
    for (int b = 0; b < bands; ++b) {
        float sum = 0;
        for (int k = lowBin(b); k < highBin(b); ++k)
            sum += s.output[k][0] * s.output[k][0] + s.output[k][1] * s.output[k][1];
        const float mean = sum / static_cast<float>(highBin(b) - lowBin(b));
        // The small addend keeps the logarithm finite when the mean is 0.
        result[static_cast<std::size_t>(b)] = 10.0f * std::log10(mean + 1e-10f);
    }
    return result;
}

float Voiceprinter::level(float decibels, float peak)
{
    // Tested first because std::max and std::min, with their arguments in this order, would pass
    // NaN through.
    if (std::isnan(decibels))
        return 0;
    return std::min(std::max((decibels - (peak - range)) / range, 0.0f), 1.0f);
}

float Voiceprinter::nextPeak(float peak, const std::array<float, bands>& spectrum)
{
    // The peak rises to a louder spectrum at once but falls slowly: from 30, a loudest band of 12
    // gives 29.85. It never drops below lowestPeak.
    float loudest = -INFINITY;
    for (float v : spectrum)
        if (v > loudest)
            loudest = v;
    return std::max({peak - peakFall, loudest, lowestPeak});
}

Result<std::vector<Voiceprinter::Frame>, std::string> Voiceprinter::scan(const LoadedMedia& media, double from,
                                                                        double to)
{
    if (!media.asset || !media.audioTrack)
        return std::vector<Frame>{};
    if (!std::isfinite(from) || !std::isfinite(to) || !(from <= to))
        return std::vector<Frame>{};
    const auto n = static_cast<std::int64_t>((to - from) * sampleRate);
    // 20 is sampleRate / hop. Both counts round down: 0.12 s gives 2 frames, and less than 0.05 s
    // gives none.
    const auto frameCount = static_cast<std::int64_t>((to - from) * 20);
    if (frameCount < 1)
        return std::vector<Frame>{};

    // What the track covers of the span; the rest is silence.
    const double lo = std::max(media.audioTimeRange.start.seconds(), from);
    const double hi = std::min(media.audioTimeRange.end().seconds(), to);
    std::unique_ptr<speech::SpeechAudio> audio;
    std::int64_t readFrom = 0, readTo = 0; // positions in the span
    if (lo < hi) {
        auto opened = speech::SpeechAudio::open(media.asset->path(), media.audioTrack->trackID - 1);
        if (!opened)
            return fail(std::string(av::describe(opened.error())));
        audio = std::move(*opened);
        if (auto sought = audio->seek(std::llround(lo * sampleRate)); !sought)
            return fail(std::string(av::describe(sought.error())));
        // For a span from 2 to 5 s and a track from 2.5 to 4 s, readFrom is 8000, readTo 32000 and
        // n 48000.
        readFrom = static_cast<std::int64_t>((lo - from) * sampleRate);
        readTo = std::min(n, static_cast<std::int64_t>((hi - from) * sampleRate));
    }

    auto printer = make();
    if (!printer)
        return std::vector<Frame>{};

    // A window's worth of samples at a time: the span is never held whole.
    std::deque<float> buffer;
    std::int64_t bufferStart = 0;
    std::int64_t filled = 0; // span samples known so far
    bool exhausted = !audio;
    std::vector<float> piece;
    // Extends the buffer to span position upTo, or to n if that is less. The buffer's end is
    // always at `filled`, so filled equals bufferStart plus the buffer's size.
    auto fill = [&](std::int64_t upTo) -> std::optional<std::string> {
        upTo = std::min(upTo, n);
        while (filled < upTo) {
            if (filled < readFrom || exhausted || filled >= readTo) {
                // Silence before the track stops at readFrom, so that the first decoded sample
                // lands in its place.
                const std::int64_t until = filled < readFrom ? std::min(readFrom, upTo) : upTo;
                buffer.insert(buffer.end(), static_cast<std::size_t>(until - filled), 0.0f);
                filled = until;
                continue;
            }
            piece.clear();
            // May go past upTo; the surplus waits in the buffer for later windows.
            auto got = audio->read(piece, std::min<std::int64_t>(readTo - filled, 4096));
            if (!got)
                return std::string(av::describe(got.error()));
            if (*got == 0) {
                // A track that ends sooner than its time range says is continued as silence, not
                // treated as an error.
                exhausted = true;
                continue;
            }
            buffer.insert(buffer.end(), piece.begin(), piece.end());
            filled += *got;
        }
        return std::nullopt;
    };

    std::vector<Frame> frames;
    std::array<float, windowLength> window{};
    // Starting from lowestPeak keeps a nearly silent span from being scaled up to full level.
    float loudest = lowestPeak;
    for (std::int64_t i = 0; i < frameCount; ++i) {
        // The middle of frame i. Frame 0 is centred on sample 400 and reads -112 to 911, frame 1
        // on 1200 and reads 688 to 1711; positions outside the span count as silence.
        const auto c = static_cast<std::int64_t>((double(i) + 0.5) * hop);
        if (auto error = fill(c + windowLength / 2))
            return fail(*error);
        for (std::int64_t k = 0; k < windowLength; ++k) {
            const std::int64_t at = c - windowLength / 2 + k;
            const bool inside = at >= 0 && at < n && at >= bufferStart &&
                                at - bufferStart < static_cast<std::int64_t>(buffer.size());
            window[static_cast<std::size_t>(k)] = inside ? buffer[static_cast<std::size_t>(at - bufferStart)] : 0.0f;
        }
        const auto bandsOfFrame = printer->spectrum(window);
        frames.emplace_back(bandsOfFrame.begin(), bandsOfFrame.end());
        for (float v : bandsOfFrame)
            loudest = std::max(loudest, v);
        // Keep only what the next window reads.
        const std::int64_t keepFrom = std::max<std::int64_t>(0, c + hop - windowLength / 2);
        // After frame 0 this drops samples 0 to 687, as frame 1 starts at 688.
        while (bufferStart < keepFrom && !buffer.empty()) {
            buffer.pop_front();
            ++bufferStart;
        }
    }
    // The frames hold decibels until here, since the peak they are all measured against is known
    // only after the last one.
    for (auto& frame : frames)
        for (auto& v : frame)
            v = level(v, loudest);
    return frames;
}

} // namespace ravelmoss
