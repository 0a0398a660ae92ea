/*
 * Declares the inspector panel for one title, which it finds by a fixed id. The controls are
 * public raw pointers, so other code can reach them directly, while the handlers that answer them
 * are private. Project state comes in through update(). Edits are described to changeTitle() as a
 * name, an optional key and a function that modifies a TextOverlay.
 */
#pragma once

#include "Ravelmoss/inspector/InspectorPanel.h"

#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QDial;
class QPushButton;

namespace ravelmoss {

class ColorWell;
class OptionsPopover;
class Scrubbable;
class ScrubbableComboBox;
class ScrubbableField;
class SegmentedControl;
class ToggledLength;
struct TextOverlay;

// The panel of a title: one row of font, size, type, alignment, colours,
// rotation and timing, with the rest in four popovers. Lengths show in pixels
// of the project frame, spacings and opacity in percent, times in seconds.
class TextPanel : public InspectorPanel {
    Q_OBJECT

public:
    TextPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent = nullptr);
    // Declared here and defined elsewhere because OptionsPopover is only forward-declared: a
    // unique_ptr cannot destroy an incomplete type.
    ~TextPanel() override;

    // This overload hides QWidget's repainting update() functions; the using-declaration below
    // brings them back.
    void update(const Project& project) override;
    using QWidget::update;

    // Const, so a panel stays with one title for its whole life; showing another title takes
    // another panel.
    const UUID id;
    QComboBox* font;
    ScrubbableComboBox* size;
    QPushButton* colorsButton;
    QPushButton* timingButton;
    QPushButton* rotationButton;
    QPushButton* typeButton;
    ScrubbableField* rotation;
    ScrubbableComboBox* titleOpacity;
    QComboBox* face;
    std::optional<std::string> faceFamily;
    ScrubbableField* tracking;
    ScrubbableField* lineSpacing;
    SegmentedControl* align;
    ColorWell* color;
    QCheckBox* hasBackground;
    ColorWell* background;
    ScrubbableField* backgroundPadding;
    ScrubbableField* backgroundCorners;
    ColorWell* backgroundBorderColor;
    // Not a widget itself: its checkbox and its length field are separate widgets, reached through
    // box() or cell() and field().
    ToggledLength* backgroundBorder;
    QComboBox* fillKind;
    ColorWell* gradientStart;
    QDial* gradientKnob;
    SegmentedControl* gradientDirection;
    QWidget* gradientOptions;
    ColorWell* gradientColor;
    ScrubbableField* gradientAngle;
    ColorWell* shadowColor;
    ScrubbableField* shadowX;
    ScrubbableField* shadowY;
    ToggledLength* textShadow;
    ColorWell* outlineColor;
    ToggledLength* outline;
    ToggledLength* fadeIn;
    ToggledLength* fadeOut;
    QComboBox* animationIn;
    QComboBox* animationOut;
    ScrubbableComboBox* duration;

    OptionsPopover* rotationPopover();
    OptionsPopover* typePopover();
    OptionsPopover* timingPopover();
    OptionsPopover* colorsPopover();

    // The families the font menu lists: the names titles use for the faces
    // this computer substitutes, then the installed families. Built once.
    static const QStringList& fontFamilyItems();

private:
    void buildMainRow();
    void updateFaces(const TextOverlay& title);
    // The callback may write to the title but sees the project as const, so it can read
    // project-wide values without changing them.
    void changeTitle(const QString& name, const std::optional<std::string>& key,
                     const std::function<void(TextOverlay&, const Project&)>& change);
    std::optional<std::string> keyUnlessPreset(const char* prefix, const ScrubbableComboBox* field) const;
    // Takes the base type, so both ScrubbableField and ScrubbableComboBox controls can be passed.
    void live(Scrubbable* field);

    void fontChanged();
    void faceChanged();
    void sizeChanged();
    void scrubFontSize(double value);
    void trackingChanged();
    void lineSpacingChanged();
    void alignChanged(int segment);
    void colorWellChanged(ColorWell* well);
    void gradientChanged();
    void gradientKnobChanged();
    void gradientDirectionChanged(int segment);
    void swapGradientColors();
    void backgroundChanged();
    void backgroundBoxChanged();
    void backgroundBorderChanged();
    void shadowChanged();
    void outlineChanged();
    void rotationChanged();
    void opacityChanged();
    void animationChanged();
    void timingChanged();
    void resetPosition();

    // Members are destroyed before the QWidget base, so the popovers go before the panel deletes
    // its remaining child widgets.
    std::unique_ptr<OptionsPopover> rotationPopover_, typePopover_, timingPopover_, colorsPopover_;
};

} // namespace ravelmoss
