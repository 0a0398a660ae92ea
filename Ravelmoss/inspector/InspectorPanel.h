#pragma once

// Qt first: moc reads the standard headers only after Qt has set them up.
#include <QString>
#include <QWidget>

#include "Ravelmoss/inspector/InspectorEditor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QVBoxLayout;

namespace ravelmoss {

class ProjectDocument;
struct MediaItem;
struct Project;

// Fades of an item `length` frames long, each first limited to 0…length.
// Together they never exceed the length, so the rise and the fall never
// overlap: the fade the user just changed gets what the other one leaves.
std::pair<std::int64_t, std::int64_t> fadesWithin(std::int64_t fadeIn, std::int64_t fadeOut, std::int64_t length,
                                                  bool fadeInChanged);

// The base of every inspector panel: a column of rows 28 points high, and
// the road from a control to an undoable edit. A handler reads its control,
// converts and clamps the value, and commits a change of a copy of the
// project through the document; the document's change notice comes back as
// update(project), which sets every control again, a number field with the
// keyboard in it included: only text typed and not yet committed stays
// (Scrubbable::setDoubleValue).
class InspectorPanel : public QWidget {
    Q_OBJECT

public:
    explicit InspectorPanel(std::weak_ptr<InspectorEditor> editor, QWidget* parent = nullptr);
    ~InspectorPanel() override;

    std::shared_ptr<InspectorEditor> editor() const { return editor_.lock(); }
    // Sets every control from the project.
    virtual void update(const Project& project);
    using QWidget::update;

    // "prefix" followed by the item's identifier, the form coalescing keys take.
    static std::string key(std::string_view prefix, const UUID& id);

protected:
    // The editor's project document, or null when the editor or its project is gone.
    ProjectDocument* document() const;
    // Whether the item's sound can be heard, as the document's loaded media
    // has it (MediaCatalog::hasAudio); the item's record without a document.
    bool hasAudio(const MediaItem& item) const;
    // Commits through the document; nothing happens without one. The edits
    // a drag of a number control makes are the drag's (ProjectDocument::drag):
    // one step from the press to the release, or none once the control is
    // back to what it showed when the drag began, the project then as it
    // would be without the drag: the number shown, turned back into the
    // project, need not be the value it was shown from (a size of 105.84
    // pixels shows as 106).
    void commit(const QString& actionName, const std::optional<std::string>& key,
                const std::function<void(Project&)>& change);
    // Sets the editor's move-end flag; when that changes it, the inspector
    // and the viewer show the other end.
    void setCropEditsEnd(bool editsEnd) const;
    QVBoxLayout* column() const { return column_; }
    void addRow(QWidget* row);

private:
    std::weak_ptr<InspectorEditor> editor_;
    QVBoxLayout* column_;
};

} // namespace ravelmoss
