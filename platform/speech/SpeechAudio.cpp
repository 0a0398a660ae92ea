#include "platform/speech/SpeechAudio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ravelmoss::speech {
namespace {

// Decoded at 48 kHz and taken down by three through a low-pass filter that
// keeps what lies below 7.2 kHz, the top of every analysis band.
constexpr int factor = 3;
constexpr int taps = 47;

std::array<float, taps> lowPass()
{
    std::array<float, taps> h{};
    const double cutoff = 7400.0 / 48000.0; // of the input rate
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        const double m = i - (taps - 1) / 2.0;
        const double sinc = m == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * m) / (std::numbers::pi * m);
        const double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (taps - 1));
        h[static_cast<std::size_t>(i)] = static_cast<float>(sinc * window);
        sum += sinc * window;
    }
    for (auto& v : h)
        v = static_cast<float>(v / sum);
    return h;
}

} // namespace

struct SpeechAudio::State {
    std::unique_ptr<av::AudioDecoder> decoder;
    std::vector<float> input;       // 48 kHz samples not yet consumed, history first
    std::int64_t inputStart = 0;    // 48 kHz position of input[0]
    std::int64_t next = 0;          // the next 16 kHz sample to produce
    bool ended = false;
    std::int64_t streamEnd = 0;     // 48 kHz position just past the last decoded sample, once ended
};

SpeechAudio::SpeechAudio(std::unique_ptr<State> state) : state_(std::move(state)) {}
SpeechAudio::~SpeechAudio() = default;

Result<std::unique_ptr<SpeechAudio>, av::AudioDecodeError> SpeechAudio::open(const std::string& path, int streamIndex)
{
    auto decoder = av::AudioDecoder::open(path, streamIndex, 1);
    if (!decoder)
        return fail(decoder.error());
    auto state = std::make_unique<State>();
    state->decoder = std::move(*decoder);
    std::unique_ptr<SpeechAudio> audio(new SpeechAudio(std::move(state)));
    if (auto sought = audio->seek(0); !sought)
        return fail(sought.error());
    return audio;
}

Result<Ok, av::AudioDecodeError> SpeechAudio::seek(std::int64_t sample)
{
    // The filter looks half its length back: start the decoder early enough.
    const std::int64_t first = sample * factor - (taps - 1) / 2;
    if (auto sought = state_->decoder->seek(first); !sought)
        return fail(sought.error());
    state_->input.clear();
    state_->inputStart = first;
    state_->next = sample;
    state_->ended = false;
    return Ok{};
}

Result<std::int64_t, av::AudioDecodeError> SpeechAudio::read(std::vector<float>& out, std::int64_t maxSamples)
{
    static const auto h = lowPass();
    State& s = *state_;
    std::int64_t produced = 0;
    while (produced < maxSamples) {
        // Output sample k is centred on input 3k.
        const std::int64_t centre = s.next * factor;
        const std::int64_t needEnd = centre + (taps - 1) / 2 + 1;
        const std::int64_t have = s.inputStart + static_cast<std::int64_t>(s.input.size());
        if (have < needEnd) {
            if (s.ended) {
                // Past the end: the filter's tail sees zeros, then the stream stops.
                if (centre >= s.streamEnd)
                    break;
                s.input.resize(static_cast<std::size_t>(needEnd - s.inputStart), 0.0f);
            } else {
                const std::int64_t want = std::max<std::int64_t>(needEnd - have, 4800);
                auto got = s.decoder->read(s.input, want);
                if (!got)
                    return fail(got.error());
                if (*got == 0) {
                    s.ended = true;
                    s.streamEnd = have;
                }
                continue;
            }
        }
        const std::int64_t begin = centre - (taps - 1) / 2 - s.inputStart;
        float value = 0;
        for (int i = 0; i < taps; ++i)
            value += h[static_cast<std::size_t>(i)] * s.input[static_cast<std::size_t>(begin + i)];
        out.push_back(value);
        ++produced;
        ++s.next;
        // Drop what no later sample needs.
        const std::int64_t keepFrom = s.next * factor - (taps - 1) / 2;
        if (keepFrom - s.inputStart > 48000) {
            s.input.erase(s.input.begin(), s.input.begin() + (keepFrom - s.inputStart));
            s.inputStart = keepFrom;
        }
    }
    return produced;
}

} // namespace ravelmoss::speech
