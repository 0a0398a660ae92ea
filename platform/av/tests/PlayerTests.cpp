// The player on the null audio output: exact seeks, hot swaps, the end of the
// item, looping, pitch-preserving rates heard through the tap, and frames
// dropped rather than waited for.

#include "platform/av/Player.h"

#include "base/testing/Deadline.h"
#include "platform/av/FrameSource.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/av/tests/MediaFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/tests/MainLoop.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>

namespace playerTests {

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

// Holds a compositor's drawing while it is shut. The test opens it before
// the player goes, through an OpenOnExit declared after the player.
class Gate {
public:
    void shut()
    {
        std::lock_guard guard(lock_);
        open_ = false;
    }
    void open()
    {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Lets one drawing job through the shut gate.
    void admitOne()
    {
        {
            std::lock_guard guard(lock_);
            ++admitted_;
        }
        changed_.notify_all();
    }
    // Compositor's queue.
    void pass()
    {
        std::unique_lock guard(lock_);
        ++waiting_;
        ravelmoss::testing::waitUntil(changed_, guard, [&] { return open_ || admitted_ > 0; },
                                      "the test to let a drawing job through");
        if (!open_)
            --admitted_;
        --waiting_;
    }
    // Drawing jobs held at the gate now.
    int waiting() const
    {
        std::lock_guard guard(lock_);
        return waiting_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
    int admitted_ = 0;
};

struct OpenOnExit {
    std::shared_ptr<Gate> gate;
    ~OpenOnExit() { gate->open(); }
};

// A clock the test moves by hand, for the player's null output.
struct ManualClock {
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(0.0);

    void advance(double by) { seconds->store(seconds->load() + by); }
    void set(double to) { seconds->store(to); }
    double now() const { return seconds->load(); }
    std::function<double()> function() const
    {
        return [seconds = seconds] { return seconds->load(); };
    }
};

// The times the player's ticks report while playing, the latest last seen.
struct TickTimes {
    double seen = -1;
    void attach(Player& player)
    {
        player.addPeriodicTimeObserver(Time(1, 1000), [this](Time time) { seen = time.seconds(); });
    }
};

// Moves the clock on by `by` as a running clock moves: in steps of a quarter
// of a frame, each seen by a tick of the player before the next, so that a
// frame drawn ahead and waiting for its time is shown in its own slot, as it
// would be on a real clock. Whether every step was seen in time.
bool advanceSeen(Player& player, ManualClock& clock, TickTimes& ticks, double by)
{
    constexpr double step = 1.0 / 120;
    for (double left = by; left > 1e-9; left -= step) {
        const double target = player.currentTime().seconds() + std::min(step, left);
        clock.advance(std::min(step, left));
        if (!runMainLoopUntil([&] { return ticks.seen >= target - 1e-6 || player.rate() == 0; }, 5000))
            return false;
    }
    return true;
}

// Paints blue = the source frame index of track 1 and red = the instruction's
// tag, on a serial queue of its own, each frame only once the gate lets it.
class IndexCompositor : public VideoCompositing {
public:
    explicit IndexCompositor(std::shared_ptr<Gate> gate = {}) : gate_(std::move(gate)) {}
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return image::PixelFormat::bgra8; }
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        const int generation = generation_;
        queue_.async([this, request, generation] {
            if (generation != generation_)
                return request->finishCancelledRequest();
            if (gate_)
                gate_->pass();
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
    std::shared_ptr<Gate> gate_;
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

    explicit Movie(const std::string& wav = {}, const std::string& pictures = fx::library().path("r30"))
    {
        auto asset = *Asset::open(pictures);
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
                                                          std::shared_ptr<Gate> gate = {})
    {
        auto video = std::make_shared<MutableVideoComposition>();
        video->renderWidth = width;
        video->renderHeight = height;
        video->frameDuration = Time(1, 30);
        video->instructions = {std::make_shared<TaggedInstruction>(TimeRange{Time::zero(), Time(60, 30)}, tag)};
        video->customVideoCompositorFactory = [gate] { return std::make_shared<IndexCompositor>(gate); };
        return video;
    }

    std::shared_ptr<PlayerItem> item(int tag = 1, std::shared_ptr<Gate> gate = {}) const
    {
        return std::make_shared<PlayerItem>(composition, video(tag, 32, 18, std::move(gate)), AudioMix{});
    }
};

Player::Options nullAudio()
{
    return Player::Options{false, 4};
}

// Waits until time runs after play has started (the frames ahead drawn).
bool waitUntilPlaying(Player& player)
{
    return runMainLoopUntil([&] { return player.timeControlStatus() == Player::TimeControlStatus::playing; });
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
    ManualClock clock;
    Player player(Player::Options{false, 4}, clock.function());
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

    // Playing: the swap neither moves the clock nor loses time, and the new
    // composition's frames follow.
    player.play();
    ASSERT_TRUE(waitUntilPlaying(player));
    clock.advance(0.1);
    ASSERT_TRUE(runMainLoopUntil([&] { return shown(player.currentImage()).index == 15; }));
    const double before = player.currentTime().seconds();
    EXPECT_NEAR(before, 12.0 / 30 + 0.1, 1e-5);
    item->setVideoComposition(Movie::video(3));
    EXPECT_NEAR(player.currentTime().seconds(), before, 1e-5);
    clock.advance(0.2);
    ASSERT_TRUE(runMainLoopUntil([&] { return shown(player.currentImage()).tag == 3; }));
    ASSERT_TRUE(runMainLoopUntil([&] { return shown(player.currentImage()).index == 21; }));
    EXPECT_NEAR(player.currentTime().seconds(), before + 0.2, 1e-5);
    EXPECT_EQ(player.currentItem(), item);
}

// Paused, a swapped composition or a new item of the same movie draws the
// frame on screen again without decoding it again; another frame decodes.
TEST(Player, APausedRedrawOfAnEditedCompositionDecodesNothingAgain)
{
    foundation::mainloop::application();
    Movie movie;
    Player player(nullAudio());
    auto item = movie.item(1);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(seekAndWait(player, Time(10, 30)));
    const std::int64_t decoded = player.decodedFrameCount();
    EXPECT_GE(decoded, 10) << "from the key frame at 0";

    item->setVideoComposition(Movie::video(2, 64, 36));
    ASSERT_TRUE(seekAndWait(player, Time(10, 30)));
    EXPECT_EQ(shown(player.currentImage()).index, 10);
    EXPECT_EQ(shown(player.currentImage()).tag, 2);
    EXPECT_EQ(player.decodedFrameCount(), decoded);

    player.replaceCurrentItem(std::make_shared<PlayerItem>(movie.composition, Movie::video(3), AudioMix{}));
    ASSERT_TRUE(seekAndWait(player, Time(10, 30)));
    EXPECT_EQ(shown(player.currentImage()).index, 10);
    EXPECT_EQ(shown(player.currentImage()).tag, 3);
    EXPECT_EQ(player.decodedFrameCount(), decoded);

    ASSERT_TRUE(seekAndWait(player, Time(40, 30)));
    EXPECT_EQ(shown(player.currentImage()).index, 40);
    EXPECT_GT(player.decodedFrameCount(), decoded);
}

// A paused player left idle lets its decoders go, but not the frame on
// screen: an edit made after a while draws it again without decoding it
// afresh (at 4K, a second and more), whether the player stopped there by a
// seek or by pausing its playback.
TEST(Player, APausedPlayersFrameOnScreenOutlivesItsIdleDecoders)
{
    foundation::mainloop::application();
    for (const bool played : {false, true}) {
        SCOPED_TRACE(played ? "paused after playing" : "sought while paused");
        Movie movie;
        Player player(nullAudio());
        auto item = movie.item(1);
        player.replaceCurrentItem(item);
        ASSERT_TRUE(seekAndWait(player, Time(10, 30)));
        if (played) {
            player.setRate(1);
            ASSERT_TRUE(runMainLoopUntil([&] { return shown(player.currentImage()).index >= 16; }));
            player.setRate(0);
        }
        const int index = shown(player.currentImage()).index;
        // As the application does once the player has been idle for a while
        // (a decoder still reading ahead from the playback stays until done).
        ASSERT_TRUE(runMainLoopUntil([&] {
            FrameSource::closeUnused(std::chrono::milliseconds(0));
            return player.openDecoders() == 0;
        })) << "the decoders never closed";
        const std::int64_t decoded = player.decodedFrameCount();

        item->setVideoComposition(Movie::video(2, 64, 36));
        ASSERT_TRUE(seekAndWait(player, Time(index, 30)));
        EXPECT_EQ(shown(player.currentImage()).index, index);
        EXPECT_EQ(shown(player.currentImage()).tag, 2);
        EXPECT_EQ(player.decodedFrameCount(), decoded) << "the frame on screen was decoded afresh";
    }
}

TEST(Player, PlayingReachesTheEndOnceAndPauses)
{
    foundation::mainloop::application();
    Movie movie;
    ManualClock clock;
    Player player(Player::Options{false, 4}, clock.function());
    auto item = movie.item();
    player.replaceCurrentItem(item);
    ASSERT_TRUE(seekAndWait(player, Time(45, 30)));
    const std::int64_t drawnBefore = player.statistics().drawnFrames;

    int ends = 0;
    auto observer = foundation::NotificationCenter::defaultCenter().addObserver(
        PlayerItem::didPlayToEndTime, nullptr, foundation::NotificationCenter::Delivery::mainQueue,
        [&](const auto& note) { ends += note.object == item.get(); });
    std::vector<double> rates;
    player.addRateObserver([&](double rate) { rates.push_back(rate); });
    std::vector<double> ticks;
    player.addPeriodicTimeObserver(Time(1, 60), [&](Time t) { ticks.push_back(t.seconds()); });
    std::vector<int> frames;
    player.addVideoOutput([&](const QImage& image) { frames.push_back(shown(image).index); });

    // Half a second in steps of 1/60 s: each step is reported, and each frame
    // shown once its time has come. Each frame shown makes room for one more
    // ahead (frame + 4, up to the last, 59), which is back before the clock
    // moves on, as from a compositor that keeps ahead of real time: were the
    // clock to run on while it draws (the machine busy elsewhere), the player
    // would rightly take it for a slow one and skip frames.
    player.play();
    ASSERT_TRUE(waitUntilPlaying(player));
    const double start = clock.now();
    for (int step = 1; step <= 30; ++step) {
        clock.set(start + step / 60.0);
        const double media = 1.5 + step / 60.0;
        ASSERT_TRUE(runMainLoopUntil([&] { return !ticks.empty() && std::abs(ticks.back() - media) < 1e-5; })) << step;
        const int frame = 45 + step / 2;
        if (frame > 45 && frame < 60) {
            ASSERT_TRUE(runMainLoopUntil([&] { return !frames.empty() && frames.back() == frame; })) << step;
            ASSERT_TRUE(runMainLoopUntil([&] {
                return player.statistics().drawnFrames - drawnBefore >= std::min(frame + 4, 59) - 45;
            })) << step;
        }
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return ends > 0 && rates.size() == 2; }));
    runMainLoopFor(100);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(rates, (std::vector<double>{1, 0}));
    EXPECT_EQ(player.currentTime(), Time(2, 1));
    std::vector<int> expected;
    for (int f = 46; f < 60; ++f)
        expected.push_back(f);
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(player.statistics().droppedFrames, 0);
    // One report per step, and the one as playback started.
    EXPECT_GE(ticks.size(), 30u);
    EXPECT_LE(ticks.size(), 31u);
    // Paused, nothing more is reported, however the clock runs on.
    const auto tickCount = ticks.size();
    clock.advance(0.5);
    runMainLoopFor(100);
    EXPECT_EQ(ticks.size(), tickCount);
    EXPECT_EQ(player.currentTime(), Time(2, 1));
}

TEST(Player, LoopingWrapsWithoutAGap)
{
    foundation::mainloop::application();
    Movie movie;
    ManualClock clock;
    Player player(Player::Options{false, 4}, clock.function());
    player.setActionAtItemEnd(Player::ActionAtItemEnd::none);
    auto item = movie.item();
    player.replaceCurrentItem(item);
    ASSERT_TRUE(seekAndWait(player, Time(50, 30)));

    std::vector<double> ticks;
    std::optional<std::size_t> endAt;
    auto observer = foundation::NotificationCenter::defaultCenter().addObserver(
        PlayerItem::didPlayToEndTime, nullptr, foundation::NotificationCenter::Delivery::mainQueue, [&](const auto&) {
            endAt = ticks.size();
            player.seek(Time::zero(), Time::zero(), Time::zero());
        });
    std::vector<double> rates;
    player.addRateObserver([&](double rate) { rates.push_back(rate); });
    player.addPeriodicTimeObserver(Time(1, 60), [&](Time t) { ticks.push_back(t.seconds()); });
    std::vector<int> frames;
    player.addVideoOutput([&](const QImage& image) { frames.push_back(shown(image).index); });

    player.play();
    ASSERT_TRUE(waitUntilPlaying(player));
    clock.advance(10.0 / 30);
    ASSERT_TRUE(runMainLoopUntil([&] { return endAt.has_value(); }));
    // The end was reached at the end, and the next report is the start.
    ASSERT_GE(*endAt, 1u);
    EXPECT_NEAR(ticks[*endAt - 1], 2.0, 1e-5);
    ASSERT_TRUE(runMainLoopUntil([&] { return ticks.size() > *endAt; }));
    EXPECT_NEAR(ticks[*endAt], 0.0, 1e-5);

    // Time runs on from the start, none of it lost, and the frames follow.
    clock.advance(0.1);
    ASSERT_TRUE(runMainLoopUntil([&] { return !frames.empty() && frames.back() == 3; }));
    EXPECT_NEAR(player.currentTime().seconds(), 0.1, 1e-5);
    EXPECT_EQ(rates, std::vector<double>{1}); // never paused
}

TEST(Player, FasterRatesKeepThePitch)
{
    foundation::mainloop::application();
    av::testing::TemporaryFolder folder;
    const std::string wav = folder.file("tone.wav");
    av::testing::writeWav(wav, 48000, 2, 96000, av::testing::tone(440, 0.5, 48000));
    Movie movie(wav);

    for (const double rate : {1.0, 2.0}) {
        ManualClock clock;
        // What the tap writes into outlives the player, whose audio thread
        // may still be running the tap until the player has gone.
        std::mutex lock;
        std::vector<float> heard;
        Player player(Player::Options{false, 4}, clock.function());
        auto item = movie.item();
        item->setAudioTap([&](const float* samples, std::int64_t frames, int channels) {
            ASSERT_EQ(channels, 2);
            std::lock_guard guard(lock);
            heard.insert(heard.end(), samples, samples + frames * channels);
        });
        player.replaceCurrentItem(item);
        ASSERT_TRUE(seekAndWait(player, Time::zero()));
        player.setRate(rate);
        ASSERT_TRUE(waitUntilPlaying(player));
        // A quarter of a second of output, the clock moving on 10 ms each
        // time the tap has heard up to it.
        double played = 0;
        const auto enough = [&] {
            {
                std::lock_guard guard(lock);
                if (heard.size() >= 2 * 12000)
                    return true;
                if (double(heard.size()) < 2 * 48000 * played)
                    return false;
            }
            clock.advance(0.01);
            played += 0.01;
            return false;
        };
        ASSERT_TRUE(runMainLoopUntil(enough, 20000)) << rate;
        // The clock runs at the rate: media time against the output's time.
        EXPECT_NEAR(player.currentTime().seconds(), rate * played, 1e-4) << rate;
        player.pause();
        std::lock_guard guard(lock);
        const auto frames = std::int64_t(heard.size() / 2);
        EXPECT_NEAR(av::testing::measuredFrequency(heard, 2, 0, 2400, frames - 2400), 440, 440 * 0.02) << rate;
        EXPECT_NEAR(av::testing::rms(heard, 2, 1, 2400, frames - 2400), 0.5 / std::sqrt(2.0), 0.06) << rate;
    }
}

// Files removed while the item plays (a cache cleaner took a derived copy):
// the player tells its observers of each file once per item, however often
// its pictures and sound fail on it. A picture that finds a file gone is
// drawn without it, unless the item's maker makes that file again: then the
// picture before it stays until the new item comes.
TEST(Player, ASourceFileGoneIsToldOncePerItem)
{
    foundation::mainloop::application();
    av::testing::TemporaryFolder folder;
    const std::string pictures = folder.file("copy.mov"), wav = folder.file("tone.wav");
    std::filesystem::copy_file(fx::library().path("r30"), pictures);
    av::testing::writeWav(wav, 48000, 2, 96000, av::testing::tone(440, 0.5, 48000));
    Movie movie(wav, pictures);

    ManualClock clock;
    Player player(Player::Options{false, 4}, clock.function());
    std::vector<std::string> told;
    player.addUnreadableSourceObserver([&](const std::string& path) { told.push_back(path); });
    player.replaceCurrentItem(movie.item());
    ASSERT_TRUE(seekAndWait(player, Time(3, 30)));
    EXPECT_EQ(shown(player.currentImage()).index, 3);
    std::filesystem::remove(pictures);
    std::filesystem::remove(wav);
    // A decoder already open reads on from the removed file; one opened now can't.
    FrameSource::closeUnused(std::chrono::milliseconds(0));

    for (const bool replaceable : {true, false}) {
        SCOPED_TRACE(replaceable ? "made again by its maker" : "gone for good");
        auto item = movie.item();
        if (replaceable)
            item->setReplaceableSources({pictures});
        player.replaceCurrentItem(item);
        told.clear();
        const int before = shown(player.currentImage()).index;
        for (int frame : {40, 12, 50}) {
            ASSERT_TRUE(seekAndWait(player, Time(frame, 30)));
            EXPECT_EQ(shown(player.currentImage()).index, replaceable ? before : 255) << frame;
        }
        player.play();
        ASSERT_TRUE(waitUntilPlaying(player));
        for (int step = 0; step < 10; ++step) {
            clock.advance(0.02);
            runMainLoopFor(10);
        }
        player.pause();
        ASSERT_TRUE(runMainLoopUntil([&] { return told.size() >= 2; })) << "nothing told";
        runMainLoopFor(100);
        std::sort(told.begin(), told.end());
        EXPECT_EQ(told, (std::vector<std::string>{pictures, wav}));
    }
}

TEST(Player, LateFramesAreDroppedAndTheMainThreadRunsOn)
{
    foundation::mainloop::application();
    Movie movie;
    ManualClock clock;
    Player player(Player::Options{false, 4}, clock.function());
    auto gate = std::make_shared<Gate>();
    OpenOnExit opener{gate};
    player.replaceCurrentItem(movie.item(1, gate));
    ASSERT_TRUE(seekAndWait(player, Time::zero()));
    std::vector<int> frames;
    player.addVideoOutput([&](const QImage& image) { frames.push_back(shown(image).index); });
    player.resetStatistics();

    // The compositor is stuck on the frames ahead: play waits for them only
    // so long, then time runs. Ten frame slots pass, and the main thread
    // runs on meanwhile.
    gate->shut();
    player.play();
    ASSERT_TRUE(runMainLoopUntil([&] { return gate->waiting() == 1; }));
    ASSERT_TRUE(waitUntilPlaying(player));
    EXPECT_EQ(player.currentTime(), Time::zero());
    clock.advance(10.0 / 30);
    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start(10);
    ASSERT_TRUE(runMainLoopUntil([&] { return beats >= 5; }));
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(player.statistics().shownFrames, 0);

    // Once drawn, the newest frame whose time has come is shown; every other
    // slot up to the clock is dropped, whether drawn or skipped.
    gate->open();
    const auto counted = [&] {
        const auto stats = player.statistics();
        return stats.shownFrames + stats.droppedFrames;
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return counted() >= 10; }));
    runMainLoopFor(100);
    const Player::Statistics stats = player.statistics();
    EXPECT_EQ(counted(), 10);
    EXPECT_GE(stats.shownFrames, 1);
    EXPECT_GE(stats.droppedFrames, 6);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_GE(frames.front(), 1);
    EXPECT_LE(frames.back(), 10);
    EXPECT_EQ(std::int64_t(frames.size()), stats.shownFrames);
}

// A compositor three times slower than real time: each frame it draws
// costs a tenth of a second of the clock. The player drops what it cannot
// draw in time, and every frame it shows is within two frames of the clock
// (the sound: a frame back in the slot after its own is still nearer to it
// than the one it would leave on screen); it keeps showing frames all the
// same.
TEST(Player, ASlowCompositorDropsFramesAndThePictureKeepsToTheSound)
{
    foundation::mainloop::application();
    Movie movie;
    ManualClock clock;
    Player player(Player::Options{false, 4}, clock.function());
    auto gate = std::make_shared<Gate>();
    OpenOnExit opener{gate};
    player.replaceCurrentItem(movie.item(1, gate));
    ASSERT_TRUE(seekAndWait(player, Time::zero()));
    struct Seen {
        int index;
        double clock;
    };
    std::vector<Seen> seen;
    player.addVideoOutput(
        [&](const QImage& image) { seen.push_back({shown(image).index, player.currentTime().seconds()}); });
    player.resetStatistics();

    TickTimes ticks;
    ticks.attach(player);
    gate->shut();
    player.play();
    ASSERT_TRUE(runMainLoopUntil([&] { return gate->waiting() >= 1; }));
    ASSERT_TRUE(waitUntilPlaying(player));
    // The clock moves only here, on the main thread, which also calls the
    // output: a tenth of a second for each frame drawn, one at a time, or a
    // frame's time while nothing is being drawn. A frame comes back at the
    // end of its tenth.
    constexpr double cost = 0.1;
    while (player.currentTime().seconds() < 1.8) {
        if (runMainLoopUntil([&] { return gate->waiting() >= 1; }, 300)) {
            ASSERT_TRUE(advanceSeen(player, clock, ticks, cost));
            const std::int64_t drawn = player.statistics().drawnFrames;
            gate->admitOne();
            ASSERT_TRUE(runMainLoopUntil([&] { return player.statistics().drawnFrames > drawn; }));
        } else {
            ASSERT_TRUE(advanceSeen(player, clock, ticks, 1.0 / 30));
        }
    }
    player.pause();

    const Player::Statistics stats = player.statistics();
    EXPECT_GE(stats.droppedFrames, 20);
    // About one frame in three can be drawn in time; most of them are shown.
    EXPECT_GE(stats.shownFrames, 8);
    ASSERT_EQ(std::int64_t(seen.size()), stats.shownFrames);
    for (const Seen& s : seen) {
        const double time = s.index / 30.0;
        EXPECT_LE(time, s.clock + 0.003) << s.index;
        EXPECT_GE(time, s.clock - 2.0 / 30 - 0.003) << "frame " << s.index << " shown at " << s.clock;
    }
}

// Answers requests only when the test says so, as many at a time as the
// test likes: a compositor on a machine of two cores, whose frames each
// cost some time and of which two can be drawn at once (one decoded and
// built while the other is drawn). Paints blue = the frame asked for.
class HeldCompositor : public VideoCompositing {
public:
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return image::PixelFormat::bgra8; }
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        {
            std::lock_guard guard(lock_);
            if (holding_) {
                held_.push_back(std::move(request));
                return;
            }
        }
        draw(*request);
    }
    void cancelAllPendingVideoCompositionRequests() override {}

    void hold()
    {
        std::lock_guard guard(lock_);
        holding_ = true;
    }
    int held() const
    {
        std::lock_guard guard(lock_);
        return int(held_.size());
    }
    // The frames the oldest `count` held requests ask for.
    std::vector<int> heldFrames(int count) const
    {
        std::lock_guard guard(lock_);
        std::vector<int> frames;
        for (std::size_t i = 0; i < held_.size() && int(i) < count; ++i)
            frames.push_back(frameOf(*held_[i]));
        return frames;
    }
    // Draws the oldest `count` held requests; the frames they asked for.
    std::vector<int> drawHeld(int count)
    {
        std::vector<std::shared_ptr<AsynchronousVideoCompositionRequest>> drawn;
        {
            std::lock_guard guard(lock_);
            while (count-- > 0 && !held_.empty()) {
                drawn.push_back(held_.front());
                held_.pop_front();
            }
        }
        std::vector<int> frames;
        for (auto& request : drawn)
            frames.push_back(draw(*request));
        return frames;
    }
    // The width the oldest held request asks for.
    int heldWidth() const
    {
        std::lock_guard guard(lock_);
        return held_.empty() ? 0 : held_.front()->renderContext().width;
    }
    // Lets everything go, for the player's end.
    void release()
    {
        {
            std::lock_guard guard(lock_);
            holding_ = false;
        }
        drawHeld(1 << 20);
    }

private:
    static int frameOf(const AsynchronousVideoCompositionRequest& request)
    {
        return int(std::lround(request.compositionTime().seconds() * 30));
    }
    static int draw(AsynchronousVideoCompositionRequest& request)
    {
        const int frame = frameOf(request);
        const std::uint8_t pixel[4] = {std::uint8_t(frame), 0, 0, 255};
        image::PixelBuffer out = request.renderContext().newPixelBuffer();
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                std::copy(pixel, pixel + 4, out.row(0, y) + 4 * x);
        request.finishWithComposedVideoFrame(out);
        return frame;
    }

    mutable std::mutex lock_;
    bool holding_ = false;
    std::deque<std::shared_ptr<AsynchronousVideoCompositionRequest>> held_;
};

// A frame that comes back late is still shown while the clock is in the
// slot after its own, unless a newer one is due: the picture is never
// further behind the sound than two frames.
constexpr double kMostBehind = 2.0 / 30;

struct ReleaseOnExit {
    std::shared_ptr<HeldCompositor> compositor;
    ~ReleaseOnExit() { compositor->release(); }
};

// A slow compositor on two cores: each frame costs 0.1 s of the clock up to
// frame 20, then more and more, up to 0.2 s from frame 35 on (a heavier
// stretch of the movie). It draws one frame while it builds the next, so
// with two frames asked for one comes back every half of that time; with
// one, after all of it: slower than real time all along. As it draws no
// faster than the player asks, when the player asks for a frame depends on
// the clock alone. The first frames come back only after play has given up
// waiting for them. The player keeps both halves busy, so that more frames
// are shown than one at a time would give; every frame shown is at most two
// frames behind the clock (the sound); and few frames are drawn for nothing, too
// late to be shown (the first few, which come back after time has started,
// are).
TEST(Player, ASlowCompositorOnTwoCoresKeepsThePictureWithTheSoundAndDrawsFewFramesForNothing)
{
    foundation::mainloop::application();
    Movie movie;
    ManualClock clock;
    Player player(Player::Options{false, 12}, clock.function());
    auto compositor = std::make_shared<HeldCompositor>();
    ReleaseOnExit releaser{compositor};
    auto video = Movie::video(1);
    video->customVideoCompositorFactory = [compositor] { return compositor; };
    player.replaceCurrentItem(std::make_shared<PlayerItem>(movie.composition, video, AudioMix{}));
    ASSERT_TRUE(seekAndWait(player, Time::zero()));
    struct Seen {
        int frame;
        double clock;
    };
    std::vector<Seen> seen;
    player.addVideoOutput([&](const QImage& image) { seen.push_back({shown(image).index, player.currentTime().seconds()}); });
    player.resetStatistics();

    TickTimes ticks;
    ticks.attach(player);
    compositor->hold();
    player.play();
    // Nothing comes back until play stops waiting and time runs.
    ASSERT_TRUE(runMainLoopUntil([&] { return compositor->held() >= 1; }));
    ASSERT_TRUE(waitUntilPlaying(player));
    auto cost = [](int frame) { return frame < 20 ? 0.1 : std::min(0.1 + 0.1 * (frame - 20) / 15.0, 0.2); };
    int drawn = 0;
    while (player.currentTime().seconds() < 1.8) {
        // A player that keeps the compositor busy asks for the second
        // frame as soon as the first is in hand.
        if (!runMainLoopUntil([&] { return compositor->held() >= 2; }, 300)
            && !runMainLoopUntil([&] { return compositor->held() >= 1; }, 100)) {
            ASSERT_TRUE(advanceSeen(player, clock, ticks, 1.0 / 30));
            continue;
        }
        const bool overlapped = compositor->held() >= 2;
        const int frame = compositor->heldFrames(1).at(0);
        ASSERT_TRUE(advanceSeen(player, clock, ticks, overlapped ? cost(frame) / 2 : cost(frame)));
        const std::int64_t before = player.statistics().drawnFrames;
        compositor->drawHeld(1);
        ++drawn;
        ASSERT_TRUE(runMainLoopUntil([&] { return player.statistics().drawnFrames > before; }));
    }
    player.pause();

    const Player::Statistics stats = player.statistics();
    ASSERT_EQ(std::int64_t(seen.size()), stats.shownFrames);
    for (const Seen& s : seen) {
        const double time = s.frame / 30.0;
        EXPECT_LE(time, s.clock + 0.003) << s.frame;
        EXPECT_GE(time, s.clock - kMostBehind - 0.003) << "frame " << s.frame << " shown at " << s.clock;
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.frame < b.frame; }));
    // One frame at a time would draw about 13 frames in the 1.8 s; two at
    // once about 25, of which all but a few are shown.
    EXPECT_GE(drawn, 20);
    EXPECT_GE(stats.shownFrames, 17);
    EXPECT_LE(stats.lateFrames, 6) << "of " << drawn << " drawn";
}

// A span of the movie that draws slower than real time between two that
// draw faster, as a zoom-blur join between two cuts does on a busy machine
// of two cores: up to frame 14 and from frame 45 on a frame costs a
// fiftieth of a second of the clock; in the span of frames 15 to 44 more,
// up to 0.15 s, reached by degrees (a join whose blur widens) or at once.
// The compositor draws one frame at a time, each once the one before it is
// done. The player drops frames evenly across the span: no frame stays on
// screen longer than 0.2 s (about what one frame of the span costs, with a
// little to spare), so no frame it had drawn was lost for coming back just
// after its time; and every frame shown is at most two frames behind the
// clock (the sound).
TEST(Player, ASlowSpanBetweenFastOnesDropsFramesEvenly)
{
    foundation::mainloop::application();
    struct Case {
        const char* name;
        double (*cost)(int frame);
    };
    const Case cases[] = {
        {"heavier by degrees, from a twentieth to 0.15 s over ten frames",
         [](int frame) {
             if (frame < 15 || frame >= 45) return 0.02;
             if (frame < 25) return 0.05 + 0.1 * (frame - 15) / 10.0;
             if (frame < 40) return 0.15;
             return 0.15 - 0.1 * (frame - 40) / 5.0;
         }},
        {"0.13 s at once", [](int frame) { return frame < 15 || frame >= 45 ? 0.02 : 0.13; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie;
        ManualClock clock;
        Player player(Player::Options{false, 12}, clock.function());
        auto compositor = std::make_shared<HeldCompositor>();
        ReleaseOnExit releaser{compositor};
        auto video = Movie::video(1);
        video->customVideoCompositorFactory = [compositor] { return compositor; };
        video->instructions = {std::make_shared<TaggedInstruction>(TimeRange{Time::zero(), Time(15, 30)}, 1),
                               std::make_shared<TaggedInstruction>(TimeRange{Time(15, 30), Time(30, 30)}, 2),
                               std::make_shared<TaggedInstruction>(TimeRange{Time(45, 30), Time(15, 30)}, 3)};
        player.replaceCurrentItem(std::make_shared<PlayerItem>(movie.composition, video, AudioMix{}));
        ASSERT_TRUE(seekAndWait(player, Time::zero()));
        struct Seen {
            int frame;
            double clock;
        };
        std::vector<Seen> seen;
        player.addVideoOutput(
            [&](const QImage& image) { seen.push_back({shown(image).index, player.currentTime().seconds()}); });

        TickTimes ticks;
        ticks.attach(player);
        compositor->hold();
        player.play();
        ASSERT_TRUE(runMainLoopUntil([&] { return compositor->held() >= 1; }));
        // The first frames are drawn as fast as the compositor goes, before
        // time runs.
        while (player.timeControlStatus() != Player::TimeControlStatus::playing) {
            compositor->drawHeld(1);
            ASSERT_TRUE(runMainLoopUntil([&] {
                return compositor->held() >= 1 || player.timeControlStatus() == Player::TimeControlStatus::playing;
            }));
        }
        while (player.currentTime().seconds() < 1.8) {
            // The player asks for the next frame as soon as there is room
            // for it; with none in hand, the clock runs on a frame.
            if (!runMainLoopUntil([&] { return compositor->held() >= 2; }, 300)
                && !runMainLoopUntil([&] { return compositor->held() >= 1; }, 100)) {
                ASSERT_TRUE(advanceSeen(player, clock, ticks, 1.0 / 30));
                continue;
            }
            ASSERT_TRUE(advanceSeen(player, clock, ticks, c.cost(compositor->heldFrames(1).at(0))));
            const std::int64_t before = player.statistics().drawnFrames;
            compositor->drawHeld(1);
            ASSERT_TRUE(runMainLoopUntil([&] { return player.statistics().drawnFrames > before; }));
        }
        const double end = player.currentTime().seconds();
        player.pause();

        ASSERT_GE(seen.size(), 2u);
        EXPECT_TRUE(
            std::is_sorted(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.frame < b.frame; }));
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const double time = seen[i].frame / 30.0;
            EXPECT_LE(time, seen[i].clock + 0.003) << seen[i].frame;
            EXPECT_GE(time, seen[i].clock - kMostBehind - 0.003)
                << "frame " << seen[i].frame << " shown at " << seen[i].clock;
            if (i > 0) {
                EXPECT_LE(seen[i].clock - seen[i - 1].clock, 0.2 + 1.0 / 120)
                    << "frame " << seen[i - 1].frame << " held until frame " << seen[i].frame;
            }
        }
        EXPECT_LE(end - seen.back().clock, 0.2 + 1.0 / 120) << "frame " << seen.back().frame << " held to the end";
    }
}

// Three stretches of a 64 × 36 movie drawn by `compositor`: frames 0–9,
// 10–49 (the slow one, tagged 2) and 50–59.
std::shared_ptr<MutableVideoComposition> threeStretches(const std::shared_ptr<HeldCompositor>& compositor)
{
    auto video = Movie::video(1, 64, 36);
    video->customVideoCompositorFactory = [compositor] { return compositor; };
    video->instructions = {std::make_shared<TaggedInstruction>(TimeRange{Time::zero(), Time(10, 30)}, 1),
                           std::make_shared<TaggedInstruction>(TimeRange{Time(10, 30), Time(40, 30)}, 2),
                           std::make_shared<TaggedInstruction>(TimeRange{Time(50, 30), Time(10, 30)}, 3)};
    return video;
}

// Plays until `done`, the compositor's held frames drawn one at a time as
// on two cores: frames 10 to 49 cost 0.3 s at full size, four times less
// at half, the others 0.02 s. Paused at the end.
void playThreeStretches(Player& player, HeldCompositor& compositor, ManualClock& clock, TickTimes& ticks,
                        const std::function<bool()>& done)
{
    player.play();
    ASSERT_TRUE(runMainLoopUntil([&] { return compositor.held() >= 1; }));
    while (player.timeControlStatus() != Player::TimeControlStatus::playing) {
        compositor.drawHeld(1);
        ASSERT_TRUE(runMainLoopUntil([&] {
            return compositor.held() >= 1 || player.timeControlStatus() == Player::TimeControlStatus::playing;
        }));
    }
    while (!done() && player.rate() != 0) {
        if (!runMainLoopUntil([&] { return compositor.held() >= 2; }, 300)
            && !runMainLoopUntil([&] { return compositor.held() >= 1; }, 100)) {
            ASSERT_TRUE(advanceSeen(player, clock, ticks, 1.0 / 30));
            continue;
        }
        const int frame = compositor.heldFrames(1).at(0);
        const bool slow = frame >= 10 && frame < 50;
        const double cost = slow ? (compositor.heldWidth() < 64 ? 0.075 : 0.3) : 0.02;
        ASSERT_TRUE(advanceSeen(player, clock, ticks, cost));
        const std::int64_t before = player.statistics().drawnFrames;
        compositor.drawHeld(1);
        ASSERT_TRUE(runMainLoopUntil([&] { return player.statistics().drawnFrames > before; }));
    }
    player.pause();
}

// A stretch whose frames take longer than real time can keep up with at
// the preview's size is drawn at half its size each way while playing, and
// held no frame on screen longer than a fifth of a second once it is; the
// stretch after it is drawn at full size again, and so is the frame a
// pause leaves on screen.
TEST(Player, AStretchTooSlowToPlayIsDrawnAtHalfSizeWhilePlayingAndFullSizeWhenPaused)
{
    foundation::mainloop::application();
    Movie movie;
    ManualClock clock;
    Player player(Player::Options{false, 12}, clock.function());
    auto compositor = std::make_shared<HeldCompositor>();
    ReleaseOnExit releaser{compositor};
    player.replaceCurrentItem(std::make_shared<PlayerItem>(movie.composition, threeStretches(compositor), AudioMix{}));
    ASSERT_TRUE(seekAndWait(player, Time::zero()));
    struct Seen {
        Shown shown;
        double clock;
    };
    std::vector<Seen> seen;
    player.addVideoOutput([&](const QImage& image) { seen.push_back({shown(image), player.currentTime().seconds()}); });

    TickTimes ticks;
    ticks.attach(player);
    compositor->hold();
    auto playUntil = [&](const std::function<bool()>& done) {
        playThreeStretches(player, *compositor, clock, ticks, done);
    };
    ASSERT_NO_FATAL_FAILURE(playUntil([&] { return player.currentTime().seconds() >= 1.85; }));
    const std::vector<Seen> played = seen;
    ASSERT_GE(played.size(), 2u);

    // Paused on a frame drawn cheaper, the frame on screen is drawn again
    // at full size.
    bool sought = false;
    player.seek(Time(8, 30), Time::zero(), Time::zero(), [&](bool) { sought = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return compositor->held() >= 1; }));
    compositor->drawHeld(1);
    ASSERT_TRUE(runMainLoopUntil([&] { return sought; }));
    ASSERT_NO_FATAL_FAILURE(playUntil([&] { return seen.back().shown.width < 64; }));
    const Seen paused = seen.back();
    // (After the frames still on their way when it paused.)
    ASSERT_TRUE(runMainLoopUntil([&] {
        compositor->drawHeld(1);
        return seen.back().shown.width == 64;
    }));
    EXPECT_EQ(seen.back().shown.index, paused.shown.index);
    EXPECT_EQ(seen.back().shown.height, 36);
    EXPECT_EQ(player.currentImage().width(), 64);

    // The first frame drawn cheaper is aimed by a guess at its time; from
    // the one after it, frames are aimed by their own.
    int halved = 0;
    double secondHalved = -1;
    for (std::size_t i = 0; i + 1 < played.size(); ++i) {
        const Shown& frame = played[i].shown;
        if (frame.width < 64) {
            ++halved;
            EXPECT_EQ(frame.width, 32);
            EXPECT_EQ(frame.height, 18);
            EXPECT_GE(frame.index, 10) << "drawn cheaper before the slow stretch";
            EXPECT_LT(frame.index, 50) << "drawn cheaper after the slow stretch";
            if (halved == 2) secondHalved = played[i].clock;
        }
        if (frame.index >= 50 && i + 2 < played.size()) {
            EXPECT_EQ(frame.width, 64) << frame.index;
        }
        if (secondHalved >= 0 && i > 0 && played[i - 1].clock >= secondHalved) {
            EXPECT_LE(played[i].clock - played[i - 1].clock, 0.2 + 1.0 / 120)
                << "frame " << played[i - 1].shown.index << " held until frame " << frame.index;
        }
    }
    EXPECT_GE(halved, 5);
    EXPECT_GE(played.back().shown.index, 53);
}

// A stretch measured ahead of play as too slow to draw at full size (a
// join whose programs were made ready and timed) is drawn at half size
// from its very first frame while playing: no frame of it is drawn at full
// size, and none is held on screen longer than a fifth of a second, the
// cut into it included. Times measured for another video composition (the
// one before an edit) are not taken: the stretch is found slow by its own
// first frames, as it is without any.
TEST(Player, AStretchMeasuredSlowAheadOfPlayIsDrawnAtHalfSizeFromItsFirstFrame)
{
    foundation::mainloop::application();
    for (const bool measuredForThisOne : {true, false}) {
        SCOPED_TRACE(measuredForThisOne ? "measured for the composition played" : "measured for another");
        Movie movie;
        ManualClock clock;
        Player player(Player::Options{false, 12}, clock.function());
        auto compositor = std::make_shared<HeldCompositor>();
        ReleaseOnExit releaser{compositor};
        auto video = threeStretches(compositor), other = threeStretches(compositor);
        player.replaceCurrentItem(std::make_shared<PlayerItem>(movie.composition, video, AudioMix{}));
        const auto& measured = measuredForThisOne ? video : other;
        player.expectDrawTimes(measured, {{measured->instructions[0].get(), 0.02},
                                          {measured->instructions[1].get(), 0.3},
                                          {measured->instructions[2].get(), 0.02}});
        ASSERT_TRUE(seekAndWait(player, Time::zero()));
        struct Seen {
            Shown shown;
            double clock;
        };
        std::vector<Seen> seen;
        player.addVideoOutput(
            [&](const QImage& image) { seen.push_back({shown(image), player.currentTime().seconds()}); });

        TickTimes ticks;
        ticks.attach(player);
        compositor->hold();
        ASSERT_NO_FATAL_FAILURE(playThreeStretches(player, *compositor, clock, ticks,
                                                   [&] { return player.currentTime().seconds() >= 1.85; }));

        ASSERT_GE(seen.size(), 2u);
        int fullInSlow = 0, halved = 0;
        double longest = 0;
        for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
            const Shown& frame = seen[i].shown;
            if (frame.index >= 10 && frame.index < 50) (frame.width < 64 ? halved : fullInSlow) += 1;
            if (i > 0) longest = std::max(longest, seen[i].clock - seen[i - 1].clock);
        }
        EXPECT_GE(halved, 5);
        if (measuredForThisOne) {
            EXPECT_EQ(fullInSlow, 0);
            EXPECT_LE(longest, 0.2 + 1.0 / 120);
        } else {
            EXPECT_GE(fullInSlow, 1);
        }
    }
}

// Play starts time only once the frames ahead are drawn: output time that
// passes while they are drawn is not played, and none of the first frames
// comes late.
TEST(Player, PlayWaitsForItsFirstFramesBeforeTimeRuns)
{
    foundation::mainloop::application();
    Movie movie;
    ManualClock clock;
    Player player(Player::Options{false, 4}, clock.function());
    auto gate = std::make_shared<Gate>();
    OpenOnExit opener{gate};
    player.replaceCurrentItem(movie.item(1, gate));
    ASSERT_TRUE(seekAndWait(player, Time(6, 30)));
    std::vector<int> frames;
    player.addVideoOutput([&](const QImage& image) { frames.push_back(shown(image).index); });
    player.resetStatistics();

    gate->shut();
    player.play();
    EXPECT_EQ(player.rate(), 1);
    // A second of output passes before the compositor draws anything.
    clock.advance(1.0);
    gate->open();
    ASSERT_TRUE(waitUntilPlaying(player));
    EXPECT_EQ(player.currentTime(), Time(6, 30));

    // Frames 7… follow one by one as the clock reaches them. Each frame
    // shown makes room for one more ahead (frame + 4), which is back before
    // the clock moves on, as from a compositor that keeps ahead of real time.
    // Were the clock to run on while it draws (the machine busy elsewhere),
    // the player would rightly take it for a slow one and skip frames.
    for (int frame = 7; frame <= 12; ++frame) {
        clock.advance(1.0 / 30);
        ASSERT_TRUE(runMainLoopUntil([&] { return !frames.empty() && frames.back() == frame; })) << frame;
        ASSERT_TRUE(runMainLoopUntil([&] { return player.statistics().drawnFrames >= frame - 6 + 4; })) << frame;
    }
    EXPECT_EQ(frames, (std::vector<int>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(player.statistics().droppedFrames, 0);
    EXPECT_EQ(player.statistics().shownFrames, 6);

    player.pause();
    EXPECT_EQ(player.timeControlStatus(), Player::TimeControlStatus::paused);
}

// Draws one flat colour into whatever it is asked for: BGRA, or NV12 given
// as BT.709 limited-range codes, the way a compositor hands a decoded frame
// through. Records the formats it was asked for.
class FlatCompositor : public VideoCompositing {
public:
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return image::PixelFormat::bgra8; }
    bool rendersInto(image::PixelFormat format) const override
    {
        return format == image::PixelFormat::bgra8 || format == image::PixelFormat::nv12;
    }
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        image::PixelBuffer out = request->renderContext().newPixelBuffer();
        {
            std::lock_guard guard(lock);
            asked.push_back(out.format());
        }
        if (out.format() == image::PixelFormat::nv12) {
            // Red in BT.709: Y′ = 16 + 219 × 0.2126, Cb = 128 − 224 × 0.2126 / 1.8556, Cr = 128 + 112.
            for (int y = 0; y < out.height(); ++y)
                std::fill_n(out.row(0, y), out.width(), std::uint8_t(63));
            for (int y = 0; y < out.planeHeight(1); ++y)
                for (int x = 0; x < out.planeWidth(1); ++x) {
                    out.row(1, y)[2 * x] = 102;
                    out.row(1, y)[2 * x + 1] = 240;
                }
            image::ColorTags tags = out.tags();
            tags.matrix = image::YCbCrMatrix::bt709;
            tags.range = image::ColorRange::limited;
            out.setTags(tags);
        } else {
            const std::uint8_t red[4] = {0, 0, 255, 255};
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    std::copy(red, red + 4, out.row(0, y) + 4 * x);
        }
        request->finishWithComposedVideoFrame(out);
    }
    void cancelAllPendingVideoCompositionRequests() override {}

    std::mutex lock;
    std::vector<image::PixelFormat> asked;
};

TEST(Player, FramesAskedForInYCbCrAreShownInTheirColours)
{
    foundation::mainloop::application();
    Movie movie;
    struct Case {
        std::optional<image::PixelFormat> preferred;
        image::PixelFormat asked;
    };
    for (const Case& c : {Case{std::nullopt, image::PixelFormat::bgra8},
                          Case{image::PixelFormat::nv12, image::PixelFormat::nv12}}) {
        const bool ycc = c.preferred.has_value();
        auto compositor = std::make_shared<FlatCompositor>();
        auto video = Movie::video(1, 64, 36);
        video->customVideoCompositorFactory = [compositor] { return compositor; };
        auto item = std::make_shared<PlayerItem>(movie.composition, video, AudioMix{});
        item->setPreferredPixelFormat(c.preferred);
        ManualClock clock;
        Player player(Player::Options{false, 4}, clock.function());
        player.replaceCurrentItem(item);

        // A seek, then frames drawn ahead while playing.
        std::vector<QImage> frames;
        player.addVideoOutput([&](const QImage& image) { frames.push_back(image); });
        ASSERT_TRUE(seekAndWait(player, Time(3, 30))) << ycc;
        player.play();
        ASSERT_TRUE(waitUntilPlaying(player)) << ycc;
        clock.advance(2.0 / 30);
        ASSERT_TRUE(runMainLoopUntil([&] { return frames.size() >= 2; })) << ycc;
        player.pause();
        for (const QImage& frame : frames) {
            ASSERT_EQ(frame.size(), QSize(64, 36)) << ycc;
            for (const QPoint at : {QPoint(0, 0), QPoint(33, 17), QPoint(63, 35)}) {
                const QRgb p = frame.pixel(at);
                EXPECT_NEAR(qRed(p), 255, 3) << ycc;
                EXPECT_NEAR(qGreen(p), 0, 3) << ycc;
                EXPECT_NEAR(qBlue(p), 0, 3) << ycc;
                EXPECT_EQ(qAlpha(p), 255) << ycc;
            }
        }
        std::lock_guard guard(compositor->lock);
        ASSERT_FALSE(compositor->asked.empty());
        for (image::PixelFormat asked : compositor->asked)
            EXPECT_EQ(asked, c.asked) << ycc;
    }
}

// Draws an NV12 frame of one grey luma whose chroma changes from a warm
// colour to a cool one halfway down (or across), between two blocks of
// chroma: the picture's only edge is a colour edge.
class ColourEdgeCompositor : public VideoCompositing {
public:
    explicit ColourEdgeCompositor(bool across) : across(across) {}
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return image::PixelFormat::bgra8; }
    bool rendersInto(image::PixelFormat format) const override { return format == image::PixelFormat::nv12; }
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override
    {
        image::PixelBuffer out = request->renderContext().newPixelBuffer();
        for (int y = 0; y < out.height(); ++y)
            std::fill_n(out.row(0, y), out.width(), std::uint8_t(126));
        for (int y = 0; y < out.planeHeight(1); ++y)
            for (int x = 0; x < out.planeWidth(1); ++x) {
                const bool warm = across ? x < out.planeWidth(1) / 2 : y < out.planeHeight(1) / 2;
                out.row(1, y)[2 * x] = warm ? 98 : 158;     // Cb
                out.row(1, y)[2 * x + 1] = warm ? 158 : 98; // Cr
            }
        image::ColorTags tags = out.tags();
        tags.matrix = image::YCbCrMatrix::bt709;
        tags.range = image::ColorRange::limited;
        out.setTags(tags);
        request->finishWithComposedVideoFrame(out);
    }
    void cancelAllPendingVideoCompositionRequests() override {}
    const bool across;
};

TEST(Player, AColourEdgeInYCbCrIsShownWhereItIs)
{
    // Each block of chroma belongs to the 2 × 2 pixels it covers, so the
    // colour must change between the same two rows (or columns) as the
    // blocks do: the row on either side takes as much of the other side's
    // colour as its mirror image does, and nothing goes beyond either colour.
    foundation::mainloop::application();
    Movie movie;
    for (const bool across : {false, true}) {
        auto compositor = std::make_shared<ColourEdgeCompositor>(across);
        auto video = Movie::video(1, 64, 36);
        video->customVideoCompositorFactory = [compositor] { return compositor; };
        auto item = std::make_shared<PlayerItem>(movie.composition, video, AudioMix{});
        item->setPreferredPixelFormat(image::PixelFormat::nv12);
        ManualClock clock;
        Player player(Player::Options{false, 4}, clock.function());
        player.replaceCurrentItem(item);
        std::vector<QImage> frames;
        player.addVideoOutput([&](const QImage& image) { frames.push_back(image); });
        ASSERT_TRUE(seekAndWait(player, Time(3, 30))) << across;
        ASSERT_TRUE(runMainLoopUntil([&] { return !frames.empty(); })) << across;
        const QImage& frame = frames.back();
        ASSERT_EQ(frame.size(), QSize(64, 36)) << across;

        // The red channel along a line through the edge, which lies between
        // pixels edge - 1 and edge.
        const int edge = across ? 32 : 18, length = across ? 64 : 36;
        auto red = [&](int i) { return double(qRed(across ? frame.pixel(i, 17) : frame.pixel(33, i))); };
        const double warm = red(2), cool = red(length - 3), middle = (warm + cool) / 2;
        ASSERT_GT(warm - cool, 80) << across;
        for (int i = 0; i < length; ++i) {
            EXPECT_LE(red(i), warm + 3) << across << " at " << i;
            EXPECT_GE(red(i), cool - 3) << across << " at " << i;
            if (i < edge - 3) {
                EXPECT_NEAR(red(i), warm, 3) << across << " at " << i;
            }
            if (i > edge + 2) {
                EXPECT_NEAR(red(i), cool, 3) << across << " at " << i;
            }
        }
        EXPECT_LT(red(edge - 1), warm - 10) << across;
        EXPECT_GT(red(edge), cool + 10) << across;
        EXPECT_NEAR(red(edge - 1) - middle, middle - red(edge), 6) << across;
        EXPECT_NEAR(red(edge - 2) - middle, middle - red(edge + 1), 6) << across;
    }
}

} // namespace

} // namespace playerTests
