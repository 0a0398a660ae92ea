#pragma once

// The system's model of analogue video, shared by the video looks and the
// television, tape and computer transitions: a composite signal or worn tape
// (`applyAnalogSignal`) and a picture tube (`applyPictureTube`). Both are
// pure functions of their arguments; every random choice follows the seed.

#include "platform/image/Image.h"

namespace ravelmoss {

// Lengths in pixels of the picture, positions measured down from its top.
struct AnalogSignalSettings {
    double seed = 0;   // per-frame seed (taken modulo 997)
    double lines = 0;  // scan lines over the picture height
    double jitter = 0; // peak-to-peak sideways shift of each line
    double roll = 0;   // added to the distance from the top before wrapping
    double band1Position = 0, band1Width = 0, band1Shift = 0, band1Snow = 0;
    double band2Position = 0, band2Width = 0, band2Shift = 0, band2Snow = 0;
    double smear = 0;   // chroma smear length; luminance softening (full at 0.006 × width)
    double delay = 0;   // how far the colour lags to the right
    double chroma = 0;  // colour saturation (0: black and white)
    double sharpen = 0; // edge ringing
    double snow = 0;    // overall snow, 0…1
    double hum = 0;     // depth of the hum bar
    double humPhase = 0; // position of the hum bar, in picture heights
    double headSwitch = 0; // the tear at the bottom
    double flag = 0;       // sideways skew at the top

    bool operator==(const AnalogSignalSettings&) const = default;
};

struct PictureTubeSettings {
    double curve = 0;  // barrel curvature of the glass
    double scan = 0;   // scan lines: 0 none, 1 full beams
    double mask = 0;   // shadow-mask triads
    double corner = 0; // corner radius, in half picture heights
    double sweepX = 1, sweepY = 1; // raster size (1 = full); at least 0.0005 is used
    double brightness = 1;
    double lines = 0;       // used when autoLines is false
    bool autoLines = false; // lines from the picture height (a third of it, 120 to 576)

    bool operator==(const PictureTubeSettings&) const = default;
};

// The picture as the signal makes it, opaque over its extent; the picture
// itself when the kernel is unavailable or the extent is empty.
image::Image applyAnalogSignal(const image::Image& image, const AnalogSignalSettings& settings);

// The picture on the tube, black outside the glass and the raster; the
// picture itself when the kernel is unavailable or the extent is empty.
image::Image applyPictureTube(const image::Image& image, const PictureTubeSettings& settings);

// The number of scan lines the tube draws on a picture of this height.
double pictureTubeLines(double extentHeight, const PictureTubeSettings& settings);

// A home camcorder's signal: a is a width in pixels, k the strength, t the seed.
AnalogSignalSettings camcorderSignalSettings(double a, double k, double t);

} // namespace ravelmoss
