#pragma once

#include "Ravelmoss/document/CommandReach.h"
#include "Ravelmoss/editor/LibraryPreview.h"
#include "Ravelmoss/editor/Selection.h"
#include "base/UUID.h"
#include "core/model/Project.h"

#include <QObject>
#include <QtCore/qcontainerfwd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class QAction;
class QKeyEvent;
class QMainWindow;
class QSplitter;
class QWidget;

namespace ravelmoss {

namespace av {
struct CaptureDevice;
}

class AudioLevels;
class EditorCamera;
class EditorCaptions;
class EditorVoiceover;
class CameraView;
class ExportSheetController;
class GridCollectionView;
class FullScreenPreviewController;
class LibraryViewController;
class LiveCamera;
class MediaCatalog;
class PreviewEngine;
class PreviewPort;
class ProjectDocument;
class TimelineViewController;
class TransitionPreviewer;
class ViewerViewController;
struct EditorEdit;
class EditorCommands;
struct ShownState;
struct LoadedMedia;
struct MediaItem;
struct MediaSources;
struct TextOverlay;
struct Waveform;

// The hub of one open project's window: it joins library, viewer, timeline
// and inspector, keeps the panes, the selection, the playhead and the rest
// of the editor's passing state, refreshes every pane and the preview after
// each change of the project or of its media, and carries out the editing
// commands (by name through EditorActions). The live camera, voiceovers and
// captions have controllers of their own that it hands out. Each pane holds
// a pointer back to it and calls it directly. Main thread only.
class EditorWindowController : public QObject {
    Q_OBJECT

public:
    using LibraryPreview = ravelmoss::LibraryPreview;
    using ClipTool = ravelmoss::ClipTool;
    using OverlayTool = ravelmoss::OverlayTool;

    // `document` may be null: the editor then reads an empty placeholder
    // project and commits nothing. `preview` may be null: a preview that
    // shows nothing stands in. Panes are built by setUp().
    EditorWindowController(ProjectDocument* document, QMainWindow* window, std::unique_ptr<PreviewPort> preview = {},
                           QObject* parent = nullptr);
    ~EditorWindowController() override;

    // Builds the panes and the observers and runs the first refresh; once.
    void setUp();
    // Stops what the window started: the camera, the full-screen preview,
    // playback, running imports and captions, and the observations.
    void tearDown();
    bool isSetUp() const { return isSetUp_; }

    // ---- The project ----

    ProjectDocument* document() const;
    QMainWindow* window() const;
    // The document's project, or the placeholder (886 × 1920 at 30 fps).
    Project project() const;
    // What the user sees of it: with the drag the timeline holds, if any.
    Project visibleProject() const;
    static Project placeholderProject();
    // Whether a media item's sound can be heard, as the document's loaded
    // media has it (MediaCatalog::hasAudio); the item's record without a
    // document.
    bool hasAudio(const MediaItem& item) const;
    // Whether the sound of the project's clip at `index` can be detached:
    // Project::canDetachAudio, and its media's sound can be heard.
    bool canDetachAudio(const Project& project, std::int64_t index) const;

    // ---- Children; null until that pane exists ----

    PreviewPort& preview() { return *preview_; }
    // The application's preview engine (its player is what the viewer
    // shows); null when the editor was given another preview.
    PreviewEngine* previewEngine() const;
    LibraryViewController* library() const { return library_; }
    ViewerViewController* viewer() const { return viewer_; }
    TimelineViewController* timeline() const { return timeline_; }
    FullScreenPreviewController* fullScreenPreview() const { return fullScreenPreview_; }
    // Voiceovers: the recorder and its popover, made on first use.
    EditorVoiceover& voiceover();
    // The pictures around a cut for transition stills, made on first use.
    TransitionPreviewer& transitionPreviewer();
    // The live camera, its view and the effect on its picture.
    EditorCamera& camera();
    const EditorCamera& camera() const;

    // ---- Selection and the state that follows it ----

    const SelectionSet& selection() const { return selection_; }
    // Stores the set and, when it differs, runs the selection change:
    // move ends cleared, the preview may show the item, panes refreshed.
    void setSelection(SelectionSet selection);
    // The same, but the preview does not go to the item: it stays on the
    // playhead. For the item an edit drag grabs by its edge, and for what a
    // drop adds (see keepingPreviewOnPlayhead).
    void setSelectionInPlace(SelectionSet selection);
    // Runs `change` (a drop's command) with every selection it makes kept in place.
    void keepingPreviewOnPlayhead(const std::function<void()>& change);
    void select(const SelectionSet& previous);
    void selectionDidChange();

    ClipTool clipTool() const { return clipTool_; }
    void setClipTool(ClipTool tool) { clipTool_ = tool; }
    OverlayTool overlayTool() const { return overlayTool_; }
    void setOverlayTool(OverlayTool tool) { overlayTool_ = tool; }
    bool cropEditsEnd() const { return cropEditsEnd_; }
    // Refreshes inspector and viewer when the value changes.
    void setCropEditsEnd(bool editsEnd);

    // The title (overlay) the canvas is editing live: the preview leaves it
    // out (draws it transparent) so that the canvas alone draws it.
    const std::optional<UUID>& liveTextID() const { return liveTextID_; }
    void setLiveTextID(std::optional<UUID> id);
    const std::optional<UUID>& liveOverlayID() const { return liveOverlayID_; }
    void setLiveOverlayID(std::optional<UUID> id);

    // ---- Playhead and skimming ----

    std::int64_t playhead() const { return playhead_; }
    std::optional<std::int64_t> skimFrame() const { return skimFrame_; }
    std::optional<std::int64_t> selectionFrame() const { return selectionFrame_; }
    // The frame the viewer shows while paused: skim, else selection, else playhead.
    std::int64_t shownFrame() const;
    bool followsSelection() const { return followsSelection_; }

    // Clamped to the movie; clears skim and selection frames and pauses.
    void setPlayhead(std::int64_t frame);
    void setSkimFrame(std::optional<std::int64_t> frame);
    void goToBeginning();
    void goToEnd();
    // Shows a library media tile's picture at `seconds` in the viewer;
    // none ends the skim.
    void skimLibraryMedia(std::optional<UUID> mediaID, double seconds);
    // The start (end) of the single selected text effect's or overlay's move.
    void showTextEffectMoveEnd(bool end);
    void showOverlayMoveEnd(bool end);

    // ---- Playback ----

    void togglePlayback();
    void toggleLoopPlayback();
    bool loops() const;

    // ---- Shown project and library hover ----

    const std::optional<LibraryPreview>& libraryPreview() const { return libraryPreview_; }
    // Starts, changes or ends a hover preview; with the camera on the
    // camera tries a hovered effect instead.
    void setLibraryPreview(std::optional<LibraryPreview> preview);
    // A hovered transition between the pictures around the cut nearest the
    // selection or the playhead, as a still in the viewer.
    void previewLibraryTransition(TransitionKind kind, double progress);
    // The document's project with the live edits and the hovered library
    // item applied: what the preview shows.
    Project shownProject() const;
    // The title the canvas draws whole, posed at the end of its selected
    // move, where the paused movie shows it only in part: the preview
    // leaves it out.
    std::optional<UUID> posedTextID() const;
    // Hands the shown project to the preview unless it was the last one handed.
    void syncPreview();

    // ---- Full screen ----

    // Opens the full-screen preview on the window's screen, or closes it.
    void toggleFullScreenPreview();

    // ---- Media ----

    MediaSources catalogSnapshot() const;
    std::optional<Waveform> waveform(const UUID& mediaID) const;
    std::set<std::int64_t> writingTransitionBoundaries() const;
    // Asks the catalog for every derived medium the project needs.
    void startMediaJobs();
    // A reader couldn't read `path` (the preview, the export's poster): a
    // derived file lost from the cache while the project is open is made
    // again, as opening the project again would make it. The catalog
    // forgets it and tells the editor, whose next requests start the job.
    // A media file is looked at again: shown missing when it has gone, read
    // afresh when another file stands in its place.
    void sourceUnreadable(const std::string& path);

    // Asks for files and imports them.
    void importMedia();
    // Imports the files whose paths aren't media yet as one undo step and
    // calls `done` with the new items (none on failure or when closed).
    void importFiles(const QStringList& paths, std::function<void(std::vector<MediaItem>)> done = {});
    void importAndAddClips(const QStringList& paths, std::int64_t index);

    // ---- Commands; each is one undo step, or none when nothing changes ----

    void addClips(const std::vector<UUID>& mediaIDs, std::int64_t index);
    void addAudio(const std::vector<UUID>& mediaIDs, std::int64_t frame, std::optional<std::int64_t> row,
                  AudioRole role);
    void addOverlays(const std::vector<UUID>& mediaIDs, std::int64_t start, std::optional<std::int64_t> row);
    void addTransition(TransitionKind kind, std::int64_t index);
    void addEffect(EffectKind kind, std::int64_t start, std::int64_t duration, std::optional<std::int64_t> row);
    // Over the clip under the playhead, as the project the command is made
    // on places it (EditorCommands::addEffectUnderPlayhead).
    void addEffectUnderPlayhead(EffectKind kind);
    void addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame);
    void insertTitle(const std::function<TextOverlay(std::int64_t start, std::int64_t fps)>& make,
                     std::int64_t start, std::optional<std::int64_t> row, std::optional<TextEffectKind> kind);
    // False when nothing of the kind is selected.
    bool changeTitle(const std::function<TextOverlay(std::int64_t start, std::int64_t fps)>& make);
    bool changeTextEffect(TextEffectKind kind);
    bool changeTransitions(TransitionKind kind);
    bool changeEffect(EffectKind kind);
    void removeMediaItems(const std::vector<UUID>& mediaIDs);

    void splitItem(const Selection& item);
    void addFreezeFrame();
    void trimFreezeFrames(std::int64_t index);
    void detachAudio(std::int64_t index);
    void reattachAudio(std::int64_t index);
    void toggleReverse(bool reversed, std::int64_t index);
    void toggleMute(bool muted, std::int64_t index);
    void duplicateSelection();
    void deleteSelection();
    // The library grid that a Delete acts on instead of the timeline's
    // selection: the focused one, when it can delete and has tiles selected.
    GridCollectionView* libraryGridToDelete() const;
    // Delete and the delete keys: the focused library grid's tiles, else the selection.
    void deleteCommand();
    // The library grid that has the keyboard focus, if one has.
    GridCollectionView* focusedLibraryGrid() const;
    // The library grid that Select All chooses every tile of instead of the
    // timeline's items: the focused one, when it takes several tiles and
    // shows one at least.
    GridCollectionView* libraryGridToSelectAll() const;
    // Select All: the focused library grid's tiles, else every timeline item.
    void selectAllCommand();
    // The selected library media that can lie over the movie, in the grid's order.
    std::vector<UUID> addSelectedMediaAsOverlay() const;
    // The look of the selected title to and from the clipboard.
    void copyStyle();
    void pasteStyle();

    // ---- Export ----

    // Pauses the preview and shows the export sheet, unless one is shown.
    void presentExportSheet();
    bool exportSheetShown() const;
    ExportSheetController* exportSheet() const;

    // Captions from speech: what Add Captions acts on, and the transcriptions.
    EditorCaptions& captions();
    const EditorCaptions& captions() const;

    // Shows `message` as a sheet on the window without waiting for it.
    void showError(const QString& message) const;
    // Says `message` on the window once for `key`, for as long as the editor
    // lives: a trouble found again after every change (a derived file that
    // couldn't be made) is told the first time only. Messages told in one
    // pass of the event loop are shown together.
    void tellOnce(const std::string& key, const std::string& message);

    // A menu, toolbar or pane-button command by its action name
    // ("splitClip:", "toggleLoopPlayback:", …; see EditorActions); false
    // when it isn't the editor's. Readies the window for it first (see
    // prepareForCommand).
    bool perform(const QString& action, QAction* sender = nullptr);
    // Before any command of the editor or the window runs: a number typed
    // into a field of the window, or of a popover opened from it, and not
    // yet committed is committed, so that the command acts on it (the
    // project saved, the one exported); a command that may change the
    // project, the selection or the picture also ends typing into a title
    // in place.
    void prepareForCommand(CommandReach reach);
    // Commits the numbers typed into the window's fields, and its popovers',
    // that are not committed yet; the keyboard stays where it is.
    void commitTypedNumbers();
    // Ends typing into a title in place, keeping what was typed.
    void finishTitleTyping();
    // Types what an input method is composing in a title typed into in
    // place; the typing goes on.
    void commitTitleComposition();
    // The field a title is typed into in place, while it is; null otherwise.
    QWidget* titleTypingField() const;
    // Whether the command can apply now; menus disable it otherwise. The
    // sender's text or check mark follows the state (Show/Hide Timeline).
    bool validate(const QString& action, QAction* sender = nullptr) const;
    // Why the command can't apply now, where it says so (a split inside a
    // transition); absent otherwise. perform says it instead of running.
    std::optional<QString> refusal(const QString& action) const;
    // Says why a command was refused: by the playhead on the timeline, where
    // the reason is, or in a sheet while the timeline is hidden.
    void tellRefusal(const QString& words);
    // An editing command, given the editor's commands on a project, the
    // selection and the playhead: the edit it finds, or none.
    using EditorCommand = std::function<std::optional<EditorEdit>(const EditorCommands&)>;
    // Commits the project the command makes under its name, then assigns its
    // selection and shows its frames on the timeline; false when it found
    // nothing to do. While a number is dragged, the document makes the
    // command on the project without the drag (ProjectDocument::perform).
    bool applyCommand(const EditorCommand& command);
    // A command on the clip at `index` in the project shown, the one the
    // user pointed at: found again by its identity in each project the
    // command is made on, where a drag under way may have moved it.
    using ClipCommand = std::function<std::optional<EditorEdit>(const EditorCommands&, std::int64_t index)>;
    bool applyClipCommand(std::int64_t index, const ClipCommand& command);
    // A title's style is on the clipboard, for Paste Style.
    static bool hasStyleOnClipboard();

    // The focused widget takes typed text (see KeyFocus::text): plain keys
    // and the transport commands are left to it.
    static bool isTextEntry(const QWidget* focus);
    bool isEditingText() const;

    // ---- Panes ----

    enum class Pane { library = 0, timeline = 1 };
    bool isPaneShown(Pane pane) const;
    void setPaneShown(Pane pane, bool shown);
    void toggleAudioMeters();
    bool showsAudioMeters() const { return showsAudioMeters_; }

    // A plain key (no Ctrl, Alt or Meta) pressed while no text field has
    // focus; true when the editor used it. `key` is a Qt::Key.
    bool handleKey(int key, bool shift);
    // Nudges the single selected title on screen by pixels of the frame, one
    // undo step per run of nudges; false when there is no such title.
    bool moveTitle(std::int64_t dx, std::int64_t dy);

protected:
    // The window's first showing: the timeline fits the movie to its width.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Emitted after the editor has refreshed itself, for panes that follow
    // it without being called.
    void projectRefreshed();
    void catalogRefreshed();
    void selectionChanged();
    void playheadChanged();
    void playingChanged(bool playing);
    void cameraChanged(bool on);
    // The camera's effect changed; the inspector shows it.
    void cameraEffectChanged();
    // A pane was shown or hidden; the toolbar's pane buttons follow.
    void panesChanged();
    // A media item started or stopped being transcribed.
    void transcribingChanged();
    // Something menus and buttons depend on may have changed.
    void commandsChanged();

private:
    struct Impl;

    void buildToolbar(QMainWindow* window);
    QWidget* makeViewer(QWidget* parent);
    void projectDidChange();
    void catalogDidChange();
    // Tells, once each, the derived media the project needs that couldn't be made.
    void tellDerivedTroubles();
    // Says once, for each file of the project, where its sound was lost.
    void tellLostSound();
    void commitImport(const std::vector<MediaItem>& known, std::vector<MediaItem> made,
                      const std::optional<std::string>& firstError, const std::vector<std::string>& order,
                      const std::function<void(std::vector<MediaItem>)>& done);
    void previewTimeDidChange(std::int64_t frame);
    void previewPlayingDidChange(bool playing);
    void revealSelectedTitle();
    void refreshPreview();
    void placeDividerGrip();
    void showFirstTime();
    void restoreLayout();
    void saveViewerWidth();
    void updateLoopButtons();

    std::unique_ptr<Impl> impl_;
    std::unique_ptr<PreviewPort> preview_;

    LibraryViewController* library_ = nullptr;
    ViewerViewController* viewer_ = nullptr;
    TimelineViewController* timeline_ = nullptr;
    // Previews are drawn no larger than the viewer (or the full-screen
    // preview) shows them.
    void updatePreviewRenderSize();
    FullScreenPreviewController* fullScreenPreview_ = nullptr;
    // The viewer's picture in device pixels, once it has been laid out.
    std::optional<std::pair<int, int>> viewerPictureSize_;

    ShownState shownState() const;
    // Hands the preview the shown project again when what it leaves out
    // for the canvas changed (a title posed or no longer posed).
    void syncLeftOut();

    bool isSetUp_ = false;
    SelectionSet selection_;
    OverlayTool overlayTool_ = OverlayTool::overlay;
    bool cropEditsEnd_ = false;
    ClipTool clipTool_ = ClipTool::crop;
    std::optional<UUID> liveTextID_;
    std::optional<UUID> liveOverlayID_;
    std::optional<LibraryPreview> libraryPreview_;
    std::int64_t playhead_ = 0;
    std::optional<std::int64_t> skimFrame_;
    std::optional<std::int64_t> selectionFrame_;
    bool followsSelection_ = false;
    // Set while a selection is made in place: the preview does not follow it.
    bool selectsInPlace_ = false;
    bool showsAudioMeters_ = false;
};

} // namespace ravelmoss
