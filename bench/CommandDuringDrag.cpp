// CommandDuringDrag: a command pressed while the mouse holds a drag on a
// project of 300 clips, against the same command with no drag going on.
//
// Two commands, as the editor makes them: a split at the playhead, which
// reads the clips' places a trim before it changes (the drag's step closes
// under it), and a clip muted after the trimmed one, which reads nothing the
// trim changes (it lands beneath the drag). Each is pressed
//   plain          with no drag: the baseline;
//   number drag    during a drag the document makes in its project (a
//                  number of the inspector dragged);
//   timeline drag  during a drag the document holds aside (the timeline's
//                  trim of a clip's end);
// and "held move" is one move of the timeline's trim: what each mouse event
// of the drag costs the document. Each figure is the median of many runs,
// each on a fresh document, with its ratio to the plain command of the same
// kind in the same run.

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorCommands.h"
#include "core/media/MediaCatalog.h"
#include "core/model/Project.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace ravelmoss;

namespace {

constexpr int kClips = 300;
constexpr int kRuns = 200;
constexpr std::size_t kTrimmed = 100;
constexpr std::int64_t kMuted = 250;
// Inside clip 150, after the trimmed one.
constexpr std::int64_t kPlayhead = 150 * 60 + 17;

Project crowded()
{
    Project project(1920, 1080, 30);
    MediaItem video;
    video.id = UUID::random();
    video.kind = MediaKind::video;
    video.displayName = "clip.mov";
    video.path = "/nonexistent/clip.mov";
    video.pixelWidth = 1920;
    video.pixelHeight = 1080;
    video.duration = 60;
    video.hasAudio = true;
    project.media.append(video);
    for (int i = 0; i < kClips; ++i)
        project.clips.append(Clip(UUID::random(), video.id, 0, 60));
    return project;
}

void trim(Project& project, std::int64_t by)
{
    project.trimClipEnd(std::int64_t(kTrimmed), by);
}

using Press = std::function<void(ProjectDocument&)>;

Press command(bool split)
{
    return [split](ProjectDocument& document) {
        document.perform([split](const Project& on) -> std::optional<ProjectDocument::Made> {
            const EditorCommands commands(on, {}, kPlayhead);
            const EditorEdit made = split ? commands.splitAtPlayhead() : commands.toggleMute(true, kMuted);
            if (!made.project)
                return std::nullopt;
            return ProjectDocument::Made{*made.project, QString::fromStdString(made.actionName)};
        });
    };
}

// The median seconds of `timed`, each run on a fresh document that `before`
// brought to where the timed part begins.
double medianSeconds(const Project& project, const std::function<void(ProjectDocument&)>& before,
                     const std::function<void(ProjectDocument&)>& timed)
{
    std::vector<double> seconds;
    for (int run = 0; run < kRuns; ++run) {
        ProjectDocument document({}, MediaCatalog::make());
        document.setInitialProject(project);
        before(document);
        const auto start = std::chrono::steady_clock::now();
        timed(document);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + kRuns / 2, seconds.end());
    return seconds[kRuns / 2];
}

const ProjectDocument::Drag held{1, [] { return true; }};

void numberDrag(ProjectDocument& document)
{
    document.drag("Trim Clip", held, [](Project& p) { trim(p, -10); });
}

void timelineDrag(ProjectDocument& document)
{
    document.hold("Trim Clip", held, [](Project& p) { trim(p, -10); }, {});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const Project project = crowded();
    std::printf("CommandDuringDrag: %d clips, median of %d runs\n", kClips, kRuns);
    for (const bool split : {true, false}) {
        const Press press = command(split);
        const double plain = medianSeconds(project, [](ProjectDocument&) {}, press);
        const double number = medianSeconds(project, numberDrag, press);
        const double timeline = medianSeconds(project, timelineDrag, press);
        std::printf("%s\n", split ? "split at the playhead (closes the drag's step)"
                                  : "a later clip muted (lands beneath the drag)");
        std::printf("  plain          %.3f ms\n", plain * 1e3);
        std::printf("  number drag    %.3f ms  ratio to plain %.2f\n", number * 1e3, number / plain);
        std::printf("  timeline drag  %.3f ms  ratio to plain %.2f\n", timeline * 1e3, timeline / plain);
    }
    const double plainMute = medianSeconds(project, [](ProjectDocument&) {}, command(false));
    const double move = medianSeconds(project, timelineDrag, [](ProjectDocument& document) {
        document.hold("Trim Clip", held, [](Project& p) { trim(p, -12); }, {});
    });
    std::printf("held move        %.3f ms  ratio to a plain mute %.2f\n", move * 1e3, move / plainMute);
    return 0;
}
