/*
 * Carries mixed stereo to the default sound device, or discards it at the same pace when there is
 * none. A writer asks room() how many frames fit, passes them to write(), and asks again as
 * playedSeconds() moves on. With a device, write() queues samples in a ring that the sink empties,
 * and the frames pulled measure the time. Without one, a clock function gives the time and only a
 * frame count is kept. Both guard their counts with a mutex, because the writer, clock readers and
 * the sink may run on different threads.
 */
#include "platform/av/internal/AudioOutput.h"

#include "platform/av/AudioFormat.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

namespace ravelmoss::av {

namespace {

constexpr int kChannels = 2;
// How far ahead of the clock sound may be written: enough to ride out a
// late wake-up of the writing thread, short enough that a seek is heard soon.
constexpr double kAheadSeconds = 0.12;

class NullAudioOutput final : public AudioOutput {
public:
    // The start time is read through the member, not the moved-from parameter; this works because
    // clock_ is declared before start_ and so is initialised first.
    explicit NullAudioOutput(std::function<double()> clock)
        : clock_(clock ? std::move(clock) : wallClock()), start_(clock_())
    {
    }

    double playedSeconds() const override { return std::max(0.0, clock_() - start_); }
    std::int64_t room() const override
    {
        const auto played = std::int64_t(playedSeconds() * kAudioSampleRate);
        std::lock_guard lock(lock_);
        // A writer that fell behind the clock starts again from it.
        written_ = std::max(written_, played);
        // At 48 kHz the lead is 0.12 * 48000 = 5760 frames. With 10000 played and 12000 written,
        // 3760 fit. With only 4000 written, the count first jumps to 10000 and 5760 fit, so a late
        // writer isn't asked for the missed 6000 on top.
        return std::max<std::int64_t>(0, played + std::int64_t(kAheadSeconds * kAudioSampleRate) - written_);
    }
    void write(const float*, std::int64_t frames) override
    {
        std::lock_guard lock(lock_);
        written_ += frames;
    }
    void flush() override
    {
        const auto played = std::int64_t(playedSeconds() * kAudioSampleRate);
        std::lock_guard lock(lock_);
        // Frames written ahead no longer count, so the whole lead is free again while the clock
        // runs on untouched.
        written_ = played;
    }
    bool isDevice() const override { return false; }

private:
    static std::function<double()> wallClock()
    {
        return [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }

    std::function<double()> clock_;
    double start_ = 0;
    mutable std::mutex lock_;
    // Mutable because room(), a const call, moves it up to the played position.
    mutable std::int64_t written_ = 0;
};

// The sink pulls from this ring; when the writer has nothing ready it hears
// silence, and the frames it pulls are the clock either way.
class Ring final : public QIODevice {
public:
    // Hands out whole frames of 8 bytes. A request for 4096 bytes is 512 frames; with 300 queued,
    // 300 are copied, 212 are zeroed and consumed_ grows by 512.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 frameBytes = kChannels * qint64(sizeof(float));
        const qint64 frames = maxSize / frameBytes;
        auto* out = reinterpret_cast<float*>(data);
        std::lock_guard lock(lock_);
        const qint64 available = std::min<qint64>(frames, qint64(samples_.size()) / kChannels);
        std::copy_n(samples_.begin(), available * kChannels, out);
        samples_.erase(samples_.begin(), samples_.begin() + available * kChannels);
        std::fill(out + available * kChannels, out + frames * kChannels, 0.0f);
        consumed_ += frames;
        return frames * frameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    // A constant, whatever is queued: reporting zero on an empty ring could keep a reader from
    // pulling, and the clock would stop with it.
    qint64 bytesAvailable() const override { return 1 << 16; }
    bool isSequential() const override { return true; }

    std::int64_t consumed() const
    {
        std::lock_guard lock(lock_);
        return consumed_;
    }
    std::int64_t queued() const
    {
        std::lock_guard lock(lock_);
        return std::int64_t(samples_.size()) / kChannels;
    }
    void append(const float* stereo, std::int64_t frames)
    {
        std::lock_guard lock(lock_);
        samples_.insert(samples_.end(), stereo, stereo + frames * kChannels);
    }
    // Leaves consumed_ alone, so the played time never steps back on a flush.
    void clear()
    {
        std::lock_guard lock(lock_);
        samples_.clear();
    }

private:
    mutable std::mutex lock_;
    std::deque<float> samples_;
    std::int64_t consumed_ = 0;
};

class SystemAudioOutput final : public AudioOutput {
public:
    explicit SystemAudioOutput(const QAudioDevice& device)
    {
        QAudioFormat format;
        format.setSampleRate(kAudioSampleRate);
        format.setChannelCount(kChannels);
        format.setSampleFormat(QAudioFormat::Float);
        // The device has to be open for reading before the sink starts on it.
        ring_.open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(device, format);
        // The size is in bytes: 5760 frames * 2 channels * 4 bytes = 46080.
        sink_->setBufferSize(qsizetype(kAheadSeconds * kAudioSampleRate) * kChannels * qsizetype(sizeof(float)));
        sink_->start(&ring_);
    }
    ~SystemAudioOutput() override
    {
        // The sink holds a plain pointer to the ring, so it is stopped and destroyed while the
        // ring still exists.
        sink_->stop();
        sink_.reset();
    }

    double playedSeconds() const override { return double(ring_.consumed()) / kAudioSampleRate; }
    std::int64_t room() const override
    {
        return std::max<std::int64_t>(0, std::int64_t(kAheadSeconds * kAudioSampleRate) - ring_.queued());
    }
    void write(const float* stereo, std::int64_t frames) override { ring_.append(stereo, frames); }
    void flush() override { ring_.clear(); }
    bool isDevice() const override { return true; }
    // A sink that refused to start would never pull: its clock would stand still.
    bool started() const { return sink_->error() == QAudio::NoError && sink_->state() != QAudio::StoppedState; }

private:
    Ring ring_;
    std::unique_ptr<QAudioSink> sink_;
};

} // namespace

std::unique_ptr<AudioOutput> AudioOutput::makeSystem()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    auto output = std::make_unique<SystemAudioOutput>(device);
    // A null result thus also covers a device that exists but wouldn't start.
    if (!output->started())
        return nullptr;
    return output;
}

std::unique_ptr<AudioOutput> AudioOutput::makeNull(std::function<double()> clock)
{
    return std::make_unique<NullAudioOutput>(std::move(clock));
}

} // namespace ravelmoss::av
