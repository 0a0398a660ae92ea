#pragma once

// The offline speech recogniser: US English, 16 kHz mono, words with their
// times. Fed in pieces; after each piece it gives what it guesses so far (the
// volatile words), and at the end of an utterance the settled words. A word's
// time is where it lies in the utterance's sound, however long the utterance
// and its pauses; long quiet stretches are not searched for words.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ravelmoss::speech {

struct RecognizedWord {
    std::string text;  // lower case, without punctuation
    double start = 0;  // seconds from the start of the utterance's audio
    double end = 0;
    double confidence = 0; // 0…1

    bool operator==(const RecognizedWord&) const = default;
};

class Recognizer {
public:
    static constexpr int sampleRate = 16000;

    // Whether the engine and its model are installed: nothing is downloaded,
    // so a missing model makes speech unavailable.
    static bool isAvailable();
    // The locales the installed model knows, BCP-47: "en-US" alone.
    static std::vector<std::string> supportedLocales();
    // The supported locale equivalent to `locale` ("en", "en_US.UTF-8",
    // "en-us" → "en-US"); empty when none is.
    static std::string supportedLocale(const std::string& locale);

    // A decoder for a supported locale; null when the model can't be loaded.
    static std::unique_ptr<Recognizer> make(const std::string& locale);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Starts an utterance, ending one that runs; its audio time starts at 0.
    // The engine starts hearing only when sound comes, so a failure of the
    // engine shows later, in failed().
    void start();
    // Feeds samples (-1…1); returns the words guessed so far in the utterance.
    std::vector<RecognizedWord> feed(std::span<const float> samples);
    // Ends the utterance and returns its settled words in order.
    std::vector<RecognizedWord> finish();
    // Whether the engine failed to start hearing in the utterance started
    // last: the sound fed after that went unheard, and feed and finish give
    // only the words settled before it. Asked after finish too; cleared by
    // start.
    bool failed() const;

private:
    struct State;
    explicit Recognizer(std::unique_ptr<State> state);
    bool hearFrom(std::int64_t sample);
    void hearPending();
    void endHearing();
    std::vector<RecognizedWord> words();
    std::unique_ptr<State> state_;
};

} // namespace ravelmoss::speech
