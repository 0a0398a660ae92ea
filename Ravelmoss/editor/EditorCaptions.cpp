/*
 * Turns the speech of a timeline item into titles. target() picks the item, canAdd() tests it, and
 * add() marks its media as busy and sends the transcription to the thread pool; the answer is
 * queued back to the application's thread, where finish() makes the edit and selects the new
 * titles, or tells the user what went wrong. Two things are shared along the way: transcribing_,
 * which keeps a media from being transcribed twice at once, and generation_, which decides whether
 * a late answer may still touch this object.
 */
#include "Ravelmoss/editor/EditorCaptions.h"

#include "Ravelmoss/document/CaptionLanguages.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorCommands.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "base/ShownText.h"
#include "core/analysis/Captions.h"
#include "core/analysis/Transcription.h"
#include "core/media/MediaCatalog.h"
#include "core/model/TextOverlay.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QThreadPool>

namespace ravelmoss {

namespace {

// The media a caption target plays; none for another kind or a missing item.
std::optional<UUID> captionMedia(const Project& project, const Selection& item)
{
    // Audio clips are answered here, so the tests for frozen, reversed or detached clips below
    // never apply to them.
    if (item.kind == Selection::Kind::audio) {
        if (const auto clip = project.audioClip(item.id))
            return clip->mediaID;
        return std::nullopt;
    }
    if (item.kind != Selection::Kind::clip)
        return std::nullopt;
    const auto index = project.clipIndex(item.id);
    if (!index)
        return std::nullopt;
    const Clip& clip = project.clips[*index];
    // A frozen or reversed clip has no speech in time; detached sound is
    // captioned through its own audio clip.
    if (clip.freezeFrame.value_or(false) || clip.reversed.value_or(false) || clip.audioDetached.value_or(false))
        return std::nullopt;
    return clip.mediaID;
}

} // namespace

EditorCaptions::EditorCaptions(EditorWindowController& editor) : editor_(editor)
{
    transcriber_.available = Transcription::isAvailable();
    transcriber_.transcribe = [](const LoadedMedia& media, const std::string& locale) {
        return Transcription::transcript(media, locale);
    };
}

EditorCaptions::~EditorCaptions() = default;

void EditorCaptions::setTranscriber(Transcriber transcriber)
{
    transcriber_ = std::move(transcriber);
}

void EditorCaptions::dropPendingResults()
{
    // Results carry the number they started with: after 0 becomes 1, one started at 0 no longer
    // matches and is dropped.
    ++*generation_;
}

std::optional<Selection> EditorCaptions::target() const
{
    const SelectionSet& selection = editor_.selection();
    if (const auto single = singleSelection(selection); single && single->kind == Selection::Kind::audio)
        return single;
    const Project current = editor_.project();
    const auto index = EditorCommands(current, selection, editor_.playhead()).targetClipIndex();
    if (!index)
        return std::nullopt;
    // The index becomes an id here, so the target still names the same clip if others are added or
    // removed while it is transcribed.
    return Selection::clip(current.clips[static_cast<std::size_t>(*index)].id);
}

bool EditorCaptions::canAdd(const Selection& item) const
{
    if (!transcriber_.available)
        return false;
    const Project current = editor_.project();
    const auto mediaID = captionMedia(current, item);
    if (!mediaID)
        return false;
    const auto media = current.mediaItem(*mediaID);
    // Busy is kept per media, not per item: two clips of one recording can't be transcribed at the
    // same time.
    return media && editor_.hasAudio(*media) && !transcribing_.contains(*mediaID);
}

void EditorCaptions::add(const Selection& target)
{
    // Also ensures the target has a media, which the dereference of captionMedia below relies on.
    if (!canAdd(target))
        return;
    ProjectDocument* document = editor_.document();
    if (!document)
        return;
    const UUID mediaID = *captionMedia(document->project(), target);
    const LoadedMediaRef* loaded = document->catalog().loaded().find(mediaID);
    if (!loaded)
        return;
    // Marked before the signals go out, so that whoever asks canAdd in answer to them already gets
    // false for this media.
    transcribing_.insert(mediaID);
    emit editor_.transcribingChanged();
    emit editor_.commandsChanged();

    const QVariant stored = QSettings().value(QStringLiteral("CaptionsLanguage"));
    const std::string locale = (stored.typeId() == QMetaType::QString ? stored.toString()
                                                                      : CaptionLanguages::shared().fallback())
                                   .toStdString();
    // The weak pointer tells whether this object still exists, the copied number whether its
    // results are still wanted.
    std::weak_ptr<int> alive = generation_;
    const int generation = *generation_;
    // The pool waits for its work when the application ends; a result that
    // arrives after the window has closed is dropped.
    QThreadPool::globalInstance()->start([this, alive, generation, target, mediaID, media = *loaded, locale,
                                          transcribe = transcriber_.transcribe] {
        // Runs on a pool thread: it uses only captured copies and merely passes this along,
        // without touching the object.
        auto transcript = transcribe(*media, locale);
        QMetaObject::invokeMethod(
            qApp,
            [this, alive, generation, target, mediaID, name = media->fileName(),
             transcript = std::move(transcript)]() mutable {
                // The lock comes before any use of this: generation_ goes with the object, so a
                // failed lock means the pointer is dangling.
                const auto stillAlive = alive.lock();
                if (!stillAlive || *stillAlive != generation)
                    return;
                finish(target, mediaID, name, std::move(transcript));
            },
            Qt::QueuedConnection);
    });
}

void EditorCaptions::finish(const Selection& target, const UUID& mediaID, const std::string& fileName,
                            Result<TranscriptOutcome, TranscriptionError> transcript)
{
    ProjectDocument* document = editor_.document();
    const auto nameOf = [&](const Project& project) {
        const auto media = project.mediaItem(mediaID);
        return QString::fromStdString(showable(media ? media->displayName : fileName)); // as messages quote names
    };
    // The words heard are used even when they couldn't be kept for next
    // time; the user is told why after whatever else there is to say.
    QStringList told;
    if (!transcript) {
        told << QString::fromStdString(transcript.error().message());
    } else if (document) {
        const Project current = document->project();
        const bool stillThere = target.kind == Selection::Kind::audio ? current.audioClip(target.id).has_value()
                                                                      : current.clipIndex(target.id).has_value();
        if (!stillThere) {
            // Not "no speech": the item went away while it was being heard.
            told << QStringLiteral("“%1” was removed from the timeline before its captions were ready.")
                        .arg(nameOf(current));
        } else {
            const LoadedMediaRef* loaded = document->catalog().loaded().find(mediaID);
            // A clip's words go with the start of the video track, an audio clip's with that of
            // the audio track; 0 when the media is no longer loaded.
            const double videoStart = loaded ? (*loaded)->videoTimeRange.start.seconds() : 0;
            const double audioStart = loaded ? (*loaded)->audioTimeRange.start.seconds() : 0;
            std::vector<TextOverlay> made;
            // The titles made are filled in inside the edit and read after it; the clip's index is
            // looked up again in the project being changed.
            document->edit(QStringLiteral("Add Captions"), std::nullopt, [&](Project& project) {
                if (target.kind == Selection::Kind::audio)
                    made = Captions::addCaptions(project, transcript->transcript.words, audioStart, target.id);
                else if (const auto index = project.clipIndex(target.id))
                    made = Captions::addCaptions(project, transcript->transcript.words, videoStart, *index);
            });
            if (!made.empty()) {
                SelectionSet titles;
                for (const TextOverlay& title : made)
                    titles.insert(Selection::text(title.id));
                editor_.setSelection(std::move(titles));
            } else {
                told << QStringLiteral("No speech was found in “%1” to caption.").arg(nameOf(current));
            }
        }
    }
    // Outside the branches above, so it is told after captions were made and also after the item
    // was found removed.
    if (transcript && transcript->notKept)
        told << QString::fromStdString(transcript->notKept->message());
    if (!told.isEmpty())
        editor_.showError(told.join(QStringLiteral("\n\n")));
    // No branch above returns early, so the media is released after a failure too and can be
    // captioned again.
    transcribing_.erase(mediaID);
    emit editor_.transcribingChanged();
    emit editor_.commandsChanged();
}

} // namespace ravelmoss
