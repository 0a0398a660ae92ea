#pragma once

// Why the preview's newest build failed, said over the picture that failure
// leaves black or old: the viewer and the full-screen preview both lay it
// over their player view, so the same failure reads the same in either.

#include "platform/foundation/NotificationCenter.h"

#include <QLabel>

#include <memory>

namespace ravelmoss {

class PreviewEngine;

class BuildFailureNotice : public QLabel {
public:
    // Follows `engine`'s build failures, shown while one stands and hidden
    // once a build succeeds; without an engine it stays hidden. The engine
    // outlives the notice.
    explicit BuildFailureNotice(const PreviewEngine* engine, QWidget* parent = nullptr);
    ~BuildFailureNotice() override;

private:
    void follow();

    const PreviewEngine* engine_;
    foundation::NotificationCenter::Observation observation_;
    std::shared_ptr<BuildFailureNotice*> self_;
};

} // namespace ravelmoss
