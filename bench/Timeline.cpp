// Cost of drawing the timeline of a 2,000-item project (clips with
// transitions, titles with text effects, effect layers, overlays and audio
// clips over about an hour) in a 1000 × 300 window: one full repaint of
// what is shown, and one scroll step (the 40-pt strip a scroll uncovers),
// each as a ratio to a full repaint of an empty timeline in the same run.
// A scroll step must cost a fraction of a full repaint: only what changed is
// drawn.

#include "Ravelmoss/timeline/TimelineView.h"
#include "core/model/Project.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <random>

using namespace ravelmoss;

namespace {

Project crowdedProject()
{
    std::mt19937 random(7);
    const auto pick = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    Project project(1920, 1080, 30);
    MediaItem video;
    video.id = UUID::random();
    video.displayName = "Footage.mov";
    video.duration = 60;
    video.pixelWidth = 1920;
    video.pixelHeight = 1080;
    video.hasAudio = true;
    MediaItem sound = video;
    sound.id = UUID::random();
    sound.kind = MediaKind::audio;
    sound.displayName = "Music.m4a";
    project.media.append(video);
    project.media.append(sound);
    std::vector<Clip> clips;
    for (int i = 0; i < 800; ++i) {
        Clip clip(UUID::random(), video.id, 0, pick(60, 180));
        if (i % 3 == 0) {
            Transition dissolve;
            dissolve.duration = 15;
            clip.transitionOut = dissolve;
        }
        clips.push_back(clip);
    }
    project.clips = clips;
    const std::int64_t length = project.clipsEnd();
    std::vector<TextOverlay> texts;
    for (int i = 0; i < 400; ++i) {
        TextOverlay title = TextOverlay::make(UUID::random(), pick(0, length), pick(60, 300), "Title " + std::to_string(i));
        title.row = pick(0, 2);
        if (i % 2 == 0) {
            TextEffect effect;
            effect.id = UUID::random();
            effect.duration = 30;
            title.effects = std::vector<TextEffect>{effect};
        }
        texts.push_back(title);
    }
    project.texts = texts;
    std::vector<EffectLayer> effects;
    for (int i = 0; i < 300; ++i) {
        EffectLayer layer;
        layer.id = UUID::random();
        layer.start = pick(0, length);
        layer.duration = pick(60, 300);
        layer.row = pick(3, 4);
        layer.effect = Effect::make(UUID::random(), EffectKind::blur);
        effects.push_back(layer);
    }
    project.effects = effects;
    std::vector<OverlayClip> overlays;
    for (int i = 0; i < 200; ++i) {
        OverlayClip overlay;
        overlay.id = UUID::random();
        overlay.mediaID = video.id;
        overlay.start = pick(0, length);
        overlay.duration = pick(60, 300);
        overlay.row = 5;
        overlays.push_back(overlay);
    }
    project.overlays = overlays;
    std::vector<AudioClip> audio;
    for (int i = 0; i < 300; ++i)
        audio.push_back(AudioClip(UUID::random(), sound.id, 0, pick(60, 300), pick(0, length), pick(0, 3), AudioRole::music));
    project.audioClips = audio;
    return project;
}

double secondsPer(int runs, const std::function<void()>& work)
{
    work(); // warm up fonts and caches
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QScrollArea area;
    area.resize(1000, 300);
    auto* view = new TimelineView;
    area.setWidget(view);
    view->setPointsPerSecond(38.13);
    view->resizeToFit();
    area.show();
    QImage image(1000, 300, QImage::Format_ARGB32_Premultiplied);

    auto repaint = [&](const Rect& dirty) {
        QPainter painter(&image);
        painter.translate(-dirty.x, 0);
        // As a widget's paint event does: only the dirty strip is touched.
        painter.setClipRect(QRectF(dirty.x, dirty.y, dirty.width, dirty.height));
        view->draw(painter, dirty);
    };
    const int runs = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 40;
    const double empty = secondsPer(runs, [&] { repaint({0, 0, 1000, 300}); });

    // Without an editor window the view shows its drag project, as during a drag.
    view->setDragProject(crowdedProject());
    const std::int64_t items = 2000;
    area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum() / 2);
    const double left = view->visibleRect().minX();
    const double full = secondsPer(runs, [&] { repaint({left, 0, 1000, 300}); });
    const double step = secondsPer(runs, [&] { repaint({left + 960, 0, 40, 300}); });

    std::printf("timeline of %lld items, %d × %d view: empty repaint %.3f ms\n", (long long)items, 1000, 300,
                empty * 1e3);
    std::printf("full repaint   %.3f ms  ratio to empty repaint %.2f\n", full * 1e3, full / empty);
    std::printf("scroll step    %.3f ms  ratio to empty repaint %.2f\n", step * 1e3, step / empty);
    return 0;
}
