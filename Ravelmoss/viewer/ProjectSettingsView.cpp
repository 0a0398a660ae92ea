/*
 * Lets the user edit a project's size, frame rate, dynamic range and background colour in a small
 * panel. Project values flow in through update, and user changes flow out through formatChanged
 * and backgroundChanged, which turn them into document edits. The colour chooser can outlive the
 * panel, so its connections hold guarded pointers and fall back to editing the document directly.
 * Loading values into the controls is kept quiet throughout, so that showing a project isn't
 * mistaken for a change to it.
 */
#include "Ravelmoss/viewer/ProjectSettingsView.h"

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/ProjectFormatView.h"
#include "Ravelmoss/inspector/ColorWell.h"
#include "core/model/Project.h"
#include "core/model/ProjectPreset.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace ravelmoss {

namespace {

const QString chooserName = QStringLiteral("backgroundColorChooser");

// An invalid colour becomes opaque black; a valid one is converted to the RGB spec, whatever spec
// it was picked in.
QColor srgb(const QColor& colour)
{
    return colour.isValid() ? colour.toRgb() : QColor(Qt::black);
}

void commitBackground(ProjectDocument* document, const QColor& colour)
{
    // The document may be gone by the time a chooser that is still open sends a colour; the change
    // is then dropped.
    if (!document)
        return;
    const QColor c = srgb(colour);
    document->editBackgroundColor(QObject::tr("Change Background"), std::string("background"), c.redF(), c.greenF(),
                                  c.blueF(), c.alphaF());
}

} // namespace

ProjectSettingsView::ProjectSettingsView(Editor editor, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)), format_(new ProjectFormatView), background_(new ColorWell)
{
    format_->onCommit = [this] { formatChanged(); };
    // The well's own picker stays off because a click is answered by chooseBackground instead.
    background_->setOpensPicker(false);
    connect(background_, &QPushButton::clicked, this, &ProjectSettingsView::chooseBackground);
    // The Color row joins the form's grid of titles, so that its well lines
    // up with the size fields.
    format_->addArrangedViews({makeHeadlineLabel(tr("Background")), format_->makeGrid({{tr("Color"), background_, {}}})});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 20);
    layout->addWidget(format_);
    update(currentProject());
}

// The document wins, then the editor's project callback, then a default of 886 by 1920 at 30
// frames per second. The result is a copy, so it keeps the old values while an edit changes the
// document.
Project ProjectSettingsView::currentProject() const
{
    if (editor_.document)
        return editor_.document->project();
    return editor_.project ? editor_.project() : Project(886, 1920, 30);
}

bool ProjectSettingsView::isEditingSize() const
{
    return format_->widthField()->hasFocus() || format_->heightField()->hasFocus();
}

void ProjectSettingsView::update(const Project& project)
{
    // While a size field has focus, the format controls are left alone, so a project change can't
    // overwrite a half-typed number. The HDR clip state and the background below are refreshed
    // regardless.
    if (!isEditingSize()) {
        const QSignalBlocker quietHDR(format_->hdrCheckbox());
        const QSignalBlocker quietRate(format_->fpsPopup());
        format_->setHDR(project.isHDR());
        format_->setSizeQuietly(project.width, project.height);
        format_->selectFrameRate(int(project.frameRate));
        format_->updateRangeInfo();
    }
    bool hdrClips = false;
    for (const MediaItem& item : project.media)
        hdrClips = hdrClips || item.isHDR.value_or(false);
    format_->setHasHDRClips(hdrClips);
    format_->updateRangeInfo();
    const RGBAColor& c = project.backgroundColor;
    colour_ = QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
    background_->setColor(c);
}

void ProjectSettingsView::chooseBackground()
{
    // The panel is transient: the chooser's first click closes it, and with
    // it everything it owns. So the chooser belongs to the window the panel
    // was opened from, and sends its colours straight to the document, for
    // as long as it stays open.
    QWidget* opener = window()->parentWidget();
    QWidget* owner = opener ? opener->window() : this;
    auto* chooser = owner->findChild<QColorDialog*>(chooserName, Qt::FindDirectChildrenOnly);
    // Deleted on close, the chooser is found by name only while one still exists; a second click
    // then reuses it.
    if (!chooser) {
        chooser = new QColorDialog(owner);
        chooser->setObjectName(chooserName);
        chooser->setOption(QColorDialog::ShowAlphaChannel);
        chooser->setOption(QColorDialog::DontUseNativeDialog);
        chooser->setOption(QColorDialog::NoButtons);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The chooser serves the panel that showed it last.
    disconnect(chooser, &QColorDialog::currentColorChanged, nullptr, nullptr);
    // The chooser is the context object, so the connection survives the panel. While the panel
    // lives, colours go through it and its well follows; afterwards they go straight to the
    // document.
    connect(chooser, &QColorDialog::currentColorChanged, chooser,
            [view = QPointer<ProjectSettingsView>(this), document = QPointer<ProjectDocument>(editor_.document)](
                const QColor& colour) {
                if (view)
                    view->backgroundChanged(colour);
                else
                    commitBackground(document, colour);
            });
    {
        // Without the blocker, showing the starting colour would be sent back as a user's change.
        const QSignalBlocker quiet(chooser);
        chooser->setCurrentColor(colour_);
    }
    // Undo and redo reach the open chooser too: it shows the project's
    // colour again, quietly, so that following commits nothing.
    if (ProjectDocument* document = editor_.document) {
        // Drops the handler from an earlier click, so that handlers for this document don't pile
        // up on a reused chooser.
        disconnect(document, &ProjectDocument::projectDidChange, chooser, nullptr);
        connect(document, &ProjectDocument::projectDidChange, chooser, [chooser, document] {
            const RGBAColor& c = document->project().backgroundColor;
            const QColor shown = QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
            // Compares at 8 bits per channel: 0.5 and 0.501 both give 128, so such a difference
            // leaves the chooser as it is.
            if (chooser->currentColor().rgba() == shown.rgba())
                return;
            const QSignalBlocker quiet(chooser);
            chooser->setCurrentColor(shown);
        });
    }
    chooser->show();
    chooser->raise();
    chooser->activateWindow();
}

void ProjectSettingsView::formatChanged()
{
    const Project project = currentProject();
    const std::int64_t width = format_->width(), height = format_->height();
    // A result from validate means the size was refused, and nothing is committed.
    if (ProjectPreset::validate(width, height))
        return;
    const std::int64_t rate = format_->frameRate() >= 1 ? format_->frameRate() : 30;
    const bool hdr = format_->isHDR();
    if (width == project.width && height == project.height && rate == project.frameRate && hdr == project.isHDR())
        return;
    // Read before the edit, while the playhead still counts frames at the old rate.
    const std::int64_t playhead = editor_.playhead ? editor_.playhead() : 0;
    const std::int64_t oldRate = project.frameRate;
    if (editor_.document)
        editor_.document->edit(tr("Change Project Settings"), std::nullopt, [&](Project& edited) {
            edited.width = width;
            edited.height = height;
            edited.changeFrameRate(rate);
            edited.dynamicRange = hdr ? DynamicRange::hdr : DynamicRange::sdr;
        });
    // The same moment stays under the playhead.
    if (rate != oldRate && editor_.setPlayhead)
        editor_.setPlayhead(std::llround(double(playhead) / double(oldRate) * double(rate)));
}

void ProjectSettingsView::backgroundChanged(const QColor& colour)
{
    // Kept so that the next chooser opens on this colour.
    colour_ = srgb(colour);
    background_->setColor(RGBAColor{colour_.redF(), colour_.greenF(), colour_.blueF(), colour_.alphaF()});
    commitBackground(editor_.document, colour_);
}

} // namespace ravelmoss
