// Cost of laying out and drawing the timeline of one title carrying many text
// effects, in a 1000 × 300 window: a layout built and one full repaint of
// what is shown, with 1,000 and 10,000 effects, each as a ratio to the same
// with 10 effects. Two arrangements: effects one after another (one lane) and
// effects that all overlap (a lane each). The cost should grow linearly with
// the effects, or as n log n: a ratio near 100 at 1,000 and near 1,000 at
// 10,000 is the goal, far more means a pass over every effect for each one.

#include "Ravelmoss/timeline/TimelineLayout.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "core/model/Project.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace ravelmoss;

namespace {

Project titleWithEffects(int count, bool overlapping)
{
    Project project(1920, 1080, 30);
    MediaItem video;
    video.id = UUID::random();
    video.displayName = "Footage.mov";
    video.duration = 600;
    video.pixelWidth = 1920;
    video.pixelHeight = 1080;
    project.media.append(video);
    project.clips = {Clip(UUID::random(), video.id, 0, 18000)};
    // Sequential effects are 3 frames each; overlapping ones start a frame
    // apart and all last to the title's end.
    const std::int64_t length = overlapping ? count + 30 : 3 * std::int64_t(count);
    TextOverlay title = TextOverlay::make(UUID::random(), 0, length, "Many effects");
    std::vector<TextEffect> effects;
    for (int i = 0; i < count; ++i) {
        TextEffect effect;
        effect.id = UUID::random();
        effect.start = overlapping ? i : 3 * std::int64_t(i);
        effect.duration = overlapping ? length - effect.start : 3;
        effects.push_back(effect);
    }
    title.effects = effects;
    project.texts = {title};
    return project;
}

// The fastest of a few runs, in seconds.
double bestSeconds(int runs, const std::function<void()>& work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QScrollArea area;
    area.resize(1000, 300);
    auto* view = new TimelineView;
    area.setWidget(view);
    view->setPointsPerSecond(60);
    area.show();
    QImage image(1000, 300, QImage::Format_ARGB32_Premultiplied);

    // A layout of its own (as a press or a drop builds one), then a paint of
    // the first 1000 × 300 points (which builds its own).
    auto layoutAndPaint = [&] {
        const TimelineLayout layout(view->displayProject(), 60);
        (void)layout.contentHeight();
        QPainter painter(&image);
        view->draw(painter, {0, 0, 1000, 300});
    };

    view->setDragProject(titleWithEffects(10, false));
    layoutAndPaint(); // warms up fonts and caches
    for (const bool overlapping : {false, true}) {
        double changedBase = 0, sameBase = 0;
        for (const int count : {10, 1000, 10000}) {
            const Project project = titleWithEffects(count, overlapping);
            // Without an editor window the view shows its drag project.
            view->setDragProject(project);
            view->resizeToFit();
            const int runs = count > 1000 ? 2 : 10;
            // After a change to the titles (a copy of their list, as an edit
            // makes), and again with nothing changed, as a repaint is.
            const double changed = bestSeconds(runs, [&] {
                Project edited = project;
                (void)edited.texts.edit();
                view->setDragProject(edited);
                layoutAndPaint();
            });
            view->setDragProject(project);
            const double same = bestSeconds(runs, layoutAndPaint);
            if (count == 10)
                changedBase = changed, sameBase = same;
            std::printf("%s effects: %5d  after a change %9.3f ms (ratio to 10 effects %7.1f)  "
                        "unchanged %9.3f ms (ratio %7.1f)\n",
                        overlapping ? "overlapping" : "sequential ", count, changed * 1e3, changed / changedBase,
                        same * 1e3, same / sameBase);
        }
    }
    return 0;
}
