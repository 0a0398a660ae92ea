// What the catalogues and titles cost on the paths that run for every
// rendered frame, each as a ratio against a baseline measured in the same run:
//
// - TextOverlay::appearance of a title with six text effects, against copying
//   that title (which the frame renderer does for every title it draws);
// - glyph looks of a 30-letter tumble, per letter, against the same baseline;
// - Effect::value (lookup, clamp, fallback), against a bare std::map find;
// - sorting the 98 effect display names in natural order, against a sort by
//   bytes (the library's order is built once, so this only has to be sane).

#include "core/model/Effect.h"
#include "core/model/EffectKind.h"
#include "core/model/NaturalOrder.h"
#include "core/model/TextOverlay.h"
#include "core/model/TitleAppearance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace ravelmoss;

namespace {

template <typename F>
double bestNanoseconds(int rounds, int iterations, F&& body)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i)
            body(i);
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / iterations);
    }
    return best;
}

volatile double sink = 0;

TextOverlay busyTitle()
{
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 300, "Thirty letters in a busy title");
    title.fadeIn = 10;
    title.fadeOut = 10;
    title.animationOut = TitleAnimation::slideDown;
    title.addEffect(TextEffectKind::flyFromCamera, 0, 30);
    title.addEffect(TextEffectKind::tumble, 40, 30);
    title.addEffect(TextEffectKind::highlighter, 60, 30);
    title.addEffect(TextEffectKind::move, 100, 30);
    title.addEffect(TextEffectKind::move, 150, 30);
    title.addEffect(TextEffectKind::dustAway, 250, 30);
    return title;
}

} // namespace

int main()
{
    const TextOverlay title = busyTitle();
    const double copy = bestNanoseconds(7, 20000, [&](int) {
        TextOverlay copied = title;
        sink = sink + copied.fontSize;
    });
    const double appearance = bestNanoseconds(7, 20000, [&](int i) {
        sink = sink + title.appearance(i % 300).opacity;
    });
    const TextEffect tumble = TextEffect::make(UUID::random(), TextEffectKind::tumble, 0, 36, 0);
    const double letters = bestNanoseconds(7, 2000, [&](int i) {
        for (std::int64_t letter = 0; letter < 30; ++letter)
            sink = sink + tumble.glyphLook(letter, 30, i % 40).offsetY;
    });

    Effect effect = Effect::make(UUID::random(), EffectKind::vignette);
    const std::map<std::string, double> bare = effect.parameters;
    const double lookup = bestNanoseconds(7, 200000, [&](int) {
        sink = sink + bare.find("radius")->second;
    });
    const double value = bestNanoseconds(7, 200000, [&](int) { sink = sink + effect.value("radius"); });

    std::vector<std::string> names;
    for (EffectKind kind : EffectKind::allCases())
        names.emplace_back(kind.displayName());
    const double byteSort = bestNanoseconds(7, 200, [&](int) {
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        sink = sink + static_cast<double>(sorted.front().size());
    });
    const double naturalSort = bestNanoseconds(7, 200, [&](int) {
        std::vector<std::string> sorted = names;
        std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return naturalLess(a, b);
        });
        sink = sink + static_cast<double>(sorted.front().size());
    });

    std::printf("title copy (baseline)          %9.1f ns\n", copy);
    std::printf("appearance, 6 effects          %9.1f ns   %.2fx a title copy\n", appearance, appearance / copy);
    std::printf("glyph looks, 30 letters        %9.1f ns   %.2fx a title copy\n", letters, letters / copy);
    std::printf("map find (baseline)            %9.1f ns\n", lookup);
    std::printf("Effect::value                  %9.1f ns   %.2fx a map find\n", value, value / lookup);
    std::printf("byte sort of 98 names          %9.1f ns\n", byteSort);
    std::printf("natural sort of 98 names       %9.1f ns   %.2fx a byte sort\n", naturalSort, naturalSort / byteSort);
    return 0;
}
