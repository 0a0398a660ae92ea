#pragma once

// The pictures of the library's catalogue tiles that the real renderers
// make: each effect applied to the sample landscape, each transition between
// two tinted copies of it, each title style over a grey gradient. Renders run
// on one background queue, never on the main thread; finished icons are kept
// in memory for the process and on disk under the cache folder, so a later
// run shows them at once. A tile that draws before its icon exists asks for
// it (ahead of the background pass) and draws nothing; "RenderedIcons.didLoad"
// on the main queue tells the library to draw again.
//
// The sample pictures are drawn by this program itself (a landscape and two
// cut-outs of a person); the viewer's transition previews reuse them.

#include "core/model/EffectKind.h"
#include "core/model/TransitionKind.h"
#include "platform/image/Image.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QPainter;
class QRectF;

namespace ravelmoss {

struct RGBAColor;
struct TextOverlay;
struct TitlePreset;
struct Waveform;

namespace foundation {
class SerialQueue;
}
class IconHelper;

class RenderedIcons {
public:
    // Bumped whenever an icon's drawing changes in a way the key can't see,
    // so that icons cached on disk by an older build are not shown.
    static constexpr int iconVersion = 1;
    // Every tile picture is this many points; icons are rendered at `scale`
    // pixels a point.
    static constexpr double tileWidth = 160;
    static constexpr double tileHeight = 90;

    // Posted on the default centre, on the main queue, with the cache as
    // object, at most once per 50 ms burst of finished icons.
    static const std::string didLoad;

    struct Options {
        // Where icons are kept between runs; empty keeps them in memory only.
        std::filesystem::path diskFolder;
        double scale = 2;
        // Names the program that rendered the icons, so that a new build,
        // whose renderers may draw differently, renders them again.
        std::string build;
        // The program, with its arguments, that renders icons of the
        // background pass in a process of its own (see IconHelper); empty
        // renders them in this process. Needs a disk folder.
        std::vector<std::string> helper;
        // Icons one helper renders before it ends and gives its memory back.
        int rendersPerHelper = 40;
    };

    // For the start of a program's main: serves as an icon helper and
    // returns its exit status when the arguments ask for one; otherwise -1,
    // and the process's cache may then start this program as its helper.
    static int serveAsHelper(int argc, char* argv[]);

    // The running program's identity: its file's size and modification time.
    static std::string buildIdentity();

    // The process's cache: on disk under the cache folder's "Library Icons".
    static RenderedIcons& shared();
    explicit RenderedIcons(Options options);
    ~RenderedIcons();
    RenderedIcons(const RenderedIcons&) = delete;
    RenderedIcons& operator=(const RenderedIcons&) = delete;

    int pixelWidth() const;
    int pixelHeight() const;

    // --- Keys ------------------------------------------------------------

    static std::string effectKey(EffectKind kind);
    static std::string transitionKey(TransitionKind kind);
    static std::string titleKey(const TitlePreset& preset);
    // The file an icon is kept in: the key made safe for a file name, the
    // pixel size, the scale, the version and the build.
    std::filesystem::path diskPath(const std::string& key) const;

    // --- The cache (any thread) -----------------------------------------

    using Render = std::function<std::optional<QImage>()>;
    struct Job {
        std::string key;
        Render render;
    };

    // The icon when it is in memory.
    std::optional<QImage> cached(const std::string& key) const;
    // Queues the job unless its icon is in memory or already queued; an
    // urgent job goes ahead of the background pass.
    void request(Job job, bool urgent);
    // Starts the background pass over every transition, effect and title
    // style, once per cache.
    void prepare();
    bool isPrepared() const;
    // The jobs of the background pass, in order: the transitions that are
    // not drawn as diagrams, then every effect, then every title style.
    std::vector<Job> allJobs();
    // Removes from the disk folder the icons of other builds, versions, sizes
    // or scales, and temporary files left by an interrupted write. The
    // background pass starts with it, so the folder never holds more than
    // one build's icons.
    void pruneDisk() const;
    // Blocks until every queued job has run (tests, benchmarks).
    void waitUntilIdle();
    // Drops the queued jobs and waits for the one running: nothing renders
    // after this returns (the application quitting).
    void stop();
    // Forgets the icons in memory (benchmarks of a cold start); the disk stays.
    void clearMemory();
    // How many icons this cache rendered, and read from disk.
    std::uint64_t renderCount() const { return renders_.load(); }
    std::uint64_t diskReadCount() const { return diskReads_.load(); }

    // --- Tile drawing handlers (main thread) ----------------------------
    // Each draws the icon into the rectangle, or asks for it and draws nothing.

    void effectIcon(EffectKind kind, QPainter& painter, const QRectF& rect);
    void transitionIcon(TransitionKind kind, QPainter& painter, const QRectF& rect);
    void titleIcon(const TitlePreset& preset, QPainter& painter, const QRectF& rect);

    // --- Renders (any thread) -------------------------------------------

    std::optional<QImage> renderEffectIcon(EffectKind kind) const;
    std::optional<QImage> renderTransitionIcon(TransitionKind kind) const;
    std::optional<QImage> renderTitleIcon(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make) const;

    // The effect icon's inputs, for checking: the previous frame's shift in
    // pixels (none for kinds without one), the time in seconds and the
    // parameter values set over the defaults.
    struct EffectSetup {
        std::optional<double> previousShift;
        double time = 0;
        std::vector<std::pair<std::string, double>> overrides;
        bool withPerson = false;
        int copies = 0;
        bool enlargedCanvas = false;
    };
    static EffectSetup effectSetup(EffectKind kind);
    // The point of a transition an icon shows.
    static double iconProgress(TransitionKind kind);
    // The 13 kinds drawn as diagrams, never rendered.
    static bool isDrawnTransition(TransitionKind kind);

    // --- Sample pictures (any thread) -----------------------------------

    // The landscape scaled to fill a w × h canvas at the origin, cropped
    // around 40 % of its width and half its height.
    static image::Image sampleLandscape(double width, double height);
    // The person over the background, and the person's matte (white =
    // person), both over the background's extent.
    static std::pair<image::Image, image::Image> personSample(const image::Image& background);
    // The person scaled into a rectangle over a clear canvas: standing on the
    // bottom edge of a wide frame, cut off below in a tall one.
    static std::optional<image::Image> placedPerson(const Rect& rect);
    // The picture in shades of one colour.
    static image::Image monochrome(const RGBAColor& color, const image::Image& image);
    // The drawn pictures themselves, made once (y down, premultiplied).
    static const QImage& landscapePicture();
    static const QImage& widePersonPicture();
    static const QImage& standingPersonPicture();
    // A drawn picture as an image recipe with its extent at the origin.
    static image::Image imageFromPicture(const QImage& picture);
    // A recipe rendered by the shared image context over (0, 0, w, h) into
    // an sRGB picture; none when the context renders nothing.
    static std::optional<QImage> renderPicture(const image::Image& image, int width, int height);

    // --- Drawn tiles (main thread, y down) ------------------------------

    // The 13 diagram transitions, in the outgoing blue and incoming orange.
    static void drawTransitionDiagram(TransitionKind kind, QPainter& painter, const QRectF& rect);
    // The white direction arrow of a diagram; (dx, dy) with y up.
    static void drawArrow(QPainter& painter, const QRectF& rect, double dx, double dy);
    // An audio tile: green with bars of the levels, or a waveform mark while
    // there are none.
    static void drawWaveformTile(const Waveform* waveform, QPainter& painter, const QRectF& rect);

    static const RGBAColor& fromColor();
    static const RGBAColor& toColor();

private:
    void drawCached(const std::string& key, Render render, QPainter& painter, const QRectF& rect);
    void runNext();
    std::optional<QImage> readDisk(const std::string& key) const;
    void writeDisk(const std::string& key, const QImage& icon) const;
    void scheduleNotify();

    Options options_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, QImage> images_;
    std::deque<Job> pending_; // front = next
        std::size_t running_ = 0;
    bool prepared_ = false;
    std::condition_variable idle_;
    std::atomic<bool> notifyScheduled_{false};
    std::atomic<std::uint64_t> renders_{0};
    std::atomic<std::uint64_t> diskReads_{0};
    // Keys whose job has been taken off the queue and is running.
    std::unordered_map<std::string, bool> runningKeys_;
    // Icons scaled to the size tiles last showed them at (main thread only),
    // so that scrolling draws them without scaling.
    std::unordered_map<std::string, QImage> shown_;
    std::shared_ptr<bool> alive_;
    // Used on the render queue only.
    std::unique_ptr<IconHelper> helper_;
    std::unique_ptr<foundation::SerialQueue> queue_;
};

} // namespace ravelmoss
