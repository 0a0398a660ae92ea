#include "platform/av/VoiceIsolation.h"

#include "platform/av/AudioFormat.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

namespace ravelmoss::av {

std::string_view describe(AudioEffectError error)
{
    switch (error) {
    case AudioEffectError::unavailable: return "Voice isolation isn't available on this computer.";
    case AudioEffectError::renderFailed: return "The voice couldn't be isolated.";
    }
    return "The voice couldn't be isolated.";
}

namespace {

// afftdn removes what lies below the noise floor it is given, by up to
// kReduction dB. Its own noise tracking either misses steady hiss or, fully
// adaptive, takes the voice for noise too, so the floor is measured here
// instead: the quietest 50 ms of the last five seconds (minimum statistics:
// speech always leaves short gaps), a few dB above it to catch the noise's
// peaks, and handed to the filter as it changes.
constexpr const char* kFilterName = "afftdn";
constexpr const char* kFilterOptions = "nr=30:nf=-50";
constexpr int64_t kFloorWindow = kAudioSampleRate / 20;
constexpr size_t kFloorHistory = 100;
constexpr double kFloorMargin = 4.0;
constexpr double kLowestFloor = -80.0;
constexpr double kHighestFloor = -20.0;

// afftdn analyses windows of 50 ms in hops of a quarter window: its output
// lags its input by half a window, and it holds back up to one hop until a
// hop is complete. Two hops of silence ahead of the output cover the
// held-back part, so every block in gives a full block out.
constexpr int64_t kFilterDelay = kAudioSampleRate / 40;
constexpr int64_t kLeadFrames = kAudioSampleRate / 40;

} // namespace

struct VoiceIsolation::State {
    struct GraphCloser {
        void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
    };

    std::unique_ptr<AVFilterGraph, GraphCloser> graph{avfilter_graph_alloc()};
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int64_t fed = 0;
    std::deque<float> ready;
    // Noise floor measurement: the running window and the recent windows' levels.
    double windowEnergy = 0;
    int64_t windowFrames = 0;
    std::deque<double> levels;
    double floor = -50.0;

    void measure(std::span<const float> input)
    {
        for (float v : input) {
            windowEnergy += double(v) * v;
            if (++windowFrames < kFloorWindow)
                continue;
            double rms = std::sqrt(windowEnergy / double(windowFrames));
            levels.push_back(20.0 * std::log10(std::max(rms, 1e-6)));
            if (levels.size() > kFloorHistory)
                levels.pop_front();
            windowEnergy = 0;
            windowFrames = 0;
        }
        if (levels.empty())
            return;
        double quietest = *std::min_element(levels.begin(), levels.end());
        double wanted = std::clamp(quietest + kFloorMargin, kLowestFloor, kHighestFloor);
        if (std::abs(wanted - floor) < 1.0)
            return;
        floor = wanted;
        char value[32];
        std::snprintf(value, sizeof value, "%.1f", floor);
        avfilter_graph_send_command(graph.get(), "isolate", "nf", value, nullptr, 0, 0);
    }
};

bool VoiceIsolation::isAvailable() { return avfilter_get_by_name(kFilterName) != nullptr; }

VoiceIsolation::VoiceIsolation(std::unique_ptr<State> state) : state_(std::move(state)) {}
VoiceIsolation::~VoiceIsolation() = default;

Result<std::unique_ptr<VoiceIsolation>, AudioEffectError> VoiceIsolation::make()
{
    if (!isAvailable())
        return fail(AudioEffectError::unavailable);
    auto state = std::make_unique<State>();
    AVFilterGraph* graph = state->graph.get();
    if (!graph)
        return fail(AudioEffectError::renderFailed);
    graph->nb_threads = 1; // offline work runs on its caller's thread
    AVFilterContext* effect = nullptr;
    if (avfilter_graph_create_filter(&state->source, avfilter_get_by_name("abuffer"), "in",
                                     "sample_rate=48000:sample_fmt=flt:channel_layout=mono:time_base=1/48000", nullptr,
                                     graph) < 0 ||
        avfilter_graph_create_filter(&effect, avfilter_get_by_name(kFilterName), "isolate", kFilterOptions, nullptr,
                                     graph) < 0 ||
        avfilter_graph_create_filter(&state->sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                     graph) < 0)
        return fail(AudioEffectError::unavailable);
    if (avfilter_link(state->source, 0, effect, 0) < 0 || avfilter_link(effect, 0, state->sink, 0) < 0 ||
        avfilter_graph_config(graph, nullptr) < 0)
        return fail(AudioEffectError::unavailable);
    state->ready.assign(size_t(kLeadFrames), 0.0f);
    return std::unique_ptr<VoiceIsolation>(new VoiceIsolation(std::move(state)));
}

int64_t VoiceIsolation::latencyFrames() const { return kFilterDelay + kLeadFrames; }

Result<Ok, AudioEffectError> VoiceIsolation::process(std::span<const float> input, std::vector<float>& output)
{
    State& s = *state_;
    s.measure(input);
    if (!input.empty()) {
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            return fail(AudioEffectError::renderFailed);
        frame->format = AV_SAMPLE_FMT_FLT;
        frame->sample_rate = kAudioSampleRate;
        av_channel_layout_default(&frame->ch_layout, 1);
        frame->nb_samples = int(input.size());
        frame->pts = s.fed;
        if (av_frame_get_buffer(frame, 0) < 0) {
            av_frame_free(&frame);
            return fail(AudioEffectError::renderFailed);
        }
        std::memcpy(frame->data[0], input.data(), input.size() * sizeof(float));
        int rc = av_buffersrc_add_frame(s.source, frame);
        av_frame_free(&frame);
        if (rc < 0)
            return fail(AudioEffectError::renderFailed);
        s.fed += int64_t(input.size());
    }
    AVFrame* out = av_frame_alloc();
    if (!out)
        return fail(AudioEffectError::renderFailed);
    int rc = 0;
    while ((rc = av_buffersink_get_frame(s.sink, out)) >= 0) {
        const auto* data = reinterpret_cast<const float*>(out->data[0]);
        s.ready.insert(s.ready.end(), data, data + out->nb_samples);
        av_frame_unref(out);
    }
    av_frame_free(&out);
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        return fail(AudioEffectError::renderFailed);
    // The filter held back more than its hop: the output would no longer
    // line up with the input, which must not pass silently.
    if (s.ready.size() < input.size())
        return fail(AudioEffectError::renderFailed);
    output.insert(output.end(), s.ready.begin(), s.ready.begin() + long(input.size()));
    s.ready.erase(s.ready.begin(), s.ready.begin() + long(input.size()));
    return Ok{};
}

} // namespace ravelmoss::av
