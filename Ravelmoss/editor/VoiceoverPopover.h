#pragma once

#include "Ravelmoss/controls/Popover.h"

namespace ravelmoss {

class VoiceoverController;

// The transient popover that holds the voiceover recorder under the
// timeline's voiceover button. A click elsewhere closes it, except while a
// recording runs; closing it lets the microphone go.
class VoiceoverPopover : public Popover {
public:
    VoiceoverPopover(VoiceoverController* content, QWidget* parent);

    VoiceoverController* content() const { return content_; }
    // Shows the popover below `anchor` (above it when there is no room).
    void showAt(const QWidget* anchor);

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    VoiceoverController* content_;
};

} // namespace ravelmoss
