#include "core/media/MediaImporter.h"
#include "core/media/Waveform.h"
#include "core/media/tests/MediaTesting.h"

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

} // namespace damagedSoundTests
