#pragma once

#include <QMessageBox>

namespace ravelmoss {

// A message box that shows its text and informative text exactly as they
// stand. Messages carry file names, the system's words and text read from
// project files, any of which may look like markup; a plain QMessageBox
// guesses the format and would draw such text as headings and links.
// Every message box of the application is one of these.
class PlainMessageBox : public QMessageBox {
public:
    PlainMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons = NoButton,
                    QWidget* parent = nullptr);

    // Modal, like QMessageBox's functions of the same names.
    static StandardButton warning(QWidget* parent, const QString& title, const QString& text);
    static StandardButton information(QWidget* parent, const QString& title, const QString& text);
};

// A tooltip that shows `text` as it stands (a tooltip guesses its format too).
QString plainToolTip(const QString& text);

} // namespace ravelmoss
