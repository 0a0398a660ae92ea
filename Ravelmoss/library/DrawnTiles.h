#pragma once

// The tiles the library draws itself rather than renders: the diagrams of
// the simple transitions and the audio tiles. Main thread, y down.

#include "core/model/TransitionKind.h"

class QPainter;
class QRectF;

namespace ravelmoss {

struct Waveform;

class DrawnTiles {
public:
    // The 13 transitions drawn as diagrams, never rendered.
    static bool isDrawnTransition(TransitionKind kind);
    // Their diagrams, in the outgoing blue and incoming orange.
    static void drawTransitionDiagram(TransitionKind kind, QPainter& painter, const QRectF& rect);
    // The white direction arrow of a diagram; (dx, dy) with y up.
    static void drawArrow(QPainter& painter, const QRectF& rect, double dx, double dy);
    // An audio tile: green with bars of the levels, or a waveform mark while
    // there are none.
    static void drawWaveformTile(const Waveform* waveform, QPainter& painter, const QRectF& rect);
};

} // namespace ravelmoss
