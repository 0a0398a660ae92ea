// The player on the null audio output: exact seeks, hot swaps, the end of the
// item, looping, pitch-preserving rates heard through the tap, and frames
// dropped rather than waited for.

#include "platform/av/Player.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/MediaFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/tests/MainLoop.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;
using foundation::mainloop::runMainLoopFor;
using foundation::mainloop::runMainLoopUntil;

namespace {

class TaggedInstruction : public VideoCompositionInstruction {
public:
    TaggedInstruction(TimeRange range, int tag) : range_(range), tag(tag) {}
    TimeRange timeRange() const override { return range_; }
    std::optional<std::vector<std::int32_t>> requiredSourceTrackIDs() const override { return std::vector<std::int32_t>{1}; }

private:
    TimeRange range_;

public:
    const int tag;
};

double lumaOf(const image::PixelBuffer& buffer)
{
    double sum = 0;
    int n = 0;
    for (int y = buffer.height() / 4; y < buffer.height() * 3 / 4; ++y)
        for (int x = buffer.width() / 2; x < buffer.width() - 2; ++x, ++n)
            sum += buffer.row(0, y)[x];
    return n ? sum / n : 0;
}

// Paints blue = the source frame index of track 1 and red = the instruction's
// tag, on a serial queue of its own, after an optional delay per frame.
class IndexCompositor : public VideoCompositing {
public:
    explicit IndexCompositor(std::chrono::milliseconds delay = {}) : delay_(delay) {}
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return image::PixelFormat::bgra8; }
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        const int generation = generation_;
        queue_.async([this, request, generation] {
            if (generation != generation_)
                return request->finishCancelledRequest();
            std::this_thread::sleep_for(delay_);
            const auto* instruction = dynamic_cast<const TaggedInstruction*>(request->videoCompositionInstruction().get());
            image::PixelBuffer source = request->sourceFrameByTrackID(1);
            const std::uint8_t pixel[4] = {source ? std::uint8_t(fx::indexOfLuma(lumaOf(source))) : std::uint8_t(255), 0,
                                           std::uint8_t(instruction ? instruction->tag : 0), 255};
            image::PixelBuffer out = request->renderContext().newPixelBuffer();
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    std::copy(pixel, pixel + 4, out.row(0, y) + 4 * x);
            request->finishWithComposedVideoFrame(out);
        });
    }
    void cancelAllPendingVideoCompositionRequests() override { ++generation_; }

private:
    std::chrono::milliseconds delay_;
    std::atomic<int> generation_{0};
    foundation::SerialQueue queue_{"VideoCompositor.render"};
};

struct Shown {
    int index = -1, tag = -1, width = 0, height = 0;
};

Shown shown(const QImage& image)
{
    if (image.isNull())
        return {};
    const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
    return {qBlue(p), qRed(p), image.width(), image.height()};
}

// 60 frames of the 30 fps fixture on track 1 (two seconds), optionally with
// a sound track of a tone.
struct Movie {
    std::shared_ptr<MutableComposition> composition = std::make_shared<MutableComposition>();

    explicit Movie(const std::string& wav = {})
    {
        auto asset = *Asset::open(fx::library().path("r30"));
        const std::int32_t source = asset->tracks(MediaType::video).at(0)->trackID;
        EXPECT_TRUE(composition->addMutableTrack(MediaType::video, 1)->insertTimeRange({Time::zero(), Time(60, 30)}, asset,
                                                                                       source, Time::zero()));
        if (!wav.empty()) {
            auto sound = *Asset::open(wav);
            const std::int32_t track = sound->tracks(MediaType::audio).at(0)->trackID;
            EXPECT_TRUE(composition->addMutableTrack(MediaType::audio, 2)->insertTimeRange({Time::zero(), Time(2, 1)},
                                                                                           sound, track, Time::zero()));
        }
    }

    static std::shared_ptr<MutableVideoComposition> video(int tag, int width = 32, int height = 18,
                                                          std::chrono::milliseconds delay = {})
    {
        auto video = std::make_shared<MutableVideoComposition>();
        video->renderWidth = width;
        video->renderHeight = height;
        video->frameDuration = Time(1, 30);
        video->instructions = {std::make_shared<TaggedInstruction>(TimeRange{Time::zero(), Time(60, 30)}, tag)};
        video->customVideoCompositorFactory = [delay] { return std::make_shared<IndexCompositor>(delay); };
        return video;
    }

    std::shared_ptr<PlayerItem> item(int tag = 1, std::chrono::milliseconds delay = {}) const
    {
        return std::make_shared<PlayerItem>(composition, video(tag, 32, 18, delay), AudioMix{});
    }
};

Player::Options nullAudio()
{
    return Player::Options{false, 4};
}

// Seeks and waits for the completion; whether it finished.
bool seekAndWait(Player& player, const Time& time)
{
    std::optional<bool> finished;
    player.seek(time, Time::zero(), Time::zero(), [&](bool f) { finished = f; });
    EXPECT_TRUE(runMainLoopUntil([&] { return finished.has_value(); }));
    return finished.value_or(false);
}

TEST(Player, SeeksShowTheExactFrame)
{
    foundation::mainloop::application();
    Movie movie;
    Player player(nullAudio());
    player.replaceCurrentItem(movie.item(5));
    for (int frame : {0, 7, 59, 31, 1}) {
        ASSERT_TRUE(seekAndWait(player, Time(frame, 30))) << frame;
        const Shown s = shown(player.currentImage());
        EXPECT_EQ(s.index, frame);
        EXPECT_EQ(s.tag, 5);
        EXPECT_EQ(player.currentTime(), Time(frame, 30));
    }
}

TEST(Player, ANewerSeekInterruptsTheOlderOnesAndWins)
{
    foundation::mainloop::application();
    Movie movie;
    Player player(nullAudio());
    player.replaceCurrentItem(movie.item());
    std::vector<std::pair<int, bool>> completions;
    for (int frame : {10, 20, 30})
        player.seek(Time(frame, 30), Time::zero(), Time::zero(),
                    [&completions, frame](bool finished) { completions.emplace_back(frame, finished); });
    ASSERT_TRUE(runMainLoopUntil([&] { return completions.size() == 3; }));
    runMainLoopFor(50);
    EXPECT_EQ(completions.size(), 3u);
    for (const auto& [frame, finished] : completions)
        EXPECT_EQ(finished, frame == 30) << frame;
    EXPECT_EQ(shown(player.currentImage()).index, 30);

    // No item: the seek cannot happen.
    Player empty(nullAudio());
    EXPECT_FALSE(seekAndWait(empty, Time(3, 30)));
}

TEST(Player, HotSwapsKeepThePosition)
{
    foundation::mainloop::application();
    Movie movie;
    Player player(nullAudio());
    auto item = movie.item(1);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(seekAndWait(player, Time(12, 30)));

    // Paused: the new composition (of another size) draws the same frame.
    item->setVideoComposition(Movie::video(2, 64, 36));
    item->setAudioMix(AudioMix{});
    EXPECT_EQ(player.currentTime(), Time(12, 30));
    ASSERT_TRUE(seekAndWait(player, player.currentTime()));
    Shown s = shown(player.currentImage());
    EXPECT_EQ(s.index, 12);
    EXPECT_EQ(s.tag, 2);
    EXPECT_EQ(s.width, 64);
    EXPECT_EQ(s.height, 36);

    // Playing: time goes on from where it was, and the new composition's
    // frames follow.
    player.play();
    runMainLoopFor(150);
    QElapsedTimer wall;
    wall.start();
    const double before = player.currentTime().seconds();
    item->setVideoComposition(Movie::video(3));
    ASSERT_TRUE(runMainLoopUntil([&] { return shown(player.currentImage()).tag == 3; }, 5000));
    runMainLoopFor(100);
    const double after = player.currentTime().seconds();
    EXPECT_GT(before, 12.0 / 30);
    EXPECT_NEAR(after - before, wall.elapsed() / 1000.0, 0.05);
    EXPECT_EQ(shown(player.currentImage()).tag, 3);
    EXPECT_EQ(player.currentItem(), item);
}

TEST(Player, PlayingReachesTheEndOnceAndPauses)
{
    foundation::mainloop::application();
    Movie movie;
    Player player(nullAudio());
    auto item = movie.item();
    player.replaceCurrentItem(item);
    ASSERT_TRUE(seekAndWait(player, Time(45, 30)));

    int ends = 0;
    auto observer = foundation::NotificationCenter::defaultCenter().addObserver(
        PlayerItem::didPlayToEndTime, nullptr, foundation::NotificationCenter::Delivery::mainQueue,
        [&](const auto& note) { ends += note.object == item.get(); });
    std::vector<double> rates;
    player.addRateObserver([&](double rate) { rates.push_back(rate); });
    std::vector<Time> ticks;
    player.addPeriodicTimeObserver(Time(1, 60), [&](Time t) { ticks.push_back(t); });
    std::vector<int> frames;
    player.addVideoOutput([&](const QImage& image) { frames.push_back(shown(image).index); });

    player.play();
    ASSERT_TRUE(runMainLoopUntil([&] { return ends > 0; }, 3000));
    runMainLoopFor(300);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(rates, (std::vector<double>{1, 0}));
    EXPECT_EQ(player.currentTime(), Time(2, 1));
    // Frames in order up to the last; ticks about every 1/60 s over half a second.
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_EQ(frames.back(), 59);
    EXPECT_GE(ticks.size(), 5u);
    EXPECT_LE(ticks.size(), 40u);
    // Paused, nothing more is reported.
    const auto tickCount = ticks.size();
    runMainLoopFor(100);
    EXPECT_EQ(ticks.size(), tickCount);
}

TEST(Player, LoopingWrapsWithoutAGap)
{
    foundation::mainloop::application();
    Movie movie;
    Player player(nullAudio());
    player.setActionAtItemEnd(Player::ActionAtItemEnd::none);
    auto item = movie.item();
    player.replaceCurrentItem(item);
    ASSERT_TRUE(seekAndWait(player, Time(50, 30)));

    QElapsedTimer wall;
    qint64 endAt = -1;
    auto observer = foundation::NotificationCenter::defaultCenter().addObserver(
        PlayerItem::didPlayToEndTime, nullptr, foundation::NotificationCenter::Delivery::mainQueue, [&](const auto&) {
            endAt = wall.elapsed();
            player.seek(Time::zero(), Time::zero(), Time::zero());
        });
    std::vector<double> rates;
    player.addRateObserver([&](double rate) { rates.push_back(rate); });
    std::vector<std::pair<qint64, double>> ticks;
    player.addPeriodicTimeObserver(Time(1, 60), [&](Time t) { ticks.emplace_back(wall.elapsed(), t.seconds()); });

    wall.start();
    player.play();
    ASSERT_TRUE(runMainLoopUntil([&] { return endAt >= 0; }, 3000));
    runMainLoopFor(300);
    EXPECT_EQ(rates, std::vector<double>{1}); // never paused
    // The first report after the wrap comes within two ticks and is near 0,
    // and time runs on from there at the normal pace.
    auto wrapped = std::find_if(ticks.begin(), ticks.end(), [&](const auto& t) { return t.first > endAt; });
    ASSERT_NE(wrapped, ticks.end());
    EXPECT_LT(wrapped->first - endAt, 150);
    EXPECT_LT(wrapped->second, 0.05);
    EXPECT_NEAR(player.currentTime().seconds(), double(wall.elapsed() - endAt) / 1000, 0.15);
    EXPECT_GT(shown(player.currentImage()).index, 0);
    EXPECT_LT(shown(player.currentImage()).index, 20);
}

TEST(Player, FasterRatesKeepThePitch)
{
    foundation::mainloop::application();
    av::testing::TemporaryFolder folder;
    const std::string wav = folder.file("tone.wav");
    av::testing::writeWav(wav, 48000, 2, 96000, av::testing::tone(440, 0.5, 48000));
    Movie movie(wav);

    for (const double rate : {1.0, 2.0}) {
        Player player(nullAudio());
        auto item = movie.item();
        std::mutex lock;
        std::vector<float> heard;
        item->setAudioTap([&](const float* samples, std::int64_t frames, int channels) {
            ASSERT_EQ(channels, 2);
            std::lock_guard guard(lock);
            heard.insert(heard.end(), samples, samples + frames * channels);
        });
        player.replaceCurrentItem(item);
        ASSERT_TRUE(seekAndWait(player, Time::zero()));
        QElapsedTimer wall;
        wall.start();
        player.setRate(rate);
        // A quarter of a second of output, however long a busy machine takes.
        const auto enough = [&] {
            std::lock_guard guard(lock);
            return heard.size() >= 2 * 12000;
        };
        ASSERT_TRUE(runMainLoopUntil(enough, 10000)) << rate;
        const double media = player.currentTime().seconds();
        const double elapsed = wall.elapsed() / 1000.0;
        player.pause();
        std::lock_guard guard(lock);
        const auto frames = std::int64_t(heard.size() / 2);
        EXPECT_NEAR(av::testing::measuredFrequency(heard, 2, 0, 2400, frames - 2400), 440, 440 * 0.02) << rate;
        EXPECT_NEAR(av::testing::rms(heard, 2, 1, 2400, frames - 2400), 0.5 / std::sqrt(2.0), 0.06) << rate;
        // The clock runs at the rate: media time against wall time.
        EXPECT_NEAR(media, rate * elapsed, 0.1) << rate;
    }
}

TEST(Player, LateFramesAreDroppedAndTheMainThreadRunsOn)
{
    foundation::mainloop::application();
    Movie movie;
    Player player(nullAudio());
    // Each frame takes three frame durations to draw.
    player.replaceCurrentItem(movie.item(1, std::chrono::milliseconds(100)));
    ASSERT_TRUE(seekAndWait(player, Time::zero()));
    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start(10);
    std::vector<int> frames;
    player.addVideoOutput([&](const QImage& image) { frames.push_back(shown(image).index); });
    player.resetStatistics();
    player.play();
    runMainLoopFor(1000);
    player.pause();
    const Player::Statistics stats = player.statistics();
    // About 30 frame slots passed: a third or so shown, the rest dropped.
    EXPECT_GT(stats.droppedFrames, 10);
    EXPECT_GT(stats.shownFrames, 3);
    EXPECT_NEAR(double(stats.shownFrames + stats.droppedFrames), 30, 15);
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_GT(beats, 30);
}

} // namespace
