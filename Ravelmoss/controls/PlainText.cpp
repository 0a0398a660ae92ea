#include "Ravelmoss/controls/PlainText.h"

#include "base/ShownText.h"

namespace ravelmoss {

PlainMessageBox::PlainMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                                 QWidget* parent)
    : QMessageBox(icon, title, QString(), buttons, parent)
{
    // The informative text, set later or not, takes the same format.
    setTextFormat(Qt::PlainText);
    setText(text);
}

QMessageBox::StandardButton PlainMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    PlainMessageBox box(Warning, title, text, Ok, parent);
    return StandardButton(box.exec());
}

QMessageBox::StandardButton PlainMessageBox::information(QWidget* parent, const QString& title, const QString& text)
{
    PlainMessageBox box(Information, title, text, Ok, parent);
    return StandardButton(box.exec());
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Written as markup whose only text is the escaped original: nothing in
    // it can be taken for a tag, and its spaces and line breaks stay.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString shownName(std::string_view name)
{
    const std::string shown = showable(name);
    return QChar(0x2068) + QString::fromUtf8(shown.data(), qsizetype(shown.size())) + QChar(0x2069);
}

} // namespace ravelmoss
