#pragma once

// Pixel probes of tile pictures (y down, 8-bit), shared by the library's
// icon and tile tests.

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace ravelmoss::testing {

struct Probe {
    const char* what;
    double x, y; // y down
    QColor expected;
    int tolerance;
};

inline void expectProbes(const QImage& picture, std::initializer_list<Probe> probes)
{
    for (const Probe& probe : probes) {
        const QColor got = picture.pixelColor(int(probe.x), int(probe.y));
        EXPECT_NEAR(got.red(), probe.expected.red(), probe.tolerance) << probe.what;
        EXPECT_NEAR(got.green(), probe.expected.green(), probe.tolerance) << probe.what;
        EXPECT_NEAR(got.blue(), probe.expected.blue(), probe.tolerance) << probe.what;
    }
}

// A 160 × 90 tile on black, drawn by `draw`.
inline QImage drawTile(const std::function<void(QPainter&, const QRectF&)>& draw)
{
    QImage tile(160, 90, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::black);
    QPainter painter(&tile);
    draw(painter, QRectF(0, 0, 160, 90));
    return tile;
}

} // namespace ravelmoss::testing
