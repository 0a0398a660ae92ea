#include "Ravelmoss/inspector/InspectorPanel.h"

#include "Ravelmoss/controls/Scrubbable.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "core/media/MediaCatalog.h"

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
    // A drag is one step from its press to its release, holding only what
    // it sets, whatever else lands meanwhile; back home, it sets nothing,
    // whatever the value shown was rounded from. Its key plays no part: a
    // drag is no pick, even where it passes a picked preset's value.
    const std::uint64_t number = scrub->drag;
    const Project shown = doc->project();
    doc->drag(actionName, {number, [number] { return Scrubbable::isHeld(number); }}, change, scrub->home);
    // Home, the control reads as it did at the press; the project, as it
    // would be without the drag, may hold another value by now (an undo
    // meanwhile took back the step the control's value came from), and
    // unchanged it sends no notice: the panel shows it again.
    const std::shared_ptr<InspectorEditor> editor = editor_.lock();
    if (editor && scrub->home && doc->project() == shown)
        editor->refreshInspector();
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
