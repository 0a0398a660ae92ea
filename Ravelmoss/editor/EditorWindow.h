#pragma once

#include <QMainWindow>

namespace ravelmoss {

// The window a project is edited in.
class EditorWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit EditorWindow(QWidget* parent = nullptr);
};

} // namespace ravelmoss
