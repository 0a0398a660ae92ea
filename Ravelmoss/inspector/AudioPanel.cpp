/*
 * Builds one row of controls for an audio clip and turns what the user does there into named
 * commits on the project. Data runs two ways: update() copies the clip into the controls, and the
 * handlers read the controls and commit a function that finds the clip again by id. The clip keeps
 * its ducking as a linear gain, while the row shows decibels, so update() and duckChanged() hold
 * the two halves of that conversion and have to change together.
 */
#include "Ravelmoss/inspector/AudioPanel.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/inspector/InspectorControls.h"
#include "Ravelmoss/inspector/ToggledLength.h"
#include "core/model/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// The order must match the items of the role pop-up, because the pop-up's index is used directly
// as an index into this array and back.
constexpr std::array roles{AudioRole::music, AudioRole::voice};

} // namespace

AudioPanel::AudioPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent)
    : InspectorPanel(std::move(editor), parent), id(id)
{
    role = makePopUp({QStringLiteral("Music"), QStringLiteral("Voice")});
    role->setToolTip(QStringLiteral("Music is lowered under speech; voices are what it's lowered for."));
    // activated fires only for a choice by the user, not for setCurrentIndex(), so update() can
    // set the pop-up without causing a commit. The check box relies on clicked in the same way.
    connect(role, &QComboBox::activated, this, &AudioPanel::roleChanged);

    duck = makeNumberComboBox(-40, 0, QStringLiteral(" dB"), 0.5, {-6, -12, -18, -24}, 76);
    duck->setToolTip(QStringLiteral("How much the music is lowered while someone speaks."));
    // These callbacks are not Qt connections and are not cut when the panel dies, so each one
    // tests a guarded pointer first.
    QPointer<AudioPanel> self(this);
    duck->onAction = [self] {
        if (self)
            self->duckChanged();
    };
    duck->onScrub = [self](double) {
        if (self)
            self->duckChanged();
    };

    ducks = new QCheckBox(QStringLiteral("Duck:"));
    ducks->setAttribute(Qt::WA_MacSmallSize);
    ducks->setToolTip(QStringLiteral("Lower the music while someone speaks"));
    connect(ducks, &QCheckBox::clicked, this, &AudioPanel::duckChanged);

    sound = new SoundControls(this);
    sound->onChange = [self](const SoundControls::Change::Value& change) {
        if (self)
            self->applySoundChange(change);
    };

    std::vector<QWidget*> views{role};
    for (QWidget* view : sound->makeVolumeRow())
        views.push_back(view);
    views.push_back(ducks);
    views.push_back(duck);
    addRow(makeRow(views));
}

void AudioPanel::update(const Project& project)
{
    const std::optional<AudioClip> clip = project.audioClip(id);
    if (!clip)
        return;
    // A role that is not in the array shows as the first item, Music.
    const auto at = std::find(roles.begin(), roles.end(), clip->role);
    role->setCurrentIndex(at == roles.end() ? 0 : int(at - roles.begin()));
    // The fades are stored in frames and shown in seconds: 90 frames at a rate of 30 give 3 s. The
    // floor of 1 keeps a zero rate from dividing by zero.
    const double fps = double(std::max<std::int64_t>(project.frameRate, 1));
    sound->show(clip->volume, clip->muted, double(clip->fadeIn) / fps, double(clip->fadeOut) / fps, clip->isolation);

    const bool music = clip->role == AudioRole::music;
    ducks->setVisible(music);
    duck->setVisible(music);
    // A clip with no gain of its own shows the default one. A gain of 1 or more lowers nothing and
    // reads as switched off.
    const double gain = clip->duck.value_or(AudioClip::defaultDuck);
    const bool on = gain < 1.0;
    ducks->setChecked(on);
    duck->setEnabled(on);
    // A gain of 0.25 gives 20 * log10(0.25) = -12.04, shown as -12. The floor of 0.01 equals -40
    // dB, the lowest value of the field, and keeps log10 away from zero. While ducking is off, a
    // negative number already in the field stays, so ticking the box again brings it back.
    if (on)
        duck->setDoubleValue(std::round(20 * std::log10(std::max(gain, 0.01))));
    else if (!(duck->doubleValue() < 0))
        duck->setDoubleValue(-12);
}

void AudioPanel::applySoundChange(const SoundControls::Change::Value& change)
{
    using Change = SoundControls::Change;
    const UUID clipID = id;
    // Wraps an edit of one clip as an edit of the project. The result holds its own copies of the
    // id and the setter, so it needs nothing from the panel, and it does nothing when the clip is
    // gone.
    auto onClip = [clipID](const std::function<void(AudioClip&)>& set) {
        return [clipID, set](Project& project) {
            if (const auto index = project.audioClipIndex(clipID))
                set(project.audioClips.editAt(*index));
        };
    };
    if (const auto* volume = std::get_if<Change::Volume>(&change)) {
        const double gain = volume->value;
        commit(QStringLiteral("Change Volume"), volume->coalesces ? std::optional(key("volume-", id)) : std::nullopt,
               onClip([gain](AudioClip& c) { c.volume = gain; }));
    }
    else if (const auto* muted = std::get_if<Change::Muted>(&change)) {
        const bool flag = muted->value;
        commit(flag ? QStringLiteral("Mute Audio") : QStringLiteral("Unmute Audio"), std::nullopt,
               onClip([flag](AudioClip& c) { c.muted = flag; }));
    }
    else if (const auto* fadeIn = std::get_if<Change::FadeIn>(&change)) {
        const double seconds = fadeIn->seconds;
        // Only the fade being edited gets a value; nullopt stands in the place of the other one.
        commit(QStringLiteral("Change Fade"), key("fade-in-", id), [clipID, seconds](Project& project) {
            project.setAudioFades(clipID, project.frames(seconds), std::nullopt);
        });
    }
    else if (const auto* fadeOut = std::get_if<Change::FadeOut>(&change)) {
        const double seconds = fadeOut->seconds;
        commit(QStringLiteral("Change Fade"), key("fade-out-", id), [clipID, seconds](Project& project) {
            project.setAudioFades(clipID, std::nullopt, project.frames(seconds));
        });
    }
    else if (const auto* isolation = std::get_if<Change::Isolation>(&change)) {
        const std::optional<double> amount = isolation->amount;
        commit(amount ? QStringLiteral("Isolate Voice") : QStringLiteral("Turn Off Voice Isolation"),
               isolation->coalesces ? std::optional(key("isolation-", id)) : std::nullopt,
               onClip([amount](AudioClip& c) { c.isolation = amount; }));
    }
}

void AudioPanel::roleChanged()
{
    // An empty selection reports -1, so the index is held within the array at both ends.
    const int index = std::max(role->currentIndex(), 0);
    const AudioRole chosen = roles[std::size_t(std::min(index, int(roles.size()) - 1))];
    const UUID clipID = id;
    commit(chosen == AudioRole::music ? QStringLiteral("Make Music") : QStringLiteral("Make Voice"), std::nullopt,
           [clipID, chosen](Project& project) {
               if (const auto index = project.audioClipIndex(clipID))
                   project.audioClips.editAt(*index).role = chosen;
           });
}

void AudioPanel::duckChanged()
{
    const double shown = duck->doubleValue();
    const double decibels = shown < 0 ? std::round(std::max(shown, -40.0)) : 0.0;
    // An unticked box stores 1.0, which update() reads back as off. Otherwise -12 becomes
    // 10^(-12/20), about 0.25. A field at zero or above, or one that rounds to zero, would mean no
    // ducking despite the tick, so the default gain is used.
    const double gain = !ducks->isChecked() ? 1.0 : decibels == 0 ? AudioClip::defaultDuck : std::pow(10.0, decibels / 20);
    duck->setEnabled(ducks->isChecked());
    // A preset is one finished choice and gets no key. Typed or scrubbed values share a key per
    // clip, so that a run of them can be joined.
    const std::optional<std::string> coalescing =
        duck->selectedPreset() ? std::nullopt : std::optional(key("duck-", id));
    const UUID clipID = id;
    commit(QStringLiteral("Change Ducking"), coalescing, [clipID, gain](Project& project) {
        if (const auto index = project.audioClipIndex(clipID))
            project.audioClips.editAt(*index).duck = gain;
    });
}

} // namespace ravelmoss
