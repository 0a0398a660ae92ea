/*
 * Finds a connected audio input by its identifier and wraps it in a source that passes on mono
 * float samples. After start(), Qt's readyRead signal drives delivery: each signal drains the
 * stream and hands the samples to the caller's callback. A state change to stopped with an error
 * reports the end instead. stop() cuts both connections, and the destructor goes through it too.
 */
#include "platform/av/MicrophoneSource.h"

#include "platform/av/AudioFormat.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <mutex>
#include <vector>

namespace ravelmoss::av {

std::string CaptureError::message() const
{
    switch (kind) {
    case Kind::noDevice:
        return "The device is not connected.";
    case Kind::cannotOpen:
        return "The device could not be opened.";
    }
    return {};
}

namespace {

// Pushes the source's bytes to the caller as they arrive, on the thread of
// the source (the main thread).
class SystemMicrophone final : public MicrophoneSource {
public:
    SystemMicrophone(CaptureDevice device, const QAudioDevice& input) : device_(std::move(device))
    {
        QAudioFormat format;
        format.setSampleRate(kAudioSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        source_ = std::make_unique<QAudioSource>(input, format);
    }
    ~SystemMicrophone() override { stop(); }

    const CaptureDevice& device() const override { return device_; }

    void start(Samples samples, Ended ended) override
    {
        // A restart drops the earlier connections first, or old and new handlers would both run.
        stop();
        samples_ = std::move(samples);
        ended_ = std::move(ended);
        stream_ = source_->start();
        if (!stream_) {
            if (ended_)
                ended_();
            return;
        }
        QObject::connect(stream_, &QIODevice::readyRead, [this] {
            // The pointer passed on is valid only during the callback, since the bytes are local.
            // With one channel a frame is one 4-byte float: 1920 bytes give 480 frames.
            const QByteArray bytes = stream_->readAll();
            const auto frames = std::int64_t(bytes.size()) / std::int64_t(sizeof(float));
            if (frames > 0 && samples_)
                samples_(reinterpret_cast<const float*>(bytes.constData()), frames);
        });
        QObject::connect(source_.get(), &QAudioSource::stateChanged, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && source_->error() != QAudio::NoError && ended_) {
                // Moved out before the call, so that it runs once and a callback that calls
                // stop(), which clears ended_, does not destroy the function being run.
                auto ended = std::move(ended_);
                ended_ = nullptr;
                ended();
            }
        });
    }

    void stop() override
    {
        if (!stream_)
            return;
        // Disconnected before source_->stop(), so the state change it causes reaches no handler.
        QObject::disconnect(source_.get(), nullptr, nullptr, nullptr);
        QObject::disconnect(stream_, nullptr, nullptr, nullptr);
        ended_ = nullptr;
        source_->stop();
        stream_ = nullptr;
    }

private:
    CaptureDevice device_;
    std::unique_ptr<QAudioSource> source_;
    // Belongs to source_; null means there is nothing to stop.
    QIODevice* stream_ = nullptr;
    Samples samples_;
    Ended ended_;
};

} // namespace

Result<std::unique_ptr<MicrophoneSource>, CaptureError> MicrophoneSource::open(const CaptureDevice& device)
{
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        if (input.id().toStdString() == device.uniqueID)
            return std::unique_ptr<MicrophoneSource>(std::make_unique<SystemMicrophone>(device, input));
    return fail(CaptureError{CaptureError::Kind::noDevice});
}

} // namespace ravelmoss::av
