#pragma once

#include "Ravelmoss/inspector/InspectorPanel.h"

class QLabel;

namespace ravelmoss {

class ScrubbableComboBox;
class ScrubbableField;
struct Transition;

// The panel of the transition after a clip: its length, the softness of its
// edge and its one setting where the kind has them, and a note when the
// clips around it leave it less than its length.
class TransitionPanel : public InspectorPanel {
    Q_OBJECT

public:
    TransitionPanel(std::weak_ptr<InspectorEditor> editor, const UUID& clipID, QWidget* parent = nullptr);

    void update(const Project& project) override;
    using QWidget::update;

    const UUID id;
    ScrubbableComboBox* durationField;
    QLabel* softnessLabel;
    ScrubbableField* softnessField;
    QLabel* settingLabel;
    ScrubbableField* settingField;
    QLabel* note;

private:
    void durationChanged();
    void softnessChanged();
    void settingChanged();
    void changeTransition(const QString& name, const char* prefix,
                          const std::function<void(Transition&, const Project&)>& change);
};

} // namespace ravelmoss
