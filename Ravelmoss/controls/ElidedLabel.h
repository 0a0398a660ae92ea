#pragma once

#include <QLabel>

namespace ravelmoss {

// A one-line label of plain text that shortens its text with an ellipsis
// where its width runs out, instead of widening its column or being cut at
// its edge. `text()` is what it shows; `fullText()` what it was given.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateShown();

    QString full_;
    Qt::TextElideMode mode_;
};

} // namespace ravelmoss
