#pragma once

// Small pictures of the project's media for the library's tiles, the
// timeline's filmstrips and the viewer's stills. A video frame is decoded in
// the background by an image generator kept per media file; a still is
// scaled at once. Pictures are kept in memory keyed by media identifier and
// quarter second, bounded by their bytes; views ask again when
// "Thumbnailer.didLoad" arrives (one post per burst of arrivals). They are
// of the file read for the medium: once another file is read for it (the
// one at its path was replaced), they are made again from that one.
//
// Decoders are not kept for ever: a handful stay open, the least recently
// used one closing when another is needed, and all of them close after a
// while without requests. Never more than the limit are open: a request
// that finds them all busy is turned away, and "Thumbnailer.didLoad" is
// posted when one frees so that views ask again. A frame that fails to decode is not asked for again
// at once: its key waits, twice as long after every further failure.
//
// Main thread only.

#include "base/UUID.h"

#include <QImage>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ravelmoss {

struct LoadedMedia;

class Thumbnailer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        // Bytes of pictures kept; the least recently used go first.
        std::size_t costLimit = std::size_t(96) << 20;
        // Image generators (each an open decoder) kept at once.
        std::size_t generatorLimit = 4;
        // Generators unused this long are closed.
        std::chrono::milliseconds idleRelease{15000};
        // The wait after a first failure, doubled after each further one up to the longest.
        std::chrono::milliseconds firstRetryDelay{1000};
        std::chrono::milliseconds longestRetryDelay{60000};
        Clock clock; // steady clock when empty
    };

    static const std::string didLoad; // "Thumbnailer.didLoad", the thumbnailer as object

    static Thumbnailer& shared();
    explicit Thumbnailer(Options options);
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // The picture when it is at hand (a still is made at once); otherwise a
    // null image, and for a video the frame starts loading unless it is
    // loading already or waiting after a failure. Audio never has one.
    QImage thumbnail(const LoadedMedia& media, double seconds);
    QImage stillThumbnail(const LoadedMedia& media);

    // Times are kept on a grid of quarter seconds, never below 0.
    static double quantised(double seconds);
    // The identifier's upper-case text, "-", and the quantised time as the
    // shortest decimal that reads back the same, always with a fraction.
    static std::string key(const UUID& id, double seconds);
    static std::string stillKey(const UUID& id);
    // The time asked of the decoder: a little before the end at most.
    static double requestTime(double duration, double quantisedSeconds);

    // For tests and the memory warning of the application.
    bool isLoading(const std::string& key) const;
    std::size_t openGenerators() const;
    std::size_t cachedCost() const;
    std::size_t cachedCount() const;
    void releaseGenerators();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ravelmoss
