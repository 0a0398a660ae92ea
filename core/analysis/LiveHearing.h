#pragma once

// Listens to the live camera's microphone: level frames as the sound arrives
// (20 a second, 24 bands, against a running peak), words recognised on the
// fly when asked for, and a snapshot of the last ten seconds for live
// effects. Every call may come from any thread; audio must come from one
// queue at a time, in order.

#include "core/analysis/Voiceprinter.h"
#include "core/media/HeardSound.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace ravelmoss {

namespace speech {
class Recognizer;
}

class LiveHearing {
public:
    // Makes the recogniser of a recognition: null when there is none. Tests
    // pass one that loads no model.
    using RecognizerMaker = std::function<std::unique_ptr<speech::Recognizer>(const std::string& locale)>;

    static constexpr double sampleRate = 16000.0;
    static constexpr double kept = 10.0; // seconds of level frames kept

    // What live effects listen to: the heard frames and words, with times
    // from the first kept frame, and where "now" lies among them.
    struct Listening {
        HeardSound heard;
        double seconds = 0;
        double length = std::numeric_limits<double>::infinity();

        bool operator==(const Listening&) const = default;
    };

    // Without a maker, the installed speech engine's recogniser.
    explicit LiveHearing(RecognizerMaker makeRecognizer = {});
    ~LiveHearing();
    LiveHearing(const LiveHearing&) = delete;
    LiveHearing& operator=(const LiveHearing&) = delete;

    // One delivery of 16 kHz mono audio.
    void hear(std::span<const float> samples);
    // Starts recognising words, replacing a running recognition; does
    // nothing when speech isn't available here.
    void startWords(const std::string& language);
    // Stops recognising and forgets every word.
    void stopWords();
    // stopWords, then everything back to its first state.
    void reset();
    Listening listening() const;

    // For tests: the number of level frames dropped from the front so far.
    std::int64_t firstFrame() const;

private:
    struct Transcribing;
    struct State {
        std::vector<float> buffer;
        std::int64_t bufferStart = 0;
        std::int64_t received = 0;
        double fedAt = 0;
        std::vector<std::vector<float>> levels;
        std::int64_t first = 0;
        float peak = Voiceprinter::lowestPeak;
        std::vector<Transcript::Word> settled;
        std::vector<Transcript::Word> guessed;
        std::shared_ptr<Transcribing> transcribing;
    };

    void recognise(std::shared_ptr<Transcribing> job, std::string language);
    static void finish(const std::shared_ptr<Transcribing>& job);

    RecognizerMaker makeRecognizer_;
    mutable std::mutex lock_;
    State state_;
    std::unique_ptr<Voiceprinter> voiceprinter_;
};

} // namespace ravelmoss
