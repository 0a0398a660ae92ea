#pragma once

// The voiceprint console: the picture shrinks into a framed inset and
// around it a 90s voice-identification screen scrolls the sound heard under
// the layer, types out the heard words, fills a match meter and, once two
// seconds of speech have been heard, flashes "VOICEPRINT VERIFIED" (or,
// after three silent seconds, "ACCESS DENIED").

#include "base/Geometry.h"
#include "core/media/Transcript.h"
#include "platform/image/Image.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::Voiceprint {

// The colour of a level 0…1 on the spectrogram's ramp (sRGB).
std::array<double, 3> voiceprintColor(double v);

// What has been heard by time t.
struct Verdict {
    enum class State { analysing, verified, denied };
    State state = State::analysing;
    std::optional<double> verifyAt; // when two seconds of speech were reached
    double voiced = 0;              // seconds of speech up to t
    double match = 0;               // the meter, 0…1
    std::optional<std::string> banner;
    std::string status;
    bool operator==(const Verdict&) const = default;
};
Verdict verdict(std::vector<Transcript::Word> words, double t);

// The heard words typed out in capitals up to t, each as far as it has been
// spoken, kept to its last characters behind "…" beyond `most` characters.
std::string wordsLine(std::vector<Transcript::Word> words, double t, int most);

// Where the console's parts lie on a canvas.
struct Layout {
    double margin = 0, fontSize = 0, lineWidth = 1;
    bool landscape = true;
    Rect panel;
    Point textColumn; // x and the first baseline
    Rect spectrogram;
    bool operator==(const Layout&) const = default;
};
Layout layout(const Rect& rect, double size);

// The console over the picture, cropped to `rect`. `levels` holds 24 bands
// per 1/20 s; without heard sound (`heard` false) a faint made-up
// spectrogram scrolls instead. `length` may be infinite (live previews).
image::Image render(const image::Image& picture, bool heard, const std::vector<Transcript::Word>& words,
                    const std::vector<std::vector<float>>& levels, double t, double length, const Rect& rect,
                    double size);

} // namespace ravelmoss::Voiceprint
