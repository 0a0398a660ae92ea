#pragma once

// The viewer pane: the inspector above, the picture in a dark box, and a
// control bar with the time display, the level meter, the transport, the
// camera buttons and the project's format. It mirrors the editor's state and
// sends the user's actions to the editor; it decides nothing itself.

#include "base/Geometry.h"
#include "platform/av/CaptureDevice.h"
#include "base/Time.h"
#include "base/UUID.h"
#include "core/media/LoadedMedia.h"
#include "Ravelmoss/viewer/CropMode.h"
#include "platform/foundation/NotificationCenter.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPainter;
class QMenu;
class QPushButton;
class QToolButton;

namespace ravelmoss {

class AudioLevels;
class CanvasEditor;
class CanvasOverlayView;
class CropOverlayView;
class LevelMeterView;
class PictureLight;
class PreviewEngine;
class ProjectDocument;
class ProjectSettingsView;
struct Clip;
struct MediaItem;
class TimecodeField;
class Transport;
struct Project;

namespace av {
class ImageGenerator;
class MutableVideoComposition;
class Player;
}

// The largest rectangle of `aspect`'s shape that fits inside `bounds`, centred.
Rect aspectFitRect(Size aspect, Rect bounds);
// The smallest rectangle of `aspect`'s shape that covers `bounds`, centred.
Rect aspectFillRect(Size aspect, Rect bounds);

// Where the project is seen: the player's frames letterboxed to the canvas's
// shape, and above them a still picture that can stand in for the movie (a
// trimmed clip's frame, a library item under the pointer). A still of
// another shape than the canvas is shown alone.
class PlayerView : public QWidget {
public:
    explicit PlayerView(QWidget* parent = nullptr);
    ~PlayerView() override;

    // The player whose frames are shown; null shows none.
    void setPlayer(av::Player* player);
    av::Player* player() const { return player_; }

    // Only the aspect ratio matters: 886 × 1920 until the first project.
    Size canvasSize() const { return canvasSize_; }
    void setCanvasSize(Size size);

    const QImage& still() const { return still_; }
    void setStill(QImage still);
    // How the still fills its rectangle: fitted inside it, or covering it.
    enum class Gravity { resizeAspect, resizeAspectFill };
    Gravity stillGravity() const { return stillGravity_; }
    void setStillGravity(Gravity gravity);
    std::optional<QColor> stillBackground() const { return stillBackground_; }
    void setStillBackground(std::optional<QColor> colour);
    bool isShowingStill() const { return isShowingStill_; }
    void setShowingStill(bool showing);
    // The still's shape when it differs from the canvas (a source's pixel size).
    std::optional<Size> stillAspect() const { return stillAspect_; }
    void setStillAspect(std::optional<Size> aspect);

    // In the view's coordinates.
    Rect movieRect() const;
    Rect stillRect() const;
    bool isMovieVisible() const;
    // The movie frame on show; null before the player gave one.
    const QImage& frame() const { return frame_; }
    // What the player drew that frame from; empty before the first.
    const std::shared_ptr<const av::MutableVideoComposition>& frameDrawnWith() const { return frameDrawnWith_; }
    const Time& frameTime() const { return frameTime_; }
    // The movie's rectangle in device pixels changed (the preview need not
    // be drawn larger).
    std::function<void(int width, int height)> onMovieSizeChanged;

    // What the view shows, drawn as it draws it, over `behind` where it
    // draws nothing: its size at the screen's pixel ratio.
    QImage picture(const QColor& behind) const;
    // What the view shows changed: a new frame, a still shown or hidden.
    std::function<void()> onPictureChanged;
    // The frame on show, the same pixels, was drawn again from something
    // else (a composition with a title left out or put back that shows
    // nothing of it here).
    std::function<void()> onFrameDrawnAgain;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paint(QPainter& painter) const;
    void pictureChanged();

    av::Player* player_ = nullptr;
    std::weak_ptr<const void> playerLifetime_;
    std::uint64_t output_ = 0;
    QImage frame_;
    std::shared_ptr<const av::MutableVideoComposition> frameDrawnWith_;
    Time frameTime_ = Time::zero();
    Size canvasSize_{886, 1920};
    QImage still_;
    Gravity stillGravity_ = Gravity::resizeAspect;
    std::optional<QColor> stillBackground_;
    bool isShowingStill_ = false;
    std::optional<Size> stillAspect_;
};

class ViewerViewController : public QWidget {
public:
    // What the viewer reads of its editor window and the actions it sends.
    struct Editor {
        // The project, the frame shown and the transport buttons' actions;
        // without it the viewer shows no project.
        std::shared_ptr<Transport> transport;
        std::function<void()> toggleCamera;
        std::function<void()> showCameraMenu;
        // The camera menu: the cameras, the one in use, and choosing one.
        std::function<std::vector<av::CaptureDevice>()> cameras;
        std::function<std::optional<av::CaptureDevice>()> currentCamera;
        std::function<void(const av::CaptureDevice&)> chooseCamera;
        std::function<void()> showProjectSettings;
        // The picture's size in device pixels, for the preview's render size.
        std::function<void(int width, int height)> pictureSizeChanged;
        // What the project settings popover edits; without a document the
        // info button calls showProjectSettings instead.
        ProjectDocument* document = nullptr;
        // The editor's state that decides crop mode (selection, tools, frame).
        std::function<CropMode::State()> cropState;
        // The catalog's loaded media of an item; null while not loaded.
        std::function<LoadedMediaRef(const UUID&)> loadedMedia;
        av::Player* player = nullptr;
        std::shared_ptr<AudioLevels> levels;
        // What the canvas over the picture reads and edits; held weakly.
        std::weak_ptr<CanvasEditor> canvasEditor;
        // Switches the crop handles between the start and the end of a move.
        std::function<void()> toggleCropEditsEnd;
        // The engine whose failed builds are said over the picture; it
        // outlives the viewer.
        const PreviewEngine* engine = nullptr;
    };

    explicit ViewerViewController(Editor editor, QWidget* parent = nullptr);
    ~ViewerViewController() override;

    // The inspector's view, placed above the picture.
    void setInspectorView(QWidget* inspector);

    void setPlaying(bool playing);
    void setCameraOn(bool on);
    void projectDidChange();
    void updateTimeDisplay();
    // The movie's length while a timeline drag changes it.
    std::optional<std::int64_t> draggedDuration;

    bool isPlaying() const { return isPlaying_; }
    bool isCameraOn() const { return isCameraOn_; }
    bool showsMeters() const { return showsMeters_; }
    void setShowsMeters(bool shows);
    static constexpr const char* showsMetersKey = "ShowsAudioMeters";
    // The stored choice when it is a Boolean, else shown.
    static bool storedShowsMeters();

    PlayerView* playerView() const { return playerView_; }
    // Titles and overlays are moved and typed into here, over the picture.
    CanvasOverlayView* canvas() const { return overlay_; }
    // The crop frame over the whole source picture in crop mode.
    CropOverlayView* cropOverlay() const { return cropOverlay_; }
    // Where the editor puts the live camera's view while the camera is on.
    QWidget* cameraView() const { return cameraView_; }
    TimecodeField* currentField() const { return currentField_; }
    QLabel* totalLabel() const { return totalLabel_; }
    QToolButton* infoButton() const { return infoButton_; }
    QToolButton* playButton() const { return playButton_; }
    QToolButton* loopButton() const { return loopButton_; }
    QToolButton* beginningButton() const { return beginningButton_; }
    QToolButton* endButton() const { return endButton_; }
    QToolButton* cameraButton() const { return cameraButton_; }
    QToolButton* cameraMenuButton() const { return cameraMenuButton_; }
    LevelMeterView* meter() const { return meter_; }
    // Over the picture while the preview's newest build has failed: why, in
    // the words the export sheet shows. Hidden otherwise.
    QLabel* buildFailureLabel() const { return buildFailureLabel_; }

    // --- Stills in front of the movie ---

    // A clip's source frame while it is trimmed or cropped.
    void showClipFrame(const Clip& clip, std::int64_t sourceFrame);
    // A library item's frame under the pointer, in the item's own shape.
    void showMediaSkim(const MediaItem& media, const LoadedMediaRef& loaded, double seconds);
    void beginLibraryPreview();
    // Only while a library preview is on; none switches the still off.
    void setLibraryImage(std::optional<QImage> image);
    void hideStill();
    // The catalog changed. A still drawn from a file the catalog has read
    // again since (one written over in place) is drawn again, at the same
    // time, from the file there now; one whose item can't be read any more
    // shows nothing of the old file.
    void mediaDidChange();
    // Ends a skim (the editor, when skimming ends or playback starts).
    void endMediaSkim();
    void endLibraryPreview();
    bool isSkimmingMedia() const { return isSkimmingMedia_; }
    // The media item being skimmed; none when no skim is on.
    const std::optional<UUID>& skimmedMediaID() const { return skimmedMediaID_; }
    bool isPreviewingLibrary() const { return isPreviewingLibrary_; }

    // The camera menu under the chevron: one checkable item per camera, or
    // a disabled "Camera not available" when there is none.
    QMenu* makeCameraMenu();

    // --- Crop mode ---

    // Enters, updates or leaves crop mode after any change of the editor's state.
    void updateOverlays();
    // Ends typing in place unless the selection is the title being typed
    // into, then refreshes the canvas and crop mode.
    void selectionDidChange();
    // The other end of a clip's crop move was pressed: it becomes the one edited.
    void selectOtherCrop();
    // A finished move, resize or pinch of the crop: one undo step.
    void commitCrop(const CropRect& crop);
    const std::optional<CropTarget>& cropTarget() const { return cropTarget_; }
    // The crop overlay follows this: configured for the target, hidden without one.
    std::function<void(const std::optional<CropTarget>&)> onCropTargetChanged;

    // Opens the popover of the project's format and background under the info button.
    void showProjectSettings();
    ProjectSettingsView* projectSettings() const { return projectSettings_; }

    // "1080 × 1920 · 30 fps".
    static QString formatTitle(const Project& project);

    // The narrowest the editor window makes the viewer; wider when the
    // control bar needs more for the time display and the format.
    static constexpr int leastWidth = 420;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateMeterVisibility();
    void configureCropOverlay(const CropTarget& target);
    void loadStill(const LoadedMediaRef& loaded, const Time& time);

    Editor editor_;
    QWidget* inspectorSlot_;
    PlayerView* playerView_;
    CanvasOverlayView* overlay_;
    CropOverlayView* cropOverlay_;
    QWidget* cameraView_;
    TimecodeField* currentField_;
    QLabel* totalLabel_;
    QToolButton* infoButton_;
    QToolButton* playButton_;
    QToolButton* loopButton_;
    QToolButton* beginningButton_;
    QToolButton* endButton_;
    QToolButton* cameraButton_;
    QToolButton* cameraMenuButton_;
    LevelMeterView* meter_;
    QLabel* buildFailureLabel_;
    bool isPlaying_ = false;
    bool isCameraOn_ = false;
    bool showsMeters_ = true;
    ProjectSettingsView* projectSettings_ = nullptr;
    std::optional<CropTarget> cropTarget_;
    std::optional<std::pair<UUID, std::int64_t>> cropFrame_;
    bool isSkimmingMedia_ = false;
    std::optional<UUID> skimmedMediaID_;
    bool isPreviewingLibrary_ = false;
    std::shared_ptr<const av::Asset> stillAsset_;
    std::shared_ptr<av::ImageGenerator> stillGenerator_;
    // Counts still requests; a frame is shown only for the newest.
    std::uint64_t stillRequest_ = 0;
    // What the still asked for last is drawn from, and its time in the
    // media: what mediaDidChange weighs against the catalog.
    LoadedMediaRef stillMedia_;
    Time stillTime_ = Time::zero();
    // Draws again the light of an HDR movie's frame, which the canvas lays
    // titles on.
    std::unique_ptr<PictureLight> light_;
    std::shared_ptr<ViewerViewController*> self_;
    // The preview's builds failing or succeeding again.
    foundation::NotificationCenter::Observation buildFailureObservation_;
};

} // namespace ravelmoss
