#pragma once

// The inspector of an editor window as a user finds it: every place the
// keyboard can rest in its panels and in the popovers their buttons open,
// for an item of every kind and each of its tools, found from the real
// panels so that a field a panel gains is tried with the others.

#include "EditorFixtures.h"
#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/inspector/ColorWell.h"
#include "Ravelmoss/inspector/InspectorPanel.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "core/model/EffectLayer.h"
#include "core/model/TextEffect.h"
#include "core/model/Transition.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::testing {

// The kind of a widget the keyboard can rest on, as the user sees it.
enum class FieldKind { numberWithPopup, plainNumber, text, colour, popup, control };

inline const char* name(FieldKind kind)
{
    switch (kind) {
    case FieldKind::numberWithPopup: return "number with popup";
    case FieldKind::plainNumber: return "plain number";
    case FieldKind::text: return "text";
    case FieldKind::colour: return "colour";
    case FieldKind::popup: return "popup";
    case FieldKind::control: return "control";
    }
    return "";
}

inline FieldKind kindOf(const QWidget* widget)
{
    if (qobject_cast<const ScrubbableComboBox*>(widget))
        return FieldKind::numberWithPopup;
    if (qobject_cast<const ScrubbableField*>(widget))
        return FieldKind::plainNumber;
    if (auto* box = qobject_cast<const QComboBox*>(widget))
        return box->isEditable() ? FieldKind::text : FieldKind::popup;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return FieldKind::text;
    if (qobject_cast<const ColorWell*>(widget))
        return FieldKind::colour;
    return FieldKind::control;
}

inline bool typesText(FieldKind kind)
{
    return kind == FieldKind::numberWithPopup || kind == FieldKind::plainNumber || kind == FieldKind::text;
}

// Every widget of `root` that the keyboard can rest on and that the user
// sees, in the order they were made; the parts of a field (a list's line
// field, a number box's) are the field, and the segments of a segmented
// control one stop (Qt lets Tab reach only the chosen one, the arrows the
// others).
inline std::vector<QWidget*> keyboardStops(QWidget* root)
{
    std::vector<QWidget*> stops;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (qobject_cast<SegmentedControl*>(widget->parentWidget()))
            continue;
        if (qobject_cast<SegmentedControl*>(widget)) {
            if (widget->isVisibleTo(root) && widget->isEnabled())
                stops.push_back(widget);
            continue;
        }
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(root) || !widget->isEnabled())
            continue;
        bool part = false;
        for (QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
            part = part || qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractSpinBox*>(up);
        if (!part)
            stops.push_back(widget);
    }
    return stops;
}

inline QLineEdit* lineOf(QWidget* widget)
{
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return box->lineEdit();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        return spin->findChild<QLineEdit*>();
    return qobject_cast<QLineEdit*>(widget);
}

// Two clips of 2 s with a dissolve between them, a title over both with a
// coloured effect of its own, an effect over the first clip, a picture over
// it and music under the second: an item of every kind the inspector shows.
struct InspectedMovie : TwoClipProject {
    UUID titleID, textEffectID, effectID, overlayID, musicID;
    InspectedMovie()
    {
        Transition dissolve;
        dissolve.duration = 15;
        project.setTransition(dissolve, 0);
        TextOverlay title = TitlePreset::all().front().make(30, 30);
        title.duration = 60;
        titleID = title.id;
        const TextEffect neon = TextEffect::make(UUID::random(), TextEffectKind::neonSign, 0, 60, 0);
        textEffectID = neon.id;
        title.effects = std::vector<TextEffect>{neon};
        project.addTitle(title);
        EffectLayer effect = EffectLayer::make(UUID::random(), 0, 60,
                                               Effect::make(UUID::random(), EffectKind::highlightsShadows));
        effectID = effect.id;
        project.addEffect(effect);
        overlayID = project.addOverlay(first, 0, std::nullopt)->id;
        musicID = project.addAudio(music, 60, std::nullopt, AudioRole::music).id;
    }
};

inline std::vector<OptionsPopover*> shownPopovers()
{
    std::vector<OptionsPopover*> shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* popover = qobject_cast<OptionsPopover*>(window); popover && popover->isVisible())
            shown.push_back(popover);
    return shown;
}

// Puts the keyboard there; the widget that has it then.
inline QWidget* focusOn(QWidget* widget)
{
    // A segmented control: the segment Tab reaches, else the first that
    // takes the keyboard.
    if (auto* segments = qobject_cast<SegmentedControl*>(widget)) {
        const auto tabbed = [](const QWidget* segment) { return bool(segment->focusPolicy() & Qt::TabFocus); };
        QWidget* chosen = nullptr;
        for (int i = 0; i < segments->segmentCount(); ++i) {
            QPushButton* segment = segments->segment(i);
            if (segment->isEnabled() && (!chosen || (tabbed(segment) && !tabbed(chosen))))
                chosen = segment;
        }
        if (!chosen)
            return nullptr;
        widget = chosen;
    }
    widget->activateWindow();
    if (!QTest::qWaitForWindowActive(widget->window()))
        return nullptr;
    widget->setFocus(Qt::OtherFocusReason);
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus)) ? focus : nullptr;
}

// A place the keyboard rests: found afresh each time (a panel is made anew
// when what it shows comes back), after setting up the selection it needs.
struct Place {
    std::string name;
    std::function<QWidget*()> find;
    bool typesText = false;
    bool inPopover = false;
    // A field or control of the inspector or of a popover it opens.
    std::optional<FieldKind> kind = std::nullopt;
};

// Every place of the editor's inspector, for each kind of item of `movie`
// and each of its tools, and of the popovers the panels' buttons open: the
// popovers' fields and colour wells, and every control of the title-style
// popover. Each place's name tells the item, the popover and the kind.
inline std::vector<Place> inspectorPlaces(EditorWindowController& editor, ProjectDocument& document,
                                          const InspectedMovie& movie)
{
    const auto inspector = [&editor]() -> InspectorViewController* {
        return editor.window() ? editor.window()->findChild<InspectorViewController*>() : nullptr;
    };
    std::vector<Place> found;
    struct Shown {
        const char* what;
        Selection selection;
        void (InspectorViewController::*tool)();
    };
    const std::vector<Shown> shown = {
        {"clip, crop", Selection::clip(movie.clip(0).id), &InspectorViewController::cropTool},
        {"clip, speed", Selection::clip(movie.clip(0).id), &InspectorViewController::speedTool},
        {"clip, sound", Selection::clip(movie.clip(0).id), &InspectorViewController::audioTool},
        {"dissolve", Selection::transition(movie.clip(0).id), &InspectorViewController::itemTool},
        {"title", Selection::text(movie.titleID), &InspectorViewController::itemTool},
        {"overlay", Selection::overlay(movie.overlayID), &InspectorViewController::overlayTool},
        {"overlay, crop", Selection::overlay(movie.overlayID), &InspectorViewController::cropTool},
        {"overlay, sound", Selection::overlay(movie.overlayID), &InspectorViewController::audioTool},
        {"music", Selection::audio(movie.musicID), nullptr},
        {"text effect", Selection::textEffect(movie.textEffectID), nullptr},
        {"effect", Selection::effect(movie.effectID), nullptr},
    };
    for (const Shown& s : shown) {
        // As the user shows it: the item chosen, then the tool (as its
        // button does).
        const auto show = [&editor, inspector, s]() -> QWidget* {
            editor.setSelection({s.selection});
            editor.setPlayhead(40);
            InspectorViewController* shown = inspector();
            if (!shown)
                return nullptr;
            // Chosen afresh, as playing leaves the crop tool's frame.
            if (s.tool && s.tool != &InspectorViewController::audioTool)
                shown->audioTool();
            if (s.tool)
                (shown->*s.tool)();
            // The panel shows the tool's rows as it refreshes.
            QCoreApplication::processEvents();
            return inspector() ? inspector()->panel() : nullptr;
        };
        QWidget* panel = show();
        if (!panel) {
            ADD_FAILURE() << "no inspector panel for the " << s.what;
            continue;
        }
        const auto add = [&](const std::string& where, const std::vector<QWidget*>& stops,
                             const std::function<QWidget*()>& root, std::optional<bool> fieldsOnly) {
            const bool inPopover = fieldsOnly.has_value();
            for (std::size_t i = 0; i < stops.size(); ++i) {
                const FieldKind kind = kindOf(stops[i]);
                if (fieldsOnly.value_or(false) && !typesText(kind) && kind != FieldKind::colour)
                    continue;
                // The same widget while it lives (what a panel shows may
                // change with its state); else the one at its place.
                auto last = std::make_shared<QPointer<QWidget>>(stops[i]);
                found.push_back({where + ": " + name(kind) + " " + std::to_string(i) + " ("
                                     + stops[i]->metaObject()->className() + ")",
                                 [root, i, last]() -> QWidget* {
                                     QWidget* at = root();
                                     if (*last && at && (*last)->isVisibleTo(at))
                                         return *last;
                                     const std::vector<QWidget*> again =
                                         at ? keyboardStops(at) : std::vector<QWidget*>{};
                                     *last = i < again.size() ? again[i] : nullptr;
                                     return *last;
                                 },
                                 typesText(kind), inPopover, kind});
            }
        };
        add(s.what, keyboardStops(panel), show, std::nullopt);
        // The popovers its buttons open (a colour well opens the colour
        // picker, a window of its own).
        const auto buttons = [](QWidget* panel) {
            std::vector<QPushButton*> found;
            for (QPushButton* button : panel->findChildren<QPushButton*>())
                if (!qobject_cast<ColorWell*>(button) && button->isVisibleTo(panel) && button->isEnabled())
                    found.push_back(button);
            return found;
        };
        const std::vector<QPushButton*> pressable = buttons(panel);
        for (std::size_t b = 0; b < pressable.size(); ++b) {
            const int done = document.history().index();
            const std::vector<OptionsPopover*> before = shownPopovers();
            pressable[b]->click();
            OptionsPopover* opened = nullptr;
            for (OptionsPopover* popover : shownPopovers())
                if (std::find(before.begin(), before.end(), popover) == before.end())
                    opened = popover;
            while (document.history().index() > done)
                document.undo();
            if (!opened) {
                panel = show();
                continue;
            }
            const std::string where = std::string(s.what) + ", popover " + pressable[b]->accessibleName().toStdString();
            const auto reopen = [show, buttons, b]() -> QWidget* {
                QWidget* panel = show();
                const std::vector<QPushButton*> again = panel ? buttons(panel) : std::vector<QPushButton*>{};
                if (b >= again.size())
                    return nullptr;
                for (OptionsPopover* popover : shownPopovers())
                    if (popover->owner() == panel->window())
                        return popover;
                again[b]->click();
                const std::vector<OptionsPopover*> now = shownPopovers();
                return now.empty() ? nullptr : now.back();
            };
            // Every control of the title-style popover; the fields and
            // colour wells of the others (their switches open further
            // windows).
            add(where, keyboardStops(opened), reopen, pressable[b]->accessibleName() != QLatin1String("Type"));
            opened->close();
            panel = show();
        }
    }
    return found;
}

} // namespace ravelmoss::testing
