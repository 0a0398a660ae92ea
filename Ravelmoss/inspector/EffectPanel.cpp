/*
 * Shows and edits one effect, either a layer of the project or the live camera's. update() carries
 * values from the model to the controls, scaled from stored to shown units, and the two apply
 * methods carry them back. Layer edits go through commit() as closures that hold copied values and
 * find the layer again by its id when they run, while camera edits replace the camera's effect
 * directly. Both parameter slots are built once, then hidden or reconfigured as the kind of effect
 * requires.
 */
#include "Ravelmoss/inspector/EffectPanel.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/inspector/InspectorControls.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/ToggledLength.h"
#include "core/model/Project.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// Fraction digits, shown scale and suffix of a display.
struct Shown {
    int digits = 0;
    double scale = 1;
    QString suffix;
};

Shown shownForm(const EffectParameter& parameter)
{
    // The type held by the display decides the form. A display that is neither a number, a choice
    // nor degrees is shown as a percentage, so a stored 0.35 reads 35%.
    return std::visit(
        [](const auto& display) -> Shown {
            using D = std::decay_t<decltype(display)>;
            if constexpr (std::is_same_v<D, EffectParameter::Number>)
                return {int(display.decimals), 1, QString()};
            else if constexpr (std::is_same_v<D, EffectParameter::Choice>)
                return {0, 1, QString()};
            else if constexpr (std::is_same_v<D, EffectParameter::Degrees>)
                return {0, display.scale, QStringLiteral("°")};
            else
                return {0, 100, QStringLiteral("%")};
        },
        parameter.display);
}

double clampToRange(const EffectParameter& parameter, double value)
{
    // Only NaN differs from itself. It must be replaced before the clamp, whose comparisons would
    // all be false and let it through.
    if (!(value == value))
        value = parameter.defaultValue;
    return std::clamp(value, parameter.range.lower, parameter.range.upper);
}

} // namespace

double shownParameterValue(const EffectParameter& parameter, double stored)
{
    return stored * shownForm(parameter).scale;
}

double storedParameterValue(const EffectParameter& parameter, double shown)
{
    const double scale = shownForm(parameter).scale;
    // The division comes first because the range is in stored units: 35 shown at scale 100 becomes
    // 0.35 and is then clamped. A scale of zero counts as 1 to avoid dividing by zero.
    return clampToRange(parameter, shown / (scale == 0 ? 1 : scale));
}

EffectPanel::EffectPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, bool onCamera, QWidget* parent)
    : InspectorPanel(std::move(editor), parent), id(id), onCamera(onCamera)
{
    cameraName = makeLabel(QString());
    // The callbacks live in the controls, so they hold a guarded pointer and do nothing once the
    // panel is gone.
    QPointer<EffectPanel> self(this);
    for (int slot = 0; slot < 2; ++slot) {
        parameterLabels[std::size_t(slot)] = makeLabel(QString());
        // These limits and the percent sign only last until update() meets a parameter and
        // setUpField() replaces them.
        auto* field = makeNumberField(0, 100, 0, QStringLiteral("%"), 0.5, 1, 54);
        field->setToolTip(QStringLiteral("Drag up or down to change it (Shift: faster), or click to type."));
        field->onAction = [self, slot] {
            if (self)
                self->applyParameter(slot);
        };
        // A drag stores at each step, by the same path as a typed value.
        field->onScrub = [self, slot](double) {
            if (self)
                self->applyParameter(slot);
        };
        parameterFields[std::size_t(slot)] = field;
    }

    auto makeFade = [this, self](const QString& title) {
        auto* field = makeSecondsComboBox({0.25, 0.5, 1}, 48);
        auto* fade = new ToggledLength(title, field, 0.25, this);
        field->onAction = [self] {
            if (self)
                self->applyTiming();
        };
        // Copies the handler, so it must follow the assignment of onAction above. Switching a fade
        // on or off then applies the timing just as editing its length does.
        fade->onToggle = field->onAction;
        return fade;
    };
    fadeIn = makeFade(QStringLiteral("Fade in:"));
    fadeOut = makeFade(QStringLiteral("Fade out:"));
    duration = makeSecondsComboBox({1, 2, 3, 4, 5, 8}, 56);
    duration->onAction = [self] {
        if (self)
            self->applyTiming();
    };

    timingButton = makeGlyphButton(QStringLiteral("⏱"), QStringLiteral("Timing"),
                                   QStringLiteral("Fade in, fade out and duration"));
    connect(timingButton, &QPushButton::clicked, this, [this] { timingPopover()->showRelativeTo(timingButton); });

    cameraName->setVisible(onCamera);
    timingButton->setVisible(!onCamera);
    addRow(makeRow({cameraName, parameterLabels[0], parameterFields[0], parameterLabels[1], parameterFields[1],
                    timingButton}));
    // Built now rather than at the first click: the duration box was made without a parent and
    // gets one when the grid joins the popover's container.
    timingPopover();
}

// Defined here because the header only forward-declares OptionsPopover, and the unique pointer
// needs the complete type to delete it.
EffectPanel::~EffectPanel() = default;

OptionsPopover* EffectPanel::timingPopover()
{
    // Built once. Later calls return the same popover, since the controls in its grid exist only
    // once.
    if (!timingPopover_) {
        auto* grid = new QGridLayout;
        grid->addWidget(fadeIn->cell(), 0, 0);
        grid->addWidget(fadeIn->field(), 0, 1);
        grid->addWidget(fadeOut->cell(), 1, 0);
        grid->addWidget(fadeOut->field(), 1, 1);
        grid->addWidget(makeLabel(QStringLiteral("Duration:")), 2, 0, Qt::AlignRight);
        grid->addWidget(duration, 2, 1);
        timingPopover_.reset(makeOptionsPopover(grid, OptionsPopover::Behaviour::transient));
    }
    return timingPopover_.get();
}

void EffectPanel::setUpField(int slot, const EffectParameter& parameter)
{
    ScrubbableField* field = parameterFields[std::size_t(slot)];
    const Shown shown = shownForm(parameter);
    // Limits and step are in shown units. A stored range of 0 to 1 shown in percent gives 0 to 100
    // and a step of max(100 / 200, 1 / 2) = 0.5. The second term keeps the step of a narrow range
    // from falling below half the smallest shown digit.
    const double minimum = parameter.range.lower * shown.scale;
    const double maximum = parameter.range.upper * shown.scale;
    const double precision = std::pow(10.0, -shown.digits);
    configureNumber(*field, minimum, maximum, shown.digits, shown.suffix,
                    std::max((maximum - minimum) / 200, precision / 2), precision);
    // Remembered so that update() sets the field up again only when the slot gets a different
    // parameter.
    fieldParameters[std::size_t(slot)] = parameter;
}

void EffectPanel::update(const Project& project)
{
    const std::optional<std::size_t> layerIndex = project.effectIndex(id);
    std::optional<Effect> effect;
    if (onCamera) {
        const std::shared_ptr<InspectorEditor> e = editor();
        // The camera's effect counts only while the camera is on and live. Otherwise no effect is
        // found and the controls keep what they last showed.
        if (e && e->isCameraOn() && e->hasLiveCamera())
            effect = e->cameraEffect();
    }
    else if (layerIndex) {
        effect = project.effects[*layerIndex].effect;
    }
    if (!effect)
        return;

    // The length is passed along with the data, so the name needs no terminating zero.
    cameraName->setText(QString::fromUtf8(effect->kind.displayName().data(), int(effect->kind.displayName().size())));
    const std::vector<EffectParameter> parameters = effect->kind.parameters();
    for (int slot = 0; slot < 2; ++slot) {
        QLabel* label = parameterLabels[std::size_t(slot)];
        ScrubbableField* field = parameterFields[std::size_t(slot)];
        // A kind with fewer than two parameters leaves a slot over, which is hidden. Parameters
        // beyond the second have no control here.
        if (std::size_t(slot) >= parameters.size()) {
            label->hide();
            field->hide();
            continue;
        }
        const EffectParameter& parameter = parameters[std::size_t(slot)];
        label->show();
        field->show();
        label->setText(QString::fromStdString(parameter.name) + QStringLiteral(":"));
        // An empty entry differs from any parameter, so the first update always sets the field up.
        // The value follows below, once format and limits fit it.
        if (fieldParameters[std::size_t(slot)] != parameter)
            setUpField(slot, parameter);
        field->setDoubleValue(shownParameterValue(parameter, effect->value(parameter.key)));
    }

    if (!layerIndex || onCamera)
        return;
    const EffectLayer& layer = project.effects[*layerIndex];
    // A frame rate below 1 counts as 1, which avoids dividing by zero. At 30 frames per second, a
    // fade of 45 frames shows as 1.5 s.
    const double fps = double(std::max<std::int64_t>(project.frameRate, 1));
    fadeIn->setState(std::nullopt, double(layer.fadeIn) / fps);
    fadeOut->setState(std::nullopt, double(layer.fadeOut) / fps);
    duration->setDoubleValue(double(layer.duration) / fps);
}

void EffectPanel::applyParameter(int slot)
{
    const double shown = parameterFields[std::size_t(slot)]->doubleValue();
    const std::size_t position = std::size_t(slot);
    // Holds the slot's position, not the parameter, and looks the parameter up in the effect it is
    // given. If that effect has fewer parameters by then, nothing is stored.
    auto store = [position, shown](Effect& effect) {
        const std::vector<EffectParameter> parameters = effect.kind.parameters();
        if (position >= parameters.size())
            return;
        const EffectParameter& parameter = parameters[position];
        effect.parameters[parameter.key] = storedParameterValue(parameter, shown);
    };
    if (!onCamera) {
        const UUID layerID = id;
        // The key holds both layer and slot, so the two parameters of one layer never share a key.
        commit(QStringLiteral("Change Effect"), key("effect-", id) + "-" + std::to_string(slot),
               [layerID, store](Project& project) {
                   if (const auto index = project.effectIndex(layerID))
                       store(project.effects.editAt(*index).effect);
               });
        return;
    }
    const std::shared_ptr<InspectorEditor> e = editor();
    if (!e || !e->isCameraOn() || !e->hasLiveCamera())
        return;
    // Works on a copy of the whole effect and hands it back with one parameter changed, so the
    // others keep their values.
    std::optional<Effect> effect = e->cameraEffect();
    if (!effect)
        return;
    store(*effect);
    e->setCameraEffect(*effect);
}

void EffectPanel::applyTiming()
{
    if (onCamera)
        return;
    // A fade that is switched off counts as zero seconds, whatever its field still shows, and a
    // negative length is raised to zero.
    const double fadeInSeconds = fadeIn->isOn() ? std::max(fadeIn->field()->doubleValue(), 0.0) : 0.0;
    const double fadeOutSeconds = fadeOut->isOn() ? std::max(fadeOut->field()->doubleValue(), 0.0) : 0.0;
    const double durationSeconds = duration->doubleValue();
    const UUID layerID = id;
    commit(QStringLiteral("Change Effect Timing"), key("effect-timing-", id),
           [layerID, fadeInSeconds, fadeOutSeconds, durationSeconds](Project& project) {
               const auto index = project.effectIndex(layerID);
               if (!index)
                   return;
               // At least one frame, so a duration of 0 s cannot produce an empty layer.
               const std::int64_t length = std::max<std::int64_t>(project.frames(durationSeconds), 1);
               // A copy, because the trim changes the project while the old start and fade in are
               // still needed. A layer starting at frame 30 with a length of 60 is trimmed to end
               // at 90.
               const EffectLayer before = project.effects[*index];
               project.trimLayerEnd(LayerID::effect(layerID), before.start + length);
               // The index found before the trim is not relied on afterwards; the layer is looked
               // up again by its id.
               const auto after = project.effectIndex(layerID);
               if (!after)
                   return;
               EffectLayer& layer = project.effects.editAt(*after);
               const std::int64_t in = project.frames(fadeInSeconds);
               // The fades are fitted to the duration the layer has after the trim, not to the one
               // asked for. The last argument tells whether this edit changed the fade in.
               const auto [fadeIn, fadeOut] =
                   fadesWithin(in, project.frames(fadeOutSeconds), layer.duration, in != before.fadeIn);
               layer.fadeIn = fadeIn;
               layer.fadeOut = fadeOut;
           });
}

} // namespace ravelmoss
