// Processor milliseconds a 1080p frame of the looks of the blur chain at
// their default values (the bloom, the layered export's glow; the gloom;
// the plain blur), worked on rows by the processor against the drawn
// filters, measured in turn in the same run. The rows come from a float
// copy of the frame made beforehand; what copying them costs (each time a
// row is read) is measured alone and taken off. The drawn figure is the
// frame with the look rendered into a float buffer less the frame rendered
// alone.
#include "RenderTiming.h"

#include "core/pipeline/BloomRows.h"
#include "platform/foundation/RowBands.h"
#include "platform/image/filters/Filters.h"
#include "platform/image/ImageContext.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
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

    // The looks of the blur chain at their default values: the bloom (the
    // layered export's glow), the gloom and the plain blur.
    struct Look {
        const char* name;
        image::Image drawn;
        std::function<std::shared_ptr<const BloomRows::Glow>(BloomRows::Samples)> glow;
        std::function<void(const BloomRows::Glow&, int, float*)> over;
    };
    const image::Image edges = picture.clampedToExtent();
    const double blurSigma = 0.04 * H * 0.3;
    auto filtered = [&](const char* name, std::initializer_list<image::FilterArgument> arguments) {
        auto made = image::applyFilter(name, arguments);
        return made ? made->cropped(frame) : picture;
    };
    const Look looks[] = {
        {"bloom", filtered("Bloom", {{"inputImage", edges}, {"inputRadius", sigma}, {"inputIntensity", intensity}}),
         [&](BloomRows::Samples samples) { return BloomRows::glowOf(W, H, sigma, rows, samples); },
         [&](const BloomRows::Glow& g, int y, float* row) { BloomRows::screen(g, y, row, W, intensity); }},
        {"gloom", filtered("Gloom", {{"inputImage", edges}, {"inputRadius", sigma}, {"inputIntensity", intensity}}),
         [&](BloomRows::Samples samples) { return BloomRows::blurOf(W, H, sigma, rows, samples); },
         [&](const BloomRows::Glow& g, int y, float* row) { BloomRows::gloom(g, y, row, W, intensity); }},
        {"blur", filtered("GaussianBlur", {{"inputImage", edges}, {"inputRadius", blurSigma}}),
         [&](BloomRows::Samples samples) { return BloomRows::blurOf(W, H, blurSigma, rows, samples); },
         [&](const BloomRows::Glow& g, int y, float* row) { BloomRows::blurredRow(g, y, row, W); }},
    };

    auto drawn = [&](const image::Image& shown) {
        auto out = context.render(shown, frame, image::PixelFormat::rgbaFloat, image::OutputColorSpace::workingValues);
        if (!out.ok()) std::printf("a frame could not be drawn\n");
    };
    std::vector<float> out(std::size_t(W) * H * 4);
    // Processor ms of making the glow, and of the rows with it laid over.
    auto worked = [&](const Look* look, BloomRows::Samples samples) {
        std::shared_ptr<const BloomRows::Glow> glow;
        const double start = cpuSeconds();
        if (look) glow = look->glow(samples);
        const double made = cpuSeconds();
        foundation::RowBands::share(H, 16, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                float* row = out.data() + std::size_t(y) * W * 4;
                rows(y, row);
                if (glow) look->over(*glow, y, row);
            }
        });
        return std::pair{1000 * (made - start), 1000 * (cpuSeconds() - made)};
    };

    auto processorMs = [](const std::function<void()>& run) {
        const double start = cpuSeconds();
        run();
        return 1000 * (cpuSeconds() - start);
    };
    constexpr auto vectors = BloomRows::Samples::vectorsWhereAvailable, oneAtATime = BloomRows::Samples::oneAtATime;
    drawn(picture);
    for (const Look& look : looks) {
        drawn(look.drawn);
        worked(&look, vectors);
    }
    struct Times {
        std::vector<double> drawn, vectors, oneAtATime, glow, laid;
    };
    std::vector<Times> times(std::size(looks));
    std::vector<double> drawnAlone, copies;
    for (int round = 0; round < 9; ++round) {
        drawnAlone.push_back(processorMs([&] { drawn(picture); }));
        copies.push_back(worked(nullptr, vectors).second);
        for (std::size_t i = 0; i < std::size(looks); ++i) {
            times[i].drawn.push_back(processorMs([&] { drawn(looks[i].drawn); }));
            const auto [glow, laid] = worked(&looks[i], vectors);
            times[i].vectors.push_back(glow + laid);
            times[i].glow.push_back(glow);
            times[i].laid.push_back(laid);
            const auto [slowGlow, slowLaid] = worked(&looks[i], oneAtATime);
            times[i].oneAtATime.push_back(slowGlow + slowLaid);
        }
    }
    std::printf("the blur chain's looks at 1920 x 1080, processor ms a frame (medians of 9); drawn: the frame with "
                "the look less the frame alone (%.1f); on rows: less the rows' copies (%.1f a read of every row)\n",
                median(drawnAlone), median(copies));
    for (std::size_t i = 0; i < std::size(looks); ++i) {
        // Making the glow reads some rows more than once; each read costs a copy.
        read = 0;
        looks[i].glow(vectors);
        const double copy = median(copies) * (1 + double(read.load()) / H);
        const double drawnCost = median(times[i].drawn) - median(drawnAlone);
        const double fast = median(times[i].vectors) - copy, slow = median(times[i].oneAtATime) - copy;
        const double glowCost = median(times[i].glow) - (copy - median(copies));
        std::printf("  %-6s drawn %6.1f   on rows: vectors %5.1f (the glow %4.1f, laid over %4.1f), one sample at a "
                    "time %5.1f   drawn / on rows %5.1fx\n",
                    looks[i].name, drawnCost, fast, glowCost, median(times[i].laid) - median(copies), slow,
                    drawnCost / std::max(fast, 1e-3));
    }
    return 0;
}
