// Cost of one clip edit as the document commits it (the edit, the connected
// items following their clips, rows and connections normalised) on large
// projects: moving a clip from the middle of the main row to its start, with
// 10,000 / 20,000 / 40,000 clips and a tenth as many audio clips connected to
// them. The baseline is the same move with 10,000 clips and no audio clips,
// measured in the same run; the edit should stay under 5 ms at 10,000 clips
// with 1,000 connected audio clips.

#include "core/model/Project.h"
#include "core/model/ProjectCommit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace ravelmoss;

namespace {

Project projectOf(int clipCount, int audioCount)
{
    Project project(1920, 1080, 30);
    MediaItem video;
    video.id = UUID::random();
    video.displayName = "clip.mov";
    video.duration = 60;
    video.pixelWidth = 1920;
    video.pixelHeight = 1080;
    video.hasAudio = true;
    MediaItem sound = video;
    sound.id = UUID::random();
    sound.kind = MediaKind::audio;
    sound.displayName = "music.m4a";
    project.media = {video, sound};
    std::vector<Clip> clips;
    for (int i = 0; i < clipCount; ++i)
        clips.push_back(Clip(UUID::random(), video.id, i % 90, 30 + i % 60));
    project.clips = clips;
    // One audio clip every few clips, each starting inside a clip, so that
    // every one of them is connected.
    const std::int64_t length = project.clipsEnd();
    std::vector<AudioClip> audio;
    for (int i = 0; i < audioCount; ++i) {
        const std::int64_t start = length * i / std::max(audioCount, 1) + 7;
        audio.push_back(AudioClip(UUID::random(), sound.id, 0, 20, start, i % 3, AudioRole::music));
    }
    project.audioClips = audio;
    project.reconnectItems();
    return project;
}

// The fastest of a few commits of one move, in seconds.
double moveSeconds(const Project& project, int rounds)
{
    double best = 1e30;
    const auto middle = static_cast<std::int64_t>(project.clips.size() / 2);
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto moved = commit(project, [&](Project& p) { p.moveClip(middle, 0); });
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!moved) {
            std::fprintf(stderr, "the move changed nothing\n");
            return 0;
        }
        best = std::min(best, elapsed.count());
    }
    return best;
}

} // namespace

int main()
{
    const double baseline = moveSeconds(projectOf(10000, 0), 10);
    std::printf("moving a clip, 10,000 clips, no audio clips: %.3f ms\n", baseline * 1e3);
    for (const auto& [clips, audio] : {std::pair{10000, 1000}, std::pair{20000, 2000}, std::pair{40000, 4000}}) {
        const double seconds = moveSeconds(projectOf(clips, audio), 5);
        std::printf("moving a clip, %d clips, %d connected audio clips: %.3f ms  ratio to baseline %.2f\n", clips,
                    audio, seconds * 1e3, seconds / baseline);
    }
    return 0;
}
