#include "Ravelmoss/inspector/TextPanel.h"

namespace ravelmoss {

TextPanel::TextPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent)
    : InspectorPanel(std::move(editor), parent), id(id)
{
}

void TextPanel::update(const Project&) {}

} // namespace ravelmoss
