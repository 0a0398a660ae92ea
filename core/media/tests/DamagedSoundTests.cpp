#include "core/media/MediaImporter.h"
#include "core/media/Waveform.h"
#include "core/media/tests/MediaTesting.h"
#include "platform/av/tests/DamageFixtures.h"
#include "platform/av/tests/Fixtures.h"

#include <gtest/gtest.h>

namespace damagedSoundTests {

using namespace ravelmoss;
using namespace ravelmoss::mediatest;

// A raw ADTS sound of 1.79 s, one packet in its middle damaged (its payload
// zeroed: the decoder refuses it): it imports, and its waveform draws the
// sound with a gap of that packet's 21 ms where it lay, the sound after it at
// its level. The waveform failed with "The sound of the file is damaged."
TEST(DamagedSound, ImportsAndItsWaveformShowsAGapWhereTheDamagedPacketLay)
{
    Folder folder;
    av::fixtures::Sound sound;
    sound.encoder = "aac";
    sound.container = "adts";
    sound.frames = std::llround(1.79 * 48000); // 1 kHz at 0.5
    const std::string path = (folder / "x.aac").string();
    ASSERT_EQ(av::fixtures::writeSound(path, sound), "");
    ASSERT_EQ(av::fixtures::spoilAdtsFrames(path, 40, 1), "");

    auto loaded = MediaImporter::load(path, UUID::random());
    ASSERT_TRUE(loaded.ok()) << errorDescription(loaded.error());
    auto waveform = Waveform::analyze(**loaded);
    ASSERT_TRUE(waveform.ok()) << waveform.error();
    // Bins of 480 samples; the packet's 1,024 samples from 40,960 hold bin 86
    // whole; the packet after it decodes over what the decoder kept of the one
    // before, not its own: the sound is whole again from the one after that.
    // The encoder's priming and padding add a few packets.
    EXPECT_NEAR(double(waveform->peaks.size()), 1.79 * Waveform::binsPerSecond, 6.0);
    EXPECT_LT(waveform->peaks.at(86), 0.01f) << "the damaged packet's bin";
    for (std::size_t bin : {10u, 50u, 84u, 92u, 120u, 170u})
        EXPECT_NEAR(waveform->peaks.at(bin), 0.5f, 0.05f) << "bin " << bin;
}

// An Opus file whose last page states a granule position of 2^63 - 1 (its
// checksum right) states a length no sound reaches, as one of 2^40 does: both
// are refused when imported, by name. It imported lasting 192,153,584,101,141 s.
TEST(DamagedSound, AnOpusFileStatingAnEndNoSoundReachesIsRefusedByName)
{
    Folder folder;
    av::fixtures::Sound sound;
    sound.encoder = "libopus";
    sound.container = "opus";
    sound.frames = 2 * 48000;
    for (const uint64_t granule : {uint64_t(1) << 40, (uint64_t(1) << 63) - 1}) {
        SCOPED_TRACE(granule);
        const std::string path = (folder / "x.opus").string();
        ASSERT_EQ(av::fixtures::writeSound(path, sound), "");
        ASSERT_EQ(av::fixtures::restateLastOggGranule(path, granule), "");
        auto loaded = MediaImporter::load(path, UUID::random());
        ASSERT_FALSE(loaded.ok()) << "imported lasting " << (*loaded)->duration << " s";
        EXPECT_EQ(errorDescription(loaded.error()), "\u201Cx.opus\u201D is damaged or incomplete and can't be read.");
    }
}

// A movie's or sound's data lost for more than a second in the middle (52 AAC
// packets of an M4A zeroed, 1.1 s from 4.48 s) imports, and its waveform
// reads through it: silence over the stretch, the sound after it at its
// level, and the stretch named where it lies, for the user to be told. The
// waveform failed with "The sound of the file is damaged.", as every export
// of the sound did.
TEST(DamagedSound, ALongLostStretchIsSilentInTheWaveformWhichSaysWhereItLies)
{
    Folder folder;
    av::fixtures::Sound sound;
    sound.encoder = "aac";
    sound.container = "ipod";
    sound.frames = 7 * 48000; // 1 kHz at 0.5
    const std::string path = (folder / "x.m4a").string();
    ASSERT_EQ(av::fixtures::writeSound(path, sound), "");
    // Packets of 1,024 samples; the first is the encoder's priming, which
    // the edit list leaves out.
    ASSERT_EQ(av::fixtures::zeroSoundPackets(path, 211, 52), "");

    auto loaded = MediaImporter::load(path, UUID::random());
    ASSERT_TRUE(loaded.ok()) << errorDescription(loaded.error());
    auto waveform = Waveform::analyze(**loaded);
    ASSERT_TRUE(waveform.ok()) << waveform.error();
    const double from = 210 * 1024 / 48000.0, to = 262 * 1024 / 48000.0; // 4.48 s to 5.589 s
    EXPECT_NEAR(waveform->duration(), 7.0, 0.02);
    EXPECT_LT(waveform->peak(from + 0.03, to - 0.01), 0.01f) << "over the lost stretch";
    EXPECT_NEAR(waveform->peak(0.1, from - 0.01), 0.5f, 0.05f) << "before";
    EXPECT_NEAR(waveform->level(to + 0.05, 6.9), 0.5f / std::sqrt(2.0f), 0.05f) << "after";
    EXPECT_GT(waveform->level(to + 0.05, to + 0.06), 0.3f) << "just after";
    ASSERT_EQ(waveform->lost.size(), 1u);
    EXPECT_NEAR(waveform->lost[0].start, from, 0.022);
    EXPECT_NEAR(waveform->lost[0].duration, to - from, 0.022);
}

av::fixtures::Sound oggLink(const char* encoder, int rate, double seconds, int channels = 2)
{
    av::fixtures::Sound sound; // 1 kHz at 0.5
    sound.encoder = encoder;
    sound.container = "ogg";
    sound.sampleRate = rate;
    sound.channels = channels;
    sound.frames = std::llround(seconds * rate);
    return sound;
}

// Two Ogg Vorbis files of 5 s one after another in one file, as stream
// recorders and `cat` make them, import lasting 10 s, and the waveform reads
// the sound of both to the end. It imported lasting 5 s, the second half
// never heard, while the waveform read 10 s.
TEST(ChainedSound, ImportsLastingEveryLinkWithItsWaveform)
{
    Folder folder;
    const std::string path = (folder / "recorded.ogg").string();
    ASSERT_EQ(av::fixtures::writeChainedSound(path, {oggLink("libvorbis", 48000, 5), oggLink("libvorbis", 48000, 5)}),
              "");
    auto loaded = MediaImporter::load(path, UUID::random());
    ASSERT_TRUE(loaded.ok()) << errorDescription(loaded.error());
    EXPECT_NEAR((*loaded)->duration, 10.0, 1e-3);
    EXPECT_NEAR(MediaImporter::makeItem(**loaded).duration, 10.0, 1e-3);
    EXPECT_EQ(MediaImporter::notice(**loaded), std::nullopt);
    auto waveform = Waveform::analyze(**loaded);
    ASSERT_TRUE(waveform.ok()) << waveform.error();
    EXPECT_NEAR(waveform->duration(), 10.0, 0.02);
    EXPECT_NEAR(waveform->level(5.1, 9.9), 0.5f / std::sqrt(2.0f), 0.05f) << "the second link";
    EXPECT_TRUE(waveform->lost.empty());
}

// A chained Ogg file whose later link differs from the first in its codec,
// sample rate or channel count comes in lasting up to that link, its
// waveform too, and says once, when it is added, from where its sound was
// left out and why. It came in lasting the last link's own length (2.76 s
// for 5 s at 48 kHz then 3 s at 44.1 kHz, its waveform reading 8 s), or
// ended at the first link, with nothing said.
TEST(ChainedSound, ALinkInAnotherFormatEndsTheItemWhereItBeginsAndSaysSo)
{
    Folder folder;
    const struct {
        const char* name;
        av::fixtures::Sound second;
        const char* why;
    } cases[] = {
        {"rate", oggLink("libvorbis", 44100, 3), "has another sample rate"},
        {"channels", oggLink("libvorbis", 48000, 3, 1), "has another number of channels"},
        {"codec", oggLink("libopus", 48000, 3), "is in another format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / "mix.ogg").string();
        ASSERT_EQ(av::fixtures::writeChainedSound(path, {oggLink("libvorbis", 48000, 5), c.second}), "");
        auto loaded = MediaImporter::load(path, UUID::random());
        ASSERT_TRUE(loaded.ok()) << errorDescription(loaded.error());
        EXPECT_NEAR((*loaded)->duration, 5.0, 1e-3);
        EXPECT_EQ(MediaImporter::notice(**loaded), "The sound of \u201Cmix.ogg\u201D from 0:05.0 on " +
                                                       std::string(c.why) +
                                                       " and can't be read, so the file was added up to 0:05.0.");
        auto waveform = Waveform::analyze(**loaded);
        ASSERT_TRUE(waveform.ok()) << waveform.error();
        EXPECT_NEAR(waveform->duration(), 5.0, 0.02);
    }
}

// A page of another stream, which no link began, in the middle of an Ogg
// file (its checksum good): the file imports lasting its whole 10 s, and the
// waveform hears the page's second as silence and says where it lies, for
// the user to be told, though it lasts no more than a second. It imported
// lasting 3.0 s, and nothing was said.
TEST(ChainedSound, APageOfAnotherStreamIsToldAsLostSound)
{
    Folder folder;
    const std::string path = (folder / "strayed.ogg").string();
    ASSERT_EQ(av::fixtures::writeSound(path, oggLink("libvorbis", 48000, 10)), "");
    ASSERT_EQ(av::fixtures::changeOggSerial(path, av::fixtures::oggPageReaching(path, 4 * 48000)), "");
    auto loaded = MediaImporter::load(path, UUID::random());
    ASSERT_TRUE(loaded.ok()) << errorDescription(loaded.error());
    EXPECT_NEAR((*loaded)->duration, 10.0, 1e-3);
    auto waveform = Waveform::analyze(**loaded);
    ASSERT_TRUE(waveform.ok()) << waveform.error();
    EXPECT_NEAR(waveform->duration(), 10.0, 0.02);
    ASSERT_EQ(waveform->lost.size(), 1u);
    EXPECT_NEAR(waveform->lost[0].start, 3.0, 0.1);
    EXPECT_NEAR(waveform->lost[0].duration, 1.0, 0.1);
    EXPECT_LT(waveform->peak(3.1, 3.9), 0.01f) << "the page's sound";
    EXPECT_NEAR(waveform->level(4.2, 9.9), 0.5f / std::sqrt(2.0f), 0.05f) << "after it";
}

} // namespace damagedSoundTests
