#pragma once

#include "Ravelmoss/inspector/InspectorPanel.h"
#include "Ravelmoss/inspector/SoundControls.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ravelmoss {

class OptionsPopover;
class ScrubbableComboBox;
class SegmentedControl;

// The panel of a clip on the main row: one group of rows per clip tool —
// how it fills the frame (crop, zoom and pan), its sound, its speed.
class ClipPanel : public InspectorPanel {
    Q_OBJECT

public:
    ClipPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent = nullptr);
    ~ClipPanel() override;

    void update(const Project& project) override;
    using QWidget::update;

    const UUID id;
    SegmentedControl* scaling;
    SegmentedControl* moveEnd;
    QPushButton* moveTimingButton;
    ScrubbableComboBox* moveStart;
    ScrubbableComboBox* moveDuration;
    QComboBox* easing;
    QPushButton* reset;
    QWidget* cropRow;
    SoundControls* sound;
    QPushButton* detach;
    QWidget* noAudio;
    QWidget* audioRow;
    QPushButton* reattach;
    QWidget* detachedRow;
    ScrubbableComboBox* speed;
    QCheckBox* reverse;
    QPushButton* resetSpeed;
    QWidget* speedRow;
    QWidget* noSpeed;
    ScrubbableComboBox* freezeDuration;
    QWidget* freezeRow;
    OptionsPopover* moveTimingPopover();

    void applySoundChange(const SoundControls::Change::Value& change);

private:
    void scalingChanged(int segment);
    void moveEndChanged(int segment);
    void moveTimingChanged();
    void resetCrop();
    void detachAudio();
    void reattachAudio();
    void speedChanged();
    void reverseChanged();
    void resetSpeedChanged();
    void freezeDurationChanged();
    void addZoomAndPan();
    // Runs `change` on the clip when the project still has it.
    void editClip(const QString& name, const std::optional<std::string>& key,
                  const std::function<void(Project&, std::size_t)>& change);

    std::unique_ptr<OptionsPopover> moveTimingPopover_;
};

} // namespace ravelmoss
