#pragma once

#include "Ravelmoss/inspector/OptionsPopover.h"
#include "core/model/RGBAColor.h"

#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QIcon;
class QLabel;
class QPainter;
class QPushButton;
class QRectF;
class QWidget;

namespace ravelmoss {

class Scrubbable;
class ScrubbableComboBox;
class ScrubbableField;

// The controls and builders every inspector panel shares, so that they all
// look alike: small controls, labels in the secondary colour, numbers in
// digits of one width, right-aligned.

// The longest time a seconds field takes: a day. Longer typed or dragged
// values are clamped, so a frame count can never overflow.
inline constexpr double maximumSeconds = 86400;

// Number text with `minDigits`…`maxDigits` fraction digits and the suffix
// after the number; reading is lenient (the suffix and spaces may be left out).
void setNumberFormat(Scrubbable& field, int minDigits, int maxDigits, const QString& suffix);
// The shared look of a number control, and its formatter and limits.
void styleNumberControl(QWidget* control, int width);
void configureNumber(Scrubbable& field, double minimum, double maximum, int digits, const QString& suffix,
                     double step, double precision);

// A seconds field: 1 or 2 decimals with " s", 0 … a day, 0.1 s precision,
// 0.02 s per point of drag; its drag re-sends its action. Width + 22 points
// for the menu arrow.
ScrubbableComboBox* makeSecondsComboBox(const std::vector<double>& presets, int width);
// Whole percents from 0 to 100; no drag callback of its own.
ScrubbableComboBox* makePercentComboBox(const std::vector<double>& presets, int width);
// Whole numbers in a range with a suffix (volumes, pixels, decibels).
ScrubbableComboBox* makeNumberComboBox(double minimum, double maximum, const QString& suffix, double step,
                                       const std::vector<double>& presets, int width);
ScrubbableField* makeNumberField(double minimum, double maximum, int digits, const QString& suffix, double step,
                                 double precision, int width);

// A row label: the subheadline size in the secondary colour.
QLabel* makeLabel(const QString& text);
// A label of an options grid: the subheadline size in the primary colour.
QLabel* makeOptionLabel(const QString& text);
// A small pop-up menu of the items: `menu` when given, else a new one.
QComboBox* makePopUp(const QStringList& items, QComboBox* menu = nullptr);
QPushButton* makePushButton(const QString& title, const QString& tip);
// A borderless button showing a small glyph in the secondary colour.
QPushButton* makeGlyphButton(const QString& glyph, const QString& accessibleName, const QString& tip);
QWidget* makeRow(const std::vector<QWidget*>& views);

// Options laid out as rows of a label and a control, 8 points apart, the
// columns 6 apart, in a popover with insets of 12 and 14.
OptionsPopover* makeOptionsPopover(QGridLayout* grid, OptionsPopover::Behaviour behaviour);
// Rows of one view span both columns; the grid is `width` points wide.
OptionsPopover* makeOptionsGridPopover(const std::vector<std::vector<QWidget*>>& rows,
                                       OptionsPopover::Behaviour behaviour, int width);

// A colour swatch in the rectangle inset by 1 with rounded corners: a
// gradient from `color` to `endColor` at the angle (degrees clockwise from
// the left), or the colour alone, or nothing; outlined in translucent white.
void drawSwatch(QPainter& painter, const QRectF& rect, const std::optional<RGBAColor>& color,
                const std::optional<RGBAColor>& endColor, double angle);
QIcon swatchIcon(const std::optional<RGBAColor>& color, const std::optional<RGBAColor>& endColor, double angle);

} // namespace ravelmoss
