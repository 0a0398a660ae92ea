#include "Ravelmoss/viewer/ProjectSettingsView.h"

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/ProjectFormatView.h"
#include "core/model/Project.h"
#include "core/model/ProjectPreset.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace ravelmoss {

namespace {

void paintSwatch(QPushButton* button, const QColor& colour)
{
    QPixmap swatch(44, 18);
    swatch.fill(colour);
    button->setIcon(QIcon(swatch));
    button->setIconSize(swatch.size());
}

} // namespace

ProjectSettingsView::ProjectSettingsView(Editor editor, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)), format_(new ProjectFormatView), background_(new QPushButton)
{
    format_->onCommit = [this] { formatChanged(); };
    connect(background_, &QPushButton::clicked, this, [this] {
        auto* dialog = new QColorDialog(colour_, this);
        dialog->setOption(QColorDialog::ShowAlphaChannel);
        connect(dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& c) { backgroundChanged(c); });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    auto* headline = new QLabel(tr("Background"));
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    auto* grid = new QFormLayout;
    grid->addRow(tr("Color"), background_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 20);
    layout->addWidget(format_);
    layout->addWidget(headline);
    layout->addLayout(grid);
    update(currentProject());
}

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
    paintSwatch(background_, colour_);
}

void ProjectSettingsView::formatChanged()
{
    const Project project = currentProject();
    const std::int64_t width = format_->width(), height = format_->height();
    if (ProjectPreset::validate(width, height))
        return;
    const std::int64_t rate = format_->frameRate() >= 1 ? format_->frameRate() : 30;
    const bool hdr = format_->isHDR();
    if (width == project.width && height == project.height && rate == project.frameRate && hdr == project.isHDR())
        return;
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
    const QColor srgb = colour.isValid() ? colour.toRgb() : QColor(Qt::black);
    colour_ = srgb;
    paintSwatch(background_, srgb);
    if (!editor_.document)
        return;
    editor_.document->editBackgroundColor(tr("Change Background"), std::string("background"), srgb.redF(),
                                          srgb.greenF(), srgb.blueF(), srgb.alphaF());
}

} // namespace ravelmoss
