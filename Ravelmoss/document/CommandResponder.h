#pragma once

#include <QString>

class QAction;

namespace ravelmoss {

// A window that handles menu commands. The menu asks the active window
// first and the application after it, so a command goes to the project it
// concerns.
class CommandResponder {
public:
    virtual ~CommandResponder() = default;
    // True when the command was handled here.
    virtual bool perform(const QString& action, QAction* sender) = 0;
};

} // namespace ravelmoss
