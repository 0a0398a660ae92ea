#include "platform/speech/Recognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <mutex>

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
    std::vector<std::int16_t> pcm;
    bool inUtterance = false;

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
                                    "-samprate", "16000", nullptr);
        if (!state->config)
            return nullptr;
        state->decoder = ps_init(state->config);
    }
    if (!state->decoder)
        return nullptr;
    return std::unique_ptr<Recognizer>(new Recognizer(std::move(state)));
}

bool Recognizer::start()
{
    if (state_->inUtterance)
        ps_end_utt(state_->decoder);
    state_->inUtterance = ps_start_utt(state_->decoder) >= 0;
    return state_->inUtterance;
}

std::vector<RecognizedWord> Recognizer::feed(std::span<const float> samples)
{
    if (!state_->inUtterance || samples.empty())
        return {};
    auto& pcm = state_->pcm;
    pcm.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float v = std::isfinite(samples[i]) ? std::clamp(samples[i], -1.0f, 1.0f) : 0.0f;
        pcm[i] = static_cast<std::int16_t>(std::lround(v * 32767.0f));
    }
    ps_process_raw(state_->decoder, pcm.data(), pcm.size(), FALSE, FALSE);
    return words();
}

std::vector<RecognizedWord> Recognizer::finish()
{
    if (!state_->inUtterance)
        return {};
    ps_end_utt(state_->decoder);
    state_->inUtterance = false;
    return words();
}

std::vector<RecognizedWord> Recognizer::words()
{
    std::vector<RecognizedWord> found;
    int32 score = 0;
    if (!ps_get_hyp(state_->decoder, &score))
        return found;
    logmath_t* logmath = ps_get_logmath(state_->decoder);
    constexpr double framesPerSecond = 100.0;
    for (ps_seg_t* seg = ps_seg_iter(state_->decoder); seg; seg = ps_seg_next(seg)) {
        std::string text = wordOf(ps_seg_word(seg));
        if (text.empty())
            continue;
        int startFrame = 0, endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        int32 acoustic = 0, language = 0, backoff = 0;
        const int32 posterior = ps_seg_prob(seg, &acoustic, &language, &backoff);
        RecognizedWord word;
        word.text = std::move(text);
        word.start = startFrame / framesPerSecond;
        word.end = (endFrame + 1) / framesPerSecond;
        word.confidence = std::clamp(logmath_exp(logmath, posterior), 0.0, 1.0);
        found.push_back(std::move(word));
    }
    return found;
}

} // namespace ravelmoss::speech
