#include "Ravelmoss/inspector/TextEffectPanel.h"

namespace ravelmoss {

TextEffectPanel::TextEffectPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent)
    : InspectorPanel(std::move(editor), parent), id(id)
{
}

void TextEffectPanel::update(const Project&) {}

} // namespace ravelmoss
