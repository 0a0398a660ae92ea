/*
 * Builds the form in which a project's size, frame rate and high dynamic range are set, together
 * with the preset card and orientation tiles it contains. The text of the two size fields is the
 * one source for the size: the card's menu and the tiles report through callbacks, and the form
 * answers by writing those fields. Each user change then runs updateRangeInfo(), which derives the
 * matching preset, the selected tile, the note and the error, before onEdit and, for finished
 * changes, onCommit tell the owner. Row titles wait in a list until their grid belongs to the
 * form, and then all share one width.
 */
#include "Ravelmoss/document/ProjectFormatView.h"

#include "Ravelmoss/document/NewProjectModel.h"
#include "Ravelmoss/document/TemplateGridView.h"

#include "Ravelmoss/controls/MenuText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ravelmoss {

namespace projectFormatView {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QFrame* separator()
{
    // A plain line is painted in the frame's foreground role, so setting that role to Mid is what
    // colours it.
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace
} // namespace projectFormatView

QLabel* makeHeadlineLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

PresetCardView::PresetCardView(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), subtitle_(new QLabel(this)), detail_(new QLabel(this))
{
    // Name, size and detail each get a line of their own: on one line the
    // size and a detail such as "App Preview" don't fit beside the picture.
    setFixedHeight(70);
    setCursor(Qt::PointingHandCursor);
    QFont f = title_->font();
    f.setWeight(QFont::Medium);
    title_->setFont(f);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    // With the width hint ignored, a long preset name is cut off in its label instead of widening
    // the card. configure() puts the full text in the tool tips for that reason.
    for (QLabel* label : {title_, subtitle_, detail_})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(this);
    // The left margin clears the picture, which ends at x 58 (10 + 48), by 10 pixels. The right
    // one leaves room for the chevron, whose points lie 13 to 23 pixels from the card's edge.
    stack->setContentsMargins(68, 0, 30, 0);
    stack->setSpacing(0);
    stack->addStretch(1);
    stack->addWidget(title_);
    stack->addWidget(subtitle_);
    stack->addWidget(detail_);
    stack->addStretch(1);
}

QString PresetCardView::title() const { return title_->text(); }
QString PresetCardView::subtitle() const
{
    return detail_->text().isEmpty() ? subtitle_->text() : subtitle_->text() + QStringLiteral(" · ") + detail_->text();
}

void PresetCardView::configure(const std::optional<ProjectPreset>& preset, std::int64_t width, std::int64_t height)
{
    // An empty field arrives here as 0. The picture's sides are kept at 1 or more so that its
    // proportions exist, while the size label below still shows the number as entered.
    width_ = std::max<std::int64_t>(width, 1);
    height_ = std::max<std::int64_t>(height, 1);
    title_->setText(preset ? projectFormatView::qs(preset->name) : QStringLiteral("Custom"));
    subtitle_->setText(QStringLiteral("%1 × %2").arg(width).arg(height));
    detail_->setText(preset ? projectFormatView::qs(preset->detail) : QString());
    // A hidden label takes no room in the layout, so for a custom size the name and size alone are
    // centred between the two stretches.
    detail_->setVisible(preset.has_value());
    for (QLabel* label : {title_, subtitle_, detail_})
        label->setToolTip(label->text());
    update();
}

void PresetCardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Inset by half a pixel, the outline's one-pixel pen falls on whole pixels inside the widget
    // rather than being halved at its edge.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(card, QColor(0, 0, 0, 64));
    p.strokePath(card, QPen(palette().color(QPalette::Mid), 1));
    drawAspectBox(p, width_, height_, QRect(10, 9, 48, 48), false, false);
    // The chevron that says a menu opens here.
    p.setPen(QPen(palette().color(QPalette::PlaceholderText), 1.6));
    const double cx = width() - 18, cy = height() / 2.0;
    p.drawPolyline(QPolygonF({QPointF(cx - 5, cy - 2.5), QPointF(cx, cy + 2.5), QPointF(cx + 5, cy - 2.5)}));
}

// Makes a new menu for each call, without a parent, so the returned pointer is its only owner. The
// actions call back into this card, and the card as connection context drops them should it go
// first.
std::unique_ptr<QMenu> PresetCardView::presetMenu()
{
    auto menu = std::make_unique<QMenu>();
    for (PresetCategory category : {PresetCategory::appStore, PresetCategory::video, PresetCategory::social}) {
        const auto name = rawValue(category);
        // The length is passed along with the data, so the category's name need not end in a null
        // character.
        menu->addSection(QString::fromUtf8(name.data(), name.size()));
        for (const ProjectPreset& preset : ProjectPreset::all()) {
            if (preset.category != category)
                continue;
            QAction* item = menu->addAction(literalMenuText(QStringLiteral("%1 %2 — %3 × %4")
                                                                .arg(projectFormatView::qs(preset.name),
                                                                     projectFormatView::qs(preset.detail))
                                                                .arg(preset.width)
                                                                .arg(preset.height)));
            // The preset is captured by copy, and onChoose is read when the action fires, so a
            // handler set after the menu was built is still called.
            connect(item, &QAction::triggered, this, [this, preset] {
                if (onChoose)
                    onChoose(preset);
            });
        }
    }
    return menu;
}

void PresetCardView::mousePressEvent(QMouseEvent*)
{
    // exec() returns once the menu has closed, and the temporary that owns the menu lives until
    // the end of this statement, so a chosen action runs before the menu is destroyed.
    presetMenu()->exec(mapToGlobal(QPoint(0, height() + 4)));
}

OrientationTile::OrientationTile(bool portrait, QWidget* parent) : QWidget(parent), portrait_(portrait)
{
    setFixedSize(96, 96);
    setToolTip(portrait ? QStringLiteral("Portrait") : QStringLiteral("Landscape"));
}

void OrientationTile::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

void OrientationTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In the 96 by 96 tile the portrait shape spans y 6 to 90 and the landscape one y 30 to 90.
    // The 6 pixels left at the nearest edges hold the selection ring, which reaches 4.5 beyond the
    // shape: 3 of offset and half of its 3-pixel pen.
    const double w = portrait_ ? 60 : 84, h = portrait_ ? 84 : 60;
    // Both shapes rest on one line, 42 below the middle.
    const QRectF frame(width() / 2.0 - w / 2, height() / 2.0 + 42 - h, w, h);
    QPainterPath shape;
    shape.addRoundedRect(frame, 5, 5);
    p.fillPath(shape, QColor::fromRgbF(1, 1, 1, selected_ ? 1.0f : 0.55f));
    if (selected_) {
        QPainterPath ring;
        ring.addRoundedRect(frame.adjusted(-3, -3, 3, 3), 7, 7);
        p.strokePath(ring, QPen(palette().color(QPalette::Highlight), 3));
    }
}

void OrientationTile::mousePressEvent(QMouseEvent*)
{
    if (onClick)
        onClick();
}

ProjectFormatView::ProjectFormatView(QWidget* parent)
    : QWidget(parent), presetCard_(new PresetCardView), portrait_(new OrientationTile(true)),
      landscape_(new OrientationTile(false)), widthField_(new QLineEdit), heightField_(new QLineEdit),
      fpsPopup_(new QComboBox), hdr_(new QCheckBox(QStringLiteral("High dynamic range"))), rangeInfo_(new QLabel),
      errorLabel_(new QLabel)
{
    using namespace projectFormatView;
    setFixedWidth(226);
    presetCard_->onChoose = [this](const ProjectPreset& preset) { choosePreset(preset); };
    portrait_->onClick = [this] { makePortrait(); };
    landscape_->onClick = [this] { makeLandscape(); };

    for (QLineEdit* field : {widthField_, heightField_}) {
        // The validator also gates the end of typing: a field left empty or at 1 does not emit
        // editingFinished, so it is not committed. Its keystrokes still reach onEdit, and the
        // owner may therefore read such a size.
        field->setValidator(new QIntValidator(2, 8192, field));
        field->setFixedWidth(64);
        // textEdited comes from the user's typing only, not from setText(), which is what lets
        // setSizeQuietly() stay quiet.
        connect(field, &QLineEdit::textEdited, this, [this] {
            updateRangeInfo();
            if (onEdit)
                onEdit();
        });
        connect(field, &QLineEdit::editingFinished, this, &ProjectFormatView::commit);
    }
    for (std::int64_t fps : ProjectPreset::frameRates)
        addFrameRateItem(static_cast<int>(fps));
    fpsPopup_->setCurrentIndex(fpsPopup_->findData(30));
    // activated here and clicked below are likewise sent for the user's actions only, so
    // selectFrameRate() and setHDR() change the controls without a commit.
    connect(fpsPopup_, &QComboBox::activated, this, &ProjectFormatView::commit);
    hdr_->setToolTip(QStringLiteral("High dynamic range in HLG, as phones record. Brighter highlights on HDR screens."));
    connect(hdr_, &QCheckBox::clicked, this, &ProjectFormatView::commit);
    for (QLabel* label : {rangeInfo_, errorLabel_}) {
        label->setWordWrap(true);
        label->setMaximumWidth(220);
    }
    rangeInfo_->setForegroundRole(QPalette::PlaceholderText);
    QPalette red = errorLabel_->palette();
    red.setColor(QPalette::WindowText, QColor(0xff, 0x45, 0x3a));
    errorLabel_->setPalette(red);

    auto* orientation = new QHBoxLayout;
    orientation->setSpacing(20);
    orientation->addWidget(portrait_);
    orientation->addWidget(landscape_);
    orientation->addStretch(1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    auto row = [&](int r, const QString& title, QWidget* control, const QString& unit) {
        addRow(*grid, r, {title, control, unit});
    };
    row(0, QStringLiteral("Width"), widthField_, QStringLiteral("pixels"));
    row(1, QStringLiteral("Height"), heightField_, QStringLiteral("pixels"));
    // The size and the frame rate share one grid so that their titles line
    // up, with the line between them across the whole form.
    grid->addWidget(separator(), 2, 0, 1, 4);
    row(3, QStringLiteral("Frame rate"), fpsPopup_, {});
    grid->addWidget(hdr_, 4, 1, 1, 2);
    // The empty fourth column takes the spare width, keeping titles, controls and units close
    // together.
    grid->setColumnStretch(3, 1);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(makeHeadlineLabel(QStringLiteral("Preset")));
    stack->addWidget(presetCard_);
    stack->addWidget(separator());
    stack->addWidget(makeHeadlineLabel(QStringLiteral("Orientation")));
    stack->addLayout(orientation);
    stack->addWidget(separator());
    stack->addWidget(makeHeadlineLabel(QStringLiteral("Size")));
    stack->addLayout(grid);
    stack->addWidget(rangeInfo_);
    stack->addWidget(separator());
    stack->addWidget(errorLabel_);
    stack->addStretch(1);
    // Only now are the grid's titles descendants of the form, having been adopted through the
    // layouts above; called earlier, this would leave them waiting.
    linkRowTitles();
    updateRangeInfo();
}

// Registers the title as unlinked whichever grid it goes into; linkRowTitles() moves it on once
// that grid is in the form.
void ProjectFormatView::addRow(QGridLayout& grid, int row, const FormRow& content)
{
    auto* title = new QLabel(content.title + QLatin1Char(':'));
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid.addWidget(title, row, 0);
    // At the column's leading edge, where the form's own controls start,
    // however narrow the control is.
    grid.addWidget(content.control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    if (!content.unit.isEmpty()) {
        auto* unit = new QLabel(content.unit);
        unit->setForegroundRole(QPalette::PlaceholderText);
        grid.addWidget(unit, row, 2);
    }
    unlinkedRowTitles_.push_back(title);
}

// The holder has no parent until it is passed to addArrangedViews(). The form already keeps plain
// pointers to its titles, so the holder must not be deleted before then while the form is in use.
QWidget* ProjectFormatView::makeGrid(const std::vector<FormRow>& rows)
{
    auto* holder = new QWidget;
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    for (std::size_t r = 0; r < rows.size(); ++r)
        addRow(*grid, int(r), rows[r]);
    grid->setColumnStretch(3, 1);
    holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return holder;
}

void ProjectFormatView::addArrangedViews(const std::vector<QWidget*>& views)
{
    // The cast relies on the constructor having installed a QVBoxLayout whose last item is the
    // stretch. With 12 items the first view goes in at index 11 and pushes the stretch to 12,
    // where the next view goes in, so the given order is kept.
    auto* stack = static_cast<QVBoxLayout*>(layout());
    // Below the existing rows, above the stretch that keeps them at the top.
    for (QWidget* view : views)
        stack->insertWidget(stack->count() - 1, view);
    linkRowTitles();
}

void ProjectFormatView::linkRowTitles()
{
    // Titles of grids not yet in the form wait until their grid is added.
    for (auto it = unlinkedRowTitles_.begin(); it != unlinkedRowTitles_.end();) {
        if (isAncestorOf(*it)) {
            rowTitles_.push_back(*it);
            it = unlinkedRowTitles_.erase(it);
        } else {
            ++it;
        }
    }
    // One width for every title, so that the controls of separate grids
    // start on one line.
    int widest = 0;
    // Measured from the size hints, which a minimum width doesn't alter, so repeated calls don't
    // make the column grow. Earlier titles are measured and set again too, since a new one may be
    // wider.
    for (QLabel* title : rowTitles_)
        widest = std::max(widest, title->sizeHint().width());
    for (QLabel* title : rowTitles_)
        title->setMinimumWidth(widest);
}

// Text that is empty or not a number reads as 0, here and in height().
std::int64_t ProjectFormatView::width() const { return widthField_->text().toLongLong(); }
std::int64_t ProjectFormatView::height() const { return heightField_->text().toLongLong(); }
int ProjectFormatView::frameRate() const { return fpsPopup_->currentIndex() < 0 ? 0 : fpsPopup_->currentData().toInt(); }
bool ProjectFormatView::isHDR() const { return hdr_->isChecked(); }
void ProjectFormatView::setHDR(bool on) { hdr_->setChecked(on); }

void ProjectFormatView::addFrameRateItem(int fps)
{
    // The rate is stored as the item's data, which frameRate() and the findData() lookups read;
    // the text is for display only.
    fpsPopup_->addItem(QStringLiteral("%1 fps").arg(fps), fps);
}

void ProjectFormatView::selectFrameRate(int fps)
{
    // A rate not offered is appended at the end, so the lookup below always finds one, and
    // selecting it twice adds no duplicate.
    if (fpsPopup_->findData(fps) < 0)
        addFrameRateItem(fps);
    fpsPopup_->setCurrentIndex(fpsPopup_->findData(fps));
}

// The card, tiles and messages keep showing the former size until updateRangeInfo() is called.
void ProjectFormatView::setSizeQuietly(std::int64_t width, std::int64_t height)
{
    widthField_->setText(QString::number(width));
    heightField_->setText(QString::number(height));
}

void ProjectFormatView::setSize(std::int64_t width, std::int64_t height)
{
    // The fields come first, as the refresh reads them, and the refresh comes before the
    // callbacks, so that an owner asking for preset() there gets the one for the new size.
    setSizeQuietly(width, height);
    updateRangeInfo();
    if (onEdit)
        onEdit();
    if (onCommit)
        onCommit();
}

void ProjectFormatView::choosePreset(const ProjectPreset& preset)
{
    const auto& all = ProjectPreset::all();
    // Remembered before setSize(), whose refresh reads it. A preset that isn't in the list still
    // gives its size but clears the earlier choice.
    chosenPreset_ = std::find(all.begin(), all.end(), preset) != all.end() ? std::optional(preset) : std::nullopt;
    setSize(preset.width, preset.height);
}

void ProjectFormatView::makePortrait()
{
    // A click swaps the sides only when the size is the other way round: 1920 × 1080 becomes 1080
    // × 1920, while a square or an already upright size stays as it is and calls nobody.
    if (height() < width())
        setSize(height(), width());
}

void ProjectFormatView::makeLandscape()
{
    if (width() < height())
        setSize(height(), width());
}

// The common end of typing, of a frame rate choice and of an HDR click. After typing, onEdit thus
// runs once more with the same text before onCommit.
void ProjectFormatView::commit()
{
    updateRangeInfo();
    if (onEdit)
        onEdit();
    if (onCommit)
        onCommit();
}

void ProjectFormatView::updateRangeInfo()
{
    const std::int64_t w = width(), h = height();
    // The preset and the problem are judged by the size and the chosen preset, with a fixed 30 and
    // false in place of the form's own frame rate and HDR setting.
    ProjectFormat format{w, h, 30, false, chosenPreset_};
    preset_ = format.preset();
    presetCard_->configure(preset_, w, h);
    // Both comparisons are strict, so a square size, or two empty fields, selects neither tile.
    portrait_->setSelected(w < h);
    landscape_->setSelected(h < w);
    rangeInfo_->setText(QStringLiteral("Some clips are HDR. Without high dynamic range their highlights are toned down."));
    // setHasHDRClips() only stores its flag, so the note follows it at the next refresh.
    rangeInfo_->setVisible(hasHDRClips_ && !hdr_->isChecked());
    const auto problem = format.problem();
    errorLabel_->setText(problem ? QString::fromStdString(*problem) : QString());
    errorLabel_->setVisible(problem.has_value());
}

} // namespace ravelmoss
