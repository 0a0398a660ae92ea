/*
 * Shows and edits one text effect of a title, found in the project by its id. update() copies the
 * effect into the controls; a user's change runs a handler, which reads the control and hands
 * change() a small function that commit() applies to the project. The handlers learn from
 * fieldParameters and choiceParameters which parameter a slot stands for, so update() must have
 * filled these first. The flight and number controls are made once and lent to a new options
 * popover at each showing, while the words popover gets new checkboxes each time.
 */
#include "Ravelmoss/inspector/TextEffectPanel.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/inspector/ColorWell.h"
#include "Ravelmoss/inspector/InspectorControls.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "core/model/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace textEffectPanel {
namespace {

// The order is that of the easing menu made in the constructor. update() and easingChanged() use
// an index here as a menu index, so the two lists must change together.
constexpr std::array easings{Easing::linear, Easing::easeIn, Easing::easeOut, Easing::easeInOut};

bool isChoice(const EffectParameter& p)
{
    return std::holds_alternative<EffectParameter::Choice>(p.display);
}

// Shown scale, fraction digits and suffix of a number field.
struct Shown {
    // The shown value is the stored one times scale; parameterChanged() divides by the same scale
    // on the way back.
    double scale = 1;
    int digits = 0;
    QString suffix;
};

// A stored 0.25 shows as 25 % unless the parameter says otherwise. A Number is shown unscaled with
// its own count of decimals, and Degrees bring their own scale and show whole degrees.
Shown shownForm(const EffectParameter& p)
{
    if (const auto* number = std::get_if<EffectParameter::Number>(&p.display))
        return {1, int(number->decimals), QStringLiteral("×")};
    if (const auto* degrees = std::get_if<EffectParameter::Degrees>(&p.display))
        return {degrees->scale, 0, QStringLiteral("°")};
    return {100, 0, QStringLiteral("%")};
}

// Splits at runs of white space and drops empty pieces, so "  Big   news " gives "Big" and "news".
// A word's position in this list is the number that effect.words holds, so another way of
// splitting would shift which words are marked.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    const QStringList pieces = QString::fromStdString(text).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                  Qt::SkipEmptyParts);
    for (const QString& piece : pieces)
        words.push_back(piece.toStdString());
    return words;
}

} // namespace
} // namespace textEffectPanel

// update() and showOptions() both call this, so slot n is the same parameter in both. The list is
// cut to the four label and field pairs the panel has; with five eligible parameters the last is
// left out.
std::vector<EffectParameter> TextEffectPanel::editableParameters(const TextEffect& effect)
{
    using namespace textEffectPanel;
    std::vector<EffectParameter> list;
    // The counting effect has its start and bounce fields in the row itself, so it puts no number
    // fields in the popover.
    if (effect.kind == TextEffectKind::countUp)
        return list;
    for (const EffectParameter& p : effect.kind.parameters()) {
        if (isChoice(p) || (p.key == "stagger" && effect.unit() == TitleUnit::title))
            continue;
        if (list.size() < 4)
            list.push_back(p);
    }
    return list;
}

TextEffectPanel::TextEffectPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent)
    : InspectorPanel(std::move(editor), parent), id(id)
{
    // The onAction and onScrub functions are not Qt connections and are not dropped when the panel
    // goes. The QPointer turns null then, so a late call does nothing.
    QPointer<TextEffectPanel> self(this);
    unitLabel = makeLabel(QStringLiteral("By:"));
    unit = makePopUp({QStringLiteral("Title"), QStringLiteral("Line"), QStringLiteral("Word"), QStringLiteral("Letter")});
    // activated comes from the user's choice and not from setCurrentIndex(), so update() can set
    // the menus without starting an edit. The other menus are connected the same way.
    connect(unit, &QComboBox::activated, this, &TextEffectPanel::unitChanged);
    for (int slot = 0; slot < 2; ++slot) {
        choiceLabels[std::size_t(slot)] = makeLabel(QString());
        choices[std::size_t(slot)] = makePopUp({});
        connect(choices[std::size_t(slot)], &QComboBox::activated, this, [this, slot] { choiceChanged(slot); });
    }
    flightLabel = makeOptionLabel(QStringLiteral("Flight:"));
    flight = makeSecondsComboBox({0.25, 0.5, 0.75, 1}, 56);
    flight->setToolTip(QStringLiteral("How long each part of the title takes."));
    flight->onAction = [self] {
        if (self)
            self->flightChanged();
    };
    for (int slot = 0; slot < 4; ++slot) {
        parameterLabels[std::size_t(slot)] = makeOptionLabel(QString());
        // These limits are placeholders; setUpField() replaces them when update() first puts a
        // parameter into the slot.
        auto* field = makeNumberField(0, 100, 0, QStringLiteral("%"), 0.5, 1, 54);
        field->onAction = [self, slot] {
            if (self)
                self->parameterChanged(slot);
        };
        field->onScrub = [self, slot](double) {
            if (self)
                self->parameterChanged(slot);
        };
        parameterFields[std::size_t(slot)] = field;
    }
    colorLabel = makeLabel(QStringLiteral("Color:"));
    color = new ColorWell(TextEffect::defaultColor);
    connect(color, &ColorWell::colorChanged, this, &TextEffectPanel::colorChanged);
    fromLabel = makeLabel(QStringLiteral("From:"));
    from = makePercentComboBox({0, 25, 50, 75}, 50);
    from->setToolTip(QStringLiteral("How much of the number it starts from."));
    from->onAction = [self] {
        if (self)
            self->fromChanged();
    };
    from->onScrub = [self](double) {
        if (self)
            self->fromChanged();
    };
    bounceLabel = makeLabel(QStringLiteral("Bounce:"));
    bounce = makePercentComboBox({5, 10, 20}, 50);
    bounce->setToolTip(QStringLiteral("How far the digits swing past their place before settling."));
    bounce->onAction = [self] {
        if (self)
            self->bounceChanged();
    };
    bounce->onScrub = [self](double) {
        if (self)
            self->bounceChanged();
    };
    wordsButton = makePushButton(QStringLiteral("Words…"), QStringLiteral("Which words it marks"));
    connect(wordsButton, &QPushButton::clicked, this, [this] { showWords(wordsButton); });
    moveEnd = new SegmentedControl({QStringLiteral("Start"), QStringLiteral("End")},
                                   SegmentedControl::Tracking::selectOne);
    moveEnd->setToolTip(QStringLiteral("Where the title starts, or where it moves to"));
    connect(moveEnd, &SegmentedControl::activated, this, &TextEffectPanel::moveEndChanged);
    easingLabel = makeLabel(QStringLiteral("Easing:"));
    easing = makePopUp({QStringLiteral("Linear"), QStringLiteral("Ease In"), QStringLiteral("Ease Out"),
                        QStringLiteral("Ease In and Out")});
    connect(easing, &QComboBox::activated, this, &TextEffectPanel::easingChanged);
    options = makeGlyphButton(QStringLiteral("⋯"), QStringLiteral("More options"), QStringLiteral("More options"));
    connect(options, &QPushButton::clicked, this, [this] { showOptions(options); });

    addRow(makeRow({unitLabel, unit, choiceLabels[0], choices[0], choiceLabels[1], choices[1], wordsButton, colorLabel,
                    color, fromLabel, from, bounceLabel, bounce, moveEnd, easingLabel, easing, options}));
    // The popover's controls are the panel's own, lent to each new popover.
    reclaimOptionControls();
}

// Each lent control has one parent, the panel or the last popover, which
// deletes it.
TextEffectPanel::~TextEffectPanel() = default;

// Brings the lent controls home, hidden, and drops the popover they were in. The constructor calls
// it to give them their first parent, and showOptions() before it builds the next popover.
void TextEffectPanel::reclaimOptionControls()
{
    std::vector<QWidget*> lent{flightLabel, flight};
    for (std::size_t slot = 0; slot < 4; ++slot) {
        lent.push_back(parameterLabels[slot]);
        lent.push_back(parameterFields[slot]);
    }
    // The controls must have the panel as parent before the popover is reset below, since a widget
    // deletes its children and would take them along.
    for (QWidget* control : lent) {
        control->setParent(this);
        control->hide();
    }
    optionsPopover_.reset();
}

// Fits a slot's field to a parameter, with limits in shown units. A percentage with the range 0 to
// 1 gets the limits 0 and 100, a precision of 1 and a drag step of 0.5.
void TextEffectPanel::setUpField(int slot, const EffectParameter& parameter)
{
    const textEffectPanel::Shown shown = textEffectPanel::shownForm(parameter);
    const double minimum = shown.scale * parameter.range.lower;
    const double maximum = shown.scale * parameter.range.upper;
    const double precision = std::pow(10.0, -shown.digits);
    // The step is a two-hundredth of the range but at least half the precision. For 0 to 1 with
    // two decimals both come to 0.005.
    configureNumber(*parameterFields[std::size_t(slot)], minimum, maximum, shown.digits, shown.suffix,
                    std::max((maximum - minimum) / 200, precision / 2), precision);
    // Remembered so that update() can skip an unchanged slot and parameterChanged() knows the key,
    // scale and range.
    fieldParameters[std::size_t(slot)] = parameter;
}

void TextEffectPanel::update(const Project& project)
{
    using namespace textEffectPanel;
    // The effect may have been removed while the panel is still there; the controls then keep what
    // they last showed.
    const auto found = project.textEffect(id);
    if (!found)
        return;
    const TextEffect& effect = found->second;
    const std::vector<EffectParameter> parameters = effect.kind.parameters();
    const double fps = double(std::max<std::int64_t>(project.frameRate, 1));

    flight->setDoubleValue(double(effect.entrance) / fps);
    const bool hasUnit = std::any_of(parameters.begin(), parameters.end(), [](const auto& p) { return p.key == "by"; });
    unitLabel->setVisible(hasUnit);
    unit->setVisible(hasUnit);
    // The menu index is the unit's enum value, so the menu's order must stay that of TitleUnit.
    unit->setCurrentIndex(int(effect.unit()));

    // Choices fill the two menus in the order the kind lists them. The unit is skipped because it
    // has a menu of its own.
    std::vector<EffectParameter> choiceList;
    for (const EffectParameter& p : parameters)
        if (isChoice(p) && p.key != "by")
            choiceList.push_back(p);
    for (std::size_t slot = 0; slot < 2; ++slot) {
        if (slot >= choiceList.size()) {
            choiceLabels[slot]->hide();
            choices[slot]->hide();
            continue;
        }
        const EffectParameter& p = choiceList[slot];
        choiceLabels[slot]->show();
        choices[slot]->show();
        // The menu is refilled only when the slot gets another parameter; otherwise just its index
        // is set below.
        if (choiceParameters[slot] != p) {
            choiceParameters[slot] = p;
            choices[slot]->clear();
            const std::vector<std::string> labels = p.choices().value_or(std::vector<std::string>{});
            for (const std::string& label : labels)
                choices[slot]->addItem(QString::fromStdString(label));
            choiceLabels[slot]->setText(QString::fromStdString(p.name));
        }
        // A choice is stored as a number holding its index. One that is not finite can't be
        // converted to int, so it shows the first entry.
        const double value = effect.value(p.key);
        choices[slot]->setCurrentIndex(std::isfinite(value) ? int(value) : 0);
    }

    const std::vector<EffectParameter> editable = editableParameters(effect);
    options->setVisible(!editable.empty() || effect.usesEntranceLength());
    for (std::size_t slot = 0; slot < editable.size(); ++slot) {
        const EffectParameter& p = editable[slot];
        parameterLabels[slot]->setText(QString::fromStdString(p.name));
        // The field must have this parameter's limits before its value is set on the next line.
        if (fieldParameters[slot] != p)
            setUpField(int(slot), p);
        parameterFields[slot]->setDoubleValue(textEffectPanel::shownForm(p).scale * effect.value(p.key));
    }

    const bool colored = effect.kind.usesColor();
    colorLabel->setVisible(colored);
    color->setVisible(colored);
    color->setColor(effect.color.value_or(TextEffect::defaultColor));
    wordsButton->setVisible(effect.kind.marksWords());

    const bool counting = effect.kind == TextEffectKind::countUp;
    for (QWidget* w : std::initializer_list<QWidget*>{fromLabel, from, bounceLabel, bounce})
        w->setVisible(counting);
    // Shares are shown as whole percent: a stored 0.253 appears as 25.
    from->setDoubleValue(std::round(100 * effect.value("from")));
    bounce->setDoubleValue(std::round(100 * effect.value("bounce")));

    const bool moving = effect.move.has_value();
    moveEnd->setVisible(moving);
    easingLabel->setVisible(moving);
    easing->setVisible(moving);
    const std::shared_ptr<InspectorEditor> e = editor();
    // Which end of the move is shown is the editor's state, not the effect's. Without an editor
    // the start is selected.
    moveEnd->setSelectedSegment(e && e->cropEditsEnd() ? 1 : 0);
    if (moving) {
        const auto& easings = textEffectPanel::easings;
        const auto at = std::find(easings.begin(), easings.end(), effect.move->easing);
        easing->setCurrentIndex(at == easings.end() ? 0 : int(at - easings.begin()));
    }
}

void TextEffectPanel::change(const std::optional<std::string>& key,
                             const std::function<void(TextEffect&, const TextOverlay&)>& set)
{
    // The edit captures the id and not the panel, and looks the effect up in the project it is
    // given.
    const UUID effectID = id;
    commit(QStringLiteral("Change Text Effect"), key,
           [effectID, set](Project& project) { project.updateTextEffect(effectID, set); });
}

// Turns the shown number back into the stored one and clamps it to the parameter's range: 25 %
// becomes 0.25. Typing and dragging both arrive here.
void TextEffectPanel::parameterChanged(int slot)
{
    const std::optional<EffectParameter>& parameter = fieldParameters[std::size_t(slot)];
    if (!parameter)
        return;
    const double scale = textEffectPanel::shownForm(*parameter).scale;
    // A scale of 0 would divide by zero, so it counts as 1.
    double value = parameterFields[std::size_t(slot)]->doubleValue() / (scale == 0 ? 1 : scale);
    // Only NaN differs from itself. It has to be replaced before the clamp, which would let it
    // through.
    if (!(value == value))
        value = parameter->defaultValue;
    value = std::clamp(value, parameter->range.lower, parameter->range.upper);
    const std::string key = parameter->key;
    // The local key hides the function of that name, hence the qualified call. The slot number
    // keeps changes to two fields from sharing one key.
    change(InspectorPanel::key("text-effect-", id) + "-" + std::to_string(slot),
           [key, value](TextEffect& effect, const TextOverlay&) { effect.parameters[key] = value; });
}

void TextEffectPanel::flightChanged()
{
    ProjectDocument* doc = document();
    if (!doc)
        return;
    const std::int64_t frames = doc->project().frames(flight->doubleValue());
    // The length is limited when the edit runs, by the effect's duration at that time. The inner
    // max keeps the upper limit from falling below 0, which std::clamp requires.
    change(key("text-effect-flight-", id), [frames](TextEffect& effect, const TextOverlay&) {
        effect.entrance = std::clamp<std::int64_t>(frames, 0, std::max<std::int64_t>(effect.duration, 0));
    });
}

void TextEffectPanel::fromChanged()
{
    // A value picked from the menu takes precedence over the field's number. 25 is stored as 0.25,
    // and NaN becomes 0 before the clamp.
    const double shown = from->selectedPreset().value_or(from->doubleValue());
    const double value = std::clamp(shown == shown ? shown / 100 : 0.0, 0.0, 1.0);
    change(key("text-effect-from-", id),
           [value](TextEffect& effect, const TextOverlay&) { effect.parameters["from"] = value; });
}

void TextEffectPanel::bounceChanged()
{
    const double shown = bounce->selectedPreset().value_or(bounce->doubleValue());
    const double value = std::clamp(shown == shown ? shown / 100 : 0.0, 0.0, 1.0);
    change(key("text-effect-bounce-", id),
           [value](TextEffect& effect, const TextOverlay&) { effect.parameters["bounce"] = value; });
}

void TextEffectPanel::colorChanged()
{
    const RGBAColor chosen = color->color();
    change(key("text-effect-color-", id),
           [chosen](TextEffect& effect, const TextOverlay&) { effect.color = chosen; });
}

void TextEffectPanel::unitChanged()
{
    // An empty selection has the index -1 and is stored as the first entry.
    const double index = double(std::max(unit->currentIndex(), 0));
    change(std::nullopt, [index](TextEffect& effect, const TextOverlay&) { effect.parameters["by"] = index; });
}

void TextEffectPanel::choiceChanged(int slot)
{
    // A slot that update() has not given a choice yet has no key to write to.
    const std::optional<EffectParameter>& parameter = choiceParameters[std::size_t(slot)];
    if (!parameter)
        return;
    const double index = double(std::max(choices[std::size_t(slot)]->currentIndex(), 0));
    const std::string key = parameter->key;
    change(std::nullopt, [key, index](TextEffect& effect, const TextOverlay&) { effect.parameters[key] = index; });
}

void TextEffectPanel::easingChanged()
{
    const auto& easings = textEffectPanel::easings;
    const Easing chosen = easings[std::size_t(std::clamp(easing->currentIndex(), 0, int(easings.size()) - 1))];
    change(std::nullopt, [chosen](TextEffect& effect, const TextOverlay&) {
        // The move may be gone by the time the edit runs, and easing alone does not create one.
        if (effect.move)
            effect.move->easing = chosen;
    });
}

// Only tells the editor which end to show; it commits nothing to the project.
void TextEffectPanel::moveEndChanged(int segment)
{
    if (const std::shared_ptr<InspectorEditor> e = editor())
        e->showTextEffectMoveEnd(segment == 1);
}

// Offers one checkbox per word of the title's present text, and opens nothing when the title has
// no words.
void TextEffectPanel::showWords(QWidget* anchor)
{
    using namespace textEffectPanel;
    ProjectDocument* doc = document();
    if (!doc)
        return;
    const auto found = doc->project().textEffect(id);
    if (!found)
        return;
    const std::vector<std::string> words = wordsOf(found->first.string);
    if (words.empty())
        return;
    const std::optional<std::vector<std::int64_t>>& marked = found->second.words;
    auto* stack = new QWidget;
    auto* column = new QVBoxLayout(stack);
    column->setSpacing(6);
    column->setContentsMargins(14, 12, 14, 12);
    // The old boxes belong to the previous popover, which is destroyed when wordsPopover_ is
    // replaced below. Emptying the list here keeps it from pointing at them.
    wordBoxes.clear();
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto* box = new QCheckBox(QString::fromStdString(words[i]));
        // No list at all means that every word is marked, so all boxes start checked.
        box->setChecked(!marked || std::find(marked->begin(), marked->end(), std::int64_t(i)) != marked->end());
        connect(box, &QCheckBox::clicked, this, &TextEffectPanel::wordToggled);
        column->addWidget(box);
        wordBoxes.push_back(box);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(stack);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The popover takes its content's size up to 320 each way. Content 200 wide and 500 high gets
    // 214 by 320 and scrolls up and down.
    const QSize fitting = stack->sizeHint();
    scroll->setFixedSize(std::min(fitting.width() + 14, 320), std::min(fitting.height(), 320));
    wordsPopover_ = std::make_unique<OptionsPopover>(scroll, OptionsPopover::Behaviour::transient);
    wordsPopover_->showRelativeTo(anchor);
}

// Rebuilds the whole list from the boxes. With three words and the middle one off it stores {0,
// 2}.
void TextEffectPanel::wordToggled()
{
    std::vector<std::int64_t> on;
    for (std::size_t i = 0; i < wordBoxes.size(); ++i)
        if (wordBoxes[i]->isChecked())
            on.push_back(std::int64_t(i));
    // With every box checked nothing is stored, the form showWords() reads as all words. With
    // every box off an empty list is stored, which marks none.
    std::optional<std::vector<std::int64_t>> words;
    if (on.size() != wordBoxes.size())
        words = on;
    change(std::nullopt, [words](TextEffect& effect, const TextOverlay&) { effect.words = words; });
}

// Builds the popover's rows from the effect as it is now, so a change of kind or unit shows at the
// next opening. The fields' limits and values come from update().
void TextEffectPanel::showOptions(QWidget* anchor)
{
    ProjectDocument* doc = document();
    if (!doc)
        return;
    const auto found = doc->project().textEffect(id);
    if (!found)
        return;
    const TextEffect& effect = found->second;
    std::vector<std::vector<QWidget*>> rows;
    if (effect.usesEntranceLength()) {
        flightLabel->setText(effect.kind == TextEffectKind::flyFromCamera ? QStringLiteral("Flight:")
                             : effect.kind == TextEffectKind::wave        ? QStringLiteral("Ripple:")
                                                                           : QString());
        rows.push_back({flightLabel, flight});
    }
    const std::vector<EffectParameter> editable = editableParameters(effect);
    for (std::size_t slot = 0; slot < editable.size(); ++slot)
        rows.push_back({parameterLabels[slot], parameterFields[slot]});
    if (rows.empty())
        return;
    // Take the lent controls back from the last popover before it goes.
    reclaimOptionControls();
    // reclaimOptionControls() hid the controls explicitly, and such a widget stays hidden when its
    // parent is shown. They need show() before they go into the popover.
    for (const auto& row : rows)
        for (QWidget* control : row)
            control->show();
    optionsPopover_.reset(makeOptionsGridPopover(rows, OptionsPopover::Behaviour::transient, 190));
    optionsPopover_->showRelativeTo(anchor);
}

} // namespace ravelmoss
