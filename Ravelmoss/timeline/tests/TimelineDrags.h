#pragma once

// The timeline's mouse as its tests drive it, and one drag of every edit
// drag mode over a small project.

#include "Ravelmoss/timeline/tests/TimelineFixtures.h"
#include "Ravelmoss/timeline/TimelineView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <functional>
#include <vector>

namespace ravelmoss::testing {

// At 30 fps and 60 points a second (2 pt a frame): clips A 0…60 and B
// 50…140 with a 10-frame dissolve; a title 150…210 with its text effect over
// 150…180 in the lane above; an effect layer 220…260; an overlay 270…330; an
// audio clip 0…90. Rows: text effects y 37…59, layers 61…83, clips 96…168,
// transitions 174…196, audio row 0 205…239.
inline Project mouseProject()
{
    Project project = twoClipProject();
    MediaItem song = audioItem(3, 20, "song.m4a");
    project.media.append(song);
    TextOverlay title = TextOverlay::make(idOf(21), 150, 60, "Hello");
    title.effects = std::vector<TextEffect>{effectOf(41, 0, 30)};
    project.texts.append(title);
    project.effects.append(effectLayerOf(51, 220, 40, 0));
    project.overlays.append(overlayOf(61, project.media[0], 270, 60, 0));
    project.audioClips.append(audioClipOf(31, song, 0, 90, 0));
    return project;
}

inline void send(TimelineView& view, QEvent::Type type, QPointF point, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, view.mapToGlobal(point), button, buttons, modifiers);
    QApplication::sendEvent(&view, &event);
}

// Press, move in a few steps, release: the mouse as QTest drives it.
inline void dragMouse(TimelineView& view, QPoint from, QPoint to)
{
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(&view, from + (to - from) * step / 4);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
}

struct DragCase {
    const char* name;
    QPoint from, to;
    bool snapping;
    std::function<void(Project&)> edit; // the same edit through the model
    const char* undoName;
};

// One drag of each edit drag mode, and the model's edit it makes.
inline const std::vector<DragCase>& everyDrag()
{
    const LayerID title = LayerID::text(idOf(21));
    static const std::vector<DragCase> cases{
        {"move clip B before A", {250, 132}, {40, 132}, false, [](Project& p) { p.moveClip(1, 0); }, "Move Clip"},
        {"trim clip end", {293, 132}, {313, 132}, false, [](Project& p) { p.trimClipEnd(1, 10); }, "Trim Clip"},
        {"trim clip start", {18, 132}, {38, 132}, false, [](Project& p) { p.trimClipStart(0, 10); }, "Trim Clip"},
        {"transition end handle", {138, 185}, {148, 185}, false,
         [](Project& p) { p.moveJunction(0, Project::TransitionEdge::end, 15); }, "Change Transition Duration"},
        {"transition start handle", {114, 185}, {104, 185}, false,
         [](Project& p) { p.moveJunction(0, Project::TransitionEdge::start, 15); }, "Change Transition Duration"},
        {"move title", {380, 72}, {420, 72}, false, [title](Project& p) { p.moveLayer(title, 170, 0); }, "Move Title"},
        {"move title up to a new row", {380, 72}, {380, 20}, false, [title](Project& p) { p.moveLayer(title, 150, 1); },
         "Move Title"},
        {"trim title end", {433, 72}, {453, 72}, false, [title](Project& p) { p.trimLayerEnd(title, 220); }, "Trim Title"},
        {"move overlay", {600, 72}, {640, 72}, false,
         [](Project& p) { p.moveLayer(LayerID::overlay(idOf(61)), 290, 0); }, "Move Overlay"},
        {"trim effect layer start", {458, 72}, {448, 72}, false,
         [](Project& p) { p.trimLayerStart(LayerID::effect(idOf(51)), 215); }, "Trim Effect"},
        {"move text effect", {346, 48}, {366, 48}, false, [](Project& p) { p.moveTextEffect(idOf(41), 160); },
         "Move Text Effect"},
        {"trim text effect end", {373, 48}, {393, 48}, false,
         [](Project& p) { p.trimTextEffectEnd(idOf(41), 190); }, "Trim Text Effect"},
        {"move audio", {100, 230}, {140, 230}, false, [](Project& p) { p.moveAudio(idOf(31), 20, 0); }, "Move Audio"},
        {"trim audio end", {193, 230}, {173, 230}, false, [](Project& p) { p.trimAudioEnd(idOf(31), 80); },
         "Trim Audio"},
        {"fade in", {22, 212}, {62, 212}, false,
         [](Project& p) { p.setAudioFades(idOf(31), 20, std::nullopt); }, "Change Fade"},
        {"fade out", {190, 212}, {150, 212}, false,
         [](Project& p) { p.setAudioFades(idOf(31), std::nullopt, 20); }, "Change Fade"},
        {"trim audio start", {19, 230}, {39, 230}, false, [](Project& p) { p.trimAudioStart(idOf(31), 10); },
         "Trim Audio"},
        {"trim text effect start", {319, 48}, {339, 48}, false,
         [](Project& p) { p.trimTextEffectStart(idOf(41), 160); }, "Trim Text Effect"},
        {"trim title start", {319, 72}, {339, 72}, false, [title](Project& p) { p.trimLayerStart(title, 160); },
         "Trim Title"},
        // With snapping: the title's start lands 3 frames (6 pt) after the
        // audio clip's end (90) and snaps onto it; without, it stays at 93.
        {"move title, snapped", {380, 72}, {266, 72}, true, [title](Project& p) { p.moveLayer(title, 90, 0); },
         "Move Title"},
        {"move title, not snapped", {380, 72}, {266, 72}, false, [title](Project& p) { p.moveLayer(title, 93, 0); },
         "Move Title"},
        // B's end dragged to 147 snaps to the title's start at 150.
        {"trim clip end, snapped", {293, 132}, {307, 132}, true, [](Project& p) { p.trimClipEnd(1, 10); },
         "Trim Clip"},
        {"trim clip end, not snapped", {293, 132}, {307, 132}, false, [](Project& p) { p.trimClipEnd(1, 7); },
         "Trim Clip"},
    };
    return cases;
}

} // namespace ravelmoss::testing
