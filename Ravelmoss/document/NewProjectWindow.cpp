/*
 * Builds the new-project window and keeps its sidebar, search field, template grid and format form
 * in step. A change of row or search text rebuilds the grid through reloadTemplates. A template
 * clicked goes into the form, and an edit of the form drops the clicked template; both end in
 * refreshSelection, which marks the grid and enables Create. Create, Cancel, Escape and closing
 * all meet in finish, where finished_ lets only the first of them report.
 */
#include "Ravelmoss/document/NewProjectWindow.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PopupPlacement.h"
#include "Ravelmoss/document/ProjectFormatView.h"
#include "Ravelmoss/document/TemplateGridView.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace ravelmoss {

namespace {
QColor grey(double level) { return QColor::fromRgbF(level, level, level); }
} // namespace

// The widgets are made without a parent; the layouts installed on the window, and the scroll area
// for the grid, take them over. The last used format is read once, so the Recent section stays the
// same for the window's life.
NewProjectWindow::NewProjectWindow(Completion completion, QWidget* parent)
    : QWidget(parent, Qt::Window), completion_(std::move(completion)), lastUsed_(NewProjectSettings::lastUsed()),
      sidebar_(new QListWidget), headerTitle_(new QLabel(QStringLiteral("All Templates"))), search_(new QLineEdit),
      grid_(new TemplateGridView), scroll_(new QScrollArea), format_(new ProjectFormatView),
      create_(new QPushButton(QStringLiteral("Create"))), open_(new QPushButton(QStringLiteral("Open…")))
{
    setWindowTitle(QStringLiteral("New Project"));
    setMinimumSize(860, 520);
    // Without a screen an empty rectangle stands for the available area.
    resize(firstWindowSize({1100, 700}, minimumSize(), screen() ? screen()->availableGeometry() : QRect()));

    // Sidebar: the categories.
    auto* sidebarPane = new QWidget;
    sidebarPane->setFixedWidth(220);
    auto* sidebarLayout = new QVBoxLayout(sidebarPane);
    sidebarLayout->setContentsMargins(0, 20, 0, 0);
    auto* templatesLabel = new QLabel(QStringLiteral("Templates"));
    QFont small = templatesLabel->font();
    small.setWeight(QFont::DemiBold);
    templatesLabel->setFont(small);
    templatesLabel->setForegroundRole(QPalette::PlaceholderText);
    templatesLabel->setContentsMargins(20, 0, 0, 0);
    sidebarLayout->addWidget(templatesLabel);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setStyleSheet(QStringLiteral("QListWidget::item { padding-left: 12px; }"));
    // Items go in without sorting or filtering, so an item's row stays its index in
    // TemplateCategory::rows(), which the row handler and showCategory count on.
    for (const TemplateCategory& row : TemplateCategory::rows()) {
        auto* item = new QListWidgetItem(row.title());
        item->setSizeHint(QSize(200, 30));
        sidebar_->addItem(item);
    }
    sidebarLayout->addWidget(sidebar_);

    // Heading and search over the grid.
    QFont headerFont = headerTitle_->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.4);
    headerFont.setWeight(QFont::DemiBold);
    headerTitle_->setFont(headerFont);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(260);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(22, 12, 16, 12);
    top->addWidget(headerTitle_);
    top->addStretch(1);
    top->addWidget(search_);

    scroll_->setWidget(grid_);
    // The grid follows the visible width, which changes when the scroll bar comes and goes.
    scroll_->viewport()->installEventFilter(this);
    // The scroll area leaves the grid's size alone; relayout is given the viewport's width
    // instead.
    scroll_->setWidgetResizable(false);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette gridPalette = scroll_->palette();
    gridPalette.setColor(QPalette::Window, grey(0.13));
    scroll_->setPalette(gridPalette);
    scroll_->viewport()->setAutoFillBackground(true);
    scroll_->viewport()->setPalette(gridPalette);

    auto* panel = new ColorView(grey(0.16));
    panel->setFixedWidth(270);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(22, 20, 22, 0);
    panelLayout->addWidget(format_);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setMinimumWidth(70);
    create_->setMinimumWidth(70);
    // Qt lets a default button answer Return only inside a QDialog. This window is a plain
    // QWidget, so keyPressEvent handles the key itself.
    create_->setDefault(true);
    auto* footer = new ColorView(grey(0.18));
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(22, 16, 22, 17);
    buttons->setSpacing(12);
    buttons->addStretch(1);
    open_->setMinimumWidth(70);
    open_->hide();
    buttons->addWidget(open_);
    buttons->addWidget(cancel);
    buttons->addWidget(create_);

    auto rule = [](bool horizontal) {
        auto* line = new ColorView(grey(0.25));
        if (horizontal)
            line->setFixedHeight(1);
        else
            line->setFixedWidth(1);
        return line;
    };
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(scroll_, 1);
    middle->addWidget(rule(false));
    middle->addWidget(panel);
    auto* main = new QVBoxLayout;
    main->setSpacing(0);
    main->addLayout(top);
    main->addWidget(rule(true));
    main->addLayout(middle, 1);
    main->addWidget(rule(true));
    main->addWidget(footer);
    auto* whole = new QHBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->setSpacing(0);
    whole->addWidget(sidebarPane);
    whole->addLayout(main, 1);

    connect(create_, &QPushButton::clicked, this, &NewProjectWindow::createProject);
    connect(cancel, &QPushButton::clicked, this, &NewProjectWindow::dismiss);
    connect(open_, &QPushButton::clicked, this, [this] {
        if (openHandler_)
            openHandler_();
    });
    connect(search_, &QLineEdit::textChanged, this, &NewProjectWindow::reloadTemplates);
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The list reports -1 when no row is current, which would index far outside the vector.
        if (row < 0)
            return;
        category_ = TemplateCategory::rows()[static_cast<std::size_t>(row)];
        reloadTemplates();
    });
    grid_->onSelect = [this](const ProjectPreset& p) { chooseTemplate(p); };
    // The template goes into the form first, because createProject reads the format from there and
    // not from the preset.
    grid_->onActivate = [this](const ProjectPreset& p) {
        chooseTemplate(p);
        createProject();
    };
    grid_->onShowAll = [this](PresetCategory c) { showCategory(c); };
    // Once the form is edited by hand, the clicked card no longer decides the selection; the
    // form's own preset, if it has one, does.
    format_->onEdit = [this] {
        clickedTemplateID_.reset();
        refreshSelection();
    };

    // The form starts from the last project's format, or the first template.
    if (lastUsed_) {
        format_->setHDR(NewProjectSettings::lastWasHDR());
        format_->setSizeQuietly(lastUsed_->width, lastUsed_->height);
        format_->selectFrameRate(static_cast<int>(lastUsed_->fps));
        format_->updateRangeInfo();
        // Set after the form is filled, since onEdit clears it. The Recent card is built by the
        // same preset() call, so this id marks that card and not a built-in one of equal size.
        clickedTemplateID_ = lastUsed_->preset().id();
    } else {
        const ProjectPreset& first = ProjectPreset::all().front();
        format_->setSizeQuietly(first.width, first.height);
        format_->selectFrameRate(30);
        format_->updateRangeInfo();
    }
    refreshSelection();
    sidebar_->setCurrentRow(0);
    // The line above reloads only if the current row really changes, so this call fills the grid
    // in either case.
    reloadTemplates();
}

// A window deleted without being closed still owes its completion an answer, and gives it nothing.
// The flag is set first, so that a call back into finish returns at once.
NewProjectWindow::~NewProjectWindow()
{
    if (!finished_) {
        finished_ = true;
        if (completion_)
            completion_(std::nullopt);
    }
}

// A null bar is ignored and leaves the present one in place.
void NewProjectWindow::setMenuBar(QMenuBar* bar)
{
    if (bar)
        layout()->setMenuBar(bar);
}

void NewProjectWindow::setOpenHandler(std::function<void()> open)
{
    openHandler_ = std::move(open);
    // An empty handler hides the button again.
    open_->setVisible(static_cast<bool>(openHandler_));
}

// The sections are set before the cards are rebuilt, and the cards are then laid out for the
// visible width. The view returns to the top, as an old scroll position means nothing in a new
// list.
void NewProjectWindow::reloadTemplates()
{
    headerTitle_->setText(category_.title());
    grid_->setSections(templateSections(category_, search_->text(), lastUsed_));
    grid_->rebuild();
    grid_->relayout(scroll_->viewport()->width());
    scroll_->verticalScrollBar()->setValue(0);
}

bool NewProjectWindow::formatIsValid() const
{
    // validate returns a problem or nothing, so nothing means valid.
    return !ProjectPreset::validate(format_->width(), format_->height());
}

void NewProjectWindow::refreshSelection()
{
    // The clicked card wins over the form's preset. With Recent clicked at 1920 × 1080, Recent
    // stays marked even if a built-in preset has that size. With neither, the grid gets no id,
    // only the size.
    std::optional<std::string> id = clickedTemplateID_;
    if (!id && format_->preset())
        id = format_->preset()->id();
    grid_->setSelection(id, format_->width(), format_->height());
    create_->setEnabled(formatIsValid());
}

void NewProjectWindow::chooseTemplate(const ProjectPreset& preset)
{
    const auto& all = ProjectPreset::all();
    // Only a built-in preset is kept as the chosen one; the Recent card passes on its size but not
    // its "Last Used" name.
    format_->setChosenPreset(std::find(all.begin(), all.end(), preset) != all.end() ? std::optional(preset)
                                                                                     : std::nullopt);
    format_->setSize(preset.width, preset.height);
    // Comes after the form's setters, because onEdit would clear the id if one of them reported an
    // edit.
    clickedTemplateID_ = preset.id();
    refreshSelection();
}

void NewProjectWindow::showCategory(PresetCategory category)
{
    const auto rows = TemplateCategory::rows();
    // The row for all templates holds no category and so never equals one. Changing the row runs
    // the sidebar's handler, which reloads the grid.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].category == category)
            sidebar_->setCurrentRow(static_cast<int>(i));
}

void NewProjectWindow::createProject()
{
    refreshSelection();
    // Return and a card's activation get here without the Create button, so its disabled state
    // alone would not stop an invalid size.
    if (!formatIsValid())
        return;
    ProjectFormat format{format_->width(), format_->height(), format_->frameRate(), format_->isHDR(), std::nullopt};
    Project project = format.makeProject();
    // Remembered before the project is moved away, and before the completion runs, which therefore
    // finds the new settings in place.
    NewProjectSettings::remember(project);
    finish(std::move(project));
}

void NewProjectWindow::dismiss()
{
    finish(std::nullopt);
}

void NewProjectWindow::finish(std::optional<Project> project)
{
    if (finished_)
        return;
    // Must be set before close(): closeEvent calls finish again, and that inner call would
    // otherwise report nothing in place of the project.
    finished_ = true;
    close(); // goes through closeEvent, which finds the window finished
    // Deletion waits for the event loop, so completion_ can still be used below.
    if (testAttribute(Qt::WA_DeleteOnClose))
        deleteLater();
    if (completion_)
        completion_(std::move(project));
}

void NewProjectWindow::closeEvent(QCloseEvent* event)
{
    // Closing from the window's frame reports nothing here; when finish itself is closing the
    // window, this call returns at once. The close is accepted either way.
    finish(std::nullopt);
    event->accept();
}

void NewProjectWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        dismiss();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        createProject();
    else
        QWidget::keyPressEvent(event);
}

bool NewProjectWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A scroll bar coming or going resizes the viewport but not the window, so resizeEvent would
    // miss it. Nothing is laid out again when the grid already has the viewport's width.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize && grid_->width() != scroll_->viewport()->width())
        grid_->relayout(scroll_->viewport()->width());
    return QWidget::eventFilter(watched, event);
}

void NewProjectWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    grid_->relayout(scroll_->viewport()->width());
}

} // namespace ravelmoss
