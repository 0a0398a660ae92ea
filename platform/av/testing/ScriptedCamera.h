#pragma once

// Capture devices that tests script: a camera of 64 × 36 frames at 30 fps,
// the left half red and the right half blue, and a microphone of a steady
// signal in 10 ms buffers at a real microphone's pace. Each delivers on a
// thread of its own until stopped.

#include "platform/av/CameraSource.h"
#include "platform/av/MicrophoneSource.h"
#include "platform/image/PixelBuffer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace ravelmoss::av::testing {

class ScriptedCamera final : public CameraSource {
public:
    explicit ScriptedCamera(CaptureDevice device) : device_(std::move(device)) {}
    ~ScriptedCamera() override { stop(); }
    const CaptureDevice& device() const override { return device_; }
    void start(Frames frames, Ended) override
    {
        stop();
        running_ = true;
        thread_ = std::thread([this, frames] {
            while (running_) {
                auto buffer = image::PixelBuffer::allocate(64, 36, image::PixelFormat::bgra8, image::ColorTags::sRGB());
                for (int y = 0; y < 36; ++y)
                    for (int x = 0; x < 64; ++x) {
                        const std::uint8_t red[4] = {0, 0, 255, 255}, blue[4] = {255, 0, 0, 255};
                        std::memcpy(buffer.row(0, y) + 4 * x, x < 32 ? red : blue, 4);
                    }
                frames(std::move(buffer));
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }
    void stop() override
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

private:
    CaptureDevice device_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class ScriptedMicrophone final : public MicrophoneSource {
public:
    enum class Signal {
        tone,   // a 300 Hz sine of amplitude 0.5
        square, // a square wave of amplitude 0.6, 24 samples a half period
    };

    explicit ScriptedMicrophone(CaptureDevice device, Signal signal = Signal::tone)
        : device_(std::move(device)), signal_(signal)
    {
    }
    ~ScriptedMicrophone() override { stop(); }
    const CaptureDevice& device() const override { return device_; }
    void start(Samples samples, Ended ended) override
    {
        stop();
        running_ = true;
        thread_ = std::thread([this, samples, ended] {
            std::vector<float> buffer(480);
            std::int64_t at = 0;
            auto next = std::chrono::steady_clock::now();
            while (running_) {
                if (unplugged) {
                    ended();
                    return;
                }
                for (auto& v : buffer) {
                    const std::int64_t i = at++;
                    v = signal_ == Signal::tone ? float(0.5 * std::sin(2 * M_PI * 300 * double(i) / 48000))
                                                : ((i % 480) / 24) % 2 ? 0.6f : -0.6f;
                }
                samples(buffer.data(), std::int64_t(buffer.size()));
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stop() override
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

    // Set, every scripted microphone that is running ends as an unplugged
    // device does.
    static inline std::atomic<bool> unplugged{false};

private:
    CaptureDevice device_;
    Signal signal_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace ravelmoss::av::testing
