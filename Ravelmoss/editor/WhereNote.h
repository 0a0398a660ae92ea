#pragma once

#include "Ravelmoss/controls/PlainText.h"

#include <QClipboard>
#include <QPointer>

class QFont;
class QLabel;

namespace ravelmoss {

// The note that says where a written movie is: FileReveal's sentence, with
// its folder whole on one line where a line can hold it, else broken after
// its slashes. The breaks depend on the width the note's label is given,
// so they are made again whenever that width changes. What is copied from
// it is the sentence's own text, without the marks that steer its lines.
// Main thread only.
class WhereNote final : public PlainMessageBox {
public:
    WhereNote(const QString& path, QWidget* parent);

    // The sentence as a word-wrapped label `width` pixels wide in `font`
    // draws it, with the folder held together or broken after its slashes,
    // and any run the line can't hold (one very long name) left free to
    // break wherever it runs out of room. The marks that do it draw nothing.
    static QString text(const QString& path, const QFont& font, int width);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToLabel();
    void keepCopyPlain(QClipboard::Mode mode);

    QString path_;
    QString sentence_;
    QPointer<QLabel> label_;
    bool fitting_ = false;
};

} // namespace ravelmoss
