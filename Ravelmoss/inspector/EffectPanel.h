#pragma once

#include "Ravelmoss/inspector/InspectorPanel.h"
#include "core/model/EffectParameter.h"

#include <array>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace ravelmoss {

class OptionsPopover;
class ScrubbableComboBox;
class ScrubbableField;
class ToggledLength;

// The panel of an effect layer, or of the live camera's effect: the first two
// parameters of its kind and, for a layer, its fades and length. Changes to
// the camera's effect go straight to the camera and make no undo step.
class EffectPanel : public InspectorPanel {
    Q_OBJECT

public:
    EffectPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, bool onCamera, QWidget* parent = nullptr);
    ~EffectPanel() override;

    void update(const Project& project) override;
    using QWidget::update;

    const UUID id;
    const bool onCamera;
    QLabel* cameraName;
    std::array<QLabel*, 2> parameterLabels;
    std::array<ScrubbableField*, 2> parameterFields;
    std::array<std::optional<EffectParameter>, 2> fieldParameters;
    QPushButton* timingButton;
    ToggledLength* fadeIn;
    ToggledLength* fadeOut;
    ScrubbableComboBox* duration;
    OptionsPopover* timingPopover();

    void applyParameter(int slot);
    void applyTiming();

private:
    void setUpField(int slot, const EffectParameter& parameter);

    std::unique_ptr<OptionsPopover> timingPopover_;
};

// The value a field shows for a stored value, and back.
double shownParameterValue(const EffectParameter& parameter, double stored);
double storedParameterValue(const EffectParameter& parameter, double shown);

} // namespace ravelmoss
