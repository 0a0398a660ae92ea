/*
 * Declares an inspector panel bound to one overlay by an id that cannot change after construction.
 * The project comes in through update(), and edits are described as functions that receive both
 * the project and its OverlayClip. Sound takes a separate way in: applySoundChange() accepts the
 * same change value that SoundControls hands to its onChange callback.
 */
#pragma once

#include "Ravelmoss/inspector/InspectorPanel.h"
#include "Ravelmoss/inspector/SoundControls.h"

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace ravelmoss {

class ColorWell;
class OptionsPopover;
class ScrubbableComboBox;
class SegmentedControl;
class ToggledLength;
struct OverlayClip;

// The panel of a picture-in-picture overlay: one group of rows per overlay
// tool — its place, move, look and fades; its crop; its sound.
class OverlayPanel : public InspectorPanel {
    Q_OBJECT

public:
    OverlayPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent = nullptr);
    // Defined out of line because OptionsPopover is only forward-declared here, and a unique_ptr
    // needs the complete type to delete it.
    ~OverlayPanel() override;

    // This name hides QWidget's repaint overloads, so the using-declaration has to stay with it.
    void update(const Project& project) override;
    using QWidget::update;

    const UUID id;
    QComboBox* position;
    QLabel* sizeLabel;
    ScrubbableComboBox* size;
    ScrubbableComboBox* opacity;
    SegmentedControl* moveEnd;
    QPushButton* moveTimingButton;
    ScrubbableComboBox* moveStart;
    ScrubbableComboBox* moveDuration;
    QComboBox* easing;
    QPushButton* fadesButton;
    ToggledLength* fadeIn;
    ToggledLength* fadeOut;
    QPushButton* lookButton;
    ScrubbableComboBox* corners;
    ColorWell* borderColor;
    ToggledLength* border;
    ToggledLength* dropShadow;
    QPushButton* reset;
    QWidget* overlayRow;
    QPushButton* resetCrop;
    QWidget* cropRow;
    SoundControls* sound;
    QWidget* audioRow;
    QWidget* noAudio;
    OptionsPopover* moveTimingPopover() const { return moveTimingPopover_.get(); }
    OptionsPopover* fadesPopover() const { return fadesPopover_.get(); }
    OptionsPopover* lookPopover() const { return lookPopover_.get(); }

    void applySoundChange(const SoundControls::Change::Value& change);

private:
    void positionChosen(int item);
    void sizeChanged();
    void opacityChanged();
    void moveEndChanged(int segment);
    void moveTimingChanged();
    void fadeChanged(bool fadeIn);
    // A definition that keeps the parameter name fadeIn hides the member of that name; reach the
    // control through this->fadeIn.
    void commitFade(bool fadeIn, double seconds);
    void resetLayout();
    void resetCropChanged();
    void cornersChanged();
    void borderChanged();
    void shadowChanged();
    void addMove();
    void editOverlay(const QString& name, const std::optional<std::string>& key,
                     const std::function<void(Project&, OverlayClip&)>& change);

    // The three popovers are destroyed before the QWidget base deletes the panel's remaining
    // children.
    std::unique_ptr<OptionsPopover> moveTimingPopover_;
    std::unique_ptr<OptionsPopover> fadesPopover_;
    std::unique_ptr<OptionsPopover> lookPopover_;
};

} // namespace ravelmoss
