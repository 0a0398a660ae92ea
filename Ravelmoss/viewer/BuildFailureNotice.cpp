#include "Ravelmoss/viewer/BuildFailureNotice.h"

#include "Ravelmoss/viewer/PreviewEngine.h"

namespace ravelmoss {

BuildFailureNotice::BuildFailureNotice(const PreviewEngine* engine, QWidget* parent)
    : QLabel(parent), engine_(engine), self_(std::make_shared<BuildFailureNotice*>(this))
{
    // On a plate of its own, readable over any frame, and wrapped to the
    // picture's width rather than cut: the message says why the picture is
    // black or old, which an ellipsis would hide.
    setObjectName(QStringLiteral("buildFailure"));
    setTextFormat(Qt::PlainText); // errors name files and quote the system
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral(
        "QLabel { color: #f2f2f7; background: rgba(0, 0, 0, 190); border-radius: 8px; padding: 10px 14px; }"));
    hide();
    if (!engine_)
        return;
    std::weak_ptr<BuildFailureNotice*> weak = self_;
    observation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        PreviewEngine::buildFailureDidChange, engine_, foundation::NotificationCenter::Delivery::mainQueue,
        [weak](const foundation::NotificationCenter::Notification&) {
            if (auto alive = weak.lock())
                (*alive)->follow();
        });
    follow();
}

BuildFailureNotice::~BuildFailureNotice()
{
    observation_.reset();
}

void BuildFailureNotice::follow()
{
    const std::optional<std::string>& failure = engine_->buildFailure();
    setText(failure ? QString::fromStdString(*failure) : QString());
    setVisible(failure.has_value());
}

} // namespace ravelmoss
