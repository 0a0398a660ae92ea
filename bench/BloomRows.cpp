// Processor milliseconds a 1080p frame of the bloom look at its default
// values (the layered export's glow), worked on rows by the processor
// against the drawn Bloom filter, measured in turn in the same run. The
// rows come from a float copy of the frame made beforehand; what copying
// them costs is measured alone and taken off. The drawn figure is the frame
// with its bloom rendered into a float buffer less the frame rendered alone.
#include "RenderTiming.h"

#include "core/pipeline/BloomRows.h"
#include "core/pipeline/RowBands.h"
#include "platform/image/filters/Filters.h"
#include "platform/image/ImageContext.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace ravelmoss;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    constexpr int W = 1920, H = 1080;
    const double sigma = 0.03 * H * 0.4, intensity = 0.6;
    const Rect frame{0, 0, W, H};
    const image::Image picture = bench::testFrame(0);
    image::ImageContext context;
    auto pixels = context.render(picture, frame, image::PixelFormat::rgbaFloat, image::OutputColorSpace::workingValues);
    if (!pixels.ok()) {
        std::printf("BloomRows: the frame could not be drawn (%s); nothing measured.\n", pixels.error().message.c_str());
        return 0;
    }
    const image::PixelBuffer& source = *pixels;
    std::atomic<long> read{0};
    const BloomRows::RowSource rows = [&](int y, float* rgba) {
        read.fetch_add(1, std::memory_order_relaxed);
        std::memcpy(rgba, source.row(0, y), 16 * W);
    };

    auto drawn = [&](bool withBloom) {
        const image::Image shown =
            withBloom ? image::bloom(picture.clampedToExtent(), sigma, intensity).cropped(frame) : picture;
        auto out = context.render(shown, frame, image::PixelFormat::rgbaFloat, image::OutputColorSpace::workingValues);
        if (!out.ok()) std::printf("a frame could not be drawn\n");
    };
    std::vector<float> out(std::size_t(W) * H * 4);
    auto worked = [&](BloomRows::Samples samples, bool glowToo) {
        std::shared_ptr<const BloomRows::Glow> glow;
        if (glowToo) glow = BloomRows::glowOf(W, H, sigma, rows, samples);
        RowBands::share(H, 16, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                float* row = out.data() + std::size_t(y) * W * 4;
                rows(y, row);
                if (glow) BloomRows::screen(*glow, y, row, W, intensity);
            }
        });
    };

    auto processorMs = [](const std::function<void()>& run) {
        const double start = cpuSeconds();
        run();
        return 1000 * (cpuSeconds() - start);
    };
    drawn(true);
    drawn(false);
    worked(BloomRows::Samples::vectorsWhereAvailable, true);
    std::vector<double> drawnBloom, drawnAlone, vectors, oneAtATime, copies;
    for (int round = 0; round < 9; ++round) {
        drawnBloom.push_back(processorMs([&] { drawn(true); }));
        drawnAlone.push_back(processorMs([&] { drawn(false); }));
        vectors.push_back(processorMs([&] { worked(BloomRows::Samples::vectorsWhereAvailable, true); }));
        oneAtATime.push_back(processorMs([&] { worked(BloomRows::Samples::oneAtATime, true); }));
        copies.push_back(processorMs([&] { worked(BloomRows::Samples::oneAtATime, false); }));
    }
    // The glow reads some rows more than once; each read costs a copy.
    read = 0;
    BloomRows::glowOf(W, H, sigma, rows);
    const double readsPerFrame = 1 + double(read.load()) / H;
    const double copy = median(copies) * readsPerFrame, drawnCost = median(drawnBloom) - median(drawnAlone);
    const double fast = median(vectors) - copy, slow = median(oneAtATime) - copy;
    std::printf("bloom at 1920 x 1080, sigma %.2f, processor ms a frame (medians of 9):\n", sigma);
    std::printf("  drawn: %.1f (frame with bloom %.1f, frame alone %.1f)\n", drawnCost, median(drawnBloom),
                median(drawnAlone));
    std::printf("  on rows: vectors %.1f, one sample at a time %.1f (rows copied alone %.1f, %.2f times a row, taken "
                "off)\n",
                fast, slow, copy, readsPerFrame);
    std::printf("  drawn / on rows: %.1fx\n", drawnCost / std::max(fast, 1e-3));
    return 0;
}
