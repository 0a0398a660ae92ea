#include "Ravelmoss/editor/EditorWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelmoss"));

    ravelmoss::EditorWindow window;
    window.show();
    return app.exec();
}
