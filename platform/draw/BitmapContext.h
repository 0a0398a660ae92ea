#pragma once

#include "platform/draw/Bitmap.h"
#include "base/Geometry.h"
#include "platform/draw/Color.h"
#include "platform/draw/Path.h"

#include <memory>
#include <optional>
#include <vector>

namespace ravelmoss::draw {

class TextLine;
class TextLayout;

enum class FillRule { nonZero, evenOdd };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
// How drawing meets what is already there, within the shape being drawn.
enum class BlendMode { normal, clear, copy, sourceIn, destinationOut };
enum class TextDrawingMode { fill, stroke, fillStroke };

// Colour stops of a gradient. Without locations the colours are spread
// evenly from 0 to 1; with them there must be one per colour.
struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations;
};

// Whether a gradient keeps painting its end colours past its start and end.
struct GradientExtension {
    bool beforeStart = false;
    bool afterEnd = false;
};

// A shadow under everything drawn while it is set. The offset is in the
// bitmap's pixels, y up, and does not follow the transform; `blur` is the
// blur radius, drawn as a Gaussian of standard deviation blur ÷ 2.
struct Shadow {
    Size offset;
    double blur = 0;
    Color color = {0, 0, 0, 1.0 / 3.0};
    bool operator==(const Shadow&) const = default;
};

// A bitmap to draw into, with the coordinate system of the platform's 2-D
// drawing: origin at the bottom-left corner, y up, one unit per pixel until
// a transform changes it. Drawing state (colours, line style, transform,
// clip, alpha, blend mode, shadow, text mode) is saved and restored as one.
//
// One context belongs to one thread at a time; contexts share nothing, so
// many may draw at once on different threads.
class BitmapContext {
public:
    enum class Kind {
        opaque,        // opaque sRGB, starts black
        premultiplied, // sRGB with premultiplied alpha, starts transparent
        grey,          // 8-bit grey, starts black, fill and stroke start white;
                       // colours drawn into it count by their luminance
    };

    // The bitmap is the size rounded up to whole pixels. Sizes that are not
    // finite, below one pixel, or above 32768 pixels a side or 2^28 pixels
    // in all give no context.
    static std::unique_ptr<BitmapContext> make(Kind kind, double width, double height);
    ~BitmapContext();

    Kind kind() const;
    int width() const;
    int height() const;

    void saveState();
    void restoreState();

    void concatenate(const AffineTransform& transform);
    void translateBy(double x, double y);
    void scaleBy(double sx, double sy);
    void rotateBy(double radians);
    AffineTransform transform() const;

    void setFillColor(Color color);
    void setStrokeColor(Color color);
    Color fillColor() const;
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    // Dash lengths in user units (on, off, on, …), starting `phase` units into
    // the pattern. An empty list draws solid lines.
    void setLineDash(double phase, std::vector<double> lengths);
    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);
    void setShadow(std::optional<Shadow> shadow);
    void setShouldAntialias(bool antialias);
    void setTextDrawingMode(TextDrawingMode mode);

    void fillPath(const Path& path, FillRule rule = FillRule::nonZero);
    void strokePath(const Path& path);
    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    void fillEllipse(const Rect& rect);
    void strokeEllipse(const Rect& rect);
    // Makes the rectangle transparent (black in opaque and grey bitmaps).
    void clearRect(const Rect& rect);

    // Narrows the clip to the inside of the path; clips only ever shrink
    // until the state is restored.
    void clip(const Path& path, FillRule rule = FillRule::nonZero);
    void clipToRect(const Rect& rect);

    void drawLinearGradient(const Gradient& gradient, Point start, Point end, GradientExtension extension = {});
    // The two-circle gradient: circles interpolated from the start circle to
    // the end circle, later circles painted over earlier ones.
    void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
                            double endRadius, GradientExtension extension = {});

    // Draws into a fresh transparent layer until the matching end, then lays
    // the layer down with the alpha, blend mode and shadow in force at the
    // begin. Inside the layer those start as 1, normal and none.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // Draws a bitmap into the rectangle, scaled with high-quality filtering.
    void drawBitmap(const Bitmap& bitmap, const Rect& destination);

    // Text, with its baseline origin at `origin`. Runs without a colour of
    // their own take the fill colour (and the stroke colour for strokes).
    void drawTextLine(const TextLine& line, Point origin);
    // A paragraph laid out by TextLayout, in the frame it was placed in.
    void drawTextLayout(const TextLayout& layout, const Rect& frame);

    // The pixels drawn so far. Ends any open transparency layers first.
    Bitmap bitmap();

    struct Impl;

private:
    explicit BitmapContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace ravelmoss::draw
