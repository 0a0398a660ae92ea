// Titles of many lines on one core, as the canvas asks for them after every
// keystroke: one `TextRenderer::frame` (laying out and rasterising the title
// on a 1920 × 1080 canvas) of 1, 10, 30, 60 and 100 lines with the default
// shadow, against the same title without a shadow measured in the same run,
// then one keystroke more in a 30-line title. The cost of a shadowed title
// should grow with its lines, not with their square: the cost per line at 100
// lines over that at 10 stays near 1, and a shadowed title costs a small
// multiple of the plain one (when every line's shadow worked on the whole
// bitmap, about 90 times at 100 lines: 49 s). Then line layout alone, 100
// lines against 1,000, as lines ended by line feeds and as one paragraph
// wrapped into lines; at 1,000 lines the heap grows for each layout and its
// page faults make the ratio swing between 1 and about 2.
#include "CorePinning.h"
#include "ProcessTime.h"

#include "core/titles/TextRenderer.h"
#include "platform/draw/TextLayout.h"
#include "platform/foundation/ProcessMemory.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace ravelmoss;

namespace {

constexpr double W = 1920, H = 1080;
int runTag = 0;

// Processor time rather than the wall clock: the work runs on this thread
// alone, and processor time hardly depends on what else the machine runs.
double seconds(const std::function<void()>& work)
{
    double start = bench::processorSeconds();
    work();
    return bench::processorSeconds() - start;
}

// The median of a few runs, fewer for slow work so that a slow build still
// finishes in minutes.
double median(const std::function<void()>& work)
{
    std::vector<double> times{seconds(work)};
    int runs = times[0] > 2 ? 1 : times[0] > 0.2 ? 3 : 7;
    while (int(times.size()) < runs)
        times.push_back(seconds(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string credits(int lines)
{
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        if (i > 1)
            text += '\n';
        text += "Line " + std::to_string(i) + ": sound, light and camera";
    }
    return text;
}

// One frame of a title never asked for before, so that nothing is cached.
double titleFrame(const std::string& text, bool shadow)
{
    return median([&] {
        TextOverlay title = TextOverlay::make(UUID::random(), 0, 120, text + " " + std::to_string(++runTag));
        title.shadow = shadow;
        Rect frame = TextRenderer::frame(title, W, H);
        if (frame.isEmpty())
            std::fprintf(stderr, "the title drew nothing\n");
    });
}

// Seconds, and the number of lines made.
std::pair<double, size_t> layoutTime(const std::string& text, double wrapWidth)
{
    auto font = draw::Font::withFamily("Helvetica Neue", false, false, 0.073 * H);
    if (!font)
        return {0, 0};
    draw::AttributedText attributed(text, draw::TextStyle(*font));
    size_t lines = 0;
    double time = median([&] { lines = draw::TextLayout::make(attributed, {}, wrapWidth).lines().size(); });
    return {time, lines};
}

} // namespace

int main(int argc, char** argv)
{
    foundation::ProcessMemory::configureHeap(); // as the application does
    bench::pinToFirstCores(1);
    QGuiApplication app(argc, argv); // fonts
    titleFrame("warm the fonts", true);

    std::printf("one TextRenderer::frame on a 1920 x 1080 canvas, one core, processor time\n");
    std::printf("%6s %14s %14s %14s %10s\n", "lines", "shadowed ms", "plain ms", "shadowed/line", "ratio");
    double perLineAt10 = 0, perLineAt100 = 0, ratioAt100 = 0;
    for (int lines : {1, 10, 30, 60, 100}) {
        std::string text = credits(lines);
        double shadowed = titleFrame(text, true), plain = titleFrame(text, false);
        double perLine = shadowed / lines;
        std::printf("%6d %14.1f %14.1f %14.2f %10.2f\n", lines, shadowed * 1e3, plain * 1e3, perLine * 1e3,
                    shadowed / plain);
        if (lines == 10)
            perLineAt10 = perLine;
        if (lines == 100) {
            perLineAt100 = perLine;
            ratioAt100 = shadowed / plain;
        }
    }
    // A keystroke: the 30-line title with one more letter on its last line.
    double keystroke = titleFrame(credits(30) + "s", true);
    std::printf("one keystroke in a 30-line shadowed title: %.1f ms\n", keystroke * 1e3);
    std::printf("ratio, shadowed cost per line at 100 lines / at 10: %.2f\n", perLineAt100 / perLineAt10);
    std::printf("ratio, shadowed / plain at 100 lines:              %.2f\n", ratioAt100);

    // Layout alone. The wrapped paragraph is the same words without line
    // feeds, wrapped at the width a title wraps at.
    auto lineLayout = [](int lines, bool wrapped) {
        std::string text = credits(lines);
        if (wrapped)
            std::replace(text.begin(), text.end(), '\n', ' ');
        auto [time, made] = layoutTime(text, 0.9 * W);
        std::printf("layout of %4d credits %s: %5zu lines in %8.2f ms\n", lines,
                    wrapped ? "as one wrapped paragraph" : "ended by line feeds     ", made, time * 1e3);
        return time / double(std::max<size_t>(made, 1));
    };
    double fed100 = lineLayout(100, false), fed1000 = lineLayout(1000, false);
    double wrapped100 = lineLayout(100, true), wrapped1000 = lineLayout(1000, true);
    std::printf("ratio, cost per line at 1000 credits / at 100, fed:     %.2f (1 when linear)\n", fed1000 / fed100);
    std::printf("ratio, cost per line at 1000 credits / at 100, wrapped: %.2f (1 when linear)\n",
                wrapped1000 / wrapped100);
    return 0;
}
