/*
 * Wraps Fusion in a proxy that overrides a single size query, leaving drawing and other metrics to
 * Fusion. Fusion's answer is computed first and then only ever widened, for separators that carry
 * text.
 */
#include "Ravelmoss/controls/AppStyle.h"

#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

class AppStyle final : public QProxyStyle {
public:
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize sized = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator ||
            item->text.isEmpty())
            return sized;
        // Fusion insets a header's text by 5 points on each side.
        const double dpi = widget ? widget->logicalDpiX() : 96.0;
        // Rounded up so the text is never short of room: 120 dpi gives 6.25, so 7 per side and 14
        // in all.
        const int inset = int(std::ceil(5 * dpi / 96.0));
        sized.setWidth(std::max(sized.width(), item->fontMetrics.horizontalAdvance(item->text) + 2 * inset));
        return sized;
    }
};

} // namespace

// Each call allocates a new style, which the caller must own or hand to QApplication::setStyle.
QStyle* makeAppStyle()
{
    return new AppStyle;
}

} // namespace ravelmoss
