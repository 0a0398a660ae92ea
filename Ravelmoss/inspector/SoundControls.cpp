/*
 * Builds the volume, mute, fade and voice-isolation controls and turns what the user does with
 * them into typed changes. Values come in through show(), which converts fractions to percentages;
 * user actions go through a handler to report(), which passes one change to onChange. The main
 * views are made without a parent and handed out by makeVolumeRow() for a caller to place, while
 * the fade controls sit in a popover owned here.
 */
#include "Ravelmoss/inspector/SoundControls.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/inspector/InspectorControls.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/ToggledLength.h"
#include "core/media/IsolatedAudio.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

QCheckBox* makeCheckbox(const QString& title)
{
    auto* box = new QCheckBox(title);
    box->setAttribute(Qt::WA_MacSmallSize);
    // Tab can reach the box, but a click leaves the keyboard focus where it was.
    box->setFocusPolicy(Qt::TabFocus);
    QFont font = box->font();
    font.setPointSizeF(11);
    box->setFont(font);
    return box;
}

// A whole percentage clamped to 0…limit, as a fraction.
double percentFraction(double shown, double limit)
{
    // Only NaN differs from itself. It would pass through std::clamp unchanged, so it becomes 0
    // first.
    if (!(shown == shown))
        shown = 0;
    // With a limit of 200, 150.4 gives 1.5 and 250 gives 2.0.
    return std::round(std::clamp(shown, 0.0, limit)) / 100;
}

} // namespace

SoundControls::SoundControls(QObject* parent) : QObject(parent)
{
    volume = makeNumberComboBox(0, 200, QStringLiteral("%"), 1, {0, 50, 100, 150, 200}, 76);
    volume->setToolTip(QStringLiteral("Volume, 0–200 %. Drag the number up or down to change it (Shift: faster), "
                                      "or choose one from the menu."));
    volume->onAction = [this] { volumeChanged(); };
    volume->onScrub = [this](double) { volumeChanged(); };

    mute = makeCheckbox(QStringLiteral("Mute"));
    // Listens to clicked, not toggled: setChecked() in show() does not emit clicked, so refreshing
    // the box reports nothing back.
    connect(mute, &QCheckBox::clicked, this, [this] { report(Change::Muted{mute->isChecked()}); });

    fadesButton = makeGlyphButton(QStringLiteral("◿"), QStringLiteral("Fades"),
                                  QStringLiteral("Fades: how long the sound takes to rise at the start and fall at "
                                                 "the end"));
    connect(fadesButton, &QPushButton::clicked, this, [this] { showFades(fadesButton); });

    // Typing a length and switching the fade on or off both end in fadeChanged(), which tells the
    // two fades apart by the captured pointer.
    auto makeFade = [this](const QString& title) {
        auto* field = makeSecondsComboBox({0.25, 0.5, 1, 2}, 48);
        auto* fade = new ToggledLength(title, field, 0.5, this);
        field->onAction = [this, fade] { fadeChanged(fade); };
        fade->onToggle = [this, fade] { fadeChanged(fade); };
        return fade;
    };
    fadeIn = makeFade(QStringLiteral("Fade in:"));
    fadeOut = makeFade(QStringLiteral("Fade out:"));

    isolate = makeCheckbox(QStringLiteral("Isolate voice"));
    // The stand-in for a voice-separation model is a noise reducer: say what
    // it can't take away, so that nobody expects the music to go.
    isolate->setToolTip(QStringLiteral("Reduce steady background noise, such as hiss and hum, and keep the voice; "
                                       "music and other voices stay as they are"));
    connect(isolate, &QCheckBox::clicked, this, [this] { isolateChanged(); });

    isolation = makeNumberComboBox(0, 100, QStringLiteral("%"), 0.5, {25, 50, 75, 100}, 76);
    isolation->setToolTip(QStringLiteral("How much of the isolated voice is heard; the rest is the original sound."));
    isolation->onAction = [this] { isolationChanged(); };
    isolation->onScrub = [this](double) { isolationChanged(); };
    // Puts the fade cells and fields in their grid now, even if the popover is never opened.
    fadesPopover();
}

// When isolation is unavailable, makeVolumeRow() leaves out isolate and isolation, so those two
// can still be without a parent here.
SoundControls::~SoundControls()
{
    // Views that no row took are still ours.
    for (QWidget* view : std::initializer_list<QWidget*>{volume, mute, fadesButton, isolate, isolation})
        if (!view->parent())
            delete view;
}

bool SoundControls::isolationAvailable()
{
    // Asked once per process; a later change in availability is not noticed.
    static const bool available = IsolatedAudio::isAvailable();
    return available;
}

// Only the label is new on each call. The other views are the same objects every time, so one
// SoundControls can fill only one row.
std::vector<QWidget*> SoundControls::makeVolumeRow()
{
    std::vector<QWidget*> views{makeLabel(QStringLiteral("Volume:")), volume, mute, fadesButton};
    if (isolationAvailable()) {
        views.push_back(isolate);
        views.push_back(isolation);
    }
    return views;
}

// Gain and amount are fractions: a gain of 0.756 shows as 76. An amount of 0 still ticks the
// isolate box; only an empty one unticks it. The field then shows 100, which is what
// isolateChanged() reports as 1.0 if the user ticks the box next.
void SoundControls::show(double gain, bool muted, double fadeInSeconds, double fadeOutSeconds,
                         const std::optional<double>& amount)
{
    volume->setDoubleValue(std::round(gain * 100));
    mute->setChecked(muted);
    fadeIn->setState(std::nullopt, fadeInSeconds);
    fadeOut->setState(std::nullopt, fadeOutSeconds);
    isolate->setChecked(amount.has_value());
    isolation->setEnabled(amount.has_value());
    isolation->setDoubleValue(amount ? std::round(*amount * 100) : 100);
}

OptionsPopover* SoundControls::fadesPopover()
{
    // Built once; later calls return the same popover, which stays owned by this object.
    if (!fadesPopover_) {
        auto* grid = new QGridLayout;
        grid->addWidget(fadeIn->cell(), 0, 0);
        grid->addWidget(fadeIn->field(), 0, 1);
        grid->addWidget(fadeOut->cell(), 1, 0);
        grid->addWidget(fadeOut->field(), 1, 1);
        fadesPopover_.reset(makeOptionsPopover(grid, OptionsPopover::Behaviour::transient));
    }
    return fadesPopover_.get();
}

void SoundControls::showFades(QWidget* anchor)
{
    fadesPopover()->showRelativeTo(anchor);
}

void SoundControls::report(const Change::Value& change)
{
    // Without a listener the change is dropped.
    if (onChange)
        onChange(change);
}

void SoundControls::volumeChanged()
{
    // The second value is true when the number shown matches no preset selection, as told by
    // selectedPreset().
    report(Change::Volume{percentFraction(volume->doubleValue(), 200), !volume->selectedPreset().has_value()});
}

void SoundControls::fadeChanged(ToggledLength* fade)
{
    const double shown = fade->field()->doubleValue();
    // A fade that is switched off is reported as 0 seconds whatever its field shows, and a
    // negative length also becomes 0.
    const double seconds = fade->isOn() ? std::max(shown, 0.0) : 0.0;
    if (fade == fadeIn)
        report(Change::FadeIn{seconds});
    else
        report(Change::FadeOut{seconds});
}

void SoundControls::isolateChanged()
{
    if (isolate->isChecked()) {
        isolation->setEnabled(true);
        // Ticking the box reports at least 0.01, even when the field shows 0. Unticking reports an
        // empty amount instead, which is distinct from zero.
        report(Change::Isolation{std::max(isolation->doubleValue() / 100, 0.01), false});
    }
    else {
        isolation->setEnabled(false);
        report(Change::Isolation{std::nullopt, false});
    }
}

void SoundControls::isolationChanged()
{
    // With the box unticked, reporting an amount here would contradict the empty one sent by
    // isolateChanged().
    if (!isolate->isChecked())
        return;
    // Unlike ticking the box, this can report 0; a field showing 45 gives 0.45.
    report(Change::Isolation{percentFraction(isolation->doubleValue(), 100), !isolation->selectedPreset().has_value()});
}

} // namespace ravelmoss
