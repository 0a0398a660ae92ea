#include "platform/speech/Recognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace ravelmoss::speech {
namespace {

const std::filesystem::path modelFolder = "/usr/share/pocketsphinx/model/en-us";

std::filesystem::path acousticModel() { return modelFolder / "en-us"; }
std::filesystem::path languageModel() { return modelFolder / "en-us.lm.bin"; }
std::filesystem::path dictionary() { return modelFolder / "cmudict-en-us.dict"; }

// "to(2)" is the second pronunciation of "to"; <s>, </s>, <sil> and [NOISE]
// are the decoder's own marks, not words.
std::string wordOf(const char* token)
{
    std::string word = token ? token : "";
    if (word.empty() || word.front() == '<' || word.front() == '[' || word == "NULL")
        return {};
    if (const auto paren = word.find('('); paren != std::string::npos)
        word.erase(paren);
    return word;
}

// The engine's own silence removal drops quiet frames before the search and
// then counts word frames from wherever speech last began, so the words of an
// utterance with a pause are placed seconds late. It is turned off; quiet
// stretches are kept from the search here instead, by ending the engine's
// utterance once the sound has stayed quiet a while and starting a new one,
// a little before, when it rises again. Without that, a long pause costs as
// much to search as speech and its hiss comes out as words.
constexpr int frameSamples = Recognizer::sampleRate / 100; // 10 ms
// Quiet: below -70 dBFS; or within 10 dB of the lowest level heard lately
// above that (a floor that follows a drop at once and a rise at 5 dB a
// second, and that digital silence leaves where it is) and below -40 dBFS,
// so that steady music or a loud hum under a voice is never taken for a
// pause.
constexpr double quietAboveFloor = 10.0;
constexpr double floorRisePerFrame = 5.0 / 100;
constexpr double quietCeiling = -40.0;
constexpr double alwaysQuiet = -70.0;
// A pause is this much quiet; the sound this long before the first loud frame
// after it is heard again, for the soft start of a word.
constexpr std::int64_t pauseSamples = Recognizer::sampleRate * 8 / 10;
constexpr std::int64_t leadInSamples = Recognizer::sampleRate * 4 / 10;

// Loading a model logs to stderr unless told otherwise; the config must be
// made under one lock because the engine's argument tables are shared.
std::mutex& engineLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

struct Recognizer::State {
    ps_decoder_t* decoder = nullptr;
    cmd_ln_t* config = nullptr;
    double framesPerSecond = 100;
    bool inUtterance = false;
    bool failed = false; // the engine would not start hearing in this utterance

    // An utterance as the engine hears it: one engine utterance from the
    // first loud frame (less the lead-in) to each pause, and the next from
    // the first loud frame after it.
    struct Hearing {
        std::int64_t position = 0;           // samples fed so far
        bool open = false;                   // an engine utterance is open
        std::int64_t from = 0;               // the sample it started at
        std::vector<RecognizedWord> settled; // the words of those ended
        std::vector<std::int16_t> toHear;    // samples for the open one
        std::vector<std::int16_t> leadIn;    // while none is open: the latest
        // The 10 ms frame being measured, and what it is judged against.
        double frameEnergy = 0;
        int frameFill = 0;
        std::optional<double> floor; // dB
        std::int64_t quiet = 0;      // samples of quiet frames in a row
    } hearing;

    ~State()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }
};

bool Recognizer::isAvailable()
{
    std::error_code error;
    return std::filesystem::is_directory(acousticModel(), error) &&
           std::filesystem::is_regular_file(languageModel(), error) &&
           std::filesystem::is_regular_file(dictionary(), error);
}

std::vector<std::string> Recognizer::supportedLocales()
{
    if (!isAvailable())
        return {};
    return {"en-US"};
}

std::string Recognizer::supportedLocale(const std::string& locale)
{
    std::string lowered;
    for (char c : locale) {
        if (c == '.' || c == '@')
            break;
        lowered += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lowered == "en" || lowered == "en-us")
        return "en-US";
    return {};
}

Recognizer::Recognizer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Recognizer::~Recognizer() = default;

std::unique_ptr<Recognizer> Recognizer::make(const std::string& locale)
{
    if (supportedLocale(locale).empty() || !isAvailable())
        return nullptr;
    auto state = std::make_unique<State>();
    {
        std::lock_guard guard(engineLock());
        state->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acousticModel().c_str(), "-lm",
                                    languageModel().c_str(), "-dict", dictionary().c_str(), "-logfn", "/dev/null",
                                    "-samprate", "16000", "-remove_silence", "no", nullptr);
        if (!state->config)
            return nullptr;
        state->decoder = ps_init(state->config);
    }
    if (!state->decoder)
        return nullptr;
    if (const long rate = cmd_ln_int32_r(state->config, "-frate"); rate > 0)
        state->framesPerSecond = double(rate);
    return std::unique_ptr<Recognizer>(new Recognizer(std::move(state)));
}

void Recognizer::start()
{
    if (state_->hearing.open)
        ps_end_utt(state_->decoder);
    state_->hearing = {};
    state_->inUtterance = true;
    state_->failed = false;
}

bool Recognizer::failed() const
{
    return state_->failed;
}

bool Recognizer::hearFrom(std::int64_t sample)
{
    auto& h = state_->hearing;
    // A new stream as well: the engine counts word frames from the start of
    // its stream, so a decoder's second utterance would be placed late by all
    // the decoder had heard before it.
    h.open = ps_start_stream(state_->decoder) >= 0 && ps_start_utt(state_->decoder) >= 0;
    h.from = sample;
    return h.open;
}

void Recognizer::hearPending()
{
    auto& h = state_->hearing;
    if (!h.toHear.empty())
        ps_process_raw(state_->decoder, h.toHear.data(), h.toHear.size(), FALSE, FALSE);
    h.toHear.clear();
}

void Recognizer::endHearing()
{
    auto& h = state_->hearing;
    hearPending();
    ps_end_utt(state_->decoder);
    h.open = false;
    const auto found = words();
    h.settled.insert(h.settled.end(), found.begin(), found.end());
}

std::vector<RecognizedWord> Recognizer::feed(std::span<const float> samples)
{
    if (!state_->inUtterance)
        return {};
    auto& h = state_->hearing;
    if (state_->failed)
        return h.settled;
    for (const float sample : samples) {
        const float v = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
        (h.open ? h.toHear : h.leadIn).push_back(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
        ++h.position;
        h.frameEnergy += double(v) * v;
        if (++h.frameFill < frameSamples)
            continue;
        const double level = 10 * std::log10(h.frameEnergy / frameSamples + 1e-12);
        h.frameEnergy = 0;
        h.frameFill = 0;
        bool quiet = true;
        if (level >= alwaysQuiet) {
            h.floor = h.floor ? std::min(level, *h.floor + floorRisePerFrame) : level;
            quiet = level < *h.floor + quietAboveFloor && level < quietCeiling;
        }
        h.quiet = quiet ? h.quiet + frameSamples : 0;
        if (h.open && h.quiet >= pauseSamples) {
            endHearing();
        } else if (!h.open && !quiet) {
            if (!hearFrom(h.position - static_cast<std::int64_t>(h.leadIn.size()))) {
                // Nothing more of the utterance is heard; what the engine
                // settled before stays, for finish to give.
                state_->failed = true;
                return h.settled;
            }
            h.toHear.swap(h.leadIn);
        }
        if (!h.open && h.leadIn.size() > std::size_t(leadInSamples))
            h.leadIn.erase(h.leadIn.begin(), h.leadIn.end() - leadInSamples);
    }
    if (!h.open)
        return h.settled;
    hearPending();
    auto found = h.settled;
    const auto guessed = words();
    found.insert(found.end(), guessed.begin(), guessed.end());
    return found;
}

std::vector<RecognizedWord> Recognizer::finish()
{
    if (!state_->inUtterance)
        return {};
    if (state_->hearing.open)
        endHearing();
    state_->inUtterance = false;
    return std::exchange(state_->hearing, {}).settled;
}

std::vector<RecognizedWord> Recognizer::words()
{
    const State& s = *state_;
    std::vector<RecognizedWord> found;
    int32 score = 0;
    if (!ps_get_hyp(s.decoder, &score))
        return found;
    logmath_t* logmath = ps_get_logmath(s.decoder);
    const double offset = double(s.hearing.from) / sampleRate;
    for (ps_seg_t* seg = ps_seg_iter(s.decoder); seg; seg = ps_seg_next(seg)) {
        std::string text = wordOf(ps_seg_word(seg));
        if (text.empty())
            continue;
        int startFrame = 0, endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        int32 acoustic = 0, language = 0, backoff = 0;
        const int32 posterior = ps_seg_prob(seg, &acoustic, &language, &backoff);
        RecognizedWord word;
        word.text = std::move(text);
        word.start = offset + startFrame / s.framesPerSecond;
        word.end = offset + (endFrame + 1) / s.framesPerSecond;
        word.confidence = std::clamp(logmath_exp(logmath, posterior), 0.0, 1.0);
        found.push_back(std::move(word));
    }
    return found;
}

} // namespace ravelmoss::speech
