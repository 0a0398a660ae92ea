#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;

namespace ravelmoss {

class ScrubbableComboBox;

// A checkbox that switches a length field on and off. Switched off, the field
// keeps showing the last length used (disabled), ready to be switched back on.
class ToggledLength : public QObject {
    Q_OBJECT

public:
    // The checkbox with its name beside it; a click on the name clicks the box.
    class Cell : public QWidget {
    public:
        Cell(QCheckBox* box, const QString& title);
        QWidget* gap = nullptr;
        QLabel* name = nullptr;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        QCheckBox* box_;
    };

    ToggledLength(const QString& title, ScrubbableComboBox* field, double defaultValue, QObject* parent = nullptr);

    QCheckBox* box() const { return box_; }
    Cell* cell();
    const QString& title() const { return title_; }
    ScrubbableComboBox* field() const { return field_; }
    bool isOn() const;

    double defaultValue;
    bool allowsZero = false;
    std::vector<QWidget*> companions;
    // After every click of the checkbox.
    std::function<void()> onToggle;

    // Shows the length with the checkbox on, off, or (no state) on exactly
    // when the length is above 0.
    void setState(std::optional<bool> on, double length);

private:
    void toggled();
    void enableControls(bool on);

    QCheckBox* box_;
    Cell* cell_ = nullptr;
    QString title_;
    ScrubbableComboBox* field_;
};

} // namespace ravelmoss
