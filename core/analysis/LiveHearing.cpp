/*
 * Turns microphone deliveries into level frames on the caller's thread and, while a recognition
 * runs, queues a copy of each for a thread that makes words of them. Both sides meet in state_
 * under lock_, where words are guessed while an utterance is open and settled once it ends;
 * listening() takes its snapshot from there. Sample positions counted since the last reset put
 * frames and words on one clock. Whoever swaps a job out of state_ must pass it to finish() with
 * lock_ released, so that its thread is joined.
 */
#include "core/analysis/LiveHearing.h"

#include "core/analysis/Transcription.h"
#include "platform/speech/Recognizer.h"

#include <algorithm>
#include <chrono>

namespace ravelmoss {
namespace {

constexpr std::int64_t hop = Voiceprinter::hop;
constexpr std::int64_t half = Voiceprinter::windowLength / 2;
constexpr std::size_t pendingLimit = 100;  // deliveries waiting for the recogniser
constexpr double quietToSettle = 0.6;      // seconds of quiet that end an utterance
constexpr double longestUtterance = 15.0;  // seconds

double uptime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The running recognition: its queue of deliveries and its thread.
struct LiveHearing::Transcribing {
    std::mutex lock;
    std::condition_variable wake;
    // Samples with the stream position of their first one, which lets the thread notice that
    // deliveries in between were dropped.
    std::deque<std::pair<std::vector<float>, std::int64_t>> pending;
    bool finished = false;
    std::thread thread;
};

LiveHearing::LiveHearing(RecognizerMaker makeRecognizer)
    : makeRecognizer_(std::move(makeRecognizer)), voiceprinter_(Voiceprinter::make())
{
}

// The recognition thread uses this object, so it has to be joined before the members go.
LiveHearing::~LiveHearing()
{
    stopWords();
}

// Callers must not hold lock_: the thread may be waiting for it in settle(), and the join would
// then never return. Setting finished under the job's lock keeps the thread from missing the wake
// between its check and its sleep.
void LiveHearing::finish(const std::shared_ptr<Transcribing>& job)
{
    if (!job)
        return;
    {
        std::lock_guard guard(job->lock);
        job->finished = true;
    }
    job->wake.notify_all();
    if (job->thread.joinable())
        job->thread.join();
}

// Frame k is centred on sample hop * k + hop / 2 and is ready once half a window beyond that has
// arrived. Windows are cut under the lock, their spectra computed outside it so that listening()
// isn't held up, and the levels appended under it again. Because of that gap, two deliveries must
// not overlap.
void LiveHearing::hear(std::span<const float> samples)
{
    if (samples.empty() || !voiceprinter_)
        return;
    std::vector<std::vector<float>> windows;
    std::int64_t firstIndex = 0, position = 0;
    std::shared_ptr<Transcribing> transcribing;
    {
        std::lock_guard guard(lock_);
        State& s = state_;
        position = s.received;
        s.buffer.insert(s.buffer.end(), samples.begin(), samples.end());
        s.received += static_cast<std::int64_t>(samples.size());
        s.fedAt = uptime();
        std::int64_t k = s.first + static_cast<std::int64_t>(s.levels.size());
        firstIndex = k;
        std::int64_t c = hop * k + hop / 2;
        while (s.received >= c + half) {
            std::vector<float> window(static_cast<std::size_t>(2 * half), 0.0f);
            for (std::int64_t i = 0; i < 2 * half; ++i) {
                const std::int64_t sample = c - half + i;
                if (sample >= s.bufferStart)
                    window[static_cast<std::size_t>(i)] = s.buffer[static_cast<std::size_t>(sample - s.bufferStart)];
            }
            windows.push_back(std::move(window));
            ++k;
            c += hop;
        }
        // c is now the centre of the next frame, so no later window reads anything before c -
        // half.
        const std::int64_t start = std::max<std::int64_t>(0, c - half);
        if (s.bufferStart < start) {
            const auto drop = std::min<std::int64_t>(start - s.bufferStart, static_cast<std::int64_t>(s.buffer.size()));
            s.buffer.erase(s.buffer.begin(), s.buffer.begin() + drop);
            s.bufferStart = start;
        }
        transcribing = s.transcribing;
    }

    if (transcribing) {
        std::lock_guard guard(transcribing->lock);
        // A recogniser that falls behind loses the oldest deliveries, never
        // holds up the audio.
        transcribing->pending.emplace_back(std::vector<float>(samples.begin(), samples.end()), position);
        while (transcribing->pending.size() > pendingLimit)
            transcribing->pending.pop_front();
        transcribing->wake.notify_one();
    }

    std::vector<std::array<float, Voiceprinter::bands>> spectra;
    for (const auto& window : windows)
        spectra.push_back(voiceprinter_->spectrum(window));

    std::lock_guard guard(lock_);
    State& s = state_;
    if (s.first + static_cast<std::int64_t>(s.levels.size()) != firstIndex)
        return; // a reset came in between
    for (const auto& spectrum : spectra) {
        s.peak = Voiceprinter::nextPeak(s.peak, spectrum);
        std::vector<float> frame;
        for (float v : spectrum)
            frame.push_back(Voiceprinter::level(v, s.peak));
        s.levels.push_back(std::move(frame));
    }
    // Cutting from 220 down to 200 spares moving the whole list for each new frame. first grows by
    // what is dropped, so first + levels.size() is still the next frame's number, on which the
    // check above and the next delivery rely.
    if (s.levels.size() >= 220) {
        const auto dropped = static_cast<std::int64_t>(s.levels.size()) - 200;
        s.levels.erase(s.levels.begin(), s.levels.begin() + dropped);
        s.first += dropped;
        const double base = double(s.first) / HeardSound::levelsPerSecond;
        std::erase_if(s.settled, [&](const Transcript::Word& w) { return w.end < base; });
    }
}

// Words already settled stay, unlike in stopWords. The new thread finds its queue empty until the
// job is in state_, since hear() takes it from there.
void LiveHearing::startWords(const std::string& language)
{
    if (!makeRecognizer_ && !Transcription::isAvailable())
        return;
    auto job = std::make_shared<Transcribing>();
    // The thread exists before the job is published: whoever takes the job
    // from the state (a stop or reset on another thread) must find a thread
    // to join, or the job's last owner would destroy a joinable thread.
    job->thread = std::thread([this, job, language] { recognise(job, language); });
    std::shared_ptr<Transcribing> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(state_.transcribing, job);
    }
    finish(previous);
}

void LiveHearing::stopWords()
{
    std::shared_ptr<Transcribing> previous;
    {
        std::lock_guard guard(lock_);
        // The words go in the same step that takes the job out: a late settle() then no longer
        // finds its job in state_ and can't put words back.
        previous = std::exchange(state_.transcribing, nullptr);
        state_.settled.clear();
        state_.guessed.clear();
    }
    finish(previous);
}

void LiveHearing::reset()
{
    // One step under the lock: a recognition started meanwhile is taken out
    // and finished here, never dropped with its thread still running.
    std::shared_ptr<Transcribing> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(state_.transcribing, nullptr);
        state_ = State{};
    }
    finish(previous);
}

LiveHearing::Listening LiveHearing::listening() const
{
    std::lock_guard guard(lock_);
    const State& s = state_;
    const double base = double(s.first) / HeardSound::levelsPerSecond;
    Listening result;
    for (const auto* list : {&s.settled, &s.guessed})
        for (const auto& word : *list)
            if (word.end >= base)
                result.heard.words.push_back({word.text, word.start - base, word.end - base});
    result.heard.levels = s.levels;
    // Between deliveries the time runs on by the clock, but by 0.1 s at most, so that "now" stops
    // when the audio does.
    const double since = std::clamp(uptime() - s.fedAt, 0.0, 0.1);
    // The newest finished frame is centred about half a window behind the last sample. Frame n has
    // its centre half a frame, 0.025 s at 20 a second, after n / 20; taking that off makes the
    // time point at frame n.
    result.seconds = std::max(0.0, (double(s.received) - half) / sampleRate - 0.025 + since - base);
    return result;
}

std::int64_t LiveHearing::firstFrame() const
{
    std::lock_guard guard(lock_);
    return state_.first;
}

// Runs on the job's thread until the job is finished or replaced or its recogniser fails. Each
// delivery fed replaces the guesses of the open utterance. A stop leaves queued deliveries and
// that utterance unsettled.
void LiveHearing::recognise(std::shared_ptr<Transcribing> job, std::string language)
{
    {
        // A recognition stopped before it began loads no model.
        std::lock_guard guard(job->lock);
        if (job->finished)
            return;
    }
    const std::string locale = Transcription::resolvedLocale(language);
    auto recognizer = makeRecognizer_ ? makeRecognizer_(locale) : speech::Recognizer::make(locale);
    if (!recognizer)
        return; // recognition ends quietly; levels go on
    std::optional<std::int64_t> utteranceStart;
    std::int64_t quietSamples = 0;
    std::int64_t next = 0;

    auto words = [](const std::vector<speech::RecognizedWord>& found, std::int64_t start) {
        std::vector<Transcript::Word> result;
        for (const auto& w : found)
            result.push_back({w.text, double(start) / sampleRate + w.start, double(start) / sampleRate + w.end});
        return result;
    };
    // Needs an open utterance. The final words replace the guesses under one lock, so that no
    // snapshot shows a word twice or misses it in between.
    auto settle = [&] {
        auto found = words(recognizer->finish(), *utteranceStart);
        std::lock_guard guard(lock_);
        if (state_.transcribing != job)
            return;
        state_.settled.insert(state_.settled.end(), found.begin(), found.end());
        state_.guessed.clear();
    };

    for (;;) {
        std::pair<std::vector<float>, std::int64_t> delivery;
        {
            std::unique_lock guard(job->lock);
            job->wake.wait(guard, [&] { return job->finished || !job->pending.empty(); });
            if (job->finished)
                break;
            delivery = std::move(job->pending.front());
            job->pending.pop_front();
        }
        const auto& [samples, position] = delivery;
        // A gap (deliveries dropped) ends the utterance: its times would lie.
        if (utteranceStart && position != next)
            settle(), utteranceStart.reset();
        if (!utteranceStart) {
            recognizer->start();
            utteranceStart = position;
            quietSamples = 0;
        }
        next = position + static_cast<std::int64_t>(samples.size());
        double energy = 0;
        for (float v : samples)
            energy += double(v) * v;
        energy /= double(std::max<std::size_t>(samples.size(), 1));
        // Whole deliveries are counted, and a loud one sets the count back to 0. With 1600 samples
        // in each, six quiet ones in a row make 9600, which is 0.6 s, and end the utterance below.
        quietSamples = energy < 1e-5 ? quietSamples + static_cast<std::int64_t>(samples.size()) : 0;

        auto guessed = words(recognizer->feed(samples), *utteranceStart);
        if (recognizer->failed()) {
            // As when no recogniser can be made, recognition ends quietly and
            // the levels go on; the words it settled before are kept.
            settle();
            return;
        }
        {
            std::lock_guard guard(lock_);
            if (state_.transcribing != job)
                break;
            state_.guessed = std::move(guessed);
        }
        if (quietSamples >= quietToSettle * sampleRate || next - *utteranceStart >= longestUtterance * sampleRate) {
            settle();
            utteranceStart.reset();
        }
    }
}

} // namespace ravelmoss
