/*
 * Drives the editor's captions with a fake speech engine, from the request to the titles or the
 * message left in the window. The tests install the engine with setTranscriber, start a run and,
 * unless the window is closed first, turn the event loop until transcribing() is empty before
 * reading the document, the undo history or the error box. Test and job meet in one shared
 * EngineState, whose switches choose between words, failure and a full disk. Set them before
 * starting a run, because the job reads them as it goes.
 */
#include "MovieWindow.h"
#include "Ravelmoss/editor/EditorCaptions.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QMessageBox>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace ravelmoss {
namespace {

using testing::MovieWindow;

// A speech engine that hears two sentences in "first.mov", nothing in
// "second.mov", and fails when told to; it can be held back to let the test
// act while it "listens". The jobs share its state, so a job still listening
// when a test ends never reads a destroyed engine.
struct EngineState {
    std::atomic<bool> failing = false;
    std::atomic<bool> diskFull = false; // the words are heard but can't be kept
    std::atomic<int> delayMs = 0;
    // Goes up after the delay but before the result is returned, so a count of 1 means the
    // listening is over, not that the result has arrived.
    std::atomic<int> calls = 0;
    // Guards lastLocale, a string that the job's thread writes and that can't be atomic like the
    // other fields.
    std::mutex mutex;
    std::string lastLocale;
};
using FakeEngine = std::shared_ptr<EngineState>;

// The leading true says an engine is present; the failures test passes {false, {}} for a computer
// without one. The lambda holds its own shared_ptr, which is what keeps the state alive for a late
// job.
EditorCaptions::Transcriber transcriberOf(const FakeEngine& engine)
{
    return {true, [engine](const LoadedMedia& media, const std::string& locale) -> Result<TranscriptOutcome, TranscriptionError> {
                {
                    // The inner block frees the lock before the sleep, so a delayed job never
                    // holds it while it waits.
                    std::lock_guard lock(engine->mutex);
                    engine->lastLocale = locale;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(engine->delayMs.load()));
                ++engine->calls;
                // Checked before any words are built, so failing wins when diskFull is set too.
                if (engine->failing)
                    return ravelmoss::fail(TranscriptionError::failed(media.fileName(), "the model is damaged"));
                Transcript transcript;
                // The full stop after "there." ends the first sentence, so these three words give
                // two captions, "Hello there." and "Bye". Any other file keeps an empty
                // transcript, which is a success without words rather than an error.
                if (media.fileName() == "first.mov")
                    transcript.words = {{"Hello", 0.0, 0.3}, {"there.", 0.3, 0.5}, {"Bye", 0.6, 0.9}};
                // The outcome carries the words and the storage error together, so the run still
                // counts as a success. The reason starts with a space because it is joined to the
                // end of a sentence.
                if (engine->diskFull)
                    return TranscriptOutcome{transcript,
                                             TranscriptionError::storage(media.fileName(), " because the disk is full")};
                return TranscriptOutcome{transcript};
            }};
}

// Takes the error box down as it reads it, so a later call can't find an old message. Without a
// box the result is an empty string.
QString shownError(EditorWindow* window)
{
    auto* box = window->findChild<QMessageBox*>("editorError");
    if (!box)
        return {};
    const QString text = box->text();
    // Deleted at once rather than with deleteLater, so the window loses this child before the next
    // search.
    delete box;
    return text;
}

TEST(Captions, SpeechBecomesTitlesInOneUndoStepAndSilenceSaysSo)
{
    MovieWindow f(DynamicRange::sdr);
    FakeEngine engine = std::make_shared<EngineState>();
    f.editor().captions().setTranscriber(transcriberOf(engine));
    ProjectDocument& document = f.window->document();
    const Project before = document.project();
    const UUID first = before.clips[0].id;
    const UUID second = before.clips[1].id;
    const UUID firstMedia = before.clips[0].mediaID;

    f.editor().setPlayhead(5);
    ASSERT_EQ(f.editor().captions().target(), Selection::clip(first)) << "the clip under the playhead";
    EXPECT_TRUE(f.editor().validate("addCaptions:"));
    // Keeps the job asleep long enough for the two checks made while it runs.
    engine->delayMs = 200;
    f.editor().perform("addCaptions:");
    // Runs are tracked by the media's id, not the clip's.
    EXPECT_TRUE(f.editor().captions().transcribing().contains(firstMedia));
    EXPECT_FALSE(f.editor().captions().canAdd(Selection::clip(first))) << "one transcription per media at a time";
    ASSERT_TRUE(testing::turnUntil([&] { return f.editor().captions().transcribing().empty(); }));
    const std::size_t titles = document.project().texts.size();
    EXPECT_GT(titles, before.texts.size());
    EXPECT_EQ(document.history().undoText(), "Add Captions");
    EXPECT_EQ(f.editor().selection().size(), titles - before.texts.size()) << "the new captions are selected";
    for (const Selection& item : f.editor().selection())
        EXPECT_EQ(item.kind, Selection::Kind::text);
    EXPECT_TRUE(shownError(f.window).isEmpty());
    document.undo();
    EXPECT_EQ(document.project(), before) << "one step removes every caption of the run";

    // Nothing heard: the user is told, and nothing is committed.
    const int steps = document.history().count();
    f.editor().setSelection({Selection::clip(second)});
    f.editor().captions().add(Selection::clip(second));
    ASSERT_TRUE(testing::turnUntil([&] { return f.editor().captions().transcribing().empty(); }));
    EXPECT_EQ(shownError(f.window), "No speech was found in “second.mov” to caption.");
    EXPECT_EQ(document.history().count(), steps);
}

TEST(Captions, FailuresAndRemovedItemsAreNeverReportedAsSilence)
{
    MovieWindow f(DynamicRange::sdr);
    FakeEngine engine = std::make_shared<EngineState>();
    f.editor().captions().setTranscriber(transcriberOf(engine));
    ProjectDocument& document = f.window->document();
    const UUID first = document.project().clips[0].id;

    engine->failing = true;
    f.editor().captions().add(Selection::clip(first));
    ASSERT_TRUE(testing::turnUntil([&] { return f.editor().captions().transcribing().empty(); }));
    // Reading the message also removes its box, so the check after the deletion sees only the
    // newer one.
    const QString failure = shownError(f.window);
    EXPECT_TRUE(failure.contains("the model is damaged")) << failure.toStdString();
    EXPECT_FALSE(failure.contains("No speech"));

    // The clip is deleted while its sound is being heard.
    engine->failing = false;
    // Leaves time to delete the clip while the job sleeps; add() returns without waiting for it.
    engine->delayMs = 300;
    f.editor().captions().add(Selection::clip(first));
    f.editor().setSelection({Selection::clip(first)});
    f.editor().deleteSelection();
    ASSERT_TRUE(testing::turnUntil([&] { return f.editor().captions().transcribing().empty(); }));
    const QString removed = shownError(f.window);
    EXPECT_TRUE(removed.contains("removed")) << removed.toStdString();
    EXPECT_FALSE(removed.contains("No speech"));
    EXPECT_EQ(document.history().undoText(), "Delete Clip") << "no captions step";

    // Items that can't be captioned.
    Project edited = document.project();
    // Index 0 is now another clip, since the one in first was deleted above.
    edited.setReversed(0, true);
    document.replaceProject(edited, "Reverse Clip");
    EXPECT_FALSE(f.editor().captions().canAdd(Selection::clip(edited.clips[0].id)));
    EXPECT_FALSE(f.editor().captions().canAdd(Selection::text(UUID::random())));
    f.editor().captions().setTranscriber({false, {}});
    // Playing forwards again leaves the absent engine as the reason for the refusal below.
    edited.setReversed(0, false);
    document.replaceProject(edited, "Play Clip Forwards");
    EXPECT_FALSE(f.editor().captions().canAdd(Selection::clip(edited.clips[0].id))) << "no engine on this computer";
}

// Words heard on a full disk still become captions; the user is told, in
// words, what couldn't be done.
TEST(Captions, WordsThatCantBeKeptStillBecomeCaptions)
{
    MovieWindow f(DynamicRange::sdr);
    FakeEngine engine = std::make_shared<EngineState>();
    engine->diskFull = true;
    f.editor().captions().setTranscriber(transcriberOf(engine));
    ProjectDocument& document = f.window->document();
    const std::size_t before = document.project().texts.size();
    f.editor().captions().add(Selection::clip(document.project().clips[0].id));
    ASSERT_TRUE(testing::turnUntil([&] { return f.editor().captions().transcribing().empty(); }));
    EXPECT_EQ(document.project().texts.size(), before + 2) << "two sentences, two captions";
    EXPECT_EQ(document.history().undoText(), "Add Captions");
    EXPECT_EQ(shownError(f.window),
              "The transcript of “first.mov” couldn't be kept for next time because the disk is full.");
}

TEST(Captions, ClosingTheWindowMidRunDropsTheResult)
{
    // Held by pointer so that the test decides when the fixture goes, after its window and the
    // job's wait.
    auto f = std::make_unique<MovieWindow>(DynamicRange::sdr);
    FakeEngine engine = std::make_shared<EngineState>();
    engine->delayMs = 300;
    f->editor().captions().setTranscriber(transcriberOf(engine));
    f->editor().captions().add(Selection::clip(f->window->document().project().clips[0].id));
    delete f->window;
    // Leaves no dangling pointer in the fixture for the reset below.
    f->window = nullptr;
    // The job runs to its end, and its result, posted to a window that is
    // gone, is dropped.
    EXPECT_TRUE(testing::turnUntil([&] { return engine->calls == 1; }));
    // The counter rises before the result is posted, so the event loop turns a little longer to
    // let a late delivery happen within the test.
    QTest::qWait(100);
    EXPECT_EQ(engine->calls, 1);
    f.reset();
}

} // namespace
} // namespace ravelmoss
