/*
 * Shows one overlay's settings and turns each change of a control into an undoable edit. update()
 * fills the controls from the project and shows the rows of the editor's current overlay tool. In
 * the other direction a handler reads its controls, converts to the project's units (shares of the
 * frame, or frames of time) and calls editOverlay(), which finds the overlay by id and commits.
 * Timing, fades and look sit in three popovers opened from the overlay row. The picture's and the
 * sound's fades are the same two fields, so both ways of editing them meet in commitFade().
 */
#include "Ravelmoss/inspector/OverlayPanel.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/inspector/ColorWell.h"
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

namespace overlayPanel {
namespace {

// In the order of the easing menu's entries: update() turns a position here into a menu index and
// moveTimingChanged() goes back, so the two lists must change together.
constexpr std::array easings{Easing::linear, Easing::easeIn, Easing::easeOut, Easing::easeInOut};

// The row must have a QHBoxLayout. A view that is not in the row changes nothing.
void setSpacingAfter(QWidget* row, QWidget* view, int spacing)
{
    auto* layout = static_cast<QHBoxLayout*>(row->layout());
    const int at = layout->indexOf(view);
    // The spacer comes on top of the layout's own spacing, so only the difference goes in: 7
    // wanted where the row already has 4 inserts 3.
    if (at >= 0)
        layout->insertSpacing(at + 1, spacing - layout->spacing());
}

double mediaAspect(const std::optional<MediaItem>& media)
{
    // Missing media or a height below 1 counts as 16:9, which also keeps the division below from a
    // zero.
    if (!media || media->pixelHeight < 1)
        return 16.0 / 9.0;
    return double(media->pixelWidth) / double(media->pixelHeight);
}

double roundHalfAway(double value)
{
    // NaN is the one value not equal to itself; it becomes 0, so no NaN reaches a control or the
    // project by this way. Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return value == value ? std::round(value) : 0.0;
}

} // namespace
} // namespace overlayPanel

OverlayPanel::OverlayPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent)
    : InspectorPanel(std::move(editor), parent), id(id)
{
    // Becomes null when the panel is destroyed, so a callback that a control still holds does
    // nothing afterwards.
    QPointer<OverlayPanel> self(this);
    // Wraps a handler without arguments as a callback that checks the panel first.
    auto run = [self](void (OverlayPanel::*handler)()) {
        return [self, handler] {
            if (self)
                (self.data()->*handler)();
        };
    };
    // Each step of a drag sends the box's action. The number passed in is not needed, as the
    // handlers read the control, and commit() finds out by itself that a drag is going on.
    auto scrubbing = [](ScrubbableComboBox* box) { box->onScrub = [box](double) { box->sendAction(); }; };

    position = makePopUp({QStringLiteral("Position"), QStringLiteral("Move")});
    position->setToolTip(QStringLiteral("Keep the overlay in one place, or move it from one place to another. Drag it "
                                        "in the viewer to place it."));
    // activated is sent for the user's choice only, not for setCurrentIndex(), so update() can set
    // the menu without starting an edit.
    connect(position, &QComboBox::activated, this, &OverlayPanel::positionChosen);
    sizeLabel = makeLabel(QStringLiteral("Size:"));
    size = makeNumberComboBox(5, 100, QStringLiteral("%"), 0.5, {25, 35, 50, 75, 100}, 76);
    size->setToolTip(QStringLiteral("Width as a share of the frame's. Drag the number up or down to change it "
                                    "(Shift: faster), or choose one from the menu."));
    size->onAction = run(&OverlayPanel::sizeChanged);
    scrubbing(size);
    opacity = makeNumberComboBox(0, 100, QStringLiteral("%"), 0.5, {25, 50, 75, 100}, 76);
    opacity->setToolTip(QStringLiteral("How much of the overlay shows; the rest is what's under it."));
    opacity->onAction = run(&OverlayPanel::opacityChanged);
    scrubbing(opacity);

    moveEnd = new SegmentedControl({QStringLiteral("Start"), QStringLiteral("End")},
                                   SegmentedControl::Tracking::selectOne);
    moveEnd->setToolTip(QStringLiteral("Where the overlay starts, or where it moves to"));
    connect(moveEnd, &SegmentedControl::activated, this, &OverlayPanel::moveEndChanged);
    moveTimingButton = makeGlyphButton(QStringLiteral("⏱"), QStringLiteral("Timing"),
                                       QStringLiteral("When the move starts, how long it takes, and its easing"));
    moveStart = makeSecondsComboBox({0, 0.5, 1, 2}, 56);
    moveStart->onAction = run(&OverlayPanel::moveTimingChanged);
    moveDuration = makeSecondsComboBox({0.25, 0.5, 1, 1.5, 2}, 56);
    moveDuration->onAction = run(&OverlayPanel::moveTimingChanged);
    easing = makePopUp({QStringLiteral("Linear"), QStringLiteral("Ease In"), QStringLiteral("Ease Out"),
                        QStringLiteral("Ease In and Out")});
    connect(easing, &QComboBox::activated, this, &OverlayPanel::moveTimingChanged);

    fadesButton = makeGlyphButton(QStringLiteral("◐"), QStringLiteral("Opacity and Fades"),
                                  QStringLiteral("Opacity, and how long the overlay takes to appear and to disappear"));
    auto makeFade = [this, self](const QString& title, bool isIn) {
        auto* field = makeSecondsComboBox({0.25, 0.5, 1}, 48);
        auto* fade = new ToggledLength(title, field, 0.25, this);
        // The switch and the number share one handler, which reads both; isIn tells it which of
        // the two fades to read.
        field->onAction = [self, isIn] {
            if (self)
                self->fadeChanged(isIn);
        };
        // Copies the callback, so it must come after the field's own has been set, or the switch
        // would get an empty one.
        fade->onToggle = field->onAction;
        return fade;
    };
    fadeIn = makeFade(QStringLiteral("Fade in:"), true);
    fadeOut = makeFade(QStringLiteral("Fade out:"), false);

    lookButton = new QPushButton;
    lookButton->setFlat(true);
    lookButton->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    lookButton->setIconSize(QSize(36, 18));
    lookButton->setToolTip(QStringLiteral("Corners, border and shadow"));
    lookButton->setAccessibleName(QStringLiteral("Corners, border and shadow"));
    corners = makeNumberComboBox(0, 500, QStringLiteral(" px"), 2.5, {0, 8, 16, 24, 32, 48}, 76);
    corners->setToolTip(QStringLiteral("Corner radius in pixels. Drag the number up or down to change it (Shift: "
                                       "faster), or choose one from the menu."));
    corners->onAction = run(&OverlayPanel::cornersChanged);
    scrubbing(corners);
    borderColor = new ColorWell(RGBAColor::white());
    connect(borderColor, &ColorWell::colorChanged, this, &OverlayPanel::borderChanged);
    auto* borderField = makeNumberComboBox(1, 100, QStringLiteral(" px"), 0.5, {2, 4, 6, 10, 16}, 76);
    borderField->setToolTip(QStringLiteral("Border width in pixels."));
    borderField->onAction = run(&OverlayPanel::borderChanged);
    scrubbing(borderField);
    border = new ToggledLength(QStringLiteral("Border:"), borderField, 4, this);
    border->companions = {borderColor};
    border->onToggle = run(&OverlayPanel::borderChanged);
    auto* shadowField = makeNumberComboBox(1, 200, QStringLiteral(" px"), 0.995, {10, 20, 40, 60, 100}, 76);
    shadowField->setToolTip(QStringLiteral("How far the shadow spreads, in pixels."));
    shadowField->onAction = run(&OverlayPanel::shadowChanged);
    scrubbing(shadowField);
    dropShadow = new ToggledLength(QStringLiteral("Shadow:"), shadowField, 40, this);
    dropShadow->onToggle = run(&OverlayPanel::shadowChanged);

    reset = makePushButton(QStringLiteral("Reset"),
                           QStringLiteral("Back to a picture in picture in the bottom-right corner, with no move"));
    connect(reset, &QPushButton::clicked, this, &OverlayPanel::resetLayout);
    overlayRow = makeRow({position, sizeLabel, size, moveEnd, moveTimingButton, fadesButton, lookButton, reset});
    overlayPanel::setSpacingAfter(overlayRow, moveEnd, 7);
    overlayPanel::setSpacingAfter(overlayRow, moveTimingButton, 6);
    overlayPanel::setSpacingAfter(overlayRow, fadesButton, 7);

    resetCrop = makePushButton(QStringLiteral("Reset"), QStringLiteral("Show the whole video or image"));
    connect(resetCrop, &QPushButton::clicked, this, &OverlayPanel::resetCropChanged);
    cropRow = makeRow({makeLabel(QStringLiteral("Crop:")), resetCrop});

    sound = new SoundControls(this);
    sound->onChange = [self](const SoundControls::Change::Value& change) {
        if (self)
            self->applySoundChange(change);
    };
    // Makes the row that holds the mute and fades buttons, so it comes before the two calls that
    // look for them in it.
    audioRow = makeRow(sound->makeVolumeRow());
    overlayPanel::setSpacingAfter(audioRow, sound->mute, 6);
    overlayPanel::setSpacingAfter(audioRow, sound->fadesButton, 6);
    noAudio = makeRow({makeLabel(QStringLiteral("This overlay has no audio."))});
    // All four rows lie in the column for good. update() shows those of the current tool: for
    // audio, either the sound controls or the note that there is no sound.
    for (QWidget* row : {overlayRow, cropRow, audioRow, noAudio})
        addRow(row);

    // Popovers.
    {
        auto* grid = new QGridLayout;
        grid->addWidget(makeLabel(QStringLiteral("Starts at:")), 0, 0, Qt::AlignRight);
        grid->addWidget(moveStart, 0, 1);
        grid->addWidget(makeLabel(QStringLiteral("Duration:")), 1, 0, Qt::AlignRight);
        grid->addWidget(moveDuration, 1, 1);
        grid->addWidget(makeLabel(QStringLiteral("Easing:")), 2, 0, Qt::AlignRight);
        grid->addWidget(easing, 2, 1);
        moveTimingPopover_.reset(makeOptionsPopover(grid, OptionsPopover::Behaviour::transient));
    }
    {
        auto* grid = new QGridLayout;
        grid->addWidget(makeLabel(QStringLiteral("Opacity:")), 0, 0, Qt::AlignRight);
        grid->addWidget(opacity, 0, 1);
        grid->addWidget(fadeIn->cell(), 1, 0);
        grid->addWidget(fadeIn->field(), 1, 1);
        grid->addWidget(fadeOut->cell(), 2, 0);
        grid->addWidget(fadeOut->field(), 2, 1);
        fadesPopover_.reset(makeOptionsPopover(grid, OptionsPopover::Behaviour::transient));
    }
    {
        auto* grid = new QGridLayout;
        grid->addWidget(makeLabel(QStringLiteral("Corners:")), 0, 0, Qt::AlignRight);
        grid->addWidget(corners, 0, 1, Qt::AlignLeft);
        // Puts the border's number and colour into one grid cell, so the grid keeps two columns
        // for its other rows.
        auto* borderStack = new QWidget;
        auto* borderLayout = new QHBoxLayout(borderStack);
        borderLayout->setContentsMargins(0, 0, 0, 0);
        borderLayout->setSpacing(6);
        borderLayout->addWidget(border->field());
        borderLayout->addWidget(borderColor);
        grid->addWidget(border->cell(), 1, 0);
        grid->addWidget(borderStack, 1, 1, Qt::AlignLeft);
        grid->addWidget(dropShadow->cell(), 2, 0);
        grid->addWidget(dropShadow->field(), 2, 1, Qt::AlignLeft);
        // Unlike the other two, this popover holds a colour well; a transient one would close at
        // the first click in a colour picker's window.
        lookPopover_.reset(makeOptionsPopover(grid, OptionsPopover::Behaviour::semitransient));
    }
    connect(moveTimingButton, &QPushButton::clicked, this,
            [this] { moveTimingPopover_->showRelativeTo(moveTimingButton); });
    connect(fadesButton, &QPushButton::clicked, this, [this] { fadesPopover_->showRelativeTo(fadesButton); });
    connect(lookButton, &QPushButton::clicked, this, [this] { lookPopover_->showRelativeTo(lookButton); });
}

OverlayPanel::~OverlayPanel() = default;

// Only sets controls and commits nothing, so it can run in answer to the edit a handler here has
// just made.
void OverlayPanel::update(const Project& project)
{
    // The overlay may be gone already, after an undo for example; the controls then stay as they
    // are.
    const std::optional<std::size_t> index = project.overlayIndex(id);
    if (!index)
        return;
    const OverlayClip& overlay = project.overlays[*index];
    const std::shared_ptr<InspectorEditor> e = editor();
    using Tool = InspectorEditor::OverlayTool;
    const Tool tool = e ? e->overlayTool() : Tool::overlay;
    // Lengths are kept in frames and shown in seconds: 45 frames at 30 a second show as 1.5. The
    // lower limit of 1 keeps a zero rate from dividing.
    const double fps = double(std::max<std::int64_t>(project.frameRate, 1));
    // Corners, border and shadow are shares of the frame's height, shown in pixels: 0.015 of 1080
    // is 16.2 and shows as 16.
    const double H = double(project.height);
    const std::optional<MediaItem> media = project.mediaItem(overlay.mediaID);

    overlayRow->setVisible(tool == Tool::overlay);
    const bool moving = overlay.move.has_value();
    position->setCurrentIndex(moving ? 1 : 0);
    sizeLabel->setVisible(!moving);
    size->setVisible(!moving);
    size->setDoubleValue(overlayPanel::roundHalfAway(overlay.frame.width * 100));
    opacity->setDoubleValue(overlayPanel::roundHalfAway(overlay.opacity * 100));
    moveEnd->setVisible(moving);
    moveTimingButton->setVisible(moving);
    // The end is marked only while there is a move, whatever the editor's flag says.
    moveEnd->setSelectedSegment(moving && e && e->cropEditsEnd() ? 1 : 0);
    // Without a move its fields keep their last values; the button that opens them is hidden.
    if (moving) {
        moveStart->setDoubleValue(double(overlay.move->start) / fps);
        moveDuration->setDoubleValue(double(overlay.move->duration) / fps);
        const auto at = std::find(overlayPanel::easings.begin(), overlayPanel::easings.end(), overlay.move->easing);
        // An easing missing from the list shows as the first entry.
        easing->setCurrentIndex(at == overlayPanel::easings.end() ? 0 : int(at - overlayPanel::easings.begin()));
    }
    fadeIn->setState(std::nullopt, double(overlay.fadeIn) / fps);
    fadeOut->setState(std::nullopt, double(overlay.fadeOut) / fps);

    cropRow->setVisible(tool == Tool::crop);
    resetCrop->setEnabled(overlay.crop.has_value());

    corners->setDoubleValue(overlayPanel::roundHalfAway(overlay.corners.value_or(0) * H));
    std::optional<RGBAColor> swatch;
    if (overlay.border) {
        borderColor->setColor(overlay.border->color);
        // A border that exists shows as on and at least 1 pixel wide: 0.0004 of 1080 rounds to 0,
        // which would look like no border.
        border->setState(true, std::max(overlayPanel::roundHalfAway(overlay.border->width * H), 1.0));
        swatch = overlay.border->color;
    }
    else {
        border->setState(std::nullopt, 0);
    }
    lookButton->setIcon(swatchIcon(swatch, std::nullopt, 0));
    dropShadow->setState(std::nullopt, overlayPanel::roundHalfAway(overlay.shadowRadius.value_or(0) * H));

    // An image never counts as having sound; for a video hasAudio() decides, and a missing media
    // record means no sound.
    const bool hasSound = media && media->kind == MediaKind::video && hasAudio(*media);
    audioRow->setVisible(tool == Tool::audio && hasSound);
    noAudio->setVisible(tool == Tool::audio && !hasSound);
    // Gets the same two fades as the fades popover above, so both places show the same numbers.
    sound->show(overlay.volume, overlay.muted, double(overlay.fadeIn) / fps, double(overlay.fadeOut) / fps,
                overlay.isolation);
}

void OverlayPanel::editOverlay(const QString& name, const std::optional<std::string>& key,
                               const std::function<void(Project&, OverlayClip&)>& change)
{
    // The change holds copies of the id and the function, nothing that points into the panel. The
    // index is looked up in the project the change is given, because overlays may have been added
    // or removed; if this one is gone, nothing is changed.
    const UUID overlayID = id;
    commit(name, key, [overlayID, change](Project& project) {
        if (const auto index = project.overlayIndex(overlayID))
            change(project, project.overlays.editAt(*index));
    });
}

void OverlayPanel::positionChosen(int item)
{
    // Item 1 is Move; the other entry removes the move.
    if (item == 1) {
        addMove();
        return;
    }
    // Goes back to the start before the move is removed, since afterwards there is no end to edit.
    setCropEditsEnd(false);
    editOverlay(QStringLiteral("Remove Move"), std::nullopt, [](Project&, OverlayClip& o) { o.move.reset(); });
}

void OverlayPanel::addMove()
{
    using namespace overlayPanel;
    ProjectDocument* doc = document();
    const std::shared_ptr<InspectorEditor> e = editor();
    if (!doc || !e)
        return;
    const auto index = doc->project().overlayIndex(id);
    // Choosing Move again must not replace a move the user has already set up.
    if (!index || doc->project().overlays[*index].move)
        return;
    editOverlay(QStringLiteral("Add Move"), std::nullopt, [](Project& p, OverlayClip& o) {
        const std::optional<MediaItem> media = p.mediaItem(o.mediaID);
        if (!media)
            return;
        const double W = double(p.width), H = double(p.height);
        double a = mediaAspect(media);
        // The shape that counts is the visible part's: a 16:9 picture cropped to half its width
        // and full height goes from 1.78 to 0.89. A crop without height is passed over, as it
        // would divide by zero.
        if (o.crop && o.crop->height > 0)
            a = a * o.crop->width / o.crop->height;
        // The widest share of the frame at which the whole picture still fits in height. An
        // upright 9:16 picture in 1920 by 1080 gives 0.5625 * 1080 / 1920 = 0.316; a 16:9 one
        // gives 1, which is also the limit.
        const double full = std::min(a * H / std::max(W, 1.0), 1.0);
        OverlayFrame end{0.5, 0.5, full};
        // The move normally ends centred at full size. An overlay that is already there, within
        // 0.01, would move nowhere, so its end is the default placement instead. That is worked
        // out on a copy, which leaves the overlay's own start as it is.
        if (std::abs(o.frame.width - full) <= 0.01 && std::abs(o.frame.centerX - 0.5) <= 0.01 &&
            std::abs(o.frame.centerY - 0.5) <= 0.01) {
            OverlayClip placed = o;
            placed.resetPlacement(a, W, H);
            end = placed.frame;
        }
        // One second, or less in a short overlay, but at least one frame. At 30 frames a second an
        // overlay of 90 frames gets 30, one of 20 gets 19 and one of 1 gets 1.
        const std::int64_t length = std::min<std::int64_t>(std::max<std::int64_t>(o.duration - 1, 1), p.frameRate);
        o.move = OverlayMove{end, 0, length, Easing::easeInOut};
    });
    // Comes after the edit, because the end it shows exists only once the move has been added.
    e->showOverlayMoveEnd(true);
}

void OverlayPanel::sizeChanged()
{
    const double shown = size->doubleValue();
    // Limits the share to 0.05…1: 33 gives 0.33 and 3 gives 0.05. An unreadable number (NaN) fails
    // the comparison with itself and counts as 5.
    const double width = shown >= 100 ? 1.0 : std::max(shown == shown ? shown : 5, 5.0) / 100;
    // A preset picked from the menu carries no key and stays an undo step of its own; other
    // changes share a key for this overlay, so that a run of them can become one step. Opacity,
    // corners, border and shadow work the same way.
    editOverlay(QStringLiteral("Resize Overlay"),
                size->selectedPreset() ? std::nullopt : std::optional(key("overlay-size-", id)),
                [width](Project&, OverlayClip& o) { o.frame.width = width; });
}

void OverlayPanel::opacityChanged()
{
    const double shown = opacity->doubleValue();
    // Rounded to whole percent: 49.6 is stored as 0.5. Below 0 counts as 0, and so does NaN, which
    // passes through max() and is caught by the rounding.
    const double value = shown >= 100 ? 1.0 : overlayPanel::roundHalfAway(std::max(shown, 0.0)) / 100;
    editOverlay(QStringLiteral("Change Opacity"),
                opacity->selectedPreset() ? std::nullopt : std::optional(key("overlay-opacity-", id)),
                [value](Project&, OverlayClip& o) { o.opacity = value; });
}

void OverlayPanel::moveEndChanged(int segment)
{
    if (const std::shared_ptr<InspectorEditor> e = editor())
        e->showOverlayMoveEnd(segment == 1);
}

// Start, length and easing are read and written together under one key, whichever of the three was
// changed.
void OverlayPanel::moveTimingChanged()
{
    const double startSeconds = moveStart->doubleValue();
    const double lengthSeconds = moveDuration->doubleValue();
    const auto& easings = overlayPanel::easings;
    // A menu with nothing chosen has index -1, which the clamp turns into the first easing.
    const Easing chosen = easings[std::size_t(std::clamp(easing->currentIndex(), 0, int(easings.size()) - 1))];
    editOverlay(QStringLiteral("Change Move"), key("overlay-move-", id),
                [startSeconds, lengthSeconds, chosen](Project& p, OverlayClip& o) {
                    // The project being changed may have no move, and a change of timing does not
                    // create one.
                    if (!o.move)
                        return;
                    // The start is at most the overlay's last frame: with 60 frames at 30 a
                    // second, a start of 5 seconds becomes 59 rather than 150.
                    o.move->start = std::min(std::max<std::int64_t>(p.frames(startSeconds), 0),
                                             std::max<std::int64_t>(o.duration - 1, 0));
                    // Uses the start just limited, so the order matters: with 60 frames and a
                    // start at 30, a length of 2 seconds is cut from 60 to 30 and the move ends
                    // with the overlay.
                    o.move->duration =
                        std::min(std::max<std::int64_t>(p.frames(lengthSeconds), 0), o.duration - o.move->start);
                    o.move->easing = chosen;
                });
    if (const std::shared_ptr<InspectorEditor> e = editor())
        e->refreshViewer();
}

void OverlayPanel::fadeChanged(bool isIn)
{
    ToggledLength* fade = isIn ? fadeIn : fadeOut;
    // Switched off is the same as a length of 0; the number left in the field is then not used.
    commitFade(isIn, fade->isOn() ? std::max(fade->field()->doubleValue(), 0.0) : 0.0);
}

void OverlayPanel::commitFade(bool isIn, double seconds)
{
    // Each fade has its own key, so changes of one do not merge with changes of the other.
    editOverlay(QStringLiteral("Change Fade"), key(isIn ? "overlay-fade-in-" : "overlay-fade-out-", id),
                [isIn, seconds](Project& p, OverlayClip& o) {
                    // The changed fade gets at most what the other leaves: in 60 frames with a
                    // fade out of 20, a fade in of 2 seconds at 30 a second is cut from 60 to 40.
                    // The outer limit of 0 covers an other fade longer than the overlay, where the
                    // rest would be negative.
                    const std::int64_t frames = p.frames(seconds);
                    if (isIn)
                        o.fadeIn = std::max<std::int64_t>(std::min(frames, o.duration - o.fadeOut), 0);
                    else
                        o.fadeOut = std::max<std::int64_t>(std::min(frames, o.duration - o.fadeIn), 0);
                });
}

void OverlayPanel::resetLayout()
{
    using namespace overlayPanel;
    // Done first, as in positionChosen(): after the reset there is no end of a move to edit.
    setCropEditsEnd(false);
    editOverlay(QStringLiteral("Reset Overlay"), std::nullopt, [](Project& p, OverlayClip& o) {
        const std::optional<MediaItem> media = p.mediaItem(o.mediaID);
        // The placement depends on the picture's shape, so without a media record the overlay is
        // left alone.
        if (!media)
            return;
        o.resetPlacement(mediaAspect(media), double(p.width), double(p.height));
        // Set in the same change as the placement, so a single undo brings both back.
        o.opacity = 1.0;
    });
}

void OverlayPanel::resetCropChanged()
{
    editOverlay(QStringLiteral("Reset Crop"), std::nullopt, [](Project&, OverlayClip& o) { o.crop.reset(); });
}

void OverlayPanel::cornersChanged()
{
    const double shown = corners->doubleValue();
    // 500 is the upper limit and anything below 0 becomes 0, which the change below stores as no
    // corners at all.
    const double px = shown >= 500 ? 500 : overlayPanel::roundHalfAway(std::max(shown, 0.0));
    editOverlay(QStringLiteral("Change Corners"),
                corners->selectedPreset() ? std::nullopt : std::optional(key("overlay-corners-", id)),
                [px](Project& p, OverlayClip& o) {
                    // Stored as a share of the height, so corners keep their look when the frame's
                    // size changes: 16 pixels of 1080 become 0.0148, which update() shows as 16
                    // again.
                    if (px > 0)
                        o.corners = px / double(std::max<std::int64_t>(p.height, 1));
                    else
                        o.corners.reset();
                });
}

// Serves the switch, the width and the colour alike, and writes width and colour together. With
// the switch off the width is 0, so a colour chosen then does not reach the project.
void OverlayPanel::borderChanged()
{
    const double px =
        border->isOn() ? overlayPanel::roundHalfAway(std::clamp(border->field()->doubleValue(), 0.0, 100.0)) : 0.0;
    const RGBAColor color = borderColor->color();
    editOverlay(px > 0 ? QStringLiteral("Change Border") : QStringLiteral("Remove Border"),
                border->field()->selectedPreset() ? std::nullopt : std::optional(key("overlay-border-", id)),
                [px, color](Project& p, OverlayClip& o) {
                    // A width of 0 removes the border rather than storing an empty one; update()
                    // reads a stored border as switched on.
                    if (px > 0)
                        o.border = OverlayBorder{px / double(std::max<std::int64_t>(p.height, 1)), color};
                    else
                        o.border.reset();
                });
}

void OverlayPanel::shadowChanged()
{
    // Off, or a number that rounds to 0, removes the shadow, and the undo step is named for that.
    // Otherwise 40 pixels of 1080 are stored as 0.037.
    const double px = dropShadow->isOn()
                          ? overlayPanel::roundHalfAway(std::clamp(dropShadow->field()->doubleValue(), 0.0, 200.0))
                          : 0.0;
    editOverlay(px > 0 ? QStringLiteral("Change Shadow") : QStringLiteral("Remove Shadow"),
                dropShadow->field()->selectedPreset() ? std::nullopt : std::optional(key("overlay-shadow-", id)),
                [px](Project& p, OverlayClip& o) {
                    if (px > 0)
                        o.shadowRadius = px / double(std::max<std::int64_t>(p.height, 1));
                    else
                        o.shadowRadius.reset();
                });
}

void OverlayPanel::applySoundChange(const SoundControls::Change::Value& change)
{
    using Change = SoundControls::Change;
    // Exactly one alternative is held, and get_if gives null for the others, so at most one branch
    // runs. For volume and isolation the control says whether the change may merge with the one
    // before it.
    if (const auto* volume = std::get_if<Change::Volume>(&change)) {
        const double gain = volume->value;
        editOverlay(QStringLiteral("Change Volume"), volume->coalesces ? std::optional(key("volume-", id)) : std::nullopt,
                    [gain](Project&, OverlayClip& o) { o.volume = gain; });
    }
    else if (const auto* muted = std::get_if<Change::Muted>(&change)) {
        const bool flag = muted->value;
        // Muting leaves the volume alone, so unmuting brings back the old level. With no key, each
        // click is a step of its own.
        editOverlay(flag ? QStringLiteral("Mute Overlay") : QStringLiteral("Unmute Overlay"), std::nullopt,
                    [flag](Project&, OverlayClip& o) { o.muted = flag; });
    }
    else if (const auto* fade = std::get_if<Change::FadeIn>(&change)) {
        // The sound row's fades and the fades popover edit the same two fields.
        commitFade(true, fade->seconds);
    }
    else if (const auto* fade = std::get_if<Change::FadeOut>(&change)) {
        commitFade(false, fade->seconds);
    }
    else if (const auto* isolation = std::get_if<Change::Isolation>(&change)) {
        // No amount means isolation is off. One edit covers both cases; only the name of the undo
        // step differs.
        const std::optional<double> amount = isolation->amount;
        editOverlay(amount ? QStringLiteral("Isolate Voice") : QStringLiteral("Turn Off Voice Isolation"),
                    isolation->coalesces ? std::optional(key("isolation-", id)) : std::nullopt,
                    [amount](Project&, OverlayClip& o) { o.isolation = amount; });
    }
}

} // namespace ravelmoss
