#pragma once

#include "Ravelmoss/inspector/InspectorPanel.h"

namespace ravelmoss {

class TextPanel : public InspectorPanel {
    Q_OBJECT

public:
    TextPanel(std::weak_ptr<InspectorEditor> editor, const UUID& id, QWidget* parent = nullptr);

    void update(const Project& project) override;
    using QWidget::update;

    const UUID id;
};

} // namespace ravelmoss
