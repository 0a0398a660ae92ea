#pragma once

#include "Ravelmoss/inspector/InspectorPanel.h"

namespace ravelmoss {

class TextEffectPanel : public InspectorPanel {
    Q_OBJECT

public:
    TextEffectPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent = nullptr);

    void update(const Project& project) override;
    using QWidget::update;

    const UUID id;
};

} // namespace ravelmoss
