#pragma once

// The drawn projects the export and playback benchmarks share, with sources
// of their own made by ffmpeg, and the same edits as melt can express them:
//   joins:   6 clips of 3 s joined by a cross dissolve, a wipe, a slide, a
//            cube and a page curl (one second each);
//   rarer:   the same clips joined by shattered glass, an explosion, a
//            ripple, a flash and a zoom blur;
//   layered: 2 clips of 5 s cut together under a title with two text
//            effects (letters popping in, a wave later on), a bloom effect
//            layer and a picture-in-picture overlay, all 10 s long;
//   portrait: a new user's first project, two phone clips fitted into the
//            default 886 × 1920 canvas and dissolved under a title;
//   turned:  the same with the HLG clip stored as most phones store it,
//            3840 × 2160 with a quarter turn in the file.
// melt draws the dissolve with its luma mix, the wipe and the two heavy
// joins as luma mixes through gradients made here, the slide with an affine
// mix; the title as its text filter, the glow as a Gaussian blur and the
// overlay as an affine composite of a second track.

#include "core/media/MediaImporter.h"
#include "core/media/MediaSources.h"
#include "core/model/Project.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ravelmoss::bench {

inline int quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

struct DrawnProject {
    Project project{1920, 1080, 30};
    MediaSources sources;
    std::vector<std::string> files;
    // Frames of the movie melt writes for the same edit.
    int meltFrames = 0;
    // melt's producers and transitions, without its consumer.
    std::string melt;
};

// A 1080p30 test movie of `seconds` with a tone, or an empty path.
inline std::string makeSource(const std::filesystem::path& folder, int index, double seconds)
{
    static const char* patterns[] = {"testsrc2", "smptehdbars", "rgbtestsrc", "testsrc"};
    const std::string file = (folder / ("source" + std::to_string(index) + ".mov")).string();
    const std::string d = std::to_string(seconds);
    if (quietly(std::string("ffmpeg -y -f lavfi -i ") + patterns[index % 4] + "=s=1920x1080:r=30:d=" + d +
                " -f lavfi -i sine=f=" + std::to_string(300 + 50 * index) + ":r=48000:d=" + d +
                " -ac 2 -c:v libx264 -preset ultrafast -crf 16 -pix_fmt yuv420p -g 30 -c:a aac -b:a 192k -shortest " +
                file) != 0)
        return {};
    return file;
}

inline bool addMedia(DrawnProject& p, const std::string& file, double seconds, int width = 1920, int height = 1080,
                     bool hdr = false)
{
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::video;
    item.path = file;
    item.pixelWidth = width;
    item.pixelHeight = height;
    item.duration = seconds;
    item.hasAudio = true;
    if (hdr) item.isHDR = true;
    auto loaded = MediaImporter::load(file, item.id);
    if (!loaded) {
        std::printf("%s: %s\n", file.c_str(), errorDescription(loaded.error()).c_str());
        return false;
    }
    p.sources.media.set(item.id, *loaded);
    p.project.media.append(item);
    p.files.push_back(file);
    return true;
}

// Six clips of 3 s joined by `kinds` (one second each); for melt the same
// clips mixed by what `mix` gives for each join, handed the gradients made
// here for its luma mixes: left to right (a wipe) and two shapes standing in
// for heavier joins.
struct Gradients {
    std::string wipe, ring, sweep;
};
inline std::optional<DrawnProject> joinedProject(const std::filesystem::path& folder,
                                                 const std::vector<TransitionKind>& kinds,
                                                 const std::function<std::string(int join, const Gradients&)>& mix)
{
    constexpr int clips = 6, clipFrames = 90, joinFrames = 30;
    std::filesystem::create_directories(folder);
    DrawnProject p;
    for (int i = 0; i < clips; ++i) {
        const std::string file = makeSource(folder, i, clipFrames / 30.0);
        if (file.empty() || !addMedia(p, file, clipFrames / 30.0)) return std::nullopt;
        p.project.clips.append(Clip(UUID::random(), p.project.media[std::size_t(i)].id, 0, clipFrames));
    }
    for (int i = 0; i + 1 < clips; ++i)
        p.project.setTransition(Transition{kinds[std::size_t(i)], joinFrames, std::nullopt, std::nullopt}, i);
    p.meltFrames = clips * clipFrames - (clips - 1) * joinFrames;

    const Gradients g{(folder / "wipe.pgm").string(), (folder / "ring.pgm").string(), (folder / "sweep.pgm").string()};
    auto gradient = [](const std::string& expression, const std::string& file) {
        return quietly("ffmpeg -y -f lavfi -i \"color=black:s=1920x1080,format=gray,geq=lum='" + expression +
                       "'\" -frames:v 1 " + file) == 0;
    };
    if (!gradient("X*255/W", g.wipe) || !gradient("255*hypot(X-W/2,Y-H/2)/hypot(W/2,H/2)", g.ring) ||
        !gradient("255*(X+Y)/(W+H)", g.sweep))
        return std::nullopt;
    const std::string out = " out=" + std::to_string(clipFrames - 1);
    for (int i = 0; i < clips; ++i) {
        p.melt += " " + p.files[std::size_t(i)] + out;
        if (i > 0) p.melt += " -mix 30 -mixer " + mix(i - 1, g);
    }
    return p;
}

// The five joins people use most: a cross dissolve, a wipe, a slide, a cube
// and a page curl.
inline std::optional<DrawnProject> joinsProject(const std::filesystem::path& folder)
{
    return joinedProject(folder,
                         {TransitionKind::crossDissolve, TransitionKind::wipeLeft, TransitionKind::slideLeft,
                          TransitionKind::cube, TransitionKind::pageCurl},
                         [](int join, const Gradients& g) -> std::string {
                             switch (join) {
                             case 0: return "luma";
                             case 1: return "luma resource=" + g.wipe + " softness=0.1";
                             case 2: return "affine rect=\"0=-100% 0 100% 100%;29=0 0 100% 100%\"";
                             case 3: return "luma resource=" + g.ring + " softness=0.3";
                             default: return "luma resource=" + g.sweep + " softness=0.3";
                             }
                         });
}

// Five rarer joins, drawn by kernels and filters of their own: shattered
// glass, an explosion, a ripple, a flash and a zoom blur. melt mixes them
// through the two shapes, and the flash and the zoom blur as dissolves.
inline std::optional<DrawnProject> rarerJoinsProject(const std::filesystem::path& folder)
{
    return joinedProject(folder,
                         {TransitionKind::shatteredGlass, TransitionKind::explosion, TransitionKind::ripple,
                          TransitionKind::flash, TransitionKind::zoomBlur},
                         [](int join, const Gradients& g) -> std::string {
                             switch (join) {
                             case 0: return "luma resource=" + g.sweep + " softness=0.3";
                             case 1: case 2: return "luma resource=" + g.ring + " softness=0.3";
                             default: return "luma";
                             }
                         });
}

inline std::optional<DrawnProject> layeredProject(const std::filesystem::path& folder)
{
    constexpr int clipFrames = 150, frames = 2 * clipFrames;
    std::filesystem::create_directories(folder);
    DrawnProject p;
    for (int i = 0; i < 3; ++i) {
        const double seconds = (i < 2 ? clipFrames : frames) / 30.0;
        const std::string file = makeSource(folder, i, seconds);
        if (file.empty() || !addMedia(p, file, seconds)) return std::nullopt;
    }
    for (int i = 0; i < 2; ++i)
        p.project.clips.append(Clip(UUID::random(), p.project.media[std::size_t(i)].id, 0, clipFrames));

    TextOverlay title = TextOverlay::make(UUID::random(), 0, frames, "A Summer by the Sea");
    TextEffect pop = TextEffect::make(UUID::random(), TextEffectKind::pop, 0, 30, 10);
    pop.parameters["by"] = double(TitleUnit::letter);
    TextEffect wave = TextEffect::make(UUID::random(), TextEffectKind::wave, 120, 60, 20);
    title.effects = std::vector{pop, wave};
    title.row = 0;
    p.project.texts.append(title);

    EffectLayer glow = EffectLayer::make(UUID::random(), 0, frames, Effect::make(UUID::random(), EffectKind::bloom));
    glow.row = 1;
    p.project.effects.append(glow);

    OverlayClip overlay(UUID::random(), p.project.media[2].id, 0, frames, 0, 2, OverlayFrame{0.75, 0.75, 0.35});
    p.project.overlays.append(overlay);
    p.meltFrames = frames;

    // The overlay's rectangle as the project places it: 35 % of the width,
    // centred at three quarters across and down.
    const int w = 672, h = 378, x = 1440 - w / 2, y = 810 - h / 2;
    const std::string filters = " -attach avfilter.gblur av.sigma=13 -attach dynamictext argument=\"A Summer by the "
                                "Sea\" size=79 halign=centre valign=middle";
    const std::string out = " out=" + std::to_string(clipFrames - 1);
    p.melt = " " + p.files[0] + out + filters + " " + p.files[1] + out + filters + " -track " + p.files[2] +
             " out=" + std::to_string(frames - 1) + " -transition affine rect=\"" + std::to_string(x) + " " +
             std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h) + "\" a_track=0 b_track=1";
    return p;
}

// A new user's first project: the default 886 × 1920 canvas, two portrait
// phone clips of 3 s fitted into it (an HLG HEVC 10-bit 2160 × 3840 one and
// an 8-bit H.264 1080 × 1920 one tagged BT.709, as phones tag them; each
// lands 1575.1 rows high), cross dissolved for a second under a still title
// over the whole of it; for melt the same mix and a text filter, on a
// profile of the canvas's size (melt letterboxes what does not fill it).
// `turned`: the HLG clip stored 3840 × 2160 with a display matrix turning
// it a quarter (melt turns it upright too).
inline std::optional<DrawnProject> portraitProject(const std::filesystem::path& folder, bool turned = false)
{
    constexpr int clipFrames = 90, joinFrames = 30;
    std::filesystem::create_directories(folder);
    DrawnProject p;
    p.project = Project(886, 1920, 30);
    struct Source {
        int w, h;
        const char* pattern;
        const char* coding;
    };
    const Source sources[] = {
        {turned ? 3840 : 2160, turned ? 2160 : 3840, "testsrc2",
         " -c:v libx265 -preset ultrafast -crf 20 -pix_fmt yuv420p10le -tag:v hvc1 -color_primaries bt2020"
         " -color_trc arib-std-b67 -colorspace bt2020nc -color_range tv -x265-params log-level=error"},
        {1080, 1920, "smptehdbars",
         " -c:v libx264 -preset ultrafast -crf 16 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709"
         " -colorspace bt709 -color_range tv"},
    };
    const std::string d = std::to_string(clipFrames / 30.0);
    for (int i = 0; i < 2; ++i) {
        const Source& s = sources[i];
        const std::string file = (folder / ("portrait" + std::to_string(i) + ".mov")).string();
        const bool turn = turned && i == 0;
        const std::string coded = turn ? (folder / "stored.mov").string() : file;
        if (quietly(std::string("ffmpeg -y -f lavfi -i ") + s.pattern + "=s=" + std::to_string(s.w) + "x" +
                    std::to_string(s.h) + ":r=30:d=" + d + " -f lavfi -i sine=f=" + std::to_string(300 + 50 * i) +
                    ":r=48000:d=" + d + " -ac 2" + s.coding + " -g 30 -c:a aac -b:a 192k -shortest " + coded) != 0)
            return std::nullopt;
        // (ffmpeg writes the turn as the file's display matrix when copying)
        if (turn && quietly("ffmpeg -y -i " + coded + " -c copy -metadata:s:v:0 rotate=90 " + file) != 0)
            return std::nullopt;
        if (!addMedia(p, file, clipFrames / 30.0, turn ? s.h : s.w, turn ? s.w : s.h, i == 0)) return std::nullopt;
        p.project.clips.append(Clip(UUID::random(), p.project.media[std::size_t(i)].id, 0, clipFrames));
    }
    p.project.setTransition(Transition{TransitionKind::crossDissolve, joinFrames, std::nullopt, std::nullopt}, 0);
    p.meltFrames = 2 * clipFrames - joinFrames;
    p.project.texts.append(TextOverlay::make(UUID::random(), 0, p.meltFrames, "A Summer by the Sea"));

    const std::string profile = (folder / "portrait.profile").string();
    if (FILE* f = std::fopen(profile.c_str(), "w")) {
        std::fprintf(f, "description=886x1920 30 fps\nframe_rate_num=30\nframe_rate_den=1\nwidth=886\nheight=1920\n"
                        "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=443\n"
                        "display_aspect_den=960\ncolorspace=709\n");
        std::fclose(f);
    } else {
        return std::nullopt;
    }
    const std::string out = " out=" + std::to_string(clipFrames - 1);
    p.melt = " " + p.files[0] + out + " " + p.files[1] + out + " -mix 30 -mixer luma" +
             " -filter dynamictext argument=\"A Summer by the Sea\" size=79 halign=centre valign=middle -profile " +
             profile;
    return p;
}

} // namespace ravelmoss::bench
