#pragma once


namespace ravelmoss::draw {

// A colour as four components from 0 to 1, not premultiplied and
// sRGB-encoded. Grey bitmaps take a colour's luminance; Color::grey gives
// a level exactly.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color grey(double level, double alpha = 1) { return {level, level, level, alpha}; }
    bool operator==(const Color&) const = default;
};

} // namespace ravelmoss::draw
