/*
 * Keeps one panel in step with what the editor has selected, together with the row of tool buttons
 * above it. Everything meets in refresh(): it reads the selection and the camera from the editor,
 * swaps the panel if the item differs from panelSelection_, then sets the buttons and hands the
 * panel the project. A tool action first stores its choice in the editor and then goes through
 * toolChanged() back to refresh(), so buttons and panel read the tool from one place. The editor
 * is locked afresh in each action, and without it the actions return early.
 */
#include "Ravelmoss/inspector/InspectorViewController.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/inspector/AudioPanel.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/EffectPanel.h"
#include "Ravelmoss/inspector/OverlayPanel.h"
#include "Ravelmoss/inspector/TextEffectPanel.h"
#include "Ravelmoss/inspector/TextPanel.h"
#include "Ravelmoss/inspector/TransitionPanel.h"
#include "core/model/Project.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ravelmoss {

namespace {

using Kind = InspectedItem::Kind;
using ClipTool = InspectorEditor::ClipTool;
using OverlayTool = InspectorEditor::OverlayTool;

// The panel is made without a parent; PanelArea::setPanel() gives it one when it puts it in the
// layout. refresh() uses the result at once, so a kind that can be inspected needs a case here.
InspectorPanel* makePanel(const std::weak_ptr<InspectorEditor>& editor, const InspectedItem& item, bool onCamera)
{
    switch (item.kind) {
    case Kind::clip:
        return new ClipPanel(editor, item.id);
    case Kind::text:
        return new TextPanel(editor, item.id);
    case Kind::textEffect:
        return new TextEffectPanel(editor, item.id);
    case Kind::transition:
        return new TransitionPanel(editor, item.id);
    case Kind::effect:
        return new EffectPanel(editor, item.id, onCamera);
    case Kind::audio:
        return new AudioPanel(editor, item.id);
    case Kind::overlay:
        return new OverlayPanel(editor, item.id);
    }
    // Reached only by a value that matches no case; without it such a value would run off the end
    // of the function.
    return nullptr;
}

// Where the inspected item's panel lies, in the width the pane is given. A
// panel wider than that (a sound's row, in a small window) scrolls sideways
// under a bar of its own: were its width the pane's least, the viewer's would
// grow with it and narrow the library the user sized, a little more for each
// kind of item selected, or push the window past the screen. The pane's
// least width never depends on what is inspected.
class PanelArea final : public QScrollArea {
public:
    PanelArea()
    {
        setFrameShape(QFrame::NoFrame);
        // Only a way to reach a wide panel's far end: a click on the panel
        // leaves the keyboard where it was, in a field being typed into, say,
        // as the panel's own buttons do.
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The holder follows the viewport's width but is not squeezed below its own minimum; past
        // that point the sideways bar gets a range.
        setWidgetResizable(true);
        // Fixed in height: the column gives the area just what sizeHint() asks, so each change of
        // that height has to be announced with updateGeometry().
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The pane's own dark strip shows through.
        viewport()->setAutoFillBackground(false);
        auto* holder = new QWidget;
        row_ = new QHBoxLayout(holder);
        row_->setContentsMargins(0, 0, 0, 0);
        // The stretch stays last, since setPanel() inserts at index 0; it takes up the width the
        // panel leaves.
        row_->addStretch(1);
        // The scroll area owns the holder from here on and installs itself as its event filter,
        // which eventFilter() below relies on.
        setWidget(holder);
        // The bar comes and goes with the width: the area's height with it.
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
    }

    void setPanel(QWidget* panel) { row_->insertWidget(0, panel, 0, Qt::AlignLeft | Qt::AlignTop); }
    // Only takes the panel out of the layout. It remains a child of the holder, so the caller has
    // to hide and delete it, as dropPanel() does.
    void removePanel(QWidget* panel) { row_->removeWidget(panel); }

    QSize sizeHint() const override
    {
        // The bar's height is added so that it does not cover the panel: a panel 28 high with a
        // bar 14 high asks for 42.
        const QSize panel = widget()->sizeHint();
        return {panel.width(), panel.height() + barHeight()};
    }
    QSize minimumSizeHint() const override { return {0, widget()->minimumSizeHint().height() + barHeight()}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The panel changed what it needs (a row shown or hidden).
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        // The base class still gets the event, as it uses this same filter to keep the scroll
        // bars' ranges right.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int barHeight() const
    {
        // The range runs from 0 to the width that does not fit: a panel 700 wide in a viewport of
        // 600 gives a maximum of 100, so the bar counts; one that fits gives 0.
        const QScrollBar* bar = horizontalScrollBar();
        return bar->maximum() > 0 ? bar->sizeHint().height() : 0;
    }

    // Holds the panel, if there is one, followed by the stretch.
    QHBoxLayout* row_;
};

} // namespace

InspectorViewController::InspectorViewController(std::weak_ptr<InspectorEditor> editor, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor))
{
    // A dark strip under the viewer, whatever the desktop's theme.
    setAutoFillBackground(true);
    // Starts from the palette in force, so roles not set below keep the desktop's colours. Child
    // widgets inherit the result.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.16f, 0.16f, 0.16f));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Button, QColor(58, 58, 58));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    // In front of "::" the compiler skips functions, so this names the scope called palette and
    // not the widget's palette() method used above.
    dark.setColor(QPalette::Highlight, palette::highlight);
    dark.setColor(QPalette::HighlightedText, Qt::black);
    // setColor() without a group writes all groups, the disabled one included. These three
    // therefore have to follow the general colours, or they would be overwritten.
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 110));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 110, 110));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 110));
    setPalette(dark);

    overlayButton = makeToolButton(QStringLiteral("◲"), QStringLiteral("Overlay"));
    cropButton = makeToolButton(QStringLiteral("✂"), QStringLiteral("Crop"));
    audioButton = makeToolButton(QStringLiteral("♪"), QStringLiteral("Audio"));
    speedButton = makeToolButton(QStringLiteral("◷"), QStringLiteral("Speed"));
    textButton = makeToolButton(QStringLiteral("Aa"), QStringLiteral("Text"));
    transitionButton = makeToolButton(QString(), QStringLiteral("Transition"));
    // The black glyph in the pane's light and dim text colours.
    const QImage glyph = transitionGlyphImage(15).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto tinted = [&glyph](const QColor& colour) {
        // The copy shares its pixels with the glyph until the painter starts on it; then it gets
        // its own, so the second tint begins from the untouched glyph.
        QImage image = glyph;
        QPainter painter(&image);
        // SourceIn keeps the image's alpha and takes the colour from the fill, so only the glyph's
        // shape is coloured, soft edges included.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
        // The painter must let go of the image before it is turned into a pixmap.
        painter.end();
        return QPixmap::fromImage(image);
    };
    // An icon does not follow the palette as button text does, so both states get a pixmap, in the
    // same greys as ButtonText above: 235 enabled, 110 disabled.
    QIcon transitionIcon;
    transitionIcon.addPixmap(tinted(QColor(235, 235, 235)), QIcon::Normal);
    transitionIcon.addPixmap(tinted(QColor(110, 110, 110)), QIcon::Disabled);
    transitionButton->setIcon(transitionIcon);
    effectButton = makeToolButton(QStringLiteral("✦"), QStringLiteral("Effect"));
    connect(overlayButton, &QPushButton::clicked, this, &InspectorViewController::overlayTool);
    connect(cropButton, &QPushButton::clicked, this, &InspectorViewController::cropTool);
    connect(audioButton, &QPushButton::clicked, this, &InspectorViewController::audioTool);
    connect(speedButton, &QPushButton::clicked, this, &InspectorViewController::speedTool);
    // These three have no tool to choose between, so one action serves them all.
    for (QPushButton* button : {textButton, transitionButton, effectButton})
        connect(button, &QPushButton::clicked, this, &InspectorViewController::itemTool);

    toolRow_ = new QWidget;
    auto* tools = new QHBoxLayout(toolRow_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(10);
    for (QPushButton* button :
         {overlayButton, cropButton, audioButton, speedButton, textButton, transitionButton, effectButton})
        tools->addWidget(button);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(6);
    column->addWidget(toolRow_, 0, Qt::AlignHCenter);
    panelArea_ = new PanelArea;
    column->addWidget(panelArea_);
    hide();
    // Together with the missing panel this is the state isCollapsed() tests. refresh() lifts both
    // the height limit and the hiding.
    setMaximumHeight(0);
}

QPushButton* InspectorViewController::makeToolButton(const QString& glyph, const QString& tip)
{
    auto* button = new QPushButton(glyph);
    // A click flips a checkable button before clicked is sent, so each action has to end in
    // refresh() to show the true state.
    button->setCheckable(true);
    button->setFlat(true);
    button->setToolTip(tip);
    // A screen reader can make little of a glyph, and the transition button has no text at all.
    button->setAccessibleName(tip);
    button->setFixedSize(36, 28);
    // A click on a tool leaves the keyboard in the field being typed into.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

bool InspectorViewController::isCollapsed() const
{
    return !panel_ && maximumHeight() == 0;
}

bool InspectorViewController::selectionIsOverlay() const
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    if (!editor)
        return false;
    // With several items selected, or none, the answer is false, and cropTool() and audioTool()
    // then set the clip's tool.
    const std::vector<InspectedItem> selection = editor->selection();
    return selection.size() == 1 && selection.front().kind == Kind::overlay;
}

void InspectorViewController::refresh()
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    if (!editor)
        return;
    // Read even when an item is selected, since onCamera below compares that item's id with it.
    std::optional<Effect> cameraEffect;
    if (editor->isCameraOn() && editor->hasLiveCamera())
        cameraEffect = editor->cameraEffect();

    const std::vector<InspectedItem> selection = editor->selection();
    std::optional<InspectedItem> inspected;
    // One selected item wins over the camera. With none or several, say three clips, the camera's
    // effect is shown if there is one.
    if (selection.size() == 1)
        inspected = selection.front();
    else if (cameraEffect)
        inspected = InspectedItem{Kind::effect, cameraEffect->id};

    if (!inspected) {
        dropPanel();
        panelSelection_.reset();
        hide();
        setMaximumHeight(0);
        return;
    }
    // The same item with its panel still there keeps that panel, and with it any text half typed
    // and any open popover. A different item, or a missing panel, means a new one.
    if (!(panelSelection_ == inspected && panel_)) {
        dropPanel();
        panelSelection_ = inspected;
        setMaximumHeight(QWIDGETSIZE_MAX);
        // Decided by id, so an effect of the project selected while the camera is on is not taken
        // for the camera's.
        const bool onCamera = cameraEffect && cameraEffect->id == inspected->id;
        panel_ = makePanel(editor_, *inspected, onCamera);
        static_cast<PanelArea*>(panelArea_)->setPanel(panel_);
        show();
    }
    updateToolButtons(inspected);
    // Without an open document the panel still gets its update, from a project made on the spot. A
    // panel that does not find its item there, such as OverlayPanel, returns without touching its
    // controls.
    if (ProjectDocument* document = editor->document())
        panel_->update(document->project());
    else
        panel_->update(Project(886, 1920, 30));
}

void InspectorViewController::dropPanel()
{
    if (!panel_)
        return;
    // A panel's own action may have led here (a detach selects the new audio
    // clip): it goes once that action has returned.
    static_cast<PanelArea*>(panelArea_)->removePanel(panel_);
    // Deletion waits for the event loop, so the old panel is hidden at once or it would show
    // beside the new one.
    panel_->hide();
    panel_->deleteLater();
    // Cleared now, so that nothing reaches the panel while it waits to be deleted.
    panel_ = nullptr;
}

// Enabled means the tool applies to the item, checked means its panel is showing. An overlay with
// the crop tool has Overlay, Crop and Audio enabled and only Crop checked; a sound has Audio
// alone, both enabled and checked.
void InspectorViewController::updateToolButtons(const std::optional<InspectedItem>& inspected)
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    const auto is = [&](Kind kind) { return inspected && inspected->kind == kind; };
    const ClipTool clipTool = editor ? editor->clipTool() : ClipTool::crop;
    const OverlayTool overlayTool = editor ? editor->overlayTool() : OverlayTool::overlay;
    auto set = [](QPushButton* button, bool enabled, bool on) {
        button->setEnabled(enabled);
        // setChecked() does not send clicked, so setting the buttons does not start their actions
        // again.
        button->setChecked(on);
    };
    set(overlayButton, is(Kind::overlay), is(Kind::overlay) && overlayTool == OverlayTool::overlay);
    set(cropButton, is(Kind::clip) || is(Kind::overlay),
        (is(Kind::clip) && clipTool == ClipTool::crop) || (is(Kind::overlay) && overlayTool == OverlayTool::crop));
    set(audioButton, is(Kind::clip) || is(Kind::audio) || is(Kind::overlay),
        (is(Kind::clip) && clipTool == ClipTool::audio) ||
            (is(Kind::overlay) && overlayTool == OverlayTool::audio) || is(Kind::audio));
    set(speedButton, is(Kind::clip), is(Kind::clip) && clipTool == ClipTool::speed);
    set(textButton, is(Kind::text) || is(Kind::textEffect), is(Kind::text) || is(Kind::textEffect));
    set(transitionButton, is(Kind::transition), is(Kind::transition));
    set(effectButton, is(Kind::effect), is(Kind::effect));
}

// refresh() runs even if the tool stayed the same: a click on Crop while it is on has just
// unchecked the button, and this checks it again.
void InspectorViewController::toolChanged(bool changed)
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    if (editor && changed)
        editor->refreshViewer();
    refresh();
}

void InspectorViewController::overlayTool()
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    if (!editor)
        return;
    // Compared before the new tool is stored; afterwards the two would always be equal.
    const bool changed = editor->overlayTool() != OverlayTool::overlay;
    editor->setOverlayTool(OverlayTool::overlay);
    toolChanged(changed);
}

void InspectorViewController::cropTool()
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    if (!editor)
        return;
    bool changed;
    // One button serves two settings: the editor keeps the overlay's tool apart from the clip's,
    // and only the one that fits the selection is changed.
    if (selectionIsOverlay()) {
        changed = editor->overlayTool() != OverlayTool::crop;
        editor->setOverlayTool(OverlayTool::crop);
    }
    else {
        changed = editor->clipTool() != ClipTool::crop;
        editor->setClipTool(ClipTool::crop);
    }
    toolChanged(changed);
}

void InspectorViewController::audioTool()
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    if (!editor)
        return;
    bool changed;
    // A selected sound goes the same way as a clip, so a click there also sets the clip's tool to
    // audio.
    if (selectionIsOverlay()) {
        changed = editor->overlayTool() != OverlayTool::audio;
        editor->setOverlayTool(OverlayTool::audio);
    }
    else {
        changed = editor->clipTool() != ClipTool::audio;
        editor->setClipTool(ClipTool::audio);
    }
    toolChanged(changed);
}

// Needs no look at the selection: the button is enabled for clips only.
void InspectorViewController::speedTool()
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    if (!editor)
        return;
    const bool changed = editor->clipTool() != ClipTool::speed;
    editor->setClipTool(ClipTool::speed);
    toolChanged(changed);
}

void InspectorViewController::itemTool()
{
    // No tool changes, so the viewer is left alone; the refresh only puts back the check mark the
    // click took away.
    toolChanged(false);
}

} // namespace ravelmoss
