/*
 * Tests the handling of sound one stage at a time. Voiceprinter turns windows of samples into 24
 * band levels, Waveform bins a file into peaks and RMS, HeardSound reads levels and beats out of
 * its frames, and ScriptWriter::hear places the levels of a request's parts on one span and caches
 * the result. Levels come at 20 frames a second and waveform bins at 100 a second, which the
 * expected counts rest on. The inputs are sine tones of known frequency and amplitude, or frames
 * filled by hand, so that the results can be worked out on paper.
 */
#include "core/analysis/AnalysisJSON.h"
#include "core/analysis/ScriptWriter.h"
#include "core/analysis/Voiceprinter.h"
#include "core/media/DerivedMediaCache.h"
#include "core/media/HeardSound.h"
#include "core/media/Waveform.h"

#include "AnalysisFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravelmoss {
namespace soundAnalysisTests {
namespace {

using testing::TemporaryFolder;

std::size_t loudestBand(const std::array<float, Voiceprinter::bands>& spectrum)
{
    return static_cast<std::size_t>(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
}

TEST(Voiceprinter, bandsCoverTheBinsOfTheirEdges)
{
    // edge[b] = 90 · 80^(b/24) Hz over bins of 15.625 Hz.
    EXPECT_EQ(Voiceprinter::lowBin(0), 5);
    // The low bin is the edge rounded down, and the high bin is one past the last. Edge 1 is about
    // 108 Hz, or 6.9 bins, so band 0 holds bin 5 alone and band 1 starts at 6, with no gap or
    // overlap.
    EXPECT_EQ(Voiceprinter::highBin(0), 6);
    EXPECT_EQ(Voiceprinter::lowBin(1), 6);
    EXPECT_EQ(Voiceprinter::highBin(1), 8);
    EXPECT_EQ(Voiceprinter::lowBin(12), 51);
    EXPECT_EQ(Voiceprinter::highBin(12), 61);
    EXPECT_EQ(Voiceprinter::lowBin(13), 61);
    EXPECT_EQ(Voiceprinter::highBin(13), 74);
    EXPECT_EQ(Voiceprinter::lowBin(23), 383);
    EXPECT_EQ(Voiceprinter::highBin(23), 460);
}

TEST(Voiceprinter, aKilohertzToneFallsInBandThirteenAndSilenceIsMinusHundred)
{
    auto printer = Voiceprinter::make();
    ASSERT_TRUE(printer);
    std::vector<float> window(1024);
    // 1000 Hz is exactly bin 64, with 64 whole cycles in 1024 samples, so the Hann window spreads
    // it to bins 63 and 65 and hardly further.
    for (std::size_t n = 0; n < window.size(); ++n)
        window[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(n) / 16000));
    const auto spectrum = printer->spectrum(window);
    EXPECT_EQ(loudestBand(spectrum), 13u);
    // |X[64]| of a Hann-windowed sine of amplitude a is a · N / 4 = 128, and
    // band 13 averages 13 bins of which three hold the main lobe
    // (128², and (64)² twice): 10·log10((16384 + 2·4096) / 13) ≈ 32.77 dB.
    EXPECT_NEAR(spectrum[13], 10 * std::log10((16384.0 + 2 * 4096.0) / 13), 0.05);
    EXPECT_LT(spectrum[0], spectrum[13] - 60);

    // Zero power has no finite logarithm, so silence is pinned at −100 dB.
    std::fill(window.begin(), window.end(), 0.0f);
    for (float v : printer->spectrum(window))
        EXPECT_FLOAT_EQ(v, -100.0f);
}

TEST(Voiceprinter, levelsAgainstTheReferencePeak)
{
    EXPECT_FLOAT_EQ(Voiceprinter::level(60, 60), 1);
    // The scale reaches 50 dB below the peak: (35 − 60 + 50) / 50 = 0.5, and 10 dB is its bottom.
    EXPECT_FLOAT_EQ(Voiceprinter::level(35, 60), 0.5f);
    EXPECT_FLOAT_EQ(Voiceprinter::level(10, 60), 0);
    EXPECT_FLOAT_EQ(Voiceprinter::level(std::nanf(""), 60), 0);
    std::array<float, Voiceprinter::bands> loud{};
    loud.fill(60);
    std::array<float, Voiceprinter::bands> quiet{};
    quiet.fill(-100);
    float peak = Voiceprinter::nextPeak(10, loud);
    EXPECT_FLOAT_EQ(peak, 60);
    peak = Voiceprinter::nextPeak(peak, quiet);
    // The peak rises at once but falls by only 0.15 dB a step, and not below 10: 10.1 − 0.15 =
    // 9.95 becomes 10.
    EXPECT_FLOAT_EQ(peak, 59.85f);
    EXPECT_FLOAT_EQ(Voiceprinter::nextPeak(10.1f, quiet), 10);
}

TEST(Voiceprinter, scansAToneFileIntoFramesScaledOverTheSpan)
{
    TemporaryFolder folder;
    const auto media = testing::toneFile(folder, 16000, 1.0, 1000, 0.5);
    ASSERT_TRUE(media);

    auto frames = Voiceprinter::scan(*media, 0.0, 1.0);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 20u);
    // The two frames at either end are left out: a window of 64 ms is wider than a 50 ms frame, so
    // it can reach past the tone, and the cut there spreads into other bands.
    for (std::size_t i = 2; i < 18; ++i) {
        const auto& frame = (*frames)[i];
        ASSERT_EQ(frame.size(), 24u);
        EXPECT_NEAR(frame[13], 1.0f, 0.02f) << "frame " << i;
        EXPECT_FLOAT_EQ(frame[0], 0.0f) << "frame " << i;
        EXPECT_FLOAT_EQ(frame[23], 0.0f) << "frame " << i;
    }
    // Shorter than one frame: nothing; past the sound: silence.
    EXPECT_TRUE(Voiceprinter::scan(*media, 0.2, 0.24)->empty());
    auto after = Voiceprinter::scan(*media, 5.0, 5.5);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 10u);
    for (const auto& frame : *after)
        for (float v : frame)
            EXPECT_EQ(v, 0.0f);
}

TEST(Waveform, binsAKilohertzToneAtOneHundredASecond)
{
    TemporaryFolder folder;
    // 1.005 s at 48 kHz: 100 full bins and one of 240 samples.
    const auto media = testing::toneFile(folder, 48000, 1.005, 1000, 0.5);
    ASSERT_TRUE(media);
    auto waveform = Waveform::analyze(*media);
    ASSERT_TRUE(waveform) << waveform.error();
    // 1.005 · 100 = 100.5, so the half-filled bin counts as a whole one, and the duration below is
    // 101 / 100 = 1.01, a little longer than the sound.
    ASSERT_EQ(waveform->peaks.size(), 101u);
    ASSERT_EQ(waveform->rms.size(), 101u);
    for (std::size_t i = 1; i < 100; ++i) {
        // A full bin of 480 samples holds ten whole cycles, so its peak is the amplitude and its
        // RMS 0.5 / √2 ≈ 0.354.
        EXPECT_NEAR(waveform->peaks[i], 0.5f, 0.002f);
        EXPECT_NEAR(waveform->rms[i], 0.5f / std::sqrt(2.0f), 0.002f);
    }
    EXPECT_DOUBLE_EQ(waveform->duration(), 1.01);

    LoadedMedia silent;
    EXPECT_EQ(*Waveform::analyze(silent), Waveform{});
}

TEST(Waveform, stretchesCoverWholeBinsAndHeightsFollowDecibels)
{
    const Waveform w{{0.1f, 0.2f, 0.3f}, {0.01f, 0.02f, 0.03f}};
    // Bins are 10 ms long and the end is exclusive, so this reads bin 1 alone. The next stretch is
    // only 0.2 ms long and still reads that whole bin.
    EXPECT_FLOAT_EQ(w.peak(0.01, 0.02), 0.2f);
    EXPECT_FLOAT_EQ(w.peak(0.0149, 0.0151), 0.2f);
    EXPECT_FLOAT_EQ(w.level(0.01, 0.02), 0.02f);
    EXPECT_FLOAT_EQ(w.peak(5, 6), 0);
    // A stretch is clipped to the bins there are: this one reads bin 0, and the next takes the
    // largest of all three.
    EXPECT_FLOAT_EQ(w.peak(-1, 0.005), 0.1f);
    EXPECT_FLOAT_EQ(w.peak(0, 99), 0.3f);
    EXPECT_FLOAT_EQ(w.peak(std::nan(""), 1), 0);
    EXPECT_DOUBLE_EQ(Waveform::displayHeight(1.0, 48), 1);
    // The height spans 48 dB, and 0.1 is −20 dB: 1 − 20 / 48 ≈ 0.583. At −60 dB, 0.001 is below
    // the range; zero and negative values, which have no logarithm, also give 0.
    EXPECT_NEAR(Waveform::displayHeight(0.1, 48), 1 - 20.0 / 48, 1e-12);
    EXPECT_DOUBLE_EQ(Waveform::displayHeight(0.001, 48), 0);
    EXPECT_DOUBLE_EQ(Waveform::displayHeight(0, 48), 0);
    EXPECT_DOUBLE_EQ(Waveform::displayHeight(-1, 48), 0);
}

HeardSound flat(std::size_t frames, float value, std::size_t bands = 24)
{
    HeardSound heard;
    heard.levels.assign(frames, std::vector<float>(bands, value));
    return heard;
}

TEST(HeardSound, levelMixesTheTwoFramesAroundATime)
{
    HeardSound heard = flat(2, 0.5f);
    heard.levels[1].assign(24, 0.1f);
    // Frame i stands at i / 20 s, so 0.025 is halfway between frames 0 and 1. Half of each is
    // added and scaled by 2.2, giving 0.66.
    EXPECT_NEAR(heard.level(0.025), (0.25 + 0.05) * 2.2, 1e-5);
    // 0.5 · 2.2 = 1.1 is capped at 1.
    EXPECT_FLOAT_EQ(heard.level(0), 1.0f);
    EXPECT_NEAR(heard.level(-0.025), 0.25 * 2.2, 1e-5);
    EXPECT_FLOAT_EQ(heard.level(5), 0);
    EXPECT_FLOAT_EQ(heard.level(std::nan("")), 0);
    EXPECT_FLOAT_EQ(heard.level(std::numeric_limits<double>::infinity()), 0);
}

TEST(HeardSound, beatsAreRisesOfTheLowBandsAtLeastAFewFramesApart)
{
    auto spikes = [](std::initializer_list<std::size_t> at) {
        // Spikes one frame long in silence, so each rises by 1 from the frame before. Frame 10 is
        // at 10 / 20 = 0.5 s.
        HeardSound heard = flat(40, 0);
        for (std::size_t i : at)
            heard.levels[i].assign(24, 1.0f);
        return heard;
    };
    // A rise of 1 in every band: strength min(6 + 0.45, 1).
    EXPECT_EQ(spikes({10}).beat(1.0, 0.5), (std::vector<HeardSound::Beat>{{0.5, 1.0}}));
    // 0.1 s apart only the first counts; 0.15 s apart both do.
    EXPECT_EQ(spikes({10, 12}).beat(1.0, 0.5).size(), 1u);
    EXPECT_EQ(spikes({10, 13}).beat(1.0, 0.5).size(), 2u);
    // Frames of fewer than ten bands give none.
    HeardSound narrow = flat(40, 0, 8);
    // The same spike gives a beat with 24 bands, so the number of bands alone makes the
    // difference.
    narrow.levels[10].assign(8, 1.0f);
    EXPECT_TRUE(narrow.beat(1.0, 0.5).empty());
    EXPECT_TRUE(spikes({10}).beat(std::nan(""), 0.5).empty());
}

TEST(HeardSound, jsonNeedsEveryMemberAndRefusesNumbersThatAreNotFinite)
{
    EXPECT_EQ(encodeHeardSound(HeardSound{}), R"({"levels":[],"words":[]})");
    EXPECT_EQ(decodeHeardSound(R"({"words":[],"levels":[]})"), HeardSound{});
    // These fractions are exact in binary, so the round trip can be compared for equality.
    const HeardSound heard{{{"hi", 0.25, 0.5}}, {{0.5f, 0.25f}}};
    EXPECT_EQ(decodeHeardSound(*encodeHeardSound(heard)), heard);
    EXPECT_FALSE(encodeHeardSound(HeardSound{{}, {{std::nanf("")}}}));
    EXPECT_FALSE(decodeHeardSound(R"({"words":[]})"));
    EXPECT_FALSE(decodeHeardSound(R"({"words":[],"levels":[["x"]]})"));
}

TEST(HeardSound, hearingRefusesRequestsWithNumbersThatAreNotFinite)
{
    TemporaryFolder folder;
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        HeardSound::Request request{{{UUID::random(), {0, 1}, bad, 1}}, 2.0, false};
        const auto written = ScriptWriter::hear(request, {}, "en-US", folder.path);
        EXPECT_FALSE(written.lasting);
        EXPECT_TRUE(written.value.levels.empty());
        // Above, the bad number was the part's place on the span; here it is the length of the
        // span itself.
        HeardSound::Request span{{}, bad, false};
        EXPECT_FALSE(ScriptWriter::hear(span, {}, "en-US", folder.path).lasting);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

TEST(HeardSound, hearingPlacesEachPartsLevelsOnTheSpanAndCachesTheResult)
{
    TemporaryFolder folder;
    const auto media = testing::toneFile(folder, 16000, 1.0, 1000, 0.5);
    ASSERT_TRUE(media);
    ScriptWriter::MediaTable table;
    table.set(media->id, media);

    // No parts: 2 s of silent frames, stored under its key.
    const HeardSound::Request empty{{}, 2.0, false};
    EXPECT_EQ(ScriptWriter::heardKey(empty, {}, "en-US"), "voiceprint||2.0|no words");
    const auto silent = ScriptWriter::hear(empty, table, "en-US", folder.path);
    EXPECT_TRUE(silent.lasting);
    EXPECT_EQ(silent.value, flat(40, 0));
    EXPECT_TRUE(std::filesystem::exists(ScriptWriter::cacheURL("voiceprint||2.0|no words", folder.path)));

    // The tone's first second heard from 0.5 s into a 2 s span.
    const HeardSound::Request request{{{media->id, {0.0, 1.0}, 0.5, 1.0}}, 2.0, false};
    const auto heard = ScriptWriter::hear(request, table, "en-US", folder.path);
    ASSERT_EQ(heard.value.levels.size(), 40u);
    // The part covers 0.5 to 1.5 s, which is frames 10 to 29, so frames 5 and 35 lie outside it
    // and frame 20 in the middle of the tone.
    EXPECT_FLOAT_EQ(heard.value.levels[5][13], 0.0f);
    EXPECT_NEAR(heard.value.levels[20][13], 1.0f, 0.02f);
    EXPECT_FLOAT_EQ(heard.value.levels[35][13], 0.0f);
    EXPECT_TRUE(heard.value.words.empty());

    // Stored under the key of the part, and read back the second time.
    const auto key = ScriptWriter::heardKey(
        request, {ReversedMedia::cacheURL(media->url, false, folder.path).stem().string()}, "en-US");
    const auto file = ScriptWriter::cacheURL(key, folder.path);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ScriptWriter::hear(request, table, "en-US", folder.path).value, heard.value);
}

} // namespace
} // namespace soundAnalysisTests
} // namespace ravelmoss
