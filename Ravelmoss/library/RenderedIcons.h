#pragma once

// The library's rendered tile icons: a queue of renders on one background
// thread, never the main thread, with the finished icons kept on disk
// (IconDiskCache), so a later run shows them at once, and in memory for the
// process once a tile has asked for them. A tile that draws before its icon
// is in memory asks for it (ahead of the background pass) and draws nothing;
// "RenderedIcons.didLoad" on the main queue tells the library to draw again.
// The background pass only sees that every icon is on disk: the icons of
// tiles never shown (most of them, while the library shows one category)
// are not held. What each icon is lives in
// IconRenders; the background pass may run in a helper process (IconHelper).

#include "Ravelmoss/library/IconDiskCache.h"
#include "Ravelmoss/library/IconRenders.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QPainter;
class QRectF;

namespace ravelmoss {

namespace foundation {
class SerialQueue;
}
class IconHelper;

class RenderedIcons {
public:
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
        // A helper also ends, after the icon it is on, once its resident size
        // passes this many bytes (0: no bound). A software renderer keeps
        // what it built for each new program even after the program is let
        // go, and a single icon may compile dozens; programs an earlier helper
        // compiled come back from the renderer's disk cache for little memory
        // and time, so ending a helper early costs little.
        std::size_t helperResidentLimit = std::size_t(200) << 20;
    };

    // The process's cache: on disk under the cache folder's "Library Icons".
    static RenderedIcons& shared();
    explicit RenderedIcons(Options options);
    ~RenderedIcons();
    RenderedIcons(const RenderedIcons&) = delete;
    RenderedIcons& operator=(const RenderedIcons&) = delete;

    const IconRenders& renders() const { return renders_; }
    const IconDiskCache& disk() const { return disk_; }

    // --- The cache (any thread) -----------------------------------------

    using Render = IconJob::Render;
    using Job = IconJob;

    // The icon when it is in memory.
    std::optional<QImage> cached(const std::string& key) const;
    // Queues the job unless its icon is in memory or already queued. An
    // urgent job (a tile's) goes ahead of the background pass, and its icon
    // is kept in memory once made; a background job's icon is kept only
    // where no disk holds it.
    void request(Job job, bool urgent);
    // Icons held in memory, and their bytes.
    std::size_t memoryCount() const;
    std::size_t memoryBytes() const;
    // Starts the background pass over every transition, effect and title
    // style, once per cache; it begins by pruning the disk of other builds'
    // icons.
    void prepare();
    bool isPrepared() const;
    // Blocks until every queued job has run (tests, benchmarks).
    void waitUntilIdle();
    // Whether no job is queued or running in this process (what
    // waitUntilIdle waits for): nothing of the cache draws now.
    bool isIdle() const;
    // Drops the queued jobs and waits for the one running: nothing renders
    // after this returns (the application quitting).
    void stop();
    // Forgets the icons in memory (benchmarks of a cold start); the disk stays.
    void clearMemory();
    // How many icons this cache rendered, and read from disk.
    std::uint64_t renderCount() const { return rendered_.load(); }
    std::uint64_t diskReadCount() const { return diskReads_.load(); }

    // --- Tile drawing handlers (main thread) ----------------------------
    // Each draws the icon into the rectangle, or asks for it and draws nothing.

    void effectIcon(EffectKind kind, QPainter& painter, const QRectF& rect);
    void transitionIcon(TransitionKind kind, QPainter& painter, const QRectF& rect);
    void titleIcon(const TitlePreset& preset, QPainter& painter, const QRectF& rect);

private:
    void drawCached(const std::string& key, Render render, QPainter& painter, const QRectF& rect);
    void runNext();
    void scheduleNotify();

    Options options_;
    IconRenders renders_;
    IconDiskCache disk_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, QImage> images_;
    // Keys a tile has asked for: their icons are kept in memory.
    std::unordered_set<std::string> asked_;
    std::deque<Job> pending_; // front = next
    std::size_t running_ = 0;
    bool prepared_ = false;
    std::condition_variable idle_;
    std::atomic<bool> notifyScheduled_{false};
    std::atomic<std::uint64_t> rendered_{0};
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
