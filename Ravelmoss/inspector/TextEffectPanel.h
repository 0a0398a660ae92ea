#pragma once

#include "Ravelmoss/inspector/InspectorPanel.h"
#include "core/model/EffectParameter.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ravelmoss {

class ColorWell;
class OptionsPopover;
class ScrubbableComboBox;
class ScrubbableField;
class SegmentedControl;
struct TextEffect;
struct TextOverlay;

// The panel of one text effect on a title: the unit it animates by, its
// choices, its colour, the words it marks, the counting number's start and
// bounce, and the move's end and easing in one row; its number parameters
// and flight length in a "More options" popover. Every change is named
// "Change Text Effect".
class TextEffectPanel : public InspectorPanel {
    Q_OBJECT

public:
    TextEffectPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent = nullptr);
    ~TextEffectPanel() override;

    void update(const Project& project) override;
    using QWidget::update;

    const UUID id;
    QLabel* unitLabel;
    QComboBox* unit;
    std::array<QLabel*, 2> choiceLabels;
    std::array<QComboBox*, 2> choices;
    std::array<std::optional<EffectParameter>, 2> choiceParameters;
    QLabel* flightLabel;
    ScrubbableComboBox* flight;
    std::array<QLabel*, 4> parameterLabels;
    std::array<ScrubbableField*, 4> parameterFields;
    std::array<std::optional<EffectParameter>, 4> fieldParameters;
    QLabel* colorLabel;
    ColorWell* color;
    QLabel* fromLabel;
    ScrubbableComboBox* from;
    QLabel* bounceLabel;
    ScrubbableComboBox* bounce;
    QPushButton* wordsButton;
    std::vector<QCheckBox*> wordBoxes;
    QPushButton* options;
    SegmentedControl* moveEnd;
    QLabel* easingLabel;
    QComboBox* easing;
    OptionsPopover* wordsPopover() const { return wordsPopover_.get(); }
    OptionsPopover* optionsPopover() const { return optionsPopover_.get(); }

    // The number parameters the options popover shows, at most four.
    static std::vector<EffectParameter> editableParameters(const TextEffect& effect);

    void showWords(QWidget* anchor);
    void showOptions(QWidget* anchor);

private:
    void setUpField(int slot, const EffectParameter& parameter);
    void reclaimOptionControls();
    void parameterChanged(int slot);
    void flightChanged();
    void fromChanged();
    void bounceChanged();
    void colorChanged();
    void unitChanged();
    void choiceChanged(int slot);
    void wordToggled();
    void easingChanged();
    void moveEndChanged(int segment);
    // A keyed change runs through the document's coalescing edit; a change
    // without a key is always an undo step of its own.
    void change(const std::optional<std::string>& key, const std::function<void(TextEffect&, const TextOverlay&)>& set);

    std::unique_ptr<OptionsPopover> wordsPopover_;
    std::unique_ptr<OptionsPopover> optionsPopover_;
};

} // namespace ravelmoss
