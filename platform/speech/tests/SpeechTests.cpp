// The speech layer on its own: which locale names reach the one installed
// model, a recogniser's utterances, and sound read at 16 kHz from a file at
// another rate (its level, its pitch, what the low-pass filter removes, and
// reads from any sample).

#include "platform/speech/Recognizer.h"
#include "platform/speech/SpeechAudio.h"

#include "platform/av/tests/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ravelmoss::speech {
namespace speechTests {
namespace {

using av::testing::TemporaryFolder;

TEST(Recognizer, NamesOfUSEnglishReachTheInstalledModelAndNoOthers)
{
    ASSERT_TRUE(Recognizer::isAvailable()) << "the speech model is installed by scripts/setup";
    EXPECT_EQ(Recognizer::supportedLocales(), std::vector<std::string>{"en-US"});
    const struct {
        const char* asked;
        const char* supported;
    } cases[] = {
        {"en-US", "en-US"}, {"en", "en-US"},         {"en_US.UTF-8", "en-US"}, {"EN-us", "en-US"},
        {"en_US@euro", "en-US"}, {"en-GB", ""},      {"fr-FR", ""},           {"", ""},
        {"english", ""},    {"en-US-x-test", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Recognizer::supportedLocale(c.asked), c.supported) << c.asked;
    // A decoder only for what the model knows (each one loads the model: two suffice).
    EXPECT_TRUE(Recognizer::make("en_US.UTF-8"));
    EXPECT_FALSE(Recognizer::make("fr-FR"));
}

TEST(Recognizer, AnUtteranceHasWordsOnlyBetweenItsStartAndItsEnd)
{
    auto recognizer = Recognizer::make("en-US");
    ASSERT_TRUE(recognizer);
    const std::vector<float> silence(Recognizer::sampleRate, 0.0f);
    // Sound fed outside an utterance is not heard, and an end without a
    // start ends nothing.
    EXPECT_TRUE(recognizer->feed(silence).empty());
    EXPECT_TRUE(recognizer->finish().empty());
    // A second of silence, with samples that are not numbers or are out of
    // range among it, is no word.
    recognizer->start();
    std::vector<float> odd = silence;
    odd[100] = std::nanf("");
    odd[200] = 40.0f;
    odd[300] = -INFINITY;
    recognizer->feed(odd);
    EXPECT_TRUE(recognizer->finish().empty());
    // Starting again while an utterance runs starts a fresh one.
    recognizer->start();
    recognizer->start();
    EXPECT_TRUE(recognizer->finish().empty());
    EXPECT_TRUE(recognizer->finish().empty());
}

// A mono file of `seconds` at 48 kHz, sample t = f(t).
std::string wavFile(const TemporaryFolder& folder, const std::string& name, double seconds,
                    const std::function<double(double)>& f)
{
    const std::string file = folder.file(name);
    constexpr int rate = 48000;
    av::testing::writeWav(file, rate, 1, std::int64_t(seconds * rate),
                          [&](std::int64_t i, int) { return f(double(i) / rate); });
    return file;
}

std::vector<float> readAll(SpeechAudio& audio)
{
    std::vector<float> samples;
    for (;;) {
        auto got = audio.read(samples, 4000);
        EXPECT_TRUE(got);
        if (!got || *got == 0)
            return samples;
    }
}

TEST(SpeechAudio, ReadsAFileAtSixteenKilohertzKeepingSpeechAndDroppingWhatLiesAboveIt)
{
    TemporaryFolder folder;
    // One second of 440 Hz at half level, then one of 11 kHz at the same
    // level: the first is in every analysis band, the second above all of
    // them (the bands end at 7.2 kHz, 16 kHz sound can't hold more than 8).
    const std::string file = wavFile(folder, "tones.wav", 2.0, [](double t) {
        return 0.5 * std::sin(2 * M_PI * (t < 1 ? 440 : 11000) * t);
    });
    auto audio = SpeechAudio::open(file, -1);
    ASSERT_TRUE(audio);
    const std::vector<float> samples = readAll(**audio);
    EXPECT_NEAR(double(samples.size()), 32000, 2);
    // Away from the seam and the ends: the tone's level (0.5 / √2) and pitch.
    EXPECT_NEAR(av::testing::rms(samples, 1, 0, 1600, 14400), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(av::testing::measuredFrequency(samples, 1, 0, 1600, 14400, 16000), 440, 1);
    // The 11 kHz tone would fold back to 5 kHz if it were kept: it is gone.
    EXPECT_LT(av::testing::rms(samples, 1, 0, 17600, 30400), 0.01);
}

TEST(SpeechAudio, ASeekReadsWhatAReadFromTheStartReadsThereAndSilenceBeforeTheStart)
{
    TemporaryFolder folder;
    const std::string file = wavFile(folder, "sweep.wav", 1.0, [](double t) {
        return 0.6 * std::sin(2 * M_PI * (200 + 900 * t) * t);
    });
    auto audio = SpeechAudio::open(file, -1);
    ASSERT_TRUE(audio);
    const std::vector<float> whole = readAll(**audio);
    ASSERT_GT(whole.size(), 12000u);
    for (std::int64_t at : {8000, 123, 11111}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE((*audio)->seek(at));
        std::vector<float> part;
        ASSERT_TRUE((*audio)->read(part, 500));
        ASSERT_EQ(part.size(), 500u);
        for (std::size_t i = 0; i < part.size(); i += 37)
            EXPECT_NEAR(part[i], whole[std::size_t(at) + i], 1e-4) << i;
    }
    // Before the stream's first sample there is nothing to hear.
    ASSERT_TRUE((*audio)->seek(-800));
    std::vector<float> before;
    ASSERT_TRUE((*audio)->read(before, 780));
    ASSERT_EQ(before.size(), 780u);
    EXPECT_LT(av::testing::rms(before, 1, 0, 0, 780), 1e-4);
}

TEST(SpeechAudio, AFileWithoutSoundIsAnError)
{
    TemporaryFolder folder;
    EXPECT_FALSE(SpeechAudio::open(folder.file("missing.wav"), -1));
    const std::string text = folder.file("notes.wav");
    std::ofstream(text) << "not a sound at all";
    EXPECT_FALSE(SpeechAudio::open(text, -1));
}

} // namespace
} // namespace speechTests
} // namespace ravelmoss::speech
