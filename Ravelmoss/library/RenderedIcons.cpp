/*
 * Turns a tile's wish for an icon into a cached image. A tile handler looks in memory first; on a
 * miss it queues a job, and a turn on the serial render queue tries the disk, then the helper
 * process, then rendering here. An icon kept in memory leads to a delayed didLoad post, after
 * which the tile can draw it. lock_ guards the queue and its bookkeeping, while renders and disk
 * reads run outside it. Each accepted job raises running_ by one and each turn lowers it by one,
 * which the idle waits rely on.
 */
#include "Ravelmoss/library/RenderedIcons.h"

#include "Ravelmoss/library/DrawnTiles.h"
#include "Ravelmoss/library/IconHelper.h"
#include "Ravelmoss/library/SamplePictures.h"

#include "core/model/TitlePreset.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ravelmoss {


const std::string RenderedIcons::didLoad = "RenderedIcons.didLoad";

RenderedIcons& RenderedIcons::shared()
{
    static RenderedIcons* icons = [] {
        Options options;
        options.diskFolder = foundation::cacheFolder("Library Icons");
        options.build = IconDiskCache::buildIdentity();
        if (!options.diskFolder.empty())
            options.helper = IconHelper::commandOfThisProgram(options.diskFolder, options.build, options.scale);
        auto* shared = new RenderedIcons(options); // lives for the process
        // No render may still run while the application object and the
        // program's statics are torn down: the routine runs first thing in
        // the application's destructor.
        qAddPostRoutine([] { RenderedIcons::shared().stop(); });
        return shared;
    }();
    return *icons;
}

// Members initialise in the order the class declares them: options_ must stay ahead of renders_,
// and renders_ ahead of disk_, which takes its pixel size from it.
RenderedIcons::RenderedIcons(Options options)
    : options_(std::move(options)), renders_(options_.scale),
      disk_(options_.diskFolder, renders_.pixelWidth(), renders_.pixelHeight(), options_.scale, options_.build),
      alive_(std::make_shared<bool>(true)),
      queue_(std::make_unique<foundation::SerialQueue>("RenderedIcons.render"))
{
    if (!options_.helper.empty() && !options_.diskFolder.empty())
        helper_ = std::make_unique<IconHelper>(options_.helper);
}

// With pending_ emptied first, turns still waiting have no job to render, so only the one in
// progress can hold up the end of the queue.
RenderedIcons::~RenderedIcons()
{
    {
        std::lock_guard guard(lock_);
        pending_.clear();
    }
    queue_.reset(); // waits for the job in progress
}

// --- The cache -------------------------------------------------------------

std::optional<QImage> RenderedIcons::cached(const std::string& key) const
{
    std::lock_guard guard(lock_);
    auto found = images_.find(key);
    if (found == images_.end())
        return std::nullopt;
    return found->second;
}

std::size_t RenderedIcons::memoryCount() const
{
    std::lock_guard guard(lock_);
    return images_.size();
}

std::size_t RenderedIcons::memoryBytes() const
{
    std::lock_guard guard(lock_);
    std::size_t bytes = 0;
    for (const auto& [key, image] : images_)
        bytes += std::size_t(image.sizeInBytes());
    return bytes;
}

void RenderedIcons::request(Job job, bool urgent)
{
    {
        std::lock_guard guard(lock_);
        // Noted before the early returns, so a background job already queued or running for this
        // key keeps its icon in memory when it ends.
        if (urgent)
            asked_.insert(job.key);
        if (images_.contains(job.key) || runningKeys_.contains(job.key))
            return;
        auto queued = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const Job& other) { return other.key == job.key; });
        if (queued != pending_.end()) {
            // The moved job already has its turn, so none is added: with A, B, C waiting, a tile
            // asking for C makes the order C, A, B, still with three turns.
            if (urgent && queued != pending_.begin()) {
                Job moved = std::move(*queued);
                pending_.erase(queued);
                pending_.push_front(std::move(moved));
            }
            return;
        }
        if (urgent)
            pending_.push_front(std::move(job));
        else
            pending_.push_back(std::move(job));
        ++running_;
    }
    queue_->async([this] { runNext(); });
}

// One turn of the render queue. It takes whatever job is at the front now, not the one it was
// queued for, which is how an urgent job overtakes the rest.
void RenderedIcons::runNext()
{
    Job job;
    {
        std::lock_guard guard(lock_);
        // stop() empties the queue as well. With one job running and two waiting, running_ is 3;
        // the job's end makes it 2 and two empty turns make it 0, which wakes the waiter.
        if (pending_.empty()) {
            // The destructor dropped the job this turn stood for.
            if (running_ > 0 && --running_ == 0)
                idle_.notify_all();
            return;
        }
        job = std::move(pending_.front());
        pending_.pop_front();
        // Marked under the same lock that removed the job from pending_; a request in between
        // would otherwise find the key in neither place and queue it twice.
        runningKeys_[job.key] = true;
    }
    std::optional<QImage> icon = disk_.read(job.key);
    bool onDisk = icon.has_value();
    if (icon) {
        ++diskReads_;
    } else if (job.render) {
        // True once the helper's reply is final. A failed render is final too and is not repeated
        // here; after unknown or unavailable this process renders the icon itself.
        bool answered = false;
        if (helper_) {
            switch (helper_->render(job.key)) {
            case IconHelper::Outcome::written:
                icon = disk_.read(job.key);
                onDisk = icon.has_value();
                answered = true;
                break;
            case IconHelper::Outcome::failed:
                answered = true;
                break;
            case IconHelper::Outcome::unknown:
                break;
            case IconHelper::Outcome::unavailable:
                helper_.reset(); // not tried again: this process renders
                break;
            }
        }
        if (!answered) {
            icon = job.render();
            if (icon && !options_.diskFolder.empty()) {
                disk_.write(job.key, *icon);
                // Looks for the file rather than assuming the write worked: without it, the icon
                // has to stay in memory. This overload reports errors through status instead of
                // throwing.
                std::error_code status;
                onDisk = std::filesystem::is_regular_file(disk_.path(job.key), status);
            }
        }
        ++rendered_;
    }
    bool drained = false;
    {
        std::lock_guard guard(lock_);
        drained = pending_.empty();
    }
    // A helper ends when nothing more is asked of it, after its share of
    // icons, and once it has grown past its bound: what it compiled goes back
    // to the system.
    if (helper_ && (drained || helper_->answered() >= options_.rendersPerHelper ||
                    (options_.helperResidentLimit > 0 && helper_->residentBytes() > options_.helperResidentLimit)))
        helper_->close();
    bool kept = false;
    {
        // asked_ is looked at only now, so a tile that asked while the icon was being made still
        // gets it kept.
        std::lock_guard guard(lock_);
        // An icon no tile has shown yet comes back from disk when one does;
        // no tile waits for it, so none is told.
        kept = icon && (!onDisk || asked_.contains(job.key));
        if (kept)
            images_[job.key] = *icon;
        runningKeys_.erase(job.key);
        if (--running_ == 0)
            idle_.notify_all();
    }
    if (kept)
        scheduleNotify();
}

void RenderedIcons::stop()
{
    {
        std::lock_guard guard(lock_);
        pending_.clear();
    }
    waitUntilIdle();
}

// Must not be called from a job on the render queue: running_ still counts that job, so the wait
// would not end.
void RenderedIcons::waitUntilIdle()
{
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return running_ == 0; });
}

bool RenderedIcons::isIdle() const
{
    std::lock_guard guard(lock_);
    return running_ == 0;
}

void RenderedIcons::clearMemory()
{
    std::lock_guard guard(lock_);
    images_.clear();
    shown_.clear();
}

bool RenderedIcons::isPrepared() const
{
    std::lock_guard guard(lock_);
    return prepared_;
}


void RenderedIcons::prepare()
{
    {
        std::lock_guard guard(lock_);
        if (prepared_)
            return;
        prepared_ = true;
    }
    // Queued ahead of the background jobs below, so on the serial queue the pruning is over before
    // they read the disk.
    queue_->async([this] { disk_.prune(); });
    // The sample pictures are drawn here, on the main thread, once.
    SamplePictures::landscapePicture();
    SamplePictures::widePersonPicture();
    SamplePictures::standingPersonPicture();
    for (Job& job : renders_.allJobs())
        request(std::move(job), false);
}

void RenderedIcons::scheduleNotify()
{
    // The first caller sets the flag and schedules; later ones rely on its post. Icons kept at 0,
    // 10 and 30 ms share the post at about 50 ms.
    if (notifyScheduled_.exchange(true))
        return;
    std::weak_ptr<bool> alive = alive_;
    foundation::runOnMainQueueAfter(std::chrono::milliseconds(50), [this, alive] {
        if (alive.expired())
            return;
        // Cleared before the post, so an icon that finishes while observers run schedules a post
        // of its own.
        notifyScheduled_ = false;
        foundation::NotificationCenter::defaultCenter().post(didLoad, this);
    });
}

// --- Tile drawing handlers -------------------------------------------------

void RenderedIcons::drawCached(const std::string& key, Render render, QPainter& painter, const QRectF& rect)
{
    std::optional<QImage> icon = cached(key);
    if (!icon) {
        request({key, std::move(render)}, true);
        return;
    }
    painter.save();
    const QTransform transform = painter.transform();
    // Up to a pure scale the rectangle stays upright and has a plain pixel size: 80 × 60 under a
    // scale of 2 gives a 160 × 120 copy.
    if (transform.type() <= QTransform::TxScale) {
        // Drawn at the tile's size from a copy scaled once, not scaled on
        // every frame.
        const QRectF device = transform.mapRect(rect);
        const QSize size(int(std::lround(device.width())), int(std::lround(device.height())));
        QImage& scaled = shown_[key];
        if (scaled.size() != size || scaled.isNull())
            scaled = icon->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The rectangle is already mapped to device pixels, so the transform must not apply again.
        painter.resetTransform();
        painter.drawImage(QPointF(std::round(device.x()), std::round(device.y())), scaled);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, *icon);
    }
    painter.restore();
}

void RenderedIcons::effectIcon(EffectKind kind, QPainter& painter, const QRectF& rect)
{
    drawCached(IconRenders::effectKey(kind), [renders = renders_, kind] { return renders.renderEffectIcon(kind); },
               painter, rect);
}

void RenderedIcons::transitionIcon(TransitionKind kind, QPainter& painter, const QRectF& rect)
{
    if (DrawnTiles::isDrawnTransition(kind)) {
        DrawnTiles::drawTransitionDiagram(kind, painter, rect);
        return;
    }
    drawCached(IconRenders::transitionKey(kind),
               [renders = renders_, kind] { return renders.renderTransitionIcon(kind); }, painter, rect);
}

void RenderedIcons::titleIcon(const TitlePreset& preset, QPainter& painter, const QRectF& rect)
{
    // The job copies make alone, so the preset need not live until it runs.
    drawCached(IconRenders::titleKey(preset),
               [renders = renders_, make = preset.make] { return renders.renderTitleIcon(make); }, painter, rect);
}

} // namespace ravelmoss
