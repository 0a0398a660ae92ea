/*
 * Doubles each ampersand, so "A & B" becomes "A && B".
 */
#include "Ravelmoss/controls/MenuText.h"

namespace ravelmoss {

QString literalMenuText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

} // namespace ravelmoss
