/*
 * Shows and edits one title of the project: font, size, alignment, colors, shadow, outline,
 * background, rotation, opacity and timing. The constructor makes the controls, then the main row,
 * then the four popovers that hold the rest. update() turns the stored title into shown numbers,
 * mostly fractions of the frame height into whole pixels and frames into seconds, and each handler
 * turns them back. Most edits go through changeTitle(), which alters a copy and writes it back;
 * timingChanged() commits by itself because it may move the title. Several defaults are worked out
 * both in update() and in a handler, and the two must agree.
 */
#include "Ravelmoss/inspector/TextPanel.h"

#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/inspector/ColorWell.h"
#include "Ravelmoss/inspector/InspectorControls.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "Ravelmoss/inspector/ToggledLength.h"
#include "core/model/FrameMath.h"
#include "core/model/Project.h"
#include "core/titles/TextRenderer.h"
#include "platform/draw/Font.h"
#include "platform/draw/FontSubstitution.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace ravelmoss {

namespace {

// The order is that of the three segments of the alignment control, since a segment's index picks
// the entry.
constexpr std::array alignments{TextAlignment::left, TextAlignment::center, TextAlignment::right};
// The order is that of animationTitles(), since a menu index picks the entry. A new animation has
// to go into both lists at the same place, and the limit 6 in animationChanged() has to grow with
// them.
constexpr std::array animations{TitleAnimation::fade,      TitleAnimation::slideUp, TitleAnimation::slideDown,
                                TitleAnimation::slideLeft, TitleAnimation::slideRight, TitleAnimation::pop,
                                TitleAnimation::typewriter};

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinity become 0, so a bad
// stored value still yields a number that can be shown or converted to int.
double roundHalfAway(double value)
{
    return std::isfinite(value) ? std::round(value) : 0.0;
}

QStringList animationTitles()
{
    return {QStringLiteral("Fade"),       QStringLiteral("Slide Up"), QStringLiteral("Slide Down"),
            QStringLiteral("Slide Left"), QStringLiteral("Slide Right"), QStringLiteral("Pop"),
            QStringLiteral("Typewriter")};
}

// A title without a stored animation fades, which is entry 0. animationChanged() stores a fade as
// nothing, the reverse of this.
int animationIndex(const std::optional<TitleAnimation>& animation)
{
    const auto at = std::find(animations.begin(), animations.end(), animation.value_or(TitleAnimation::fade));
    return at == animations.end() ? 0 : int(at - animations.begin());
}

// One face of a family in the face menu: its name and the PostScript name
// that titles store.
struct FaceItem {
    QString name;
    // Kept as the menu item's data; faceChanged() stores it as the title's fontFace.
    std::string postScriptName;
    // The traits are a fallback for faceChanged(), used when the face can't be opened by its name.
    bool bold = false;
    bool italic = false;
};

const QStringList& installedFamilies();

// Lists the faces for the face menu. A substituted family lists the names from the table; if the
// table has none for it, or the family is not substituted, the installed family is asked for its
// four basic styles. A family that is neither gives an empty list.
std::vector<FaceItem> familyMembers(const std::string& family)
{
    std::vector<FaceItem> members;
    // A family the titles name through the substitution table: its own
    // PostScript names, which the table maps to installed faces.
    if (const draw::FontSubstitute* row = draw::fontSubstitute(family, true)) {
        // PostScript names have no spaces, so the family's are taken out before comparing:
        // "Helvetica Neue" is looked for as "HelveticaNeue".
        std::string prefix = family;
        prefix.erase(std::remove(prefix.begin(), prefix.end(), ' '), prefix.end());
        for (const draw::FontSubstitute& face : draw::fontSubstitutes()) {
            // Several families can be drawn from one installed family, so this test alone lets in
            // faces of the others. The name test below keeps this family's own.
            if (face.isFamily || face.family != row->family)
                continue;
            const std::string name(face.name);
            // Accepts the bare name or the name followed by a hyphen. "HelveticaNeue-Bold" belongs
            // to "HelveticaNeue", but for "Helvetica" it is refused, because no hyphen follows the
            // prefix.
            if (name != prefix && name.rfind(prefix + "-", 0) != 0)
                continue;
            // What follows the first hyphen is the face's name in the menu: "HelveticaNeue-Bold"
            // gives "Bold", and a name without a hyphen gives "Regular".
            const std::size_t dash = name.find('-');
            FaceItem item{dash == std::string::npos ? QStringLiteral("Regular") : QString::fromStdString(name.substr(dash + 1)),
                          name, face.weight >= 200, face.slant >= 100};
            members.push_back(item);
        }
        if (!members.empty())
            return members;
    }
    // An installed family: its plain, bold, italic and bold italic faces.
    if (!installedFamilies().contains(QString::fromStdString(family)))
        return members;
    // Two styles can lead to the same face when a family lacks one of them. A PostScript name seen
    // before is skipped, so that the menu lists each face once.
    std::set<std::string> seen;
    for (const auto& [bold, italic, name] : {std::tuple{false, false, "Regular"}, std::tuple{true, false, "Bold"},
                                             std::tuple{false, true, "Italic"}, std::tuple{true, true, "Bold Italic"}}) {
        const std::optional<draw::Font> font = draw::Font::withFamily(family, bold, italic, 12);
        if (!font)
            continue;
        const std::string postScript = font->facePostScriptName();
        if (postScript.empty() || !seen.insert(postScript).second)
            continue;
        // The traits are those of the face that was found, not those that were asked for.
        members.push_back({QString::fromLatin1(name), postScript, font->isBold(), font->isItalic()});
    }
    return members;
}

// The new widget becomes the parent of the views, so a control put in here leaves its former
// parent.
QWidget* hstack(const std::vector<QWidget*>& views, int spacing = 6)
{
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* v : views)
        layout->addWidget(v);
    return w;
}

QWidget* vstack(const std::vector<QWidget*>& views, int spacing = 6)
{
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* v : views)
        layout->addWidget(v);
    return w;
}

QLabel* headline(const QString& text)
{
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QWidget* separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A checkbox whose name is a headline beside it; a click on the name clicks it.
QWidget* sectionHeader(const QString& title, QCheckBox* box)
{
    // Returns the box itself and not a wrapper around it, so its connections and state stay as
    // they were.
    box->setText(title);
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    box->setAccessibleName(title);
    return box;
}

// The installed families without the foundry that Qt adds to a family two
// foundries make ("Nimbus Sans [urw]"), in the font database's order.
const QStringList& installedFamilies()
{
    // Worked out once per run. A font installed while the program is running does not appear until
    // the next start.
    static const QStringList families = [] {
        QStringList list;
        for (QString family : QFontDatabase::families()) {
            if (QFontDatabase::isPrivateFamily(family))
                continue;
            // Cuts at the bracket only if the name also ends in one. A bracket at the very start
            // is left alone, as cutting there would leave an empty name.
            if (const qsizetype bracket = family.indexOf(QLatin1String(" ["));
                bracket > 0 && family.endsWith(QLatin1Char(']')))
                family.truncate(bracket);
            // Two foundries' versions have the same name once cut, and the first one keeps its
            // place.
            if (!list.contains(family))
                list.append(family);
        }
        return list;
    }();
    return families;
}

} // namespace

namespace {

// The family menu. It is as wide as the name it shows needs, and at least
// 130 points; where its row has no room it gives way first, down to the
// name's first letters, which then end in an ellipsis instead of being
// clipped.
class FamilyBox final : public QComboBox {
public:
    QSize sizeHint() const override
    {
        // The width follows the name, so update() has to call updateGeometry() after changing it
        // or the layout keeps the old width.
        return {std::max(130, widthFor(shownText())), QComboBox::sizeHint().height()};
    }
    // Enough of the name to recognise it.
    QSize minimumSizeHint() const override
    {
        const QString name = shownText();
        // "Helvetica" needs room for "Helve…", while a name of up to six letters needs room for
        // all of it.
        const QString start = name.size() > 6 ? name.left(5) + QChar(0x2026) : name;
        return {widthFor(start), QComboBox::minimumSizeHint().height()};
    }

protected:
    // Draws the box in two steps, frame and then label, so that the text can be shortened to the
    // room left in between.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // With no entry selected the box shows the placeholder, in which update() puts a family
        // that the list doesn't have.
        if (currentIndex() < 0) {
            option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
            option.currentText = placeholderText();
        }
        // The style knows how much of the box the arrow and frame take, and the text is cut to
        // what remains.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    QString shownText() const { return currentIndex() >= 0 ? currentText() : placeholderText(); }
    int widthFor(const QString& text) const
    {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // The two extra pixels are the ones paintEvent() takes off the field's width before it
        // shortens the name. Without them a name could be cut although the box had its preferred
        // size.
        const QSize contents = fontMetrics().size(Qt::TextSingleLine, text) + QSize(2, 0);
        return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this).width();
    }
};

} // namespace

const QStringList& TextPanel::fontFamilyItems()
{
    static const QStringList items = [] {
        QStringList list;
        const QStringList& installed = installedFamilies();
        for (const draw::FontSubstitute& row : draw::fontSubstitutes())
            if (row.isFamily && installed.contains(QString::fromUtf8(row.family.data(), qsizetype(row.family.size()))))
                list.append(QString::fromUtf8(row.name.data(), qsizetype(row.name.size())));
        for (const QString& family : installed)
            if (!list.contains(family))
                list.append(family);
        return list;
    }();
    return items;
}

// Makes every control before any row or popover, because those take the controls as they are
// built. The handlers get their values from the controls, so the starting values set here count
// until the first update().
TextPanel::TextPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent)
    : InspectorPanel(std::move(editor), parent), id(id)
{
    QPointer<TextPanel> self(this);
    // Turns a member function into a callback for onAction or onToggle. These are plain functions
    // and not Qt connections, so each checks through the QPointer that the panel still exists.
    auto run = [self](void (TextPanel::*handler)()) {
        return [self, handler] {
            if (self)
                (self.data()->*handler)();
        };
    };
    // Makes each step of a drag run the field's onAction, so dragging and typing share one
    // handler. The field calls this itself, so the captured pointer is valid whenever it runs.
    auto scrubRuns = [](Scrubbable* field) {
        field->onScrub = [field](double) { field->sendAction(); };
    };

    // Font and size.
    font = makePopUp({}, new FamilyBox);
    // Maximum lets the row make the box narrower than its sizeHint() but not wider.
    font->setSizePolicy(QSizePolicy::Maximum, font->sizePolicy().verticalPolicy());
    for (const QString& family : fontFamilyItems()) {
        font->addItem(family);
        // Each family in its own face; symbol families in the menu's.
        const draw::FontSubstitute* row = draw::fontSubstitute(family.toStdString(), true);
        // A substituted family is not installed under its own name, so the menu draws it in the
        // family that stands in for it.
        const QString drawn = row ? QString::fromUtf8(row->family.data(), qsizetype(row->family.size())) : family;
        if (!QFontDatabase::writingSystems(drawn).contains(QFontDatabase::Symbol))
            font->setItemData(font->count() - 1, QFont(drawn), Qt::FontRole);
    }
    font->setEditable(false);
    connect(font, &QComboBox::activated, this, &TextPanel::fontChanged);
    size = makeNumberComboBox(4, 2000, QString(), 1, {}, 66);
    size->setToolTip(QStringLiteral("Font size in pixels. Drag the number up or down to change it (Shift: faster), or "
                                    "choose one from the menu."));
    // The size differs from the other fields: typing or picking makes an undo step of its own,
    // while a drag goes to scrubFontSize(), whose key joins its steps.
    size->onAction = run(&TextPanel::sizeChanged);
    size->onScrub = [self](double value) {
        if (self)
            self->scrubFontSize(value);
    };

    // Alignment.
    align = new SegmentedControl({QStringLiteral("◧"), QStringLiteral("◫"), QStringLiteral("◨")},
                                 SegmentedControl::Tracking::selectOne);
    for (int i = 0; i < 3; ++i)
        align->segment(i)->setToolTip(QStringList{QStringLiteral("Left"), QStringLiteral("Center"),
                                                  QStringLiteral("Right")}[i]);
    connect(align, &SegmentedControl::activated, this, &TextPanel::alignChanged);

    // Colours.
    color = new ColorWell(RGBAColor::white());
    connect(color, &ColorWell::colorChanged, this, [this] { colorWellChanged(color); });
    fillKind = makePopUp({QStringLiteral("Text Color"), QStringLiteral("Gradient Fill")});
    connect(fillKind, &QComboBox::activated, this, &TextPanel::gradientChanged);
    gradientStart = new ColorWell(RGBAColor::white());
    // Shares its handler with the plain text color, since the gradient starts in the title's own
    // color. update() likewise sets both wells from that one value.
    connect(gradientStart, &ColorWell::colorChanged, this, [this] { colorWellChanged(gradientStart); });
    gradientColor = new ColorWell(defaultOrangeColor);
    connect(gradientColor, &ColorWell::colorChanged, this, &TextPanel::gradientChanged);
    gradientKnob = new QDial;
    gradientKnob->setRange(0, 360);
    gradientKnob->setWrapping(true);
    gradientKnob->setFixedSize(32, 32);
    gradientKnob->setToolTip(QStringLiteral("The direction the colors run in"));
    // sliderMoved comes while the user holds the dial, so update() can set a resting dial without
    // causing an edit.
    connect(gradientKnob, &QDial::sliderMoved, this, &TextPanel::gradientKnobChanged);
    gradientDirection = new SegmentedControl({QStringLiteral("↓"), QStringLiteral("→")},
                                             SegmentedControl::Tracking::momentary);
    gradientDirection->setSegmentToolTip(0, QStringLiteral("Top to Bottom"));
    gradientDirection->setSegmentToolTip(1, QStringLiteral("Left to Right"));
    connect(gradientDirection, &SegmentedControl::activated, this, &TextPanel::gradientDirectionChanged);
    gradientAngle = makeNumberField(-360, 360, 0, QStringLiteral("°"), 3.6, 1, 54);
    // The angle a first gradient gets, from top to bottom. update() leaves the field alone while a
    // title has no gradient.
    gradientAngle->setDoubleValue(90);
    gradientAngle->setToolTip(QStringLiteral("Degrees clockwise: 0 runs from the left, 90 from the top."));
    gradientAngle->onAction = run(&TextPanel::gradientChanged);
    scrubRuns(gradientAngle);
    // colorsPopover() makes this widget, so it must run before the pointer is used; update() calls
    // it for that reason.
    gradientOptions = nullptr;

    hasBackground = new QCheckBox;
    // clicked comes from the user and not from setChecked(), so update() can tick the box without
    // an edit.
    connect(hasBackground, &QCheckBox::clicked, this, &TextPanel::backgroundChanged);
    background = new ColorWell({0, 0, 0, 0.55});
    connect(background, &ColorWell::colorChanged, this, &TextPanel::backgroundChanged);
    backgroundPadding = makeNumberField(0, 500, 0, QStringLiteral(" px"), 2.5, 1, 54);
    backgroundPadding->setToolTip(
        QStringLiteral("Margin above and below the text, in pixels. The sides get more, in proportion."));
    backgroundPadding->onAction = run(&TextPanel::backgroundBoxChanged);
    scrubRuns(backgroundPadding);
    backgroundCorners = makeNumberField(0, 500, 0, QStringLiteral(" px"), 2.5, 1, 54);
    backgroundCorners->setToolTip(QStringLiteral("Corner radius in pixels."));
    backgroundCorners->onAction = run(&TextPanel::backgroundBoxChanged);
    scrubRuns(backgroundCorners);
    backgroundBorderColor = new ColorWell(RGBAColor::black());
    connect(backgroundBorderColor, &ColorWell::colorChanged, this, &TextPanel::backgroundBorderChanged);
    auto* borderField = makeNumberComboBox(1, 200, QStringLiteral(" px"), 0.995, {2, 4, 8, 12, 20}, 68);
    borderField->setToolTip(QStringLiteral("Border width in pixels."));
    borderField->onAction = run(&TextPanel::backgroundBorderChanged);
    scrubRuns(borderField);
    backgroundBorder = new ToggledLength(QStringLiteral("Border"), borderField, 4, this);
    // The companions go with the length: a color well, a menu or further fields that mean
    // something only together with it.
    backgroundBorder->companions = {backgroundBorderColor};
    backgroundBorder->onToggle = run(&TextPanel::backgroundBorderChanged);

    shadowColor = new ColorWell({0, 0, 0, 0.7});
    connect(shadowColor, &ColorWell::colorChanged, this, &TextPanel::shadowChanged);
    shadowX = makeNumberField(-500, 500, 0, QStringLiteral(" px"), 5, 1, 46);
    shadowX->setToolTip(QStringLiteral("How far right the shadow falls, in pixels."));
    shadowX->onAction = run(&TextPanel::shadowChanged);
    scrubRuns(shadowX);
    shadowY = makeNumberField(-500, 500, 0, QStringLiteral(" px"), 5, 1, 46);
    shadowY->setToolTip(QStringLiteral("How far down the shadow falls, in pixels."));
    shadowY->onAction = run(&TextPanel::shadowChanged);
    scrubRuns(shadowY);
    auto* blurField = makeNumberComboBox(0, 200, QStringLiteral(" px"), 1, {5, 10, 20, 30, 50, 80}, 68);
    blurField->setToolTip(QStringLiteral("How far the shadow spreads, in pixels."));
    blurField->onAction = run(&TextPanel::shadowChanged);
    scrubRuns(blurField);
    textShadow = new ToggledLength(QStringLiteral("Shadow:"), blurField, 20, this);
    // The shadow is switched by a flag of its own, so a blur of 0 is still a shadow. For the
    // border and the outline a width of 0 means none.
    textShadow->allowsZero = true;
    textShadow->companions = {shadowColor, shadowX, shadowY};
    textShadow->onToggle = run(&TextPanel::shadowChanged);

    outlineColor = new ColorWell(RGBAColor::black());
    connect(outlineColor, &ColorWell::colorChanged, this, &TextPanel::outlineChanged);
    auto* outlineField = makeNumberComboBox(1, 200, QStringLiteral(" px"), 0.995, {2, 4, 8, 12, 20, 30}, 68);
    outlineField->setToolTip(QStringLiteral("Outline width in pixels."));
    outlineField->onAction = run(&TextPanel::outlineChanged);
    scrubRuns(outlineField);
    outline = new ToggledLength(QStringLiteral("Outline"), outlineField, 8, this);
    outline->companions = {outlineColor};
    outline->onToggle = run(&TextPanel::outlineChanged);

    // Timing.
    animationIn = makePopUp(animationTitles());
    animationIn->setToolTip(QStringLiteral("How the title comes in, over the time next to it"));
    connect(animationIn, &QComboBox::activated, this, &TextPanel::animationChanged);
    animationOut = makePopUp(animationTitles());
    animationOut->setToolTip(QStringLiteral("How the title goes out, over the time next to it"));
    connect(animationOut, &QComboBox::activated, this, &TextPanel::animationChanged);
    // Both fades and the duration share timingChanged(), which reads all of them at each change.
    // The animation menu has its own handler and is only a companion here.
    auto makeFade = [this, run](const QString& title, QComboBox* animation) {
        auto* field = makeSecondsComboBox({0.1, 0.25, 0.5, 1}, 48);
        field->onAction = run(&TextPanel::timingChanged);
        auto* fade = new ToggledLength(title, field, 0.1, this);
        fade->companions = {animation};
        fade->onToggle = run(&TextPanel::timingChanged);
        return fade;
    };
    fadeIn = makeFade(QStringLiteral("In:"), animationIn);
    fadeOut = makeFade(QStringLiteral("Out:"), animationOut);
    duration = makeSecondsComboBox({1, 2, 3, 4, 5, 8}, 56);
    duration->onAction = run(&TextPanel::timingChanged);

    // Rotation and opacity.
    rotation = makeNumberField(-360, 360, 1, QStringLiteral("°"), 3.6, 0.1, 54);
    rotation->setToolTip(QStringLiteral("Degrees clockwise. In the viewer, drag the knob above the title."));
    rotation->onAction = run(&TextPanel::rotationChanged);
    scrubRuns(rotation);
    titleOpacity = makeNumberComboBox(0, 100, QStringLiteral("%"), 0.5, {25, 50, 75, 100}, 76);
    titleOpacity->onAction = run(&TextPanel::opacityChanged);
    scrubRuns(titleOpacity);

    // Type.
    face = makePopUp({});
    face->setFixedWidth(140);
    connect(face, &QComboBox::activated, this, &TextPanel::faceChanged);
    tracking = makeNumberField(-50, 200, 0, QStringLiteral("%"), 1.25, 1, 54);
    tracking->setToolTip(QStringLiteral("Space added between letters, as a percentage of the font size."));
    tracking->onAction = run(&TextPanel::trackingChanged);
    scrubRuns(tracking);
    lineSpacing = makeNumberField(-50, 300, 0, QStringLiteral("%"), 1.75, 1, 54);
    lineSpacing->setToolTip(QStringLiteral("Space added between lines, as a percentage of the font size."));
    lineSpacing->onAction = run(&TextPanel::lineSpacingChanged);
    scrubRuns(lineSpacing);

    // The viewer shows the title as being edited while these are dragged.
    for (Scrubbable* field : std::initializer_list<Scrubbable*>{size, rotation, titleOpacity, tracking, lineSpacing,
                                                                gradientAngle, backgroundPadding, backgroundCorners,
                                                                backgroundBorder->field()})
        live(field);

    // Needs the row's controls made above. The buttons it makes open their popovers through the
    // functions below, at the time of the click.
    buildMainRow();
    // Made now rather than on first use, so that every control has a home.
    rotationPopover();
    // Called for what it builds. The style, tracking and line spacing controls have no parent
    // until they are put into this popover.
    typePopover();
    timingPopover();
    colorsPopover();
}

TextPanel::~TextPanel() = default;

// Tells the editor when a drag on this field begins and ends. It sets two callbacks that the panel
// uses nowhere else, so the field's onAction and onScrub stay as the constructor made them.
void TextPanel::live(Scrubbable* field)
{
    QPointer<TextPanel> self(this);
    field->onScrubBegan = [self] {
        if (!self)
            return;
        // The editor is held weakly and may be gone, in which case the drag still changes the
        // title but nothing is marked.
        if (const std::shared_ptr<InspectorEditor> e = self->editor())
            e->setLiveTextID(self->id);
    };
    field->onScrubEnded = [self] {
        if (!self)
            return;
        if (const std::shared_ptr<InspectorEditor> e = self->editor())
            e->letGoOfTitle(self->id);
    };
}

void TextPanel::buildMainRow()
{
    timingButton = makeGlyphButton(QStringLiteral("⏱"), QStringLiteral("Timing"),
                                   QStringLiteral("How the title comes in and goes out, and its duration"));
    connect(timingButton, &QPushButton::clicked, this, [this] { timingPopover()->showRelativeTo(timingButton); });
    rotationButton = makeGlyphButton(QStringLiteral("↻"), QStringLiteral("Rotation"), QStringLiteral("Rotation"));
    connect(rotationButton, &QPushButton::clicked, this, [this] { rotationPopover()->showRelativeTo(rotationButton); });
    typeButton = makeGlyphButton(QStringLiteral("Aa"), QStringLiteral("Type"),
                                 QStringLiteral("Font style, letter spacing and line spacing"));
    connect(typeButton, &QPushButton::clicked, this, [this] { typePopover()->showRelativeTo(typeButton); });
    colorsButton = new QPushButton;
    colorsButton->setFlat(true);
    colorsButton->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    colorsButton->setIconSize(QSize(36, 18));
    colorsButton->setToolTip(QStringLiteral("Text color, gradient, outline, shadow, background and opacity"));
    colorsButton->setAccessibleName(QStringLiteral("Colors"));
    connect(colorsButton, &QPushButton::clicked, this, [this] { colorsPopover()->showRelativeTo(colorsButton); });
    auto* reset = makePushButton(QStringLiteral("Reset"), QStringLiteral("Move the title back to the center, upright"));
    connect(reset, &QPushButton::clicked, this, &TextPanel::resetPosition);
    QWidget* row = makeRow({font, size, typeButton, align, colorsButton, rotationButton, timingButton, reset});
    // The cast relies on makeRow() giving the row a horizontal layout.
    auto* layout = static_cast<QHBoxLayout*>(row->layout());
    // Each pair is a view and the gap wanted after it. The inserted space is only the difference
    // from the layout's own spacing: a gap of 10 in a layout spaced by 6 adds 4. The position is
    // looked up each time because earlier insertions have moved the later views.
    for (auto [view, spacing] : std::initializer_list<std::pair<QWidget*, int>>{
             {size, 7}, {typeButton, 6}, {colorsButton, 10}, {rotationButton, 5}, {timingButton, 7}})
        layout->insertSpacing(layout->indexOf(view) + 1, spacing - layout->spacing());
    addRow(row);
}

// Builds the popover at the first call and returns the same one afterwards. The other three work
// alike, so their controls change parent just once.
OptionsPopover* TextPanel::rotationPopover()
{
    if (!rotationPopover_) {
        auto* grid = new QGridLayout;
        grid->addWidget(makeLabel(QStringLiteral("Rotation:")), 0, 0, Qt::AlignRight);
        grid->addWidget(rotation, 0, 1);
        rotationPopover_.reset(makeOptionsPopover(grid, OptionsPopover::Behaviour::transient));
    }
    return rotationPopover_.get();
}

OptionsPopover* TextPanel::typePopover()
{
    if (!typePopover_)
        typePopover_.reset(makeOptionsGridPopover({{makeOptionLabel(QStringLiteral("Font Style")), face},
                                                   {makeOptionLabel(QStringLiteral("Letter Spacing")), tracking},
                                                   {makeOptionLabel(QStringLiteral("Line Spacing")), lineSpacing}},
                                                  OptionsPopover::Behaviour::transient, 250));
    return typePopover_.get();
}

// The fade rows are put together from the parts of each ToggledLength, with the animation menu
// between its cell and its field. The duration takes the row below them.
OptionsPopover* TextPanel::timingPopover()
{
    if (!timingPopover_) {
        auto* grid = new QGridLayout;
        grid->addWidget(fadeIn->cell(), 0, 0);
        grid->addWidget(animationIn, 0, 1);
        grid->addWidget(fadeIn->field(), 0, 2);
        grid->addWidget(fadeOut->cell(), 1, 0);
        grid->addWidget(animationOut, 1, 1);
        grid->addWidget(fadeOut->field(), 1, 2);
        grid->addWidget(makeLabel(QStringLiteral("Duration:")), 2, 0, Qt::AlignRight);
        grid->addWidget(duration, 2, 1);
        timingPopover_.reset(makeOptionsPopover(grid, OptionsPopover::Behaviour::transient));
    }
    return timingPopover_.get();
}

// Also makes gradientOptions, the one control that update() uses and the constructor doesn't make.
OptionsPopover* TextPanel::colorsPopover()
{
    if (!colorsPopover_) {
        auto* swap = makeGlyphButton(QStringLiteral("⇅"), QStringLiteral("Swap Colors"), QStringLiteral("Swap the two colors"));
        connect(swap, &QPushButton::clicked, this, &TextPanel::swapGradientColors);
        // The two stand one above the other beside the knob, so they get the same width.
        gradientDirection->setFixedWidth(gradientAngle->width());
        auto* spacer = new QWidget;
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        gradientOptions = hstack({vstack({gradientStart, gradientColor}), swap, spacer,
                                  makeOptionLabel(QStringLiteral("Angle")), gradientKnob,
                                  vstack({gradientDirection, gradientAngle})});
        // The items are the two wells at 0, swap at 1, the spacer at 2, the label at 3, the knob
        // at 4 and the direction and angle at 5. Four pixels at index 5 therefore go between the
        // knob and the angle. Adding a view to the row shifts this number.
        static_cast<QHBoxLayout*>(gradientOptions->layout())->insertSpacing(5, 4);
        auto* blurLabel = makeOptionLabel(QStringLiteral("Blur"));
        colorsPopover_.reset(makeOptionsGridPopover(
            {{headline(QStringLiteral("Text"))},
             {fillKind, color},
             {gradientOptions},
             {outline->cell(), hstack({outline->field(), outlineColor})},
             {makeOptionLabel(QStringLiteral("Opacity")), titleOpacity},
             {separator()},
             {sectionHeader(QStringLiteral("Shadow"), textShadow->box())},
             {blurLabel, hstack({textShadow->field(), shadowColor})},
             {makeOptionLabel(QStringLiteral("Offset")),
              hstack({makeLabel(QStringLiteral("X")), shadowX, makeLabel(QStringLiteral("Y")), shadowY})},
             {separator()},
             {sectionHeader(QStringLiteral("Background"), hasBackground)},
             {makeOptionLabel(QStringLiteral("Color")), background},
             {makeOptionLabel(QStringLiteral("Padding")), backgroundPadding},
             {makeOptionLabel(QStringLiteral("Corners")), backgroundCorners},
             {backgroundBorder->cell(), hstack({backgroundBorder->field(), backgroundBorderColor})}},
            OptionsPopover::Behaviour::semitransient, 250));
        for (ToggledLength* toggle : {outline, backgroundBorder}) {
            toggle->cell()->gap->hide();
            toggle->cell()->name->setStyleSheet(QString());
        }
    }
    return colorsPopover_.get();
}

// Fills every control from the stored title and does nothing if the title is gone. Lengths stored
// as a fraction of the frame height are multiplied by it and rounded, so the fields show whole
// pixels whatever fraction is stored.
void TextPanel::update(const Project& project)
{
    const std::optional<std::size_t> index = project.textIndex(id);
    if (!index)
        return;
    const TextOverlay& title = project.texts[*index];
    const double H = double(std::max<std::int64_t>(project.height, 1));
    const double fps = double(std::max<std::int64_t>(project.frameRate, 1));
    // The font size in pixels: 0.05 in a frame 1080 high is 54. The defaults for padding, corners
    // and shadow below derive from it.
    const double F = title.fontSize * double(project.height);

    // The family menu shows the stored family as it is written, listed or not.
    const QString family = QString::fromStdString(title.fontFamily);
    // An exact match decides whether the family is in the menu. If not, the selection is cleared
    // and the name shown as a placeholder, so opening the panel doesn't change the title's font.
    const int listed = font->findText(family);
    if (listed >= 0)
        font->setCurrentIndex(listed);
    else {
        font->setCurrentIndex(-1);
        font->setPlaceholderText(family);
    }
    font->setToolTip(plainToolTip(family));
    // Its width follows the name.
    font->updateGeometry();

    std::vector<double> presets;
    // The sizes offered follow the frame: at a height of 1080, 0.035 becomes 38 and 0.15 becomes
    // 162.
    for (double f : {0.035, 0.045, 0.052, 0.065, 0.08, 0.1, 0.12, 0.15})
        presets.push_back(roundHalfAway(f * double(project.height)));
    size->setPresets(presets);
    size->setDoubleValue(roundHalfAway(F));
    rotation->setDoubleValue(title.rotation.value_or(0));
    titleOpacity->setDoubleValue(roundHalfAway(title.opacity.value_or(1) * 100));
    updateFaces(title);
    tracking->setDoubleValue(roundHalfAway(title.tracking.value_or(0) * 100));
    lineSpacing->setDoubleValue(roundHalfAway(title.lineSpacing.value_or(0) * 100));
    const auto aligned = std::find(alignments.begin(), alignments.end(), title.alignment);
    // An alignment that is not in the list shows as the middle segment.
    align->setSelectedSegment(aligned == alignments.end() ? 1 : int(aligned - alignments.begin()));
    color->setColor(title.color);

    const std::optional<TitleGradient>& gradient = title.gradient;
    colorsButton->setIcon(swatchIcon(title.color, gradient ? std::optional(gradient->color) : std::nullopt,
                                     gradient ? gradient->angle : 0));
    fillKind->setCurrentIndex(gradient ? 1 : 0);
    // With a gradient the single well gives way to the pair in gradientOptions, whose first well
    // shows the same color.
    color->setVisible(!gradient);
    gradientStart->setColor(title.color);
    // Makes sure that gradientOptions exists before the next line uses it.
    colorsPopover();
    gradientOptions->setVisible(gradient.has_value());
    // Without a gradient the second color and the angle stay as they were. If the user turns the
    // gradient off and on again in this panel, gradientChanged() finds the former values there.
    if (gradient) {
        gradientColor->setColor(gradient->color);
        gradientAngle->setDoubleValue(gradient->angle);
        // The knob is 90 degrees ahead of the stored angle and runs from 0 to 360. An angle of 90
        // puts it at 180, and 300 wraps round to 30. std::fmod keeps the sign, so below -90 a turn
        // is added: -180 gives -90 and then 270.
        const double knob = std::fmod(gradient->angle + 90, 360.0) + (gradient->angle < -90 ? 360 : 0);
        gradientKnob->setValue(int(roundHalfAway(knob)));
    }

    const bool boxed = title.backgroundColor.has_value();
    hasBackground->setChecked(boxed);
    // A title without a box shows the default color in the well, and that is the color
    // backgroundChanged() takes when the box is ticked.
    background->setColor(title.backgroundColor.value_or(RGBAColor{0, 0, 0, 0.55}));
    background->setEnabled(boxed);
    // Unset padding is a quarter of the font size, so at 54 pixels it shows 14.
    // backgroundBoxChanged() repeats this formula and the corner one below to see what the user
    // changed; change them together.
    backgroundPadding->setDoubleValue(title.backgroundPadding ? roundHalfAway(*title.backgroundPadding * H)
                                                              : roundHalfAway(F * 0.25));
    // Unset corners are a fifth of the font size, 11 at 54 pixels, or 0 when each line has its own
    // box.
    backgroundCorners->setDoubleValue(title.backgroundCornerRadius ? roundHalfAway(*title.backgroundCornerRadius * H)
                                      : title.lineBoxes.value_or(false) ? 0.0
                                                                         : roundHalfAway(F * 0.2));
    backgroundBorderColor->setColor(title.backgroundOutlineColor.value_or(RGBAColor::black()));
    // The title has no flag for a border, only a width, so none is passed. The shadow below passes
    // its flag.
    backgroundBorder->setState(std::nullopt, roundHalfAway(title.backgroundOutlineWidth.value_or(0) * H));
    backgroundBorder->box()->setEnabled(boxed);
    backgroundPadding->setEnabled(boxed);
    backgroundCorners->setEnabled(boxed);
    // A border belongs to the background box, so without the box its width and color can't be
    // changed, even if a width is stored.
    if (!boxed) {
        backgroundBorder->field()->setEnabled(false);
        backgroundBorderColor->setEnabled(false);
    }

    // The blur is stored in pixels, unlike the offsets, which are fractions of the frame height.
    // Unset it is 0.12 of the font size, so 54 pixels give 6.48, shown as 6.
    const double B = title.shadowRadius.value_or(F * 0.12);
    textShadow->defaultValue = roundHalfAway(B);
    textShadow->setState(title.shadow, roundHalfAway(B));
    shadowColor->setColor(title.shadowColor.value_or(RGBAColor{0, 0, 0, 0.7}));
    shadowX->setDoubleValue(roundHalfAway(title.shadowOffsetX.value_or(0) * H));
    // An unset downward offset is a quarter of the blur: a blur of 20 shows 5. shadowChanged()
    // uses the same rule to tell whether the field was touched.
    shadowY->setDoubleValue(title.shadowOffsetY ? roundHalfAway(*title.shadowOffsetY * H) : roundHalfAway(B * 0.25));
    outlineColor->setColor(title.outlineColor.value_or(RGBAColor::black()));
    outline->setState(std::nullopt, roundHalfAway(title.outlineWidth.value_or(0) * H));

    animationIn->setCurrentIndex(animationIndex(title.animationIn));
    animationOut->setCurrentIndex(animationIndex(title.animationOut));
    // Times are stored in frames: 15 frames at 30 per second show as 0.5. The rate was raised to
    // at least 1 above, so this can't divide by zero.
    fadeIn->setState(std::nullopt, double(title.fadeIn) / fps);
    fadeOut->setState(std::nullopt, double(title.fadeOut) / fps);
    duration->setDoubleValue(double(title.duration) / fps);
    // When a text effect brings the title in, the entrance menu is closed to the user and its
    // tooltip says why.
    if (title.firstEntranceStart()) {
        animationIn->setEnabled(false);
        animationIn->setToolTip(QStringLiteral("Set by the text effect"));
    }
    else {
        animationIn->setToolTip(QStringLiteral("How the title comes in, over the time next to it"));
    }
    // Showing or hiding the gradient row changes the height the popover needs. The pointer is set,
    // because colorsPopover() was called above.
    colorsPopover_->fitToContent();
}

// Refills the face menu when the family changes and selects the face the title is drawn with. The
// selection is made on every update, since the face can change within the same family.
void TextPanel::updateFaces(const TextOverlay& title)
{
    if (faceFamily != title.fontFamily) {
        faceFamily = title.fontFamily;
        face->clear();
        for (const FaceItem& item : familyMembers(title.fontFamily)) {
            face->addItem(item.name, QString::fromStdString(item.postScriptName));
            // The PostScript name is the item's ordinary data; bold and italic go into the next
            // role, in the order faceChanged() reads them.
            face->setItemData(face->count() - 1, QVariantList{item.bold, item.italic}, Qt::UserRole + 1);
        }
        // A single face leaves nothing to choose.
        face->setEnabled(face->count() > 1);
    }
    // The member the title is drawn with, as the renderer resolves it: the
    // one it was asked for by name, else the first member the renderer would
    // draw from the same installed face. A family asked for by its traits
    // resolves to an installed face whose own name no member of a
    // substituted family carries, and a face whose traits match need not be
    // it (Light is not bold and not italic, yet the plain family is drawn
    // from the regular face).
    int chosen = -1;
    if (const std::optional<draw::Font> drawn = TextRenderer::font(title, 12)) {
        // findData() gives -1 when no item has this name, and the loop below runs only in that
        // case.
        chosen = face->findData(QString::fromStdString(drawn->postScriptName()));
        // A copy of the title is given each member's name in turn, so that the renderer's own
        // rules decide which installed face it gets. The first one that lands on the same face is
        // chosen.
        TextOverlay member = title;
        for (int i = 0; chosen < 0 && i < face->count(); ++i) {
            member.fontFace = face->itemData(i).toString().toStdString();
            const std::optional<draw::Font> drawnAsMember = TextRenderer::font(member, 12);
            if (drawnAsMember && drawnAsMember->face() == drawn->face())
                chosen = i;
        }
    }
    // Without a match the index is -1 and the menu shows no face, rather than one the title is not
    // drawn with.
    face->setCurrentIndex(chosen);
}

// --- Edits ---------------------------------------------------------------

void TextPanel::changeTitle(const QString& name, const std::optional<std::string>& key,
                            const std::function<void(TextOverlay&, const Project&)>& change)
{
    // The edit holds the id and looks the title up when it runs, since its place in the list may
    // differ by then. A title that is gone leaves the project as it was.
    const UUID titleID = id;
    commit(name, key, [titleID, change](Project& project) {
        if (const auto index = project.textIndex(titleID)) {
            // The change works on a copy and may read the project, for instance for its height.
            // The title is written back in one step once the change is done.
            TextOverlay title = project.texts[*index];
            change(title, project);
            project.texts.editAt(*index) = title;
        }
    });
}

// A value picked from the field's menu gets no key and becomes an undo step of its own. A dragged
// or typed one gets the key, under which its steps can join.
std::optional<std::string> TextPanel::keyUnlessPreset(const char* prefix, const ScrubbableComboBox* field) const
{
    return field->selectedPreset() ? std::nullopt : std::optional(key(prefix, id));
}

namespace {

// The divisor for turning pixels into stored fractions. The minimum of 1 prevents a division by
// zero and is the same as in update().
double frameHeight(const Project& p)
{
    return double(std::max<std::int64_t>(p.height, 1));
}

} // namespace

void TextPanel::fontChanged()
{
    // A family that the menu doesn't list leaves the index at -1, and there is nothing to store.
    if (font->currentIndex() < 0)
        return;
    const std::string family = font->currentText().toStdString();
    changeTitle(QStringLiteral("Change Font"), std::nullopt, [family](TextOverlay& t, const Project&) {
        t.fontFamily = family;
        // The stored face belongs to the old family. Bold and italic are kept, so that the new
        // family can be asked for the same traits.
        t.fontFace.reset();
    });
}

// Stores the face's name together with its traits, so that bold and italic describe the chosen
// face.
void TextPanel::faceChanged()
{
    const QString postScript = face->currentData().toString();
    if (face->currentIndex() < 0 || postScript.isEmpty())
        return;
    const std::string name = postScript.toStdString();
    // The opened font says best what its traits are. If it can't be opened, the values kept with
    // the menu item are used.
    const std::optional<draw::Font> chosen = draw::Font::withPostScriptName(name, 12);
    const QVariantList traits = face->currentData(Qt::UserRole + 1).toList();
    const bool bold = chosen ? chosen->isBold() : traits.value(0).toBool();
    const bool italic = chosen ? chosen->isItalic() : traits.value(1).toBool();
    changeTitle(QStringLiteral("Change Font Style"), std::nullopt, [name, bold, italic](TextOverlay& t, const Project&) {
        t.fontFace = name;
        t.bold = bold;
        t.italic = italic;
    });
}

void TextPanel::sizeChanged()
{
    const double value = size->doubleValue();
    changeTitle(QStringLiteral("Change Font Size"), std::nullopt, [value](TextOverlay& t, const Project& p) {
        // Stored as a share of the frame height: 54 pixels in a frame 1080 high become 0.05. Less
        // than 4 pixels counts as 4.
        t.fontSize = std::max(value, 4.0) / frameHeight(p);
    });
}

// Takes the value the drag passes in. All steps of a drag have the same key, unlike the entries
// made through sizeChanged().
void TextPanel::scrubFontSize(double value)
{
    changeTitle(QStringLiteral("Change Font Size"), key("title-size-", id),
                [value](TextOverlay& t, const Project& p) { t.fontSize = value / frameHeight(p); });
}

void TextPanel::trackingChanged()
{
    const double value = tracking->doubleValue() / 100;
    changeTitle(QStringLiteral("Change Letter Spacing"), key("title-tracking-", id),
                [value](TextOverlay& t, const Project&) {
                    // No extra spacing is stored as nothing, the same as a title that never had
                    // any; update() shows both as 0. Otherwise 5 % is stored as 0.05.
                    t.tracking = value == 0 ? std::nullopt : std::optional(value);
                });
}

void TextPanel::lineSpacingChanged()
{
    const double value = lineSpacing->doubleValue() / 100;
    changeTitle(QStringLiteral("Change Line Spacing"), key("title-line-spacing-", id),
                [value](TextOverlay& t, const Project&) {
                    t.lineSpacing = value == 0 ? std::nullopt : std::optional(value);
                });
}

void TextPanel::alignChanged(int segment)
{
    // The clamp keeps the index inside the three alignments whatever number the control sends.
    const TextAlignment chosen = alignments[std::size_t(std::clamp(segment, 0, 2))];
    changeTitle(QStringLiteral("Change Alignment"), std::nullopt,
                [chosen](TextOverlay& t, const Project&) { t.alignment = chosen; });
}

// Serves the plain text color and the gradient's first color. Both are the title's one color, so
// it matters only from which well the value is read.
void TextPanel::colorWellChanged(ColorWell* well)
{
    const RGBAColor chosen = well->color();
    changeTitle(QStringLiteral("Change Text Color"), key("title-color-", id),
                [chosen](TextOverlay& t, const Project&) { t.color = chosen; });
}

// Handles the fill menu, the second color and the angle alike by reading all three and writing the
// whole gradient. Choosing the plain fill removes it from the title, while the controls keep their
// values.
void TextPanel::gradientChanged()
{
    const bool on = fillKind->currentIndex() == 1;
    const TitleGradient gradient{gradientColor->color(), gradientAngle->doubleValue()};
    changeTitle(QStringLiteral("Change Text Gradient"), key("title-gradient-", id),
                [on, gradient](TextOverlay& t, const Project&) {
                    t.gradient = on ? std::optional(gradient) : std::nullopt;
                });
}

void TextPanel::gradientKnobChanged()
{
    // The reverse of the conversion in update(): 180 on the knob is an angle of 90, and 30 is 300.
    // Adding 360 before taking the remainder keeps the result from being negative, so the knob
    // yields 0 to 359.
    gradientAngle->setDoubleValue(roundHalfAway(std::fmod(double(gradientKnob->value()) - 90 + 360, 360.0)));
    gradientChanged();
}

void TextPanel::gradientDirectionChanged(int segment)
{
    // The first segment runs the colors from the top, the second from the left. Setting the field
    // first lets gradientChanged() read the new angle from it.
    gradientAngle->setDoubleValue(segment == 0 ? 90 : 0);
    gradientChanged();
}

void TextPanel::swapGradientColors()
{
    changeTitle(QStringLiteral("Swap Gradient Colors"), std::nullopt, [](TextOverlay& t, const Project&) {
        // Swaps the stored colors and not those in the wells. Without a gradient there is no
        // second color, and nothing changes.
        if (t.gradient)
            std::swap(t.color, t.gradient->color);
    });
}

void TextPanel::backgroundChanged()
{
    // Unticking removes the color altogether; padding, corners and border stay in the title and
    // apply again when the box returns.
    const std::optional<RGBAColor> box =
        hasBackground->isChecked() ? std::optional(background->color()) : std::nullopt;
    changeTitle(QStringLiteral("Change Title Background"), key("title-bg-", id),
                [box](TextOverlay& t, const Project&) { t.backgroundColor = box; });
}

// Runs when either field changes but reads both, so it has to find out which one differs.
void TextPanel::backgroundBoxChanged()
{
    const double padding = backgroundPadding->doubleValue();
    const double corners = backgroundCorners->doubleValue();
    changeTitle(QStringLiteral("Change Title Background"), key("title-box-", id),
                [padding, corners](TextOverlay& t, const Project& p) {
                    // Only what differs from what the panel shows is written, so
                    // untouched defaults stay unset.
                    const double H = frameHeight(p);
                    // Must give the same font size as update(), or an untouched field would seem
                    // changed. At 54 pixels the padding shows 14; if only the corners are altered,
                    // 14 equals 14 and the padding stays unset and goes on following the font
                    // size.
                    const double F = t.fontSize * double(p.height);
                    const double shownPadding =
                        t.backgroundPadding ? roundHalfAway(*t.backgroundPadding * H) : roundHalfAway(F * 0.25);
                    if (padding != shownPadding)
                        t.backgroundPadding = padding / H;
                    const double shownCorners = t.backgroundCornerRadius ? roundHalfAway(*t.backgroundCornerRadius * H)
                                                : t.lineBoxes.value_or(false) ? 0.0
                                                                               : roundHalfAway(F * 0.2);
                    if (corners != shownCorners)
                        t.backgroundCornerRadius = corners / H;
                });
}

void TextPanel::backgroundBorderChanged()
{
    // Switched off counts as a width of 0, which removes the stored width below. Any other width
    // is rounded to whole pixels.
    const double w = backgroundBorder->isOn() ? roundHalfAway(std::max(backgroundBorder->field()->doubleValue(), 0.0)) : 0;
    const RGBAColor chosen = backgroundBorderColor->color();
    changeTitle(QStringLiteral("Change Title Background"), keyUnlessPreset("title-border-", backgroundBorder->field()),
                [w, chosen](TextOverlay& t, const Project& p) {
                    t.backgroundOutlineWidth = w > 0 ? std::optional(w / frameHeight(p)) : std::nullopt;
                    // The color is stored even when the border is off, so update() shows it again
                    // when the border comes back.
                    t.backgroundOutlineColor = chosen;
                });
}

void TextPanel::outlineChanged()
{
    // Works as the border does: no width means no outline, and the color is kept in either case.
    const double w = outline->isOn() ? roundHalfAway(std::max(outline->field()->doubleValue(), 0.0)) : 0;
    const RGBAColor chosen = outlineColor->color();
    changeTitle(QStringLiteral("Change Outline"), keyUnlessPreset("title-outline-", outline->field()),
                [w, chosen](TextOverlay& t, const Project& p) {
                    t.outlineWidth = w > 0 ? std::optional(w / frameHeight(p)) : std::nullopt;
                    t.outlineColor = chosen;
                });
}

// Reads flag, blur, offsets and color together, whichever of them changed. Flag, blur and color
// are written each time, but an offset only if it differs from what the panel showed.
void TextPanel::shadowChanged()
{
    const bool on = textShadow->isOn();
    const double blur = std::max(roundHalfAway(textShadow->field()->doubleValue()), 0.0);
    const double x = shadowX->doubleValue();
    const double y = shadowY->doubleValue();
    const RGBAColor chosen = shadowColor->color();
    changeTitle(QStringLiteral("Change Shadow"), keyUnlessPreset("title-shadow-", textShadow->field()),
                [on, blur, x, y, chosen](TextOverlay& t, const Project& p) {
                    const double H = frameHeight(p);
                    // Taken from the old blur, the one the shown offset was made with, so it must
                    // come before shadowRadius is written. With an old blur of 20 the field shows
                    // 5; after a change to 40 the 5 still counts as untouched, and the offset
                    // stays unset and follows to 10.
                    const double B = t.shadowRadius.value_or(t.fontSize * double(p.height) * 0.12);
                    if (x != roundHalfAway(t.shadowOffsetX.value_or(0) * H))
                        t.shadowOffsetX = x / H;
                    const double shownY = t.shadowOffsetY ? roundHalfAway(*t.shadowOffsetY * H) : roundHalfAway(B * 0.25);
                    if (y != shownY)
                        t.shadowOffsetY = y / H;
                    t.shadow = on;
                    // Stored in pixels as typed and not divided by the frame height, in keeping
                    // with how update() reads it.
                    t.shadowRadius = blur;
                    t.shadowColor = chosen;
                });
}

void TextPanel::rotationChanged()
{
    const double value = rotation->doubleValue();
    changeTitle(QStringLiteral("Rotate Title"), key("title-rotation-", id), [value](TextOverlay& t, const Project&) {
        // An upright title stores no rotation, as after resetPosition().
        t.rotation = value == 0 ? std::nullopt : std::optional(value);
    });
}

void TextPanel::opacityChanged()
{
    // Shown in percent and stored from 0 to 1. Full opacity is stored as nothing, which update()
    // reads as 1.
    const double value = std::clamp(titleOpacity->doubleValue(), 0.0, 100.0) / 100;
    changeTitle(QStringLiteral("Change Title Opacity"), key("title-opacity-", id),
                [value](TextOverlay& t, const Project&) {
                    t.opacity = value == 1 ? std::nullopt : std::optional(value);
                });
}

void TextPanel::animationChanged()
{
    // The clamp covers the index -1 of an empty selection, which becomes the first entry, the
    // fade.
    const TitleAnimation in = animations[std::size_t(std::clamp(animationIn->currentIndex(), 0, 6))];
    const TitleAnimation out = animations[std::size_t(std::clamp(animationOut->currentIndex(), 0, 6))];
    changeTitle(QStringLiteral("Change Title Animation"), std::nullopt, [in, out](TextOverlay& t, const Project&) {
        // A fade is the default and is stored as nothing, which animationIndex() turns back into
        // entry 0.
        t.animationIn = in == TitleAnimation::fade ? std::nullopt : std::optional(in);
        t.animationOut = out == TitleAnimation::fade ? std::nullopt : std::optional(out);
    });
}

void TextPanel::timingChanged()
{
    // A fade that is switched off has the length 0, whatever number its field still shows.
    const double inSeconds = fadeIn->isOn() ? std::max(fadeIn->field()->doubleValue(), 0.0) : 0.0;
    const double outSeconds = fadeOut->isOn() ? std::max(fadeOut->field()->doubleValue(), 0.0) : 0.0;
    const double seconds = duration->doubleValue();
    const UUID titleID = id;
    // Doesn't go through changeTitle(), which would write a copy taken beforehand over whatever
    // the trim did to the title.
    commit(QStringLiteral("Change Title Timing"), key("title-timing-", id),
           [titleID, inSeconds, outSeconds, seconds](Project& project) {
               const auto index = project.textIndex(titleID);
               if (!index)
                   return;
               const std::int64_t start = project.texts[*index].start;
               // The new length is made as the timeline's trim makes it: a title
               // that would run into the next one on its row goes onto a row of
               // its own, and its text effects and fades are fitted into it.
               const std::int64_t length = std::max<std::int64_t>(project.frames(seconds), 1);
               project.trimTitleEnd(titleID, addFrames(start, length));
               // Looked up again because the trim may have changed the title's place in the list,
               // and the old index could then mean another title.
               const auto after = project.textIndex(titleID);
               if (!after)
                   return;
               // Taken after the trim, so the fades are measured against the new duration: a fade
               // of 90 frames in a title of 60 is cut to 60.
               TextOverlay& t = project.texts.editAt(*after);
               // Each fade fits the title on its own: the two may overlap.
               t.fadeIn = std::clamp<std::int64_t>(project.frames(inSeconds), 0, t.duration);
               t.fadeOut = std::clamp<std::int64_t>(project.frames(outSeconds), 0, t.duration);
           });
}

void TextPanel::resetPosition()
{
    changeTitle(QStringLiteral("Reset Title Position"), std::nullopt, [](TextOverlay& t, const Project&) {
        // The center is stored as a share of the frame, so 0.5 is the middle at any frame size.
        // Size and all other settings stay as they are.
        t.centerX = 0.5;
        t.centerY = 0.5;
        t.rotation.reset();
    });
}

} // namespace ravelmoss
