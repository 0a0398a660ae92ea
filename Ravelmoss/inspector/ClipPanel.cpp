/*
 * Shows the rows for the clip tool chosen in the editor and turns their controls into commits on
 * one clip. update() reads the clip and decides both what each row shows and which rows are
 * visible. Most handlers go the other way through editClip(), which looks the clip up by id inside
 * the commit, while detaching and reattaching sound is handed to the editor. Which end of a zoom
 * and pan is being edited is not part of the clip: it is the editor's state, set through
 * setCropEditsEnd() and read back in update().
 */
#include "Ravelmoss/inspector/ClipPanel.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/inspector/InspectorControls.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "Ravelmoss/inspector/ToggledLength.h"
#include "core/model/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// The order must match the items of makeEasingMenu(), since moveTimingChanged() indexes this array
// with the menu's index.
constexpr std::array easings{Easing::linear, Easing::easeIn, Easing::easeOut, Easing::easeInOut};

QComboBox* makeEasingMenu()
{
    return makePopUp({QStringLiteral("Linear"), QStringLiteral("Ease In"), QStringLiteral("Ease Out"),
                      QStringLiteral("Ease In and Out")});
}

// An easing that is not in the array falls back to 0, the linear item.
int easingIndex(Easing easing)
{
    const auto at = std::find(easings.begin(), easings.end(), easing);
    return at == easings.end() ? 0 : int(at - easings.begin());
}

// The layout still adds its own spacing, so only the difference is inserted: for a gap of 7 in a
// layout spaced by 5, that is 2. The row must have a QHBoxLayout, as the cast is unchecked. A view
// that is not directly in that layout is left alone.
void setSpacingAfter(QWidget* row, QWidget* view, int spacing)
{
    auto* layout = static_cast<QHBoxLayout*>(row->layout());
    const int at = layout->indexOf(view);
    if (at >= 0)
        layout->insertSpacing(at + 1, spacing - layout->spacing() * 1);
}

} // namespace

ClipPanel::ClipPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent)
    : InspectorPanel(std::move(editor), parent), id(id)
{
    QPointer<ClipPanel> self(this);
    // Turns a handler method into a callback that does nothing once the panel is destroyed. The
    // combo boxes' onAction is not a Qt connection, so nothing would cut it off by itself.
    auto run = [self](void (ClipPanel::*handler)()) {
        return [self, handler] {
            if (self)
                (self.data()->*handler)();
        };
    };

    scaling = new SegmentedControl({QStringLiteral("Fit"), QStringLiteral("Crop to Fill"), QStringLiteral("Move")},
                                   SegmentedControl::Tracking::selectOne);
    scaling->setSegmentToolTip(0, QStringLiteral("Show the whole clip"));
    scaling->setSegmentToolTip(1, QStringLiteral("Fill the frame with a crop of the clip"));
    scaling->setSegmentToolTip(2, QStringLiteral("Zoom and pan from one crop to another"));
    connect(scaling, &SegmentedControl::activated, this, &ClipPanel::scalingChanged);

    moveEnd = new SegmentedControl({QStringLiteral("Start"), QStringLiteral("End")},
                                   SegmentedControl::Tracking::selectOne);
    moveEnd->setToolTip(QStringLiteral("The crop the viewer edits: where the move starts or where it ends"));
    connect(moveEnd, &SegmentedControl::activated, this, &ClipPanel::moveEndChanged);

    moveTimingButton = makeGlyphButton(QStringLiteral("⏱"), QStringLiteral("Timing"),
                                       QStringLiteral("When the move starts, how long it takes, and its easing"));
    connect(moveTimingButton, &QPushButton::clicked, this,
            [this] { moveTimingPopover()->showRelativeTo(moveTimingButton); });
    // The two time fields and the easing menu go into no row; moveTimingPopover() places them in
    // its grid.
    moveStart = makeSecondsComboBox({0, 0.5, 1, 2}, 56);
    moveStart->onAction = run(&ClipPanel::moveTimingChanged);
    moveDuration = makeSecondsComboBox({0.25, 0.5, 1, 1.5, 2}, 56);
    moveDuration->onAction = run(&ClipPanel::moveTimingChanged);
    easing = makeEasingMenu();
    connect(easing, &QComboBox::activated, this, &ClipPanel::moveTimingChanged);

    reset = makePushButton(QStringLiteral("Reset"), QStringLiteral("Show the largest area that fills the frame, with no move"));
    connect(reset, &QPushButton::clicked, this, &ClipPanel::resetCrop);
    cropRow = makeRow({makeLabel(QStringLiteral("Crop:")), scaling, moveEnd, moveTimingButton, reset});
    setSpacingAfter(cropRow, moveEnd, 7);
    setSpacingAfter(cropRow, moveTimingButton, 7);

    sound = new SoundControls(this);
    sound->onChange = [self](const SoundControls::Change::Value& change) {
        if (self)
            self->applySoundChange(change);
    };
    detach = makePushButton(QStringLiteral("Detach"),
                            QStringLiteral("Move the sound to its own clip in the audio rows (Ctrl+Alt+S)"));
    connect(detach, &QPushButton::clicked, this, &ClipPanel::detachAudio);
    std::vector<QWidget*> soundViews = sound->makeVolumeRow();
    soundViews.push_back(detach);
    audioRow = makeRow(soundViews);
    setSpacingAfter(audioRow, sound->mute, 6);
    setSpacingAfter(audioRow, sound->fadesButton, 6);

    reattach = makePushButton(QStringLiteral("Reattach"),
                              QStringLiteral("Remove the detached sound and play the clip's own sound again"));
    connect(reattach, &QPushButton::clicked, this, &ClipPanel::reattachAudio);
    detachedRow = makeRow({makeLabel(QStringLiteral("Audio detached.")), reattach});
    noAudio = makeRow({makeLabel(QStringLiteral("This clip has no audio."))});

    speed = makeNumberComboBox(10, 2000, QStringLiteral("%"), 9.95, {10, 25, 50, 100, 200, 400, 800}, 76);
    speed->setToolTip(QStringLiteral("Speed, 10–2000 %. Drag the number up or down to change it (Shift: faster), "
                                     "or choose one from the menu."));
    speed->onAction = run(&ClipPanel::speedChanged);
    // This holds a copy of the callback, so assigning a new onAction later would not change what
    // scrubbing does.
    speed->onScrub = [action = speed->onAction](double) { action(); };
    reverse = new QCheckBox(QStringLiteral("Reverse"));
    reverse->setAttribute(Qt::WA_MacSmallSize);
    connect(reverse, &QCheckBox::clicked, this, &ClipPanel::reverseChanged);
    resetSpeed = makePushButton(QStringLiteral("Reset"), QStringLiteral("Normal speed, forwards"));
    connect(resetSpeed, &QPushButton::clicked, this, &ClipPanel::resetSpeedChanged);
    speedRow = makeRow({makeLabel(QStringLiteral("Speed:")), speed, reverse, resetSpeed});
    noSpeed = makeRow({makeLabel(QStringLiteral("Images have no speed."))});

    freezeDuration = makeSecondsComboBox({1, 2, 3, 5}, 56);
    freezeDuration->onAction = run(&ClipPanel::freezeDurationChanged);
    freezeRow = makeRow({makeLabel(QStringLiteral("Freeze frame:")), freezeDuration});

    // All rows are added once, in this order, and update() then only shows or hides them.
    for (QWidget* row : {cropRow, audioRow, detachedRow, noAudio, speedRow, noSpeed, freezeRow})
        addRow(row);
    // Built here rather than on the first click, so that the timing fields have their place before
    // update() fills them. It has to come after those fields are created.
    moveTimingPopover();
}

// Defined here because the header only forward-declares OptionsPopover, and the unique_ptr needs
// the complete type to delete it.
ClipPanel::~ClipPanel() = default;

// Builds the popover on the first call and returns the same one afterwards. The panel keeps
// ownership, so callers must not delete the pointer.
OptionsPopover* ClipPanel::moveTimingPopover()
{
    if (!moveTimingPopover_) {
        auto* grid = new QGridLayout;
        grid->addWidget(makeLabel(QStringLiteral("Starts at:")), 0, 0, Qt::AlignRight);
        grid->addWidget(moveStart, 0, 1);
        grid->addWidget(makeLabel(QStringLiteral("Duration:")), 1, 0, Qt::AlignRight);
        grid->addWidget(moveDuration, 1, 1);
        grid->addWidget(makeLabel(QStringLiteral("Easing:")), 2, 0, Qt::AlignRight);
        grid->addWidget(easing, 2, 1);
        moveTimingPopover_.reset(makeOptionsPopover(grid, OptionsPopover::Behaviour::transient));
    }
    return moveTimingPopover_.get();
}

void ClipPanel::update(const Project& project)
{
    // The clip may have been removed from the project; the controls then keep what they last
    // showed.
    const std::optional<std::size_t> index = project.clipIndex(id);
    if (!index)
        return;
    const Clip& clip = project.clips[*index];
    const std::shared_ptr<InspectorEditor> e = editor();
    const std::optional<MediaItem> media = project.mediaItem(clip.mediaID);
    // A freeze frame counts as silent even when its media has sound, so the audio tool shows the
    // "no audio" row for it. Missing media counts as neither sound nor video.
    const bool hasSound = media && hasAudio(*media) && !clip.isFreezeFrame();
    const bool isVideo = media && media->kind == MediaKind::video;
    const double fps = double(std::max<std::int64_t>(project.frameRate, 1));
    using Tool = InspectorEditor::ClipTool;
    // Without an editor no tool counts as chosen, which hides every row.
    const auto chosen = [&](Tool tool) { return e && e->clipTool() == tool; };

    cropRow->setVisible(chosen(Tool::crop));
    const bool fill = clip.fit == FitMode::fill;
    // A clip set to fit may still hold a move from earlier, so the fit is tested first and the
    // move only decides between the two filling segments.
    scaling->setSelectedSegment(!fill ? 0 : clip.cropMove ? 2 : 1);
    // A freeze frame can't be given a new move, but one that already has a move keeps the segment
    // enabled.
    scaling->setSegmentEnabled(2, !clip.isFreezeFrame() || clip.cropMove.has_value());
    const bool moving = fill && clip.cropMove;
    moveEnd->setVisible(moving);
    moveTimingButton->setVisible(moving);
    moveEnd->setSelectedSegment(moving && e && e->cropEditsEnd() ? 1 : 0);
    // Without a move the timing fields keep their last values; the button that opens them is
    // hidden then.
    if (clip.cropMove) {
        moveStart->setDoubleValue(double(clip.cropMove->start) / fps);
        moveDuration->setDoubleValue(double(clip.cropMove->duration) / fps);
        easing->setCurrentIndex(easingIndex(clip.cropMove->easing));
    }
    reset->setEnabled(fill && (clip.crop || clip.cropMove));

    audioRow->setVisible(chosen(Tool::audio) && hasSound && !clip.isAudioDetached());
    detachedRow->setVisible(chosen(Tool::audio) && hasSound && clip.isAudioDetached());
    noAudio->setVisible(chosen(Tool::audio) && !hasSound);
    sound->show(clip.volume, clip.muted, double(clip.audioFadeIn.value_or(0)) / fps,
                double(clip.audioFadeOut.value_or(0)) / fps, clip.isolation);
    detach->setEnabled(hasSound && project.canDetachAudio(std::int64_t(*index)));

    speedRow->setVisible(chosen(Tool::speed) && isVideo && !clip.isFreezeFrame());
    noSpeed->setVisible(chosen(Tool::speed) && !isVideo);
    freezeRow->setVisible(chosen(Tool::speed) && clip.isFreezeFrame());
    // A missing speed shows as 100 and the rest is held to the range of the field: 0.05 shows as
    // 10, 1.5 as 150 and 25 as 2000. The comparison of shownSpeed with itself fails only for NaN,
    // which is shown as 100 too.
    const double shownSpeed = !clip.speed ? 100 : *clip.speed < 0.1 ? 10 : std::min(*clip.speed, 20.0) * 100;
    speed->setDoubleValue(std::round(shownSpeed == shownSpeed ? shownSpeed : 100));
    reverse->setChecked(clip.isReversed());
    resetSpeed->setEnabled(clip.isReversed() || (clip.speed && *clip.speed != 1));
    freezeDuration->setDoubleValue(double(clip.duration) / fps);
}

// The index is looked up in the project handed to the commit and not passed in, because a position
// noted earlier may belong to another clip by then. The committed function captures the id and the
// change by value and never the panel.
void ClipPanel::editClip(const QString& name, const std::optional<std::string>& key,
                         const std::function<void(Project&, std::size_t)>& change)
{
    const UUID clipID = id;
    commit(name, key, [clipID, change](Project& project) {
        if (const auto index = project.clipIndex(clipID))
            change(project, *index);
    });
}

void ClipPanel::scalingChanged(int segment)
{
    ProjectDocument* doc = document();
    if (!doc)
        return;
    const auto index = doc->project().clipIndex(id);
    // Read before the edit, which removes the move; it picks the name of the commit.
    const bool hadMove = index && doc->project().clips[*index].cropMove;
    switch (segment) {
    case 0:
        // Only the fit changes. The crop and the move stay on the clip, so choosing Move later
        // finds the old move again, while Crop to Fill drops it.
        editClip(QStringLiteral("Fit Clip"), std::nullopt,
                 [](Project& p, std::size_t i) { p.clips.editAt(i).fit = FitMode::fit; });
        break;
    case 1:
        // With the move gone there is no end crop left to edit, so the editor goes back to the
        // start.
        setCropEditsEnd(false);
        editClip(hadMove ? QStringLiteral("Remove Zoom and Pan") : QStringLiteral("Crop Clip to Fill"), std::nullopt,
                 [](Project& p, std::size_t i) {
                     Clip& clip = p.clips.editAt(i);
                     clip.fit = FitMode::fill;
                     clip.cropMove.reset();
                 });
        break;
    case 2:
        addZoomAndPan();
        break;
    default:
        break;
    }
}

// Makes the clip fill the frame and gives it a move if it has none. The start of the move is the
// clip's crop, or the default filling one, and only the end crop is stored in the move.
void ClipPanel::addZoomAndPan()
{
    ProjectDocument* doc = document();
    if (!doc)
        return;
    const auto index = doc->project().clipIndex(id);
    if (!index)
        return;
    const bool hadMove = doc->project().clips[*index].cropMove.has_value();
    editClip(QStringLiteral("Add Zoom and Pan"), std::nullopt, [](Project& p, std::size_t i) {
        Clip& clip = p.clips.editAt(i);
        clip.fit = FitMode::fill;
        const std::optional<MediaItem> media = p.mediaItem(clip.mediaID);
        // An existing move is kept with its crops and timing. Without media there is no picture
        // size to work from, so only the fit is changed.
        if (clip.cropMove || !media)
            return;
        // The shape of the picture, with 16:9 assumed when its height is unknown. 1920 by 1080
        // pixels give about 1.78. Below, the frame's height is raised to at least 1 to avoid a
        // division by zero.
        const double a = media->pixelHeight < 1 ? 16.0 / 9.0 : double(media->pixelWidth) / double(media->pixelHeight);
        const double f = double(p.width) / double(std::max<std::int64_t>(p.height, 1));
        const CropRect start = clip.crop ? clip.crop->fitted(a, f) : CropRect::filling(a, f);
        const CropRect end = start.zoomed(2.0, start.midX(), start.midY(), a, f, 0.05);
        // The move lasts one second, or less in a short clip: at 30 frames per second a clip of
        // 100 frames gets 30, one of 10 frames gets 9, and one of a single frame gets 1.
        const std::int64_t length = std::min<std::int64_t>(std::max<std::int64_t>(clip.duration - 1, 1), p.frameRate);
        clip.cropMove = CropMove{end, 0, length, Easing::easeInOut};
    });
    // A new move opens on its end, the crop that was just made up; a move that was already there
    // opens on its start.
    setCropEditsEnd(!hadMove);
}

// Switches which crop the editor works on and commits nothing to the project.
void ClipPanel::moveEndChanged(int segment)
{
    setCropEditsEnd(segment == 1);
}

// Reads all three timing controls whichever one was changed, so they are stored together under one
// key.
void ClipPanel::moveTimingChanged()
{
    const double startSeconds = moveStart->doubleValue();
    const double lengthSeconds = moveDuration->doubleValue();
    const Easing chosen = easings[std::size_t(std::clamp(easing->currentIndex(), 0, int(easings.size()) - 1))];
    editClip(QStringLiteral("Change Zoom and Pan"), key("crop-move-", id),
             [startSeconds, lengthSeconds, chosen](Project& p, std::size_t i) {
                 Clip& clip = p.clips.editAt(i);
                 if (!clip.cropMove)
                     return;
                 CropMove& move = *clip.cropMove;
                 // The start is limited first, because the room left for the duration depends on
                 // it. In a clip of 100 frames, a start of 90 with a length of 30 is cut to 10,
                 // and a start of 120 becomes 99 with at most 1 frame. This keeps the move inside
                 // the clip.
                 move.start = std::min(std::max<std::int64_t>(p.frames(startSeconds), 0),
                                       std::max<std::int64_t>(clip.duration - 1, 0));
                 move.duration = std::min(std::max<std::int64_t>(p.frames(lengthSeconds), 0), clip.duration - move.start);
                 move.easing = chosen;
             });
    if (const std::shared_ptr<InspectorEditor> e = editor())
        e->refreshViewer();
}

// Drops both the crop and the move but leaves the fit as it is, so a filling clip goes on filling
// the frame.
void ClipPanel::resetCrop()
{
    setCropEditsEnd(false);
    editClip(QStringLiteral("Reset Crop"), std::nullopt, [](Project& p, std::size_t i) {
        Clip& clip = p.clips.editAt(i);
        clip.crop.reset();
        clip.cropMove.reset();
    });
}

void ClipPanel::detachAudio()
{
    ProjectDocument* doc = document();
    const std::shared_ptr<InspectorEditor> e = editor();
    if (!doc || !e)
        return;
    // The editor takes a position and not an id, so the position is looked up right before the
    // call.
    if (const auto index = doc->project().clipIndex(id))
        e->detachAudio(std::int64_t(*index));
}

void ClipPanel::reattachAudio()
{
    ProjectDocument* doc = document();
    const std::shared_ptr<InspectorEditor> e = editor();
    if (!doc || !e)
        return;
    if (const auto index = doc->project().clipIndex(id))
        e->reattachAudio(std::int64_t(*index));
}

void ClipPanel::speedChanged()
{
    // A preset is taken exactly as listed and gets no key, while a typed or scrubbed number is
    // rounded to a whole percent and keyed, so that a run can be joined.
    const std::optional<double> preset = speed->selectedPreset();
    const double percent = preset ? *preset : std::round(speed->doubleValue());
    // 150 becomes 1.5. NaN fails the comparison with itself and becomes normal speed; it has to be
    // caught before clamp, which would let it through.
    const double value = std::clamp(percent == percent ? percent / 100 : 1.0, Clip::minimumSpeed, Clip::maximumSpeed);
    editClip(QStringLiteral("Change Speed"), preset ? std::nullopt : std::optional(key("speed-", id)),
             [value](Project& p, std::size_t i) { p.setSpeed(std::int64_t(i), value); });
}

void ClipPanel::reverseChanged()
{
    const bool on = reverse->isChecked();
    editClip(on ? QStringLiteral("Reverse Clip") : QStringLiteral("Play Clip Forwards"), std::nullopt,
             [on](Project& p, std::size_t i) { p.setReversed(std::int64_t(i), on); });
}

void ClipPanel::resetSpeedChanged()
{
    // Both changes are in one commit, so direction and speed are reset in a single step.
    editClip(QStringLiteral("Reset Speed"), std::nullopt, [](Project& p, std::size_t i) {
        p.setReversed(std::int64_t(i), false);
        p.setSpeed(std::int64_t(i), 1.0);
    });
}

void ClipPanel::freezeDurationChanged()
{
    const double seconds = freezeDuration->doubleValue();
    editClip(QStringLiteral("Change Freeze Frame Duration"), key("freeze-duration-", id),
             [seconds](Project& p, std::size_t i) {
                 // A freeze frame keeps at least one frame, even when the field says 0.
                 const std::int64_t frames = std::max<std::int64_t>(p.frames(seconds), 1);
                 // The trim takes a difference and not a length: going from 60 frames to 90 passes
                 // 30, and going back passes -30.
                 p.trimClipEnd(std::int64_t(i), frames - p.clips[i].duration);
             });
}

void ClipPanel::applySoundChange(const SoundControls::Change::Value& change)
{
    using Change = SoundControls::Change;
    if (const auto* volume = std::get_if<Change::Volume>(&change)) {
        const double gain = volume->value;
        editClip(QStringLiteral("Change Volume"), volume->coalesces ? std::optional(key("volume-", id)) : std::nullopt,
                 [gain](Project& p, std::size_t i) { p.clips.editAt(i).volume = gain; });
    }
    else if (const auto* muted = std::get_if<Change::Muted>(&change)) {
        const bool flag = muted->value;
        editClip(flag ? QStringLiteral("Mute Clip") : QStringLiteral("Unmute Clip"), std::nullopt,
                 [flag](Project& p, std::size_t i) { p.clips.editAt(i).muted = flag; });
    }
    else if (std::holds_alternative<Change::FadeIn>(change) || std::holds_alternative<Change::FadeOut>(change)) {
        // Both fades share this branch, and isIn says which one the user changed.
        const bool isIn = std::holds_alternative<Change::FadeIn>(change);
        const double seconds = isIn ? std::get<Change::FadeIn>(change).seconds : std::get<Change::FadeOut>(change).seconds;
        editClip(QStringLiteral("Change Fade"), key(isIn ? "fade-in-" : "fade-out-", id),
                 [isIn, seconds](Project& p, std::size_t i) {
                     Clip& clip = p.clips.editAt(i);
                     const std::int64_t wanted = p.frames(seconds);
                     // The wanted length goes in on the edited side and the stored one on the
                     // other, with the clip's duration as the limit. Only the edited side is
                     // written back, so the other fade keeps its stored length.
                     const auto [in, out] = fadesWithin(isIn ? wanted : clip.audioFadeIn.value_or(0),
                                                        isIn ? clip.audioFadeOut.value_or(0) : wanted, clip.duration,
                                                        isIn);
                     // A fade shorter than one frame is stored as no fade at all.
                     const std::int64_t n = isIn ? in : out;
                     (isIn ? clip.audioFadeIn : clip.audioFadeOut) = n >= 1 ? std::optional(n) : std::nullopt;
                 });
    }
    else if (const auto* isolation = std::get_if<Change::Isolation>(&change)) {
        const std::optional<double> amount = isolation->amount;
        editClip(amount ? QStringLiteral("Isolate Voice") : QStringLiteral("Turn Off Voice Isolation"),
                 isolation->coalesces ? std::optional(key("isolation-", id)) : std::nullopt,
                 [amount](Project& p, std::size_t i) { p.clips.editAt(i).isolation = amount; });
    }
}

} // namespace ravelmoss
