#include "Ravelmoss/inspector/InspectorPanel.h"

#include "Ravelmoss/controls/Scrubbable.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "core/media/MediaCatalog.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace ravelmoss {

std::pair<std::int64_t, std::int64_t> fadesWithin(std::int64_t fadeIn, std::int64_t fadeOut, std::int64_t length,
                                                  bool fadeInChanged)
{
    length = std::max<std::int64_t>(length, 0);
    fadeIn = std::clamp<std::int64_t>(fadeIn, 0, length);
    fadeOut = std::clamp<std::int64_t>(fadeOut, 0, length);
    if (fadeInChanged)
        fadeIn = std::min(fadeIn, length - fadeOut);
    else
        fadeOut = std::min(fadeOut, length - fadeIn);
    return {fadeIn, fadeOut};
}

struct InspectorPanel::Drag {
    std::uint64_t number = 0;
    std::string key;
    // The project before the drag's first edit, and as its last one left it.
    Project start;
    Project left;
};

InspectorPanel::InspectorPanel(std::weak_ptr<InspectorEditor> editor, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    column_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

InspectorPanel::~InspectorPanel() = default;

void InspectorPanel::update(const Project&) {}

std::string InspectorPanel::key(std::string_view prefix, const UUID& id)
{
    return std::string(prefix) + id.string();
}

ProjectDocument* InspectorPanel::document() const
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    return editor ? editor->document() : nullptr;
}

bool InspectorPanel::hasAudio(const MediaItem& item) const
{
    ProjectDocument* open = document();
    return open ? open->catalog().hasAudio(item) : item.hasAudio;
}

void InspectorPanel::commit(const QString& actionName, const std::optional<std::string>& key,
                            const std::function<void(Project&)>& change)
{
    ProjectDocument* doc = document();
    if (!doc)
        return;
    const std::optional<Scrubbable::ScrubReport> scrub = Scrubbable::scrubReport();
    if (!scrub) {
        doc->edit(actionName, key, change);
        return;
    }
    if (!drag_ || drag_->number != scrub->drag) {
        // A drag is no pick, even where it passes a picked preset's value:
        // all its edits go under one key.
        std::string dragKey = key ? *key : "drag-" + std::to_string(scrub->drag);
        drag_ = std::make_unique<Drag>(Drag{scrub->drag, std::move(dragKey), doc->project(), doc->project()});
    }
    QPointer<InspectorPanel> self(this);
    // Home with nothing else changed meanwhile: the project the drag began
    // on, as it was. A change from elsewhere (an import landing) must not be
    // taken back with it; the value shown is written then.
    if (scrub->home && doc->project() == drag_->left)
        doc->restore(actionName, drag_->key, drag_->start);
    else
        doc->edit(actionName, drag_->key, change);
    // The change it announced may have taken the panel away.
    if (self)
        drag_->left = doc->project();
}

void InspectorPanel::setCropEditsEnd(bool editsEnd) const
{
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    if (!editor || editor->cropEditsEnd() == editsEnd)
        return;
    editor->setCropEditsEnd(editsEnd);
    editor->refreshInspector();
    editor->refreshViewer();
}

void InspectorPanel::addRow(QWidget* row)
{
    column_->addWidget(row, 0, Qt::AlignLeft);
}

} // namespace ravelmoss
