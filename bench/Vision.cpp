// Vision at 1080p, per frame, with OpenCV's pool limited to 2 and to 8
// threads: optical flow (at the 360-pixel width the motion blur asks for,
// and at full size), people rectangles, salient regions, and the requests
// that run learned models: the person mask at balanced and at fast quality,
// the face finder, a body pose and the hands
// (reported unavailable when the models are not installed). The baseline is
// a plain copy of the frame, measured in the same run; each figure is the
// request's time over it.

#include "core/effects/vision/FaceFinder.h"
#include "platform/image/Image.h"
#include "platform/vision/Fingertip.h"
#include "platform/vision/ObjectDetector.h"
#include "platform/vision/OpticalFlow.h"
#include "platform/vision/PersonMask.h"
#include "platform/vision/PeopleFinder.h"
#include "platform/vision/SaliencyFinder.h"
#include "platform/vision/VisionModels.h"

#include <opencv2/core/utility.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <tuple>

using namespace ravelmoss;
using image::PixelBuffer;

namespace {

// A frame with texture everywhere, its content moved by (dx, dy).
PixelBuffer frame(int dx, int dy)
{
    auto picture = PixelBuffer::allocate(1920, 1080, image::PixelFormat::bgra8);
    for (int y = 0; y < 1080; ++y) {
        std::uint8_t* row = picture.row(0, y);
        for (int x = 0; x < 1920; ++x) {
            const double u = x - dx, v = y - dy;
            const auto level = std::uint8_t(127 + 60 * std::sin(u * 0.05) * std::cos(v * 0.07)
                                            + 60 * std::sin((u + v) * 0.013));
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = level;
            row[4 * x + 3] = 255;
        }
    }
    return picture;
}

double millisecondsPer(const std::function<void()>& work, int rounds)
{
    work(); // warm: per-thread engines are made on first use
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

} // namespace

int main()
{
    const PixelBuffer previous = frame(0, 0), current = frame(5, 3);
    PixelBuffer copy = PixelBuffer::allocate(1920, 1080, image::PixelFormat::bgra8);
    for (int threads : {2, 8}) {
        cv::setNumThreads(threads);
        const double baseline = millisecondsPer(
            [&] {
                for (int y = 0; y < 1080; ++y)
                    std::memcpy(copy.row(0, y), current.row(0, y), 1920 * 4);
            },
            50);
        std::printf("%d threads: frame copy (baseline) %.2f ms\n", threads, baseline);
        auto report = [&](const char* name, const std::function<void()>& work, int rounds) {
            const double ms = millisecondsPer(work, rounds);
            std::printf("  %-34s %8.2f ms per frame  (%.1f × the copy)\n", name, ms, ms / baseline);
        };
        report("optical flow, 360 across", [&] { (void)vision::OpticalFlow::flow(previous, current); }, 20);
        report("optical flow, full 1080p", [&] { (void)vision::OpticalFlow::flow(previous, current, 1920); }, 5);
        report("people rectangles", [&] { (void)vision::PeopleFinder::people(current); }, 5);
        report("salient regions", [&] { (void)vision::SaliencyFinder::regions(current); }, 20);
        const image::Image picture = image::Image::fromPixelBuffer(current);
        const auto masks = vision::PersonMask::standard();
        const auto objects = vision::ObjectDetector::standard();
        const std::tuple<const char*, vision::VisionModel, std::function<void()>> modelled[] = {
            {"person mask", vision::VisionModel::personSegmentation, [&] { (void)masks->subjectMask(picture); }},
            {"person mask, fast", vision::VisionModel::personSegmentation,
             [&] { (void)masks->personSegmentation(picture, vision::PersonMask::Quality::fast); }},
            {"face finder (faces and points)", vision::VisionModel::faceBoxes,
             [&] { (void)FaceFinder::faces(picture, true); }},
            {"body poses", vision::VisionModel::bodyPose, [&] { (void)objects->bodyPoses(current); }},
            {"hands (palms and joints)", vision::VisionModel::palms,
             [&] { (void)vision::Fingertip::detectJoints(picture); }},
        };
        for (const auto& [name, model, work] : modelled) {
            if (vision::VisionModels::available(model))
                report(name, work, 10);
            else
                std::printf("  %-34s unavailable here (its model is not installed)\n", name);
        }
    }
    return 0;
}
