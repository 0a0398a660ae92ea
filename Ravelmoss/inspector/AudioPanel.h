#pragma once

#include "Ravelmoss/inspector/InspectorPanel.h"
#include "Ravelmoss/inspector/SoundControls.h"

class QCheckBox;
class QComboBox;

namespace ravelmoss {

class ScrubbableComboBox;

// The panel of an audio clip: its role, its sound and, for music, how far
// it is lowered while someone speaks.
class AudioPanel : public InspectorPanel {
    Q_OBJECT

public:
    AudioPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent = nullptr);

    void update(const Project& project) override;
    using QWidget::update;

    const UUID id;
    QComboBox* role;
    SoundControls* sound;
    QCheckBox* ducks;
    ScrubbableComboBox* duck;

    void applySoundChange(const SoundControls::Change::Value& change);

private:
    void roleChanged();
    void duckChanged();
};

} // namespace ravelmoss
