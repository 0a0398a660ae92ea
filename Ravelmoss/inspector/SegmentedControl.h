#pragma once

#include <QWidget>

#include <vector>

class QButtonGroup;
class QPushButton;

namespace ravelmoss {

// A row of joined buttons. Select-one: one segment stays selected and a click
// selects it. Momentary: a click only reports the segment.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    enum class Tracking { selectOne, momentary };

    SegmentedControl(const QStringList& labels, Tracking tracking, QWidget* parent = nullptr);

    int segmentCount() const { return int(buttons_.size()); }
    // -1 when none is selected.
    int selectedSegment() const;
    // Shows the selection; sends nothing.
    void setSelectedSegment(int index);
    void setSegmentEnabled(int index, bool enabled);
    bool isSegmentEnabled(int index) const;
    void setSegmentToolTip(int index, const QString& tip);
    QPushButton* segment(int index) const { return buttons_.at(std::size_t(index)); }

signals:
    // A click by the user on an enabled segment.
    void activated(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Fills the selected segment with the accent colour.
    void showSelection();

    std::vector<QPushButton*> buttons_;
    QButtonGroup* group_;
    Tracking tracking_;
};

} // namespace ravelmoss
