/*
 * Builds and styles the small controls of the inspector's panels and draws their colour swatches.
 * Number controls share one path: setNumberFormat() installs the closures that turn a value into
 * text and back, configureNumber() adds limits and steps, and styleNumberControl() sets font,
 * width and alignment. The builders create their widgets without a parent, so the caller must
 * place them in a layout or otherwise own them. Rows and popover grids then take over the widgets
 * put into them.
 */
#include "Ravelmoss/inspector/InspectorControls.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>

#include <cmath>

namespace ravelmoss {

namespace {

constexpr double subheadlinePoints = 11;

// Names a palette role rather than a fixed colour, so labels take their colour from the widget's
// palette.
QString secondaryColorSheet()
{
    return QStringLiteral("color: palette(placeholder-text);");
}

QFont subheadlineFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(subheadlinePoints);
    return font;
}

QFont digitsFont()
{
    // Digits of one width, so a dragged number does not jitter.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(subheadlinePoints);
    return font;
}

} // namespace

void setNumberFormat(Scrubbable& field, int minDigits, int maxDigits, const QString& suffix)
{
    // Both closures capture by value, so they stay valid after this call returns. A value that is
    // not finite is written as 0.
    field.format = [minDigits, maxDigits, suffix](double value) {
        if (!std::isfinite(value))
            value = 0;
        QString text = QString::number(value, 'f', maxDigits);
        if (maxDigits > minDigits && text.contains(QLatin1Char('.'))) {
            // Trailing zeros beyond the minimum go.
            int keep = int(text.size());
            const int point = int(text.indexOf(QLatin1Char('.')));
            // Stops at the minimum number of digits. With 1 to 2 digits, 1.50 becomes 1.5 and 2.00
            // becomes 2.0, while 0.25 stays whole.
            while (keep > point + 1 + minDigits && text[keep - 1] == QLatin1Char('0'))
                --keep;
            // With a minimum of zero digits all of them may go, and then the bare point goes too:
            // 2.00 becomes 2.
            if (keep == point + 1)
                --keep;
            text.truncate(keep);
        }
        // Rounding a small negative value to whole numbers leaves a sign behind: -0.3 comes out as
        // -0.
        if (text == QLatin1String("-0"))
            text = QStringLiteral("0");
        return text + suffix;
    };
    // The suffix is compared without its spaces, so for " s" the texts "1.5 s", "1.5s" and "1.5"
    // all read as 1.5.
    field.parse = [suffix, maxDigits](const QString& text) -> std::optional<double> {
        QString t = text.trimmed();
        const QString bare = suffix.trimmed();
        if (!bare.isEmpty() && t.endsWith(bare))
            t.chop(bare.size());
        t = t.trimmed();
        // Turns the typographic minus sign (U+2212) into the plain hyphen before the text is
        // parsed.
        t.replace(QChar(0x2212), QLatin1Char('-'));
        // Like a number formatter, the field keeps only the digits it shows.
        std::optional<double> value = Scrubbable::defaultParse(t);
        // With two digits, 1.237 becomes 124 / 100 = 1.24. Values of 1e15 and above are passed on
        // unrounded, as are those that are not finite.
        if (value && std::isfinite(*value) && std::abs(*value) < 1e15) {
            const double scale = std::pow(10.0, maxDigits);
            *value = std::round(*value * scale) / scale;
        }
        return value;
    };
}

void styleNumberControl(QWidget* control, int width)
{
    control->setFont(digitsFont());
    control->setAttribute(Qt::WA_MacSmallSize);
    control->setFixedWidth(width);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A combo box has a line edit only while it is editable, hence the second test.
    if (auto* box = qobject_cast<QComboBox*>(control); box && box->lineEdit())
        box->lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void configureNumber(Scrubbable& field, double minimum, double maximum, int digits, const QString& suffix,
                     double step, double precision)
{
    // Minimum and maximum digits are equal here, so no trailing zeros are cut and the text keeps
    // its number of decimals during a drag.
    setNumberFormat(field, digits, digits, suffix);
    field.minValue = minimum;
    field.maxValue = maximum;
    field.step = step;
    field.precision = precision;
    // Sets the field's own value again, last, so that it meets the new format and limits.
    field.setDoubleValue(field.doubleValue());
}

ScrubbableComboBox* makeSecondsComboBox(const std::vector<double>& presets, int width)
{
    auto* box = new ScrubbableComboBox;
    setNumberFormat(*box, 1, 2, QStringLiteral(" s"));
    styleNumberControl(box, width + 22);
    box->minValue = 0;
    box->maxValue = maximumSeconds;
    box->precision = 0.1;
    box->step = 0.02;
    // Each step of a drag runs the box's action, so an owner that sets only onAction, as the
    // effect panel's timing does, still follows the drag. The closure is stored in the box it
    // points to and cannot outlive it.
    box->onScrub = [box](double) { box->sendAction(); };
    box->setPresets(presets);
    box->setToolTip(QStringLiteral("Seconds. Drag the number up or down to change it (Shift: faster), click to "
                                   "type, or choose one from the menu."));
    // Comes after the format is installed, which writes zero as "0.0 s".
    box->setDoubleValue(0);
    return box;
}

ScrubbableComboBox* makePercentComboBox(const std::vector<double>& presets, int width)
{
    auto* box = new ScrubbableComboBox;
    configureNumber(*box, 0, 100, 0, QStringLiteral("%"), 0.5, 1);
    styleNumberControl(box, width + 22);
    box->setPresets(presets);
    return box;
}

ScrubbableComboBox* makeNumberComboBox(double minimum, double maximum, const QString& suffix, double step,
                                       const std::vector<double>& presets, int width)
{
    auto* box = new ScrubbableComboBox;
    configureNumber(*box, minimum, maximum, 0, suffix, step, 1);
    // The width is used as given, unlike in the two builders above, which add 22 to it.
    styleNumberControl(box, width);
    box->setPresets(presets);
    return box;
}

ScrubbableField* makeNumberField(double minimum, double maximum, int digits, const QString& suffix, double step,
                                 double precision, int width)
{
    auto* field = new ScrubbableField;
    configureNumber(*field, minimum, maximum, digits, suffix, step, precision);
    styleNumberControl(field, width);
    return field;
}

QLabel* makeLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(subheadlineFont());
    label->setStyleSheet(secondaryColorSheet());
    return label;
}

QLabel* makeOptionLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(subheadlineFont());
    return label;
}

QComboBox* makePopUp(const QStringList& items, QComboBox* menu)
{
    if (!menu)
        menu = new QComboBox;
    // Items are appended, so a menu passed in keeps the entries it already has.
    menu->addItems(items);
    menu->setFont(subheadlineFont());
    menu->setAttribute(Qt::WA_MacSmallSize);
    // Focus comes by the Tab key but not by a click, so a click does not take it from a field
    // being edited.
    menu->setFocusPolicy(Qt::TabFocus);
    return menu;
}

QPushButton* makePushButton(const QString& title, const QString& tip)
{
    auto* button = new QPushButton(title);
    button->setFont(subheadlineFont());
    button->setAttribute(Qt::WA_MacSmallSize);
    button->setFocusPolicy(Qt::TabFocus);
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}

QPushButton* makeGlyphButton(const QString& glyph, const QString& accessibleName, const QString& tip)
{
    auto* button = new QPushButton(glyph);
    button->setFlat(true);
    QFont font = button->font();
    font.setPointSizeF(13);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: palette(placeholder-text); }"));
    button->setAccessibleName(accessibleName);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QWidget* makeRow(const std::vector<QWidget*>& views)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* view : views)
        layout->addWidget(view);
    // The stretch takes the spare width and keeps the controls packed to the left. Hidden ones
    // take no room, so a panel can hide a control without leaving a gap.
    layout->addStretch(1);
    row->setFixedHeight(28);
    return row;
}

OptionsPopover* makeOptionsPopover(QGridLayout* grid, OptionsPopover::Behaviour behaviour)
{
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(6);
    auto* container = new QWidget;
    auto* outer = new QVBoxLayout(container);
    outer->setContentsMargins(14, 12, 14, 12);
    // Adding the grid to the container's layout also makes the container the parent of the grid's
    // widgets.
    outer->addLayout(grid);
    return new OptionsPopover(container, behaviour);
}

OptionsPopover* makeOptionsGridPopover(const std::vector<std::vector<QWidget*>>& rows,
                                       OptionsPopover::Behaviour behaviour, int width)
{
    auto* grid = new QGridLayout;
    int r = 0;
    for (const std::vector<QWidget*>& row : rows) {
        // A lone view spans both columns. In longer rows the first view is aligned left and the
        // others right.
        if (row.size() == 1) {
            grid->addWidget(row[0], r, 0, 1, 2);
        }
        else {
            for (std::size_t c = 0; c < row.size(); ++c)
                grid->addWidget(row[c], r, int(c), c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                                          : Qt::AlignRight | Qt::AlignVCenter);
        }
        ++r;
    }
    OptionsPopover* popover = makeOptionsPopover(grid, behaviour);
    // The extra 28 is the left and right margins of 14 each, which leaves the grid exactly
    // `width`.
    popover->content()->setFixedWidth(width + 28);
    return popover;
}

void drawSwatch(QPainter& painter, const QRectF& rect, const std::optional<RGBAColor>& color,
                const std::optional<RGBAColor>& endColor, double angle)
{
    auto qcolor = [](const RGBAColor& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF box = rect.adjusted(1, 1, -1, -1);
    path.addRoundedRect(box, 8, 8);
    // The gradient needs both colours. An end colour on its own fills nothing, and only the
    // outline is drawn.
    if (color && endColor) {
        // Clockwise on screen: 0 runs from the left, 90 from the top.
        const double radians = angle * M_PI / 180;
        const QPointF centre = box.center();
        // Half the box's extent along the gradient's direction, so that the end colours fall on
        // its edges or corners. For a box of 34 by 16 this is 17 at 0 degrees, 8 at 90 and about
        // 17.7 at 45. The absolute values keep it positive at any angle.
        const double reach = (std::abs(std::cos(radians)) * box.width() + std::abs(std::sin(radians)) * box.height()) / 2;
        const QPointF d(std::cos(radians) * reach, std::sin(radians) * reach);
        QLinearGradient gradient(centre - d, centre + d);
        gradient.setColorAt(0, qcolor(*color));
        gradient.setColorAt(1, qcolor(*endColor));
        painter.fillPath(path, gradient);
    }
    else if (color) {
        painter.fillPath(path, qcolor(*color));
    }
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1));
    painter.drawPath(path);
    painter.restore();
}

QIcon swatchIcon(const std::optional<RGBAColor>& color, const std::optional<RGBAColor>& endColor, double angle)
{
    QPixmap pixmap(36, 18);
    // A new pixmap has undefined contents. Clearing it keeps the area outside the rounded corners
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawSwatch(painter, QRectF(0, 0, 36, 18), color, endColor, angle);
    // Painting must end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace ravelmoss
