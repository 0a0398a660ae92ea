#include "Ravelmoss/editor/EditorWindow.h"

namespace ravelmoss {

EditorWindow::EditorWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Ravelmoss"));
    resize(1280, 800);
}

} // namespace ravelmoss
