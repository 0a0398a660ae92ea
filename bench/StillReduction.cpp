// The first reduction of a twelve-megapixel photo: what a paused frame waits
// for after an edit that puts a large photo on screen at a new size (a
// picture in picture, a photo clip). The photo is read as the importer reads
// it, then reduced as the overlay asks (to the power-of-two step above a
// third of a 1920-wide canvas) and as a clip filling a 1920 × 1080 canvas
// asks (exactly). Each reduction is of a photo not seen before, so nothing
// kept is found. Ratios: the time to decode the JPEG over the reduction's
// (1.0: the reduction costs as much as the decode; higher is cheaper).

#include "RenderTiming.h"

#include "core/pipeline/ReducedStill.h"
#include "platform/av/StillImage.h"
#include "platform/image/ProcessorReduction.h"

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace ravelmoss;

namespace {

// A photo with detail everywhere: fine stripes, gradients and hard edges.
QImage detailedPhoto(int w, int h)
{
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int r = (x * 255) / w, g = ((x ^ y) & 0x3f) * 4, b = ((x / 40 + y / 40) % 2) ? 220 : 30;
            row[x] = qRgb(r, g, b);
        }
    }
    return picture;
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-stillreduction-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "photo.jpg").string();
    if (!detailedPhoto(4000, 3000).save(QString::fromStdString(path), "JPEG", 90)) {
        std::printf("could not write the photo\n");
        fs::remove_all(folder);
        return 1;
    }

    image::PixelBuffer decoded;
    const double decode = bench::medianMilliseconds(
        [&] {
            auto read = av::readStillImage(path);
            if (read) decoded = *read;
        },
        5);
    if (!decoded) {
        std::printf("could not read the photo\n");
        fs::remove_all(folder);
        return 1;
    }
    // A new recipe of the same pixels each time: the kept copies are keyed
    // by recipe, so each run reduces it again.
    auto firstReduction = [&](double scale, bool exact) {
        return bench::medianMilliseconds(
            [&] {
                const image::Image still = image::Image::fromPixelBuffer(decoded);
                const image::Image copy =
                    exact ? ReducedStill::exact(still, scale, true) : ReducedStill::atLeast(still, scale).first;
                if (copy.shared() == still.shared()) std::printf("not reduced\n");
                ReducedStill::forgetUnused();
            },
            5);
    };
    const double overlay = firstReduction(1920.0 / 3 / 4000, false);
    const double filling = firstReduction(1920.0 / 4000, true);
    const double small = firstReduction(64.0 / 4000, true);
    // Of which the filtering on the processor, before the copy goes to the device.
    auto filteringOnly = [&](int w, int h) {
        return bench::medianMilliseconds(
            [&] {
                if (!image::reducedOnProcessor(image::Image::fromPixelBuffer(decoded), w, h, true))
                    std::printf("not reduced on the processor\n");
            },
            5);
    };
    const double overlayHere = filteringOnly(1000, 750), fillingHere = filteringOnly(1920, 1440),
                 smallHere = filteringOnly(64, 48);
    std::printf("First reduction of a 4000x3000 photo; decoding its JPEG: %.1f ms\n", decode);
    auto line = [&](const char* what, double whole, double here) {
        std::printf("  %-38s %7.1f ms, ratio %.2f (filtering on the processor %.1f ms)\n", what, whole, decode / whole,
                    here);
    };
    line("to 1000x750 (an overlay's step):", overlay, overlayHere);
    line("to 1920x1440 (a clip filling 1080p):", filling, fillingHere);
    line("to 64x48 (a clip filling a thumbnail):", small, smallHere);
    fs::remove_all(folder);
    return 0;
}
