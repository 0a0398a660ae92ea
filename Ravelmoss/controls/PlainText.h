#pragma once

#include <QMessageBox>

#include <string_view>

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

// A name from outside (a media file's) as a tile or a label draws it among
// our own words: what would act on the text around it shown escaped, as
// messages show it ("\u202E", "\n"), and its direction isolated between
// U+2068 and U+2069, so that a right-to-left name can't carry the words
// beside it along ("Missing: ", " · Isolated") nor turn the label's
// direction. Qt draws the two marks as nothing.
QString shownName(std::string_view name);

} // namespace ravelmoss
