/*
 * Fills the sample project that the inspector's tests share. Media come first; the clips, the
 * sound and the overlay then name them by ids that the struct's member initialisers have drawn
 * before this body runs. Positions and lengths are frames at 30 per second, so 120 is a clip of 4
 * s, and the tests' expected numbers depend on them.
 */
#include "InspectorTestSupport.h"

namespace ravelmoss::testing {

SampleProject::SampleProject()
{
    MediaItem movie;
    movie.id = video;
    movie.kind = MediaKind::video;
    movie.displayName = "Beach";
    movie.pixelWidth = 1920;
    movie.pixelHeight = 1080;
    movie.duration = 20;
    movie.hasAudio = true;
    MediaItem picture;
    picture.id = still;
    picture.kind = MediaKind::image;
    picture.pixelWidth = 1000;
    picture.pixelHeight = 1000;
    MediaItem song;
    song.id = music;
    song.kind = MediaKind::audio;
    song.duration = 30;
    song.hasAudio = true;
    project.media = {movie, picture, song};

    Clip a(clipA, video, 0, 120);
    a.transitionOut = Transition{TransitionKind::wipeLeft, 30, std::nullopt, std::nullopt};
    Clip b(clipB, video, 150, 90);
    Clip c(stillClip, still, 0, 60);
    project.clips = {a, b, c};

    AudioClip sound(audio, music, 0, 150, 0, 0, AudioRole::music);
    project.audioClips = {sound};

    Effect effect = Effect::make(UUID::random(), EffectKind::highlightsShadows);
    project.effects = {EffectLayer::make(layer, 30, 90, effect)};

    OverlayClip pip(overlay, video, 0, 90, 10, 1, OverlayFrame{0.7, 0.7, 0.35});
    project.overlays = {pip};

    TextOverlay text = TextOverlay::make(title, 0, 120, "Hello there world");
    // The pop's last number is its flight: 10 frames, a third of a second, which the panel shows
    // as 0.33 s.
    TextEffect pop = TextEffect::make(textEffect, TextEffectKind::pop, 0, 30, 10);
    text.effects = std::vector<TextEffect>{pop};
    text.row = 2;
    project.texts = {text};
}

} // namespace ravelmoss::testing
