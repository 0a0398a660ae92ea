/*
 * Changes the length of interleaved audio without moving its pitch, by running it through a Rubber
 * Band stretcher in real-time mode. Input is split into one plane per channel and processed in
 * bounded blocks; output is retrieved into the same planes and interleaved again. The constructor
 * primes the stretcher with silence and records how much leading output to discard, so pushes and
 * pulls can then alternate until a final push ends the stream. A ratio of exactly 1 bypasses the
 * stretcher and just queues the samples.
 */
#include "platform/av/TimeStretch.h"

#include "platform/av/AudioFormat.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace ravelmoss::av {

namespace {

constexpr size_t kBlock = 4096;

double clampedRatio(double ratio)
{
    if (!std::isfinite(ratio) || ratio <= 0)
        return 1.0;
    return std::clamp(ratio, 1.0 / TimeStretch::kMaximumSpeed, 1.0 / TimeStretch::kMinimumSpeed);
}

} // namespace

struct TimeStretch::State {
    int channels = 2;
    double ratio = 1.0;
    bool passthrough = false;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    // Output frames still to drop: the stretcher's start delay.
    int64_t toDrop = 0;
    // Pass-through output waiting to be pulled.
    std::vector<float> held;
    std::vector<std::vector<float>> planes;
    std::vector<float*> planePointers;
    bool finished = false;

    // Takes at most kBlock frames, the size promised to setMaxProcessSize. A null `interleaved`
    // means silence.
    void feed(const float* interleaved, size_t frames, bool final)
    {
        // At least one sample each, so the plane pointers stay valid even for an empty final
        // block.
        for (auto& p : planes)
            p.resize(std::max<size_t>(frames, 1));
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                planes[size_t(c)][f] = interleaved ? interleaved[f * size_t(channels) + size_t(c)] : 0.0f;
        // Taken afresh each time, since the resize above may have moved the planes.
        for (int c = 0; c < channels; ++c)
            planePointers[size_t(c)] = planes[size_t(c)].data();
        stretcher->process(planePointers.data(), frames, final);
    }
};

TimeStretch::TimeStretch(int channels, double ratio) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.channels = std::max(1, channels);
    s.ratio = clampedRatio(ratio);
    s.passthrough = s.ratio == 1.0;
    s.planes.resize(size_t(s.channels));
    s.planePointers.resize(size_t(s.channels));
    if (s.passthrough)
        return;
    using RB = RubberBand::RubberBandStretcher;
    // Real-time mode streams without a study pass, so a long clip never has
    // to be held whole; the finer engine keeps tones steady at large ratios.
    RB::Options options = RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionChannelsTogether |
                          RB::OptionPitchHighConsistency;
    s.stretcher = std::make_unique<RB>(size_t(kAudioSampleRate), size_t(s.channels), options, s.ratio, 1.0);
    s.stretcher->setMaxProcessSize(kBlock);
    // Padding the start and dropping the start delay lines the output up
    // with the input: output frame k is input time k ÷ ratio.
    size_t pad = s.stretcher->getPreferredStartPad();
    s.toDrop = int64_t(s.stretcher->getStartDelay());
    // The silence must go in before any real input, and in blocks because the pad may exceed
    // kBlock.
    while (pad > 0) {
        size_t n = std::min(pad, kBlock);
        s.feed(nullptr, n, false);
        pad -= n;
    }
}

TimeStretch::~TimeStretch() = default;

int TimeStretch::channels() const { return state_->channels; }
double TimeStretch::ratio() const { return state_->ratio; }

void TimeStretch::push(std::span<const float> input, bool final)
{
    State& s = *state_;
    if (s.finished)
        return;
    s.finished = final;
    if (s.passthrough) {
        s.held.insert(s.held.end(), input.begin(), input.end());
        return;
    }
    // Samples beyond the last whole frame are left out.
    size_t frames = input.size() / size_t(s.channels);
    size_t done = 0;
    // Runs once even for no frames, so an empty final push still tells the stretcher that the
    // input ended. 10000 final frames go in as 4096, 4096 and 1808, with only the last marked
    // final.
    do {
        size_t n = std::min(kBlock, frames - done);
        bool last = final && done + n == frames;
        s.feed(input.data() + done * size_t(s.channels), n, last);
        done += n;
    } while (done < frames);
}

int64_t TimeStretch::pull(std::vector<float>& out, int64_t maxFrames)
{
    State& s = *state_;
    if (s.passthrough) {
        int64_t take = std::min<int64_t>(maxFrames, int64_t(s.held.size()) / s.channels);
        auto end = s.held.begin() + long(take * s.channels);
        out.insert(out.end(), s.held.begin(), end);
        s.held.erase(s.held.begin(), end);
        return take;
    }
    int64_t total = 0;
    while (total < maxFrames) {
        int available = s.stretcher->available();
        if (available <= 0)
            break;
        size_t want = size_t(std::min<int64_t>(available, int64_t(kBlock)));
        // Dropped and kept frames never share a block: with 5000 to drop, reads of at most 4096
        // and then 904 finish the delay before the first frame is kept. Dropped frames don't count
        // towards maxFrames.
        if (s.toDrop == 0)
            want = size_t(std::min<int64_t>(int64_t(want), maxFrames - total));
        else
            want = size_t(std::min<int64_t>(int64_t(want), s.toDrop));
        for (auto& p : s.planes)
            p.resize(std::max(want, p.size()));
        for (int c = 0; c < s.channels; ++c)
            s.planePointers[size_t(c)] = s.planes[size_t(c)].data();
        size_t got = s.stretcher->retrieve(s.planePointers.data(), want);
        if (got == 0)
            break;
        if (s.toDrop > 0) {
            s.toDrop -= int64_t(got);
            continue;
        }
        size_t base = out.size();
        out.resize(base + got * size_t(s.channels));
        for (size_t f = 0; f < got; ++f)
            for (int c = 0; c < s.channels; ++c)
                out[base + f * size_t(s.channels) + size_t(c)] = s.planes[size_t(c)][f];
        total += int64_t(got);
    }
    return total;
}

int64_t TimeStretch::inputWanted() const
{
    if (state_->passthrough)
        return int64_t(kBlock);
    // At least 1, so a caller feeding this many frames still makes progress when the stretcher
    // asks for none.
    return std::max<int64_t>(1, int64_t(state_->stretcher->getSamplesRequired()));
}

std::vector<float> TimeStretch::stretch(std::span<const float> input, int channels, double ratio)
{
    TimeStretch stretcher(channels, ratio);
    int64_t inFrames = int64_t(input.size()) / std::max(1, channels);
    // Uses the clamped ratio, not the one passed in: 48000 frames at 0.5 want 24000.
    auto wanted = int64_t(std::llround(double(inFrames) * stretcher.ratio()));
    std::vector<float> out;
    out.reserve(size_t(wanted) * size_t(channels));
    size_t done = 0;
    while (done < input.size()) {
        size_t n = std::min(input.size() - done, kBlock * size_t(channels));
        stretcher.push(input.subspan(done, n), done + n == input.size());
        done += n;
        stretcher.pull(out, wanted - int64_t(out.size()) / channels);
    }
    // The loop never ran, so the end of input has yet to be announced.
    if (input.empty())
        stretcher.push({}, true);
    stretcher.pull(out, wanted - int64_t(out.size()) / channels);
    // The pulls were capped at `wanted`, so this only ever pads a short result with silence.
    out.resize(size_t(wanted) * size_t(channels), 0.0f);
    return out;
}

} // namespace ravelmoss::av
