/*
 * Shows and edits the transition stored as transitionOut on the clip with this id. update() copies
 * the project's values into the fields, turning frames into seconds and fractions into percent,
 * and hides what the transition's kind does not have. The fields' callbacks run the handlers,
 * which convert back and pass a small change function to changeTransition(). That commits it under
 * a key made from the control's prefix and the clip's id, so the three controls' edits keep
 * separate keys.
 */
#include "Ravelmoss/inspector/TransitionPanel.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/inspector/InspectorControls.h"
#include "core/model/Project.h"
#include "core/model/Timecode.h"

#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

TransitionPanel::TransitionPanel(std::weak_ptr<InspectorEditor> editor, const UUID& clipID, QWidget* parent)
    : InspectorPanel(std::move(editor), parent), id(clipID)
{
    // The fields store these callbacks, so they hold a QPointer, which becomes null when the panel
    // is destroyed; a late call then does nothing.
    QPointer<TransitionPanel> self(this);
    auto run = [self](void (TransitionPanel::*handler)()) {
        return [self, handler] {
            if (self)
                (self.data()->*handler)();
        };
    };

    durationField = makeSecondsComboBox({0.25, 0.5, 1, 1.5, 2, 2.5, 3}, 56);
    durationField->onAction = run(&TransitionPanel::durationChanged);

    softnessLabel = makeLabel(QStringLiteral("Softness:"));
    softnessField = makeNumberField(0, 500, 0, QStringLiteral(" px"), 2.5, 1, 54);
    softnessField->onAction = run(&TransitionPanel::softnessChanged);
    // This copies onAction as it is now, so onAction has to be set first, and replacing it later
    // would not change what scrubbing does.
    softnessField->onScrub = [action = softnessField->onAction](double) { action(); };
    softnessField->setToolTip(QStringLiteral("How many pixels wide the wipe's soft edge is; 0 is a hard edge."));

    settingLabel = makeLabel(QString());
    settingField = makeNumberField(0, 100, 0, QStringLiteral(" %"), 0.5, 1, 54);
    settingField->onAction = run(&TransitionPanel::settingChanged);
    settingField->onScrub = [action = settingField->onAction](double) { action(); };

    note = makeLabel(QString());
    addRow(makeRow({makeLabel(QStringLiteral("Duration:")), durationField, softnessLabel, softnessField, settingLabel,
                    settingField, note}));
}

void TransitionPanel::update(const Project& project)
{
    // The clip or its transition can be gone from the project; the fields then keep what they last
    // showed.
    const std::optional<std::size_t> index = project.clipIndex(id);
    if (!index || !project.clips[*index].transitionOut)
        return;
    const Transition& transition = *project.clips[*index].transitionOut;
    // A frame rate below 1 counts as 1, which avoids dividing by zero. At 30 frames a second, a
    // duration of 45 shows as 1.5.
    const double fps = double(std::max<std::int64_t>(project.frameRate, 1));
    // A field being typed in keeps its text: the refresh that each keyed
    // edit of a drag causes must not overwrite what the user types.
    durationField->setDoubleValue(double(transition.duration) / fps);

    const bool soft = transition.kind.hasSoftness();
    softnessLabel->setVisible(soft);
    softnessField->setVisible(soft);
    softnessField->setDoubleValue(transition.softness.value_or(Transition::defaultSoftness));

    // The label and the range come from the kind's own parameter, so one field serves different
    // kinds. A stored 0.25 shows as 25.
    if (const std::optional<EffectParameter> parameter = transition.kind.settingParameter()) {
        settingLabel->setText(QString::fromStdString(parameter->name) + QStringLiteral(":"));
        settingLabel->show();
        settingField->show();
        settingField->setDoubleValue(100 * transition.effectiveSetting().value_or(parameter->defaultValue));
    }
    else {
        settingLabel->hide();
        settingField->hide();
    }

    // The duration field keeps the length asked for, and the note gives the length that fits: with
    // 30 frames asked for and 20 available, the note reports 20 frames as seconds.
    const std::int64_t length = project.transitionLength(std::int64_t(*index));
    if (length < transition.duration)
        note->setText(QStringLiteral("Shortened to ") +
                      QString::fromStdString(Timecode::secondsLabel(length, project.frameRate)) +
                      QStringLiteral(" to fit the clips"));
    else
        note->clear();
}

void TransitionPanel::changeTransition(const QString& name, const char* prefix,
                                       const std::function<void(Transition&, const Project&)>& change)
{
    const UUID clipID = id;
    // The function captures the id and the change by value, not the panel or an index, and looks
    // the clip up again in the project it is given. If the clip or transition is missing there,
    // nothing changes.
    commit(name, key(prefix, id), [clipID, change](Project& project) {
        const auto index = project.clipIndex(clipID);
        if (!index || !project.clips[*index].transitionOut)
            return;
        // The change works on a copy that is written back afterwards, so the project it reads
        // still holds the old transition.
        Transition transition = *project.clips[*index].transitionOut;
        change(transition, project);
        project.clips.editAt(*index).transitionOut = transition;
    });
}

void TransitionPanel::durationChanged()
{
    const double seconds = durationField->doubleValue();
    changeTransition(QStringLiteral("Change Transition Duration"), "transition-duration-",
                     [seconds](Transition& t, const Project& project) {
                         // A transition lasts at least one frame, even when the typed time comes
                         // to 0 frames.
                         t.duration = std::max<std::int64_t>(project.frames(seconds), 1);
                     });
}

void TransitionPanel::softnessChanged()
{
    const double shown = softnessField->doubleValue();
    // Negative input and NaN both fail the comparison and become 0, a hard edge; 12.4 is stored as
    // 12.
    const double pixels = shown > 0 ? std::round(shown) : 0.0;
    changeTransition(QStringLiteral("Change Transition Softness"), "transition-softness-",
                     [pixels](Transition& t, const Project&) { t.softness = pixels; });
}

void TransitionPanel::settingChanged()
{
    const double value = settingField->doubleValue() / 100;
    changeTransition(QStringLiteral("Change Transition Setting"), "transition-setting-",
                     [value](Transition& t, const Project&) {
                         // Kinds without a setting are left alone. NaN is the one value not equal
                         // to itself, so it gives the default. Anything else is clamped: with a
                         // range of 0.1 to 1, a shown 5 becomes 0.05 and is stored as 0.1.
                         if (const std::optional<EffectParameter> parameter = t.kind.settingParameter())
                             t.setting = std::clamp(value == value ? value : parameter->defaultValue,
                                                    parameter->range.lower, parameter->range.upper);
                     });
}

} // namespace ravelmoss
