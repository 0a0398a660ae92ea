#include "core/analysis/AnalysisJSON.h"
#include "core/analysis/Transcription.h"
#include "core/analysis/internal/CacheFile.h"
#include "core/media/DerivedMediaErrors.h"

#include "AnalysisFixtures.h"
#include "base/testing/Deadline.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <set>

#include <sys/resource.h>

namespace ravelmoss {
namespace transcriptionTests {
namespace {

using testing::TemporaryFolder;

TEST(Transcription, knowsItsOneLocale)
{
    ASSERT_TRUE(Transcription::isAvailable()) << "the speech model is installed by scripts/setup";
    EXPECT_EQ(Transcription::supportedLocales(), std::vector<std::string>{"en-US"});
    EXPECT_EQ(Transcription::resolvedLocale("en_US.UTF-8"), "en-US");
    EXPECT_EQ(Transcription::resolvedLocale("en"), "en-US");
    EXPECT_EQ(Transcription::resolvedLocale("fr-FR"), "fr-FR");
    const auto locale = Transcription::defaultLocale();
    EXPECT_EQ(locale, "en-US");
}

// Synthetic speech is recognised poorly, so this checks structure and timing,
// plus that a slow, clear sentence gives back some of its words.
TEST(Transcription, wordsOfSpokenSentenceComeInOrderInsideTheAudioAndAreCached)
{
    TemporaryFolder folder;
    const auto wav = folder.file("sentence.wav");
    ASSERT_TRUE(testing::speak(wav, "one two three four five six seven", 100)) << "espeak-ng is installed by setup";
    const auto media = testing::load(wav);
    ASSERT_TRUE(media);
    const double length = media->audioTimeRange.duration.seconds();
    ASSERT_GT(length, 1.0);

    const auto cache = folder.path / "Transcripts";
    auto transcript = Transcription::transcript(*media, "en-US", cache);
    ASSERT_TRUE(transcript) << transcript.error().message();
    EXPECT_FALSE(transcript->notKept);
    const auto& words = transcript->transcript.words;
    ASSERT_FALSE(words.empty());
    double previous = -1;
    for (const auto& word : words) {
        EXPECT_FALSE(word.text.empty());
        EXPECT_EQ(word.text.find(' '), std::string::npos);
        EXPECT_EQ(word.text.find('('), std::string::npos) << word.text;
        EXPECT_NE(word.text.front(), '<') << word.text;
        EXPECT_GT(word.start, previous);
        EXPECT_GE(word.start, 0.0);
        EXPECT_LE(word.start, word.end);
        EXPECT_LE(word.end, length + 0.05);
        previous = word.start;
    }
    const std::set<std::string> spoken = {"one", "two", "three", "four", "five", "six", "seven"};
    const auto heard = std::count_if(words.begin(), words.end(), [&](const auto& w) { return spoken.contains(w.text); });
    std::string said;
    for (const auto& w : words)
        said += w.text + " ";
    EXPECT_GE(heard, 2) << "some words of a slow, clear count should be recognised; heard: " << said;

    // Stored as the file's key, the locale and ".json", with no temporary
    // file left beside it, and read back equal.
    const auto file = Transcription::cacheURL(media->url, "en-US", cache);
    EXPECT_TRUE(file.filename().string().ends_with(".en-US.json"));
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator()), 1);
    const auto stored = decodeTranscript(*analysis::readCacheFile(file));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, transcript->transcript);

    // A second request reads the file: a planted transcript comes back as is.
    const Transcript planted{{{"planted", 0.25, 0.5}}};
    ASSERT_FALSE(analysis::writeCacheFile(file, *encodeTranscript(planted)));
    auto again = Transcription::transcript(*media, "en_US", cache);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->transcript, planted);
}

// Speech in a file whose sound starts late (an empty edit first: half a
// second, as some phones and editors write, or 2^31 - 1 ms, 24.8 days) is
// heard from the sound's first sample: the words are those of the same sound
// starting at 0, at the same places in the sound, and their times are the
// file's, which captions place by. The lead-in is skipped, not decoded and
// searched for words as silence, which took hours.
TEST(Transcription, wordsOfASoundThatStartsLateKeepTheirPlaceInTheFile)
{
    TemporaryFolder folder;
    const auto said = folder.file("said.wav");
    ASSERT_TRUE(testing::speak(said, "one two three", 100)) << "espeak-ng is installed by setup";
    const auto voice = av::AudioDecoder::decodeAll(said, 1);
    ASSERT_TRUE(voice);
    const std::vector<float>& samples = voice->samples;

    // The same AAC sound, starting at 0 and after each lead-in.
    const auto words = [&](long long lead) -> std::vector<Transcript::Word> {
        av::fixtures::Sound sound;
        sound.encoder = "aac";
        sound.container = "ipod";
        sound.channels = 1;
        sound.frames = static_cast<long long>(samples.size());
        sound.sample = [&](long long f, int) { return double(samples[static_cast<std::size_t>(f)]); };
        sound.startTicks = lead;
        const auto path = folder.file("late " + std::to_string(lead) + ".m4a");
        EXPECT_EQ(av::fixtures::writeSound(path, sound), "");
        const auto media = testing::load(path);
        EXPECT_TRUE(media);
        if (!media)
            return {};
        // A transcript heard from the wrong place by an earlier build is
        // stored under the name such a file had then: it is not read back.
        if (lead > 0) {
            const Transcript stale{{{"stale", 0.25, 0.5}}};
            EXPECT_FALSE(analysis::writeCacheFile(Transcription::cacheURL(path, "en-US", folder.path / "Transcripts"),
                                                  *encodeTranscript(stale)));
        }
        const testing::Deadline deadline("the words of a sound " + std::to_string(lead) + " frames late",
                                         std::chrono::seconds(60));
        auto transcript = Transcription::transcript(*media, "en-US", folder.path / "Transcripts", 1);
        EXPECT_TRUE(transcript) << transcript.error().message();
        if (!transcript)
            return {};
        for (const auto& word : transcript->transcript.words)
            EXPECT_NE(word.text, "stale") << "the transcript stored before was read back";
        return transcript->transcript.words;
    };
    // Synthetic speech is recognised poorly, and the first words hang on a
    // few milliseconds of what comes before them: the counted words both
    // transcripts recognise are compared.
    const std::set<std::string> spoken = {"one", "two", "three"};
    const auto atZero = words(0);
    for (const long long lead : {24000LL, 2147483647LL * 48}) {
        SCOPED_TRACE(lead);
        const double seconds = double(lead) / 48000;
        const auto late = words(lead);
        int compared = 0;
        for (const auto& word : atZero) {
            const auto found = std::find_if(late.begin(), late.end(), [&](const auto& w) { return w.text == word.text; });
            if (!spoken.contains(word.text) || found == late.end())
                continue;
            EXPECT_NEAR(found->start - seconds, word.start, 0.03) << word.text;
            EXPECT_NEAR(found->end - seconds, word.end, 0.03) << word.text;
            ++compared;
        }
        EXPECT_GE(compared, 1) << "no counted word recognised in both";
    }
}

TEST(Transcription, refusesSilentMedia)
{
    TemporaryFolder folder;
    LoadedMedia silent;
    silent.url = folder.file("picture.png");
    auto refused = Transcription::transcript(silent, "en-US", folder.path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The sound of \u201Cpicture.png\u201D couldn't be read.");
}

// Stands in for a disk that fails every write of a cache file, until the end
// of the scope.
struct FailingCacheWrites {
    explicit FailingCacheWrites(int code) { analysis::failCacheWritesForTesting(code); }
    ~FailingCacheWrites() { analysis::failCacheWritesForTesting(0); }
};

// Words heard on a full disk are the caller's all the same: the cache that
// can't keep them costs a later transcription, not these words; why they
// weren't kept is said in words, and nothing is left in the folder.
TEST(Transcription, aCacheThatCantBeWrittenCostsNoWords)
{
    TemporaryFolder folder;
    const auto wav = folder.file("one two.wav");
    ASSERT_TRUE(testing::speak(wav, "one two three", 120));
    const auto media = testing::load(wav);
    ASSERT_TRUE(media);
    const auto cache = folder.path / "Transcripts";
    FailingCacheWrites full(ENOSPC);
    const auto made = Transcription::transcript(*media, "en-US", cache, 1);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_FALSE(made->transcript.words.empty()) << "the words heard are given";
    ASSERT_TRUE(made->notKept);
    EXPECT_EQ(made->notKept->message(),
              "The transcript of \u201Cone two.wav\u201D couldn't be kept for next time because the disk is full.");
    EXPECT_TRUE(std::filesystem::is_empty(cache)) << "a half-written file was left";
}

// Each way a cache file can fail to be written comes back as the system's
// own error, which says in words what went wrong, and leaves nothing behind:
// a full disk; a folder that isn't ours; a file where the folder should be;
// and a write the kernel cuts short (a file-size limit, as a full disk
// would, EFBIG).
TEST(Transcription, aFailedCacheWriteSaysWhyAndLeavesNothing)
{
    TemporaryFolder folder;
    const auto blocked = folder.path / "blocked";
    std::ofstream(blocked) << "x";
    const std::string data(4096, 'w');
    const auto writeCutShort = [&](const std::filesystem::path& file) {
        struct rlimit before {};
        ::getrlimit(RLIMIT_FSIZE, &before);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        small.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const std::error_code error = analysis::writeCacheFile(file, data);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
        return error;
    };
    const struct {
        const char* what;
        std::filesystem::path folder;
        std::function<std::error_code(const std::filesystem::path&)> write;
        const char* because;
    } cases[] = {
        {"a full disk", folder.path / "Full",
         [&](const std::filesystem::path& file) {
             FailingCacheWrites failing(ENOSPC);
             return analysis::writeCacheFile(file, data);
         },
         " because the disk is full"},
        {"a folder that isn't ours", folder.path / "Theirs",
         [&](const std::filesystem::path& file) {
             FailingCacheWrites failing(EACCES);
             return analysis::writeCacheFile(file, data);
         },
         " because Ravelmoss isn't allowed to write there"},
        {"a file where the folder should be", blocked / "Transcripts",
         [&](const std::filesystem::path& file) { return analysis::writeCacheFile(file, data); },
         ": Not a directory"},
        {"a write cut short", folder.path / "Limited", writeCutShort, " because the disk is full"},
    };
    for (const auto& c : cases) {
        const auto file = c.folder / "x.en-US.json";
        const std::error_code error = c.write(file);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(becauseOf(error), c.because) << c.what << ": " << error.message();
        std::error_code status;
        if (std::filesystem::is_directory(c.folder, status)) {
            EXPECT_TRUE(std::filesystem::is_empty(c.folder)) << c.what << ": neither the file nor its temporary copy";
        }
        if (c.folder != blocked / "Transcripts") {
            EXPECT_FALSE(analysis::writeCacheFile(file, data)) << c.what << ": writes again once there is room";
            EXPECT_EQ(analysis::readCacheFile(file), data) << c.what;
        }
    }
}

TEST(Transcription, transcriptFilesNeedEveryMember)
{
    EXPECT_EQ(decodeTranscript(R"({"words":[]})"), Transcript{});
    EXPECT_FALSE(decodeTranscript(R"({"words":[{"text":"a","start":1}]})"));
    EXPECT_FALSE(decodeTranscript(R"({})"));
    EXPECT_FALSE(decodeTranscript("not json"));
    const auto decoded = decodeTranscript(R"({"extra":1,"words":[{"end":2.5,"start":1.25,"text":"hi,","x":0}]})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->words, (std::vector<Transcript::Word>{{"hi,", 1.25, 2.5}}));
}

} // namespace
} // namespace transcriptionTests
} // namespace ravelmoss
