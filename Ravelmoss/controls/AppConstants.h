#pragma once

#include "base/Geometry.h"
#include "core/model/RGBAColor.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QPainterPath;
class QImage;

namespace ravelmoss {

// The application's name as windows and messages show it.
QString displayName();

// Drag and clipboard formats through which the library, the timeline, the
// canvas and the style commands exchange items; each carries one value.
namespace mime {
inline const QString media = QStringLiteral("application/x-ravelmoss.media");           // media UUID text
inline const QString transition = QStringLiteral("application/x-ravelmoss.transition"); // TransitionKind raw value
inline const QString title = QStringLiteral("application/x-ravelmoss.title");           // TitlePreset index
inline const QString textEffect = QStringLiteral("application/x-ravelmoss.texteffect");  // TextEffectKind raw value
inline const QString textStyle = QStringLiteral("application/x-ravelmoss.textstyle");   // TextStyle as JSON
inline const QString effect = QStringLiteral("application/x-ravelmoss.effect");         // EffectKind raw value
} // namespace mime

// The colours the timeline, the library and the canvas draw their items in.
namespace palette {
inline const QColor highlight = QColor::fromRgbF(1.0f, 0.82f, 0.2f);
inline const QColor playhead = QColor::fromRgbF(1.0f, 0.82f, 0.2f);
inline const QColor transition = QColor::fromRgbF(0.17f, 0.45f, 0.78f);
inline const QColor effect = QColor::fromRgbF(0.1f, 0.55f, 0.5f);
inline const QColor textEffect = QColor::fromRgbF(0.7f, 0.5f, 0.87f);
inline const QColor audio = QColor::fromRgbF(0.18f, 0.5f, 0.27f);
inline const QColor waveform = QColor::fromRgbF(0.5f, 0.82f, 0.55f);
inline const QColor overlay = QColor::fromRgbF(0.3f, 0.3f, 0.68f);
} // namespace palette

// A picked colour as the model stores it: sRGB components; opaque black when
// the colour has no sRGB form.
RGBAColor rgbaComponents(const QColor& color);

// Two closed wedges that meet at the rectangle's centre, the transitions'
// mark on the timeline.
QPainterPath transitionGlyphPath(const Rect& rect);
// The mark as a black image for a text size in points: 1.35 × size wide.
QImage transitionGlyphImage(double pointSize);

// A plain view filled with one colour.
class ColorView : public QWidget {
public:
    explicit ColorView(const QColor& color, QWidget* parent = nullptr);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace ravelmoss
